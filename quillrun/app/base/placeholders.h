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

// The answers of the start-up placeholders.
struct PlaceholderScript {
    bool extractExtraFiles = true;
    // Called with each recorded name, as it is recorded.
    std::function<void(std::string_view)> onCall;
    // The definitions' bank items: counted (remap false) or remapped.
    std::function<void(bool remap, const uint32_t* counts, uint32_t* const* tables)> definitionMedia;
    // The event program's samples and music, given to the routine.
    std::function<void(BankItemRoutine routine, const uint32_t* counts, uint32_t* const* tables)> eventMedia;
};
PlaceholderScript& Placeholders();

// --- services (start-up) ---
// 1 when the extra files of the application's modules were extracted.
int32_t ExtractExtraFiles();

// --- shutdown ---
void DeleteExtraFiles();

// The current application, open applications and screen mode are in
// run_globals.h (included here for the callers of the routines that were
// placeholders).

// --- chunks handed to later readers; each reads the chunk whose body lies at
// the application file's position: 0 or an error id ---
int LoadObjectDefinitions(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size);

// --- what closing an application frees beside its own blocks ---
void FreeObjectDefinitions(ApplicationRecord* app);

// --- the run's neighbours: frame start and exit, fades, modules, positions,
// the input recorder, control windows ---

// The answers these placeholders give.
struct RunPlaceholderScript {
    int32_t positionFileFrame = -1; // the frame of the chosen position file; < 0: none
    int32_t readPositionFile = 0;   // non-zero: loaded
    int32_t prepareFrameEvents = 0; // an error id
    bool formattedTextUsed = false;
};
RunPlaceholderScript& RunPlaceholders();

// An extension type's run-object data size for a definition (0: none).
int32_t GetRunObjectDataSize(int16_t type, int16_t definition);


// Positions: the frame of the file the user chooses (< 0: none or not
// readable); a load (non-zero: loaded); a save.
int32_t QueryPositionFileFrame();
int32_t ReadPositionFile(int32_t file, int32_t* value);
void WritePositionFile(int32_t file);

void ResetFrameEventPointers(FrameRecord* frame);
// 0 or an error id.
int32_t PrepareFrameEvents();
void MarkFrameObjectDefinitions(FrameRecord* frame);
// Whether the frame uses a formatted-text object (RunPlaceholders().formattedTextUsed).
bool FrameUsesFormattedText(FrameRecord* frame);

// --- frames: definitions, bank items and effects ---
void PrepareDefinitionUse(ApplicationRecord* app);
// 0 or an error id.
int LoadFrameDefinitions(ApplicationRecord* app);
void MarkFrameDefinitions(ApplicationRecord* app);
// The ObjectType of a definition handle (0 here).
uint16_t DefinitionType(ApplicationRecord* app, uint16_t handle);
// Bit 0: the first layer's items hold obstacles, bit 1 platforms (0 here).
int32_t BackgroundObstacleFlags(ApplicationRecord* app);
void ReleaseBackdropDefinitionEffects(ApplicationRecord* app);
// The bank items of the definitions the frame needs: counted (through
// CountItemUse or CountMappedItemUse) and remapped (through RemapItemHandle).
// Here each calls Placeholders().definitionMedia when set.
void CountFrameDefinitionMedia(ApplicationRecord* app, const uint32_t* counts, uint32_t* const* tables);
void RemapFrameDefinitionMedia(ApplicationRecord* app, const uint32_t* counts, uint32_t* const* tables);
// Calls the routine for each sample and music of the frame's event program
// (here: Placeholders().eventMedia when set).
void EnumEventMedia(FrameRecord* frame, BankItemRoutine routine, const uint32_t* counts, uint32_t* const* tables);
// A new effect object of the application's effect table, or null for -1 (a
// plain effect object here).
CEffectEx* CreateEffectObject(ApplicationRecord* app, int32_t index);
// Gives the effect its stored parameter values, each by its kind.
void SetEffectParameters(ApplicationRecord* app, CEffectEx* effect, int32_t index, const uint32_t* values,
                         uint32_t count);
// The effect object of a frame-effect block {ink, parameter, index, count,
// values}, or null (null here).
CEffectEx* CreateEffectWithParams(ApplicationRecord* app, const uint8_t* block, uint32_t size, uintptr_t inkParameter);

// The ink effect of a name: both slots cleared; 1 for a null or empty name
// (ink 0), else 0 here (no effect is known by name yet).
int32_t EffectCodeByName(ApplicationRecord* app, const char16_t* name, uint32_t* inkSlot, CEffectEx** effectSlot);

// --- frames: event program and run header ---
void ResetFrameEventState(FrameRecord* frame);
// Reads the event program held in memory into the frame: 0 or an error id
// (nothing is kept here).
int ReadEventProgram(FrameRecord* frame, const uint8_t* body, uint32_t size);
// The file names of the event program's parameters, relocated.
void RelocateEventFileNames(FrameRecord* frame);
void FreeEventTables(FrameRecord* frame);
void FreeEventProgram(FrameRecord* frame);
void FreeFrameEventBuffer(FrameRecord* frame);
void FreeRunHeaderData(FrameRecord* frame);
// --- frames: modules, objects, passes and fades ---
// The mouse-click events of the current application with the message.
void RaiseMouseClickEvents(uint32_t message, intptr_t point);


} // namespace quillrun
