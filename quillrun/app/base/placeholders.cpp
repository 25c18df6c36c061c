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
    try {
        PlaceholderCalls().emplace_back(name);
    } catch (...) {
    }
    if (Placeholders().onCall) Placeholders().onCall(name);
}


int32_t ExtractExtraFiles() {
    Note("ExtractExtraFiles");
    return Placeholders().extractExtraFiles ? 1 : 0;
}

void DeleteExtraFiles() { Note("DeleteExtraFiles"); }

int LoadObjectDefinitions(ApplicationRecord*, uint16_t, uint16_t, uint32_t) {
    Note("LoadObjectDefinitions");
    return 0;
}

void FreeObjectDefinitions(ApplicationRecord*) { Note("FreeObjectDefinitions"); }

// --- the run's neighbours ---

RunPlaceholderScript& RunPlaceholders() {
    static RunPlaceholderScript script;
    return script;
}

int32_t GetRunObjectDataSize(int16_t, int16_t) { return 0; }



int32_t QueryPositionFileFrame() {
    Note("QueryPositionFileFrame");
    return RunPlaceholders().positionFileFrame;
}

int32_t ReadPositionFile(int32_t, int32_t* value) {
    Note("ReadPositionFile");
    if (value) *value = 0;
    return RunPlaceholders().readPositionFile;
}

void WritePositionFile(int32_t) { Note("WritePositionFile"); }

void ResetFrameEventPointers(FrameRecord*) { Note("ResetFrameEventPointers"); }

int32_t PrepareFrameEvents() {
    Note("PrepareFrameEvents");
    return RunPlaceholders().prepareFrameEvents;
}

void MarkFrameObjectDefinitions(FrameRecord*) { Note("MarkFrameObjectDefinitions"); }
bool FrameUsesFormattedText(FrameRecord*) { return RunPlaceholders().formattedTextUsed; }

void PrepareDefinitionUse(ApplicationRecord*) { Note("PrepareDefinitionUse"); }

int LoadFrameDefinitions(ApplicationRecord*) {
    Note("LoadFrameDefinitions");
    return 0;
}

void MarkFrameDefinitions(ApplicationRecord*) { Note("MarkFrameDefinitions"); }
uint16_t DefinitionType(ApplicationRecord*, uint16_t) { return 0; }
int32_t BackgroundObstacleFlags(ApplicationRecord*) { return 0; }
void ReleaseBackdropDefinitionEffects(ApplicationRecord*) { Note("ReleaseBackdropDefinitionEffects"); }
void CountFrameDefinitionMedia(ApplicationRecord*, const uint32_t* counts, uint32_t* const* tables) {
    Note("CountFrameDefinitionMedia");
    if (Placeholders().definitionMedia) Placeholders().definitionMedia(false, counts, tables);
}

void RemapFrameDefinitionMedia(ApplicationRecord*, const uint32_t* counts, uint32_t* const* tables) {
    Note("RemapFrameDefinitionMedia");
    if (Placeholders().definitionMedia) Placeholders().definitionMedia(true, counts, tables);
}

void EnumEventMedia(FrameRecord*, BankItemRoutine routine, const uint32_t* counts, uint32_t* const* tables) {
    Note("EnumEventMedia");
    if (Placeholders().eventMedia) Placeholders().eventMedia(routine, counts, tables);
}

int32_t EffectCodeByName(ApplicationRecord*, const char16_t* name, uint32_t* inkSlot, CEffectEx** effectSlot) {
    Note("EffectCodeByName");
    if (inkSlot) *inkSlot = 0;
    if (effectSlot) *effectSlot = nullptr;
    return !name || !*name ? 1 : 0;
}

CEffectEx* CreateEffectObject(ApplicationRecord*, int32_t index) {
    Note("CreateEffectObject");
    return index < 0 ? nullptr : NewEffect();
}

void SetEffectParameters(ApplicationRecord*, CEffectEx*, int32_t, const uint32_t*, uint32_t) {
    Note("SetEffectParameters");
}

CEffectEx* CreateEffectWithParams(ApplicationRecord*, const uint8_t*, uint32_t, uintptr_t) {
    Note("CreateEffectWithParams");
    return nullptr;
}

void ResetFrameEventState(FrameRecord*) { Note("ResetFrameEventState"); }

int ReadEventProgram(FrameRecord*, const uint8_t*, uint32_t) {
    Note("ReadEventProgram");
    return 0;
}

void RelocateEventFileNames(FrameRecord*) { Note("RelocateEventFileNames"); }
void FreeEventTables(FrameRecord*) { Note("FreeEventTables"); }
void FreeEventProgram(FrameRecord*) { Note("FreeEventProgram"); }
void FreeFrameEventBuffer(FrameRecord*) { Note("FreeFrameEventBuffer"); }
void FreeRunHeaderData(FrameRecord*) { Note("FreeRunHeaderData"); }


void RaiseMouseClickEvents(uint32_t message, intptr_t) { Note(("RaiseMouseClickEvents " + std::to_string(message)).c_str()); }

} // namespace quillrun
