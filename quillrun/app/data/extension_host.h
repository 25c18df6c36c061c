// The extension-object host: the application's list of extension modules
// (chunk 0x2234, or 0x2228 in the older form) read while the application data
// is read, each module loaded from the temporary folder and its entry points
// bound by name, the module-level calls at the start and end of the
// application and of every frame, and the modules unloaded when the
// application closes.
//
// Results are 0 for success, an error id, or -1 for a failure already
// reported (or one that shows nothing).
#pragma once

#include <cstdint>
#include <string_view>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Reads the list chunk whose body lies at the application file's position
// (chunk id 0x2234: 16-byte entry heads; 0x2228: 8-byte heads) and loads every
// module it lists. A damaged list (an entry under its head size or past the
// body, a name or text without its terminator inside the body, a second list)
// frees every module and answers 9; a module that fails frees every module and
// its answer is returned.
int LoadExtensionModules(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size);
// The same over a body held in memory (the list's stored strings are UTF-16
// when the application's data is).
int ReadExtensionList(ApplicationRecord* app, const uint8_t* body, uint32_t size, bool newForm);

// Set by a reader that checks an application without loading its modules
// (the application builder): every extension or movement module a list names
// is left unloaded, its slot empty, so its definitions load as plain data.
// Where there is a temporary folder (the check of a packed program, whose
// pack is written there) each is still looked for in it, and one that is not
// there is refused as the player refuses it ("Cannot find ...", -1).
bool& ModulesLeftUnloaded();
// What a reader that leaves the modules unloaded answers for one of them
// (its listed name, with the extension of its kind): 0, or -1 after the box.
int CheckUnloadedModule(std::u16string_view listed);

// Loads one module into its slot: 13 for a slot past the count (no box); 0
// for a slot already loaded or an empty name (the slot stays empty); -1 after
// the box "Cannot find ..." (no such file, or a name that would lead out of
// the temporary folder) or the box of error 21 (the file does not load, or the
// module refuses its Initialize); -1 without a box when the module lacks
// GetRunObjectInfos or that answers failure.
int LoadExtensionModule(ApplicationRecord* app, int32_t slot, std::u16string_view name, std::u16string_view text);
// Unloads one slot's module (Free first) and clears both its records.
void FreeExtensionModule(ApplicationRecord* app, int32_t slot);
// Unloads every module and frees both record arrays; the count becomes 0.
void FreeExtensionModules(ApplicationRecord* app);

// The module-level calls, in slot order, of every module that exports them.
void CallStartApp(ApplicationRecord* app);
void CallEndApp(ApplicationRecord* app);
void CallStartFrame(ApplicationRecord* app, int32_t frameIndex);
void CallEndFrame(ApplicationRecord* app, int32_t frameIndex);
// Gives each module of the current application that has a module text its
// run-object infos again (a frame's objects are being made).
void RefreshExtensionRunInfos();

} // namespace quillrun
