#include "quillrun/app/base/placeholders.h"

#include <algorithm>
#include <cstring>

#include "platform/draw/palette.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface.h"

namespace quillrun {

namespace {

void Note(const char* name) { RecordSeamCall(name); }

} // namespace

std::vector<std::string>& PlaceholderCalls() {
    static std::vector<std::string> calls;
    return calls;
}

PlaceholderScript& Placeholders() {
    static PlaceholderScript script;
    return script;
}

void RecordSeamCall(std::string_view name) {
    // A failed append loses only the list entry; the callback below still gets the name.
    try {
        PlaceholderCalls().emplace_back(name);
    } catch (...) {
    }
    if (Placeholders().onCall) Placeholders().onCall(name);
}

// --- the run's neighbours ---

RunPlaceholderScript& RunPlaceholders() {
    static RunPlaceholderScript script;
    return script;
}

int32_t GetRunObjectDataSize(int16_t, int16_t) { return 0; }




bool FrameUsesFormattedText(FrameRecord* frame) {
    if (!frame || !frame->definitions) return false;
    // A count of zero or less skips the loop, so the answer is false.
    for (int32_t i = 0; i < frame->definitionCount; ++i)
        if (frame->definitions[i].type == kFormattedTextDefinitionType) return true;
    return false;
}

void FreeRunHeaderData(FrameRecord*) { Note("FreeRunHeaderData"); }


} // namespace quillrun
