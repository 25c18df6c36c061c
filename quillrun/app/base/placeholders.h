// Stand-ins for routines of the application core that later work builds.
// Each does the least that lets its callers go on and notes its call in
// PlaceholderCalls(), so that tests can see the road taken. The work that
// builds a routine removes its stand-in here and declares it in its own area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillrun/app/base/module_api.h"

namespace plat {
struct PaletteEntry;
}

namespace quillrun {

// The calls made so far, by routine name, in order.
std::vector<std::string>& PlaceholderCalls();

// --- errors ---
// Shows the error box of a positive error id (for id 4 the file name goes
// before the text). Callers call it only when the error boxes are on.
void ShowErrorMessage(int errorId, const char16_t* arg);

// --- current application, open applications, screen mode ---
// The library context made at start-up (null until then).
AppContext* LibraryContext();
void SetLibraryContext(AppContext* context);
ApplicationRecord* CurrentApplication();
// Makes the application current; answers the one that was.
ApplicationRecord* SetCurrentApplication(ApplicationRecord* app);
// The frame window of the current application, kept in the process globals.
void SetCurrentFrameWindow(plat::WindowTag* window, WindowContext* record);
void AddOpenApplication(ApplicationRecord* app);
void RemoveOpenApplication(ApplicationRecord* app);
// The screen-mode word (0x10: a display module).
uint16_t ScreenModeWord();
// 0.
int ChooseScreenMode();
// Non-zero on success.
int SetDisplayDepth();
// Copies 256 entries from source to destination, the system colours merged in.
void MergeSystemPalette(plat::PaletteEntry* destination, const plat::PaletteEntry* source);

// --- windows and menus ---
// 0 or an error id.
int CreateMainWindow();
WindowContext* MainWindowRecord();
// 0 or an error id.
int CreateFrameWindow(ApplicationRecord* app, WindowContext* owner, uint32_t style, int32_t option);
void LoadApplicationMenu(ApplicationRecord* app);
void FreeApplicationMenu(ApplicationRecord* app);
void TrimTrailingSeparators(plat::MenuTag* menu);
void EnterFullScreen(int mode);
void LeaveFullScreen();
bool IsFullScreen();

// --- chunks handed to later readers; each reads the chunk whose body lies at
// the application file's position: 0 or an error id ---
int LoadExtensionModules(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size);
int LoadObjectDefinitions(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size);
int LoadBankOffsets(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size);
int LoadBank(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size);

// --- what closing an application frees beside its own blocks ---
void StopApplicationSounds(ApplicationRecord* app);
void FreeBanks(ApplicationRecord* app);
void FreeObjectDefinitions(ApplicationRecord* app);
void FreeExtensionModules(ApplicationRecord* app);
void FreeGlobalObjectValues(ApplicationRecord* app);

} // namespace quillrun
