// Opening and closing an application: the application data (a 16-byte header
// and a list of chunks) read into a new ApplicationRecord, either from the
// program's own file at the pack's application-data offset or from a separate
// application file, then the menu, the windows and the screen mode; and the
// record taken down again.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/pack/paths.h"

namespace quillrun {

// The top-level call is (null, 0, null, null, kTopLevelFrameWindowStyle,
// kTopLevelFrameWindowOption). A null file name means the program's own file.
// The last two values go to the frame window; a pop-up style (bit 31) on a
// sub-application also has the icon chunk read. Answers the new record, made
// current, or null: a positive error is shown (when the error boxes are on),
// the half-built record closed and the previous application made current
// again.
ApplicationRecord* OpenApplication(const char16_t* fileName, int32_t firstFrame, ApplicationRecord* parent,
                                   CreationDescriptor* creation, uint32_t frameWindowStyle,
                                   int32_t frameWindowOption);
inline constexpr uint32_t kTopLevelFrameWindowStyle = 0x42000000;
inline constexpr int32_t kTopLevelFrameWindowOption = 4;
inline constexpr uint32_t kPopupStyle = 0x80000000;

// Frees the record and everything it holds; nothing for null.
void CloseApplication(ApplicationRecord* app);

// Frees the global strings unless they are shared with the parent; with
// freeBlocks also the global values and strings blocks; the global values
// unless shared; the scores and lives unless shared; the player controls with
// the key-state block unless shared. Shared ones are only let go.
void FreeSharedGlobalData(ApplicationRecord* app, int freeBlocks);

// What relocating the application's file names needs: its recorded folders
// (chunks 0x222F and 0x222E), the temporary folder and its file.
RelocationContext RelocationOf(const ApplicationRecord* app, bool filesInTempFolder);

} // namespace quillrun
