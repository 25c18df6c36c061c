#include "quillrun/app/base/placeholders.h"

#include <algorithm>
#include <cstring>

#include "platform/draw/palette.h"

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

uint16_t ScreenModeWord() { return 0; }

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

} // namespace quillrun
