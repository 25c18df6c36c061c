#include "quillrun/app/base/placeholders.h"

#include <algorithm>
#include <cstring>

#include "platform/draw/palette.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillcore/core/surfaces/surface.h"

namespace quillrun {

namespace {

AppContext* g_libraryContext = nullptr;
ApplicationRecord* g_current = nullptr;
std::vector<ApplicationRecord*> g_open;

void Note(const char* name) {
    try {
        PlaceholderCalls().emplace_back(name);
    } catch (...) {
    }
}

} // namespace

std::vector<std::string>& PlaceholderCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void ShowErrorMessage(int errorId, const char16_t*) { Note(("ShowErrorMessage " + std::to_string(errorId)).c_str()); }

AppContext* LibraryContext() { return g_libraryContext; }
void SetLibraryContext(AppContext* context) { g_libraryContext = context; }

ApplicationRecord* CurrentApplication() { return g_current; }

ApplicationRecord* SetCurrentApplication(ApplicationRecord* app) {
    ApplicationRecord* previous = g_current;
    g_current = app;
    return previous;
}

void SetCurrentFrameWindow(plat::WindowTag*, WindowContext*) { Note("SetCurrentFrameWindow"); }

void AddOpenApplication(ApplicationRecord* app) {
    try {
        g_open.push_back(app);
    } catch (...) {
    }
}

void RemoveOpenApplication(ApplicationRecord* app) {
    auto it = std::find(g_open.begin(), g_open.end(), app);
    if (it != g_open.end()) g_open.erase(it);
    if (g_open.empty()) std::vector<ApplicationRecord*>().swap(g_open);
}

static uint16_t g_screenModeWord = 0;

uint16_t ScreenModeWord() { return g_screenModeWord; }
void SetScreenModeWord(uint16_t word) { g_screenModeWord = word; }

int ChooseScreenMode() {
    Note("ChooseScreenMode");
    return 0;
}

int SetDisplayDepth() {
    Note("SetDisplayDepth");
    return 1;
}

void MergeSystemPalette(plat::PaletteEntry* destination, const plat::PaletteEntry* source) {
    Note("MergeSystemPalette");
    if (destination != source) std::memmove(destination, source, 256 * sizeof(plat::PaletteEntry));
}

int CreateMainWindow() {
    Note("CreateMainWindow");
    return 0;
}

WindowContext* MainWindowRecord() { return nullptr; }

int CreateFrameWindow(ApplicationRecord*, WindowContext*, uint32_t, int32_t) {
    Note("CreateFrameWindow");
    return 0;
}

void LoadApplicationMenu(ApplicationRecord*) { Note("LoadApplicationMenu"); }
void FreeApplicationMenu(ApplicationRecord*) { Note("FreeApplicationMenu"); }
void TrimTrailingSeparators(plat::MenuTag*) { Note("TrimTrailingSeparators"); }
void EnterFullScreen(int) { Note("EnterFullScreen"); }
void LeaveFullScreen() { Note("LeaveFullScreen"); }
bool IsFullScreen() { return false; }

int LoadExtensionModules(ApplicationRecord*, uint16_t, uint16_t, uint32_t) {
    Note("LoadExtensionModules");
    return 0;
}

int LoadObjectDefinitions(ApplicationRecord*, uint16_t, uint16_t, uint32_t) {
    Note("LoadObjectDefinitions");
    return 0;
}

int LoadBankOffsets(ApplicationRecord*, uint16_t, uint16_t, uint32_t) {
    Note("LoadBankOffsets");
    return 0;
}

int LoadBank(ApplicationRecord*, uint16_t, uint16_t, uint32_t) {
    Note("LoadBank");
    return 0;
}

void StopApplicationSounds(ApplicationRecord*) { Note("StopApplicationSounds"); }
void FreeBanks(ApplicationRecord*) { Note("FreeBanks"); }
void FreeObjectDefinitions(ApplicationRecord*) { Note("FreeObjectDefinitions"); }
void FreeExtensionModules(ApplicationRecord*) { Note("FreeExtensionModules"); }
void FreeGlobalObjectValues(ApplicationRecord*) { Note("FreeGlobalObjectValues"); }

void PrepareDefinitionUse(ApplicationRecord*) { Note("PrepareDefinitionUse"); }

int LoadFrameDefinitions(ApplicationRecord*) {
    Note("LoadFrameDefinitions");
    return 0;
}

int CountFrameMedia(ApplicationRecord*) {
    Note("CountFrameMedia");
    return 0;
}

void MarkFrameDefinitions(ApplicationRecord*) { Note("MarkFrameDefinitions"); }
uint16_t DefinitionType(ApplicationRecord*, uint16_t) { return 0; }
int32_t BackgroundObstacleFlags(ApplicationRecord*) { return 0; }
void ReleaseBackdropDefinitionEffects(ApplicationRecord*) { Note("ReleaseBackdropDefinitionEffects"); }
void FreeBankUseTables(ApplicationRecord*) { Note("FreeBankUseTables"); }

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
void ResetRunGlobals(ApplicationRecord*) { Note("ResetRunGlobals"); }

int32_t PrepareFrameEvents() {
    Note("PrepareFrameEvents");
    return 0;
}

void CallStartFrame(ApplicationRecord*, int32_t) { Note("CallStartFrame"); }
void CallEndFrame(ApplicationRecord*, int32_t) { Note("CallEndFrame"); }

int32_t StartFrameObjects(int32_t) {
    Note("StartFrameObjects");
    return 0;
}

int32_t RunFramePass() {
    Note("RunFramePass");
    return 0;
}

int32_t EndFrameObjects(int32_t endCode) {
    Note("EndFrameObjects");
    ApplicationRecord* app = CurrentApplication();
    const int32_t target = app && app->currentFrame ? app->currentFrame->endTarget : 0;
    return static_cast<int32_t>((static_cast<uint32_t>(target) << 16) | (static_cast<uint32_t>(endCode) & 0xFFFF));
}

void FinishFrameStart() { Note("FinishFrameStart"); }

int32_t StartFrameFade(int32_t fadeOut, cSurfaceHandle*) {
    Note("StartFrameFade");
    if (!fadeOut) FinishFrameStart();
    EndTransition(CurrentApplication(), fadeOut);
    return 0;
}

void EndTransition(ApplicationRecord*, int32_t) { Note("EndTransition"); }
void DiscardInputMessages() { Note("DiscardInputMessages"); }
void ShowApplicationWindows(ApplicationRecord*) { Note("ShowApplicationWindows"); }
void FitApplicationWindows(ApplicationRecord*) { Note("FitApplicationWindows"); }
void ShowFrameWindow(ApplicationRecord*) { Note("ShowFrameWindow"); }
void RaiseMouseClickEvents(uint32_t message, intptr_t) { Note(("RaiseMouseClickEvents " + std::to_string(message)).c_str()); }

} // namespace quillrun
