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

class CEffectEx;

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
void SetScreenModeWord(uint16_t word);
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

// --- frames: definitions, bank items and effects ---
void PrepareDefinitionUse(ApplicationRecord* app);
// 0 or an error id.
int LoadFrameDefinitions(ApplicationRecord* app);
int CountFrameMedia(ApplicationRecord* app);
void MarkFrameDefinitions(ApplicationRecord* app);
// The ObjectType of a definition handle (0 here).
uint16_t DefinitionType(ApplicationRecord* app, uint16_t handle);
// Bit 0: the first layer's items hold obstacles, bit 1 platforms (0 here).
int32_t BackgroundObstacleFlags(ApplicationRecord* app);
void ReleaseBackdropDefinitionEffects(ApplicationRecord* app);
void FreeBankUseTables(ApplicationRecord* app);
// A new effect object of the application's effect table, or null for -1 (a
// plain effect object here).
CEffectEx* CreateEffectObject(ApplicationRecord* app, int32_t index);
// Gives the effect its stored parameter values, each by its kind.
void SetEffectParameters(ApplicationRecord* app, CEffectEx* effect, int32_t index, const uint32_t* values,
                         uint32_t count);
// The effect object of a frame-effect block {ink, parameter, index, count,
// values}, or null (null here).
CEffectEx* CreateEffectWithParams(ApplicationRecord* app, const uint8_t* block, uint32_t size, uintptr_t inkParameter);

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
void ResetRunGlobals(ApplicationRecord* app);
// 0 or an error id.
int32_t PrepareFrameEvents();

// --- frames: modules, objects, passes and fades ---
void CallStartFrame(ApplicationRecord* app, int32_t frameIndex);
void CallEndFrame(ApplicationRecord* app, int32_t frameIndex);
// 0 or an error id (state 3 follows unless the fade-in waits).
int32_t StartFrameObjects(int32_t fadeIn);
// The end code to act on (0: the frame goes on).
int32_t RunFramePass();
// (target << 16) | code.
int32_t EndFrameObjects(int32_t endCode);
// The frame start that waited for the fade-in.
void FinishFrameStart();
// 1 started, 0 not: without the transition host a fade never starts; a
// fade-in then completes the frame start at once and ends the transition.
int32_t StartFrameFade(int32_t fadeOut, cSurfaceHandle* previousImage);
void EndTransition(ApplicationRecord* app, int32_t fadeOut);
// Discards the input messages waiting in the queue.
void DiscardInputMessages();
// Shows the main and frame windows as the application's window flags say.
void ShowApplicationWindows(ApplicationRecord* app);
// Fits the windows to the frame and redraws them.
void FitApplicationWindows(ApplicationRecord* app);
// Sizes and shows the frame window at the end of the frame start.
void ShowFrameWindow(ApplicationRecord* app);
// The mouse-click events of the current application with the message.
void RaiseMouseClickEvents(uint32_t message, intptr_t point);


} // namespace quillrun
