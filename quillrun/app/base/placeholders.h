// Routines of the application core that later work builds, called here by
// their own names. Each does the least that lets its caller go on; the work
// that builds a routine removes it from here. Every call is recorded in the
// seam log (with the calls of the event engine's stand-in), and tests script
// the answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// The answers the placeholders give.
struct PlaceholderScript {
    int32_t registerWindowClasses = 0;  // an error id, 0: registered
    bool extractExtraFiles = true;
    bool openApplication = true;        // false: the reader failed (and reported it)
    int32_t startApplicationRun = 1;
    // Passes a frame runs when no end code is set: with no window to run in,
    // the frame then ends as if its window were closed.
    int32_t passLimit = 1;
    // Called with each recorded name, as it is recorded.
    std::function<void(std::string_view)> onCall;
};
PlaceholderScript& Placeholders();

// The seam log: the names of the placeholders and stand-in routines called.
std::vector<std::string>& SeamCalls();
void RecordSeamCall(std::string_view name);

// The end code of the running frame (0 while it runs); the run header holds
// it once it exists.
int32_t& FrameEndCode();
// Frame end code: the window was closed or the exit command given.
inline constexpr int32_t kEndCodeWindowClosed = -2;

// --- window classes, screen and services (start-up) ---
void UpdateScreenSize();
void SetRuntimeServiceRoutines();
int32_t RegisterWindowClasses();
// 1 when the extra files of the application's modules were extracted.
int32_t ExtractExtraFiles();

// --- the application ---
ApplicationRecord* OpenApplication(const char16_t* fileName, int32_t firstFrame, ApplicationRecord* parent,
                                   const void* creation, uint32_t frameWindowStyle, int32_t frameWindowOption);
void CloseApplication(ApplicationRecord* app);
int32_t StartApplicationRun(ApplicationRecord* app);
int32_t StepApplication(ApplicationRecord* app, int32_t singleStep);
void EndApplicationRun(ApplicationRecord* app);

// --- shutdown ---
void FreeTransitionModules();
void DeleteExtraFiles();
void FreeOpenApplicationList();
void FreeDialogFonts();

} // namespace quillrun
