// The application's global values and strings and the players' set-up
// (controls, key states, lives and scores). A sub-application may share any
// of them with its parent; the accessors always work on the application that
// owns the data.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// The arrays of global values and strings grow to any index an event asks
// for, up to this many entries; a larger one counts as a failed growth.
inline constexpr int32_t kGlobalEntryLimit = 1048576;

// Builds the run's globals from the application data: frees the
// application's own values and strings (the stored blocks stay), then takes
// the parent's player controls, lives and scores when shared, else makes its
// own from the header (probing each joystick player); the players' names
// become empty; the values and strings come from chunks 0x2232 and 0x2233
// unless shared.
void ResetRunGlobals(ApplicationRecord* app);

// The application whose global values (strings) are used: the parent links
// are followed while the application shares them and has a parent.
ApplicationRecord* FindGlobalDataOwner(ApplicationRecord* app);
ApplicationRecord* FindGlobalStringOwner(ApplicationRecord* app);

// 1 when the owner has at least n values (the array grown with integer
// zeros), 0 for a null application, a count past the limit or no memory.
int32_t EnsureGlobalValueCount(ApplicationRecord* app, int32_t n);

// The owner's value i, the array grown to i + 1 when needed. A null
// application, a negative index or a failed growth answers a scratch integer
// zero, cleared at every such call.
ValueRecord* GetGlobalValue(ApplicationRecord* app, int32_t i);
// Copies the type and the value (an integer, a double, or a string as a
// heap copy the global value owns) into the owner's value i, growing the
// array and freeing the text it replaces; nothing for a null application or
// value, a negative index, a failed growth or a copy that cannot be made.
void SetGlobalValue(ApplicationRecord* app, int32_t i, const ValueRecord* value);
// Frees the text a global value owns; the value becomes integer 0.
void ReleaseGlobalValue(ValueRecord* value);

// The owner's string i; an empty string for a null application, an index
// outside the array or a string not set.
const char16_t* GetGlobalString(ApplicationRecord* app, int32_t i);
// Stores a copy of the text (empty for null) as the owner's string i; the
// array grows to i + 1 entries (new ones null) and the previous string is
// freed. Nothing for a null application, a negative index, a failed growth or
// a copy that cannot be made.
void SetGlobalString(ApplicationRecord* app, int32_t i, const char16_t* text);

// Sets up a joystick player of the application's own controls: a joystick
// that does not answer makes the player a keyboard player (5); otherwise its
// axis ranges go to the joystick's record of the runtime services (0, 0xFFFF,
// 0, 0xFFFF when its capabilities cannot be read).
void ProbeJoystick(ApplicationRecord* app, int32_t player, uint32_t joystickId);

} // namespace quillrun
