// Stand-ins for routines of the application core that later work builds.
// Each does the least that lets its callers go on and notes its call in
// PlaceholderCalls(), so that tests can see the road taken. The work that
// builds a routine removes its stand-in here and declares it in its own area.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"

namespace plat {
struct Message;
}

class CEffectEx;

namespace quillrun {

// The calls made so far, by routine name, in order: the placeholders' and
// those of the event engine's stand-in.
std::vector<std::string>& PlaceholderCalls();
void RecordSeamCall(std::string_view name);

// The answers of the placeholders.
struct PlaceholderScript {
    // Called with each recorded name, as it is recorded.
    std::function<void(std::string_view)> onCall;
    // The definitions' bank items: counted (remap false) or remapped.
    std::function<void(bool remap, const uint32_t* counts, uint32_t* const* tables)> definitionMedia;
};
PlaceholderScript& Placeholders();

// The current application, open applications and screen mode are in
// run_globals.h (included here for the callers of the routines that were
// placeholders).



// --- the run's neighbours: frame start and exit, fades, modules, positions,
// the input recorder, control windows ---

// The answers these placeholders give.
struct RunPlaceholderScript {};
RunPlaceholderScript& RunPlaceholders();

// An extension type's run-object data size for a definition (0: none).
int32_t GetRunObjectDataSize(int16_t type, int16_t definition);


// Whether a definition the frame uses is of type 8 (formatted text).
inline constexpr int16_t kFormattedTextDefinitionType = 8;
bool FrameUsesFormattedText(FrameRecord* frame);

// --- frames: event program and run header ---
void FreeRunHeaderData(FrameRecord* frame);


} // namespace quillrun
