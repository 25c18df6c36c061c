// The keyboard-and-mouse type (-6): keys, clicks, the mouse position, the
// wheel and the pointer. Keys are read when tested (from the played
// recording while one plays back); clicks and wheel moves come from the
// window-message raisers, which leave what these routines read in the run
// header. Conditions -2 and -8 (key down) are with the system routines.
#pragma once

#include <cstdint>

#include "quillrun/events/dispatch.h"

namespace quillrun {

// Fills the type's cells (actions 0 and 1, expressions 0 to 2, conditions
// -1, -3 to -7 and -9 to -12).
void InstallKeyboardMouseRoutines();

void ActHideCursor(EventItem action);
void ActShowCursor(EventItem action);
void ExpMouseX();
void ExpMouseY();
void ExpWheelDelta();
// True when the key is down and was not found down by a key-pressed test of
// the group in this tick or the one before (the group's word A keeps the
// tick of the last test that found it down).
bool CndKeyPressed(EventItem condition, ObjectRecord* trigger);
bool CndMouseInZone(EventItem condition, ObjectRecord* trigger);
bool CndMouseOverObject(EventItem condition, ObjectRecord* trigger);
// The click conditions, their trigger forms (raised by a click: event
// parameter 1 the button) and their polled forms (the tick's last click).
bool CndClick(EventItem condition, ObjectRecord* trigger);
bool CndClickPolled(EventItem condition, ObjectRecord* trigger);
bool CndClickInZone(EventItem condition, ObjectRecord* trigger);
bool CndClickInZonePolled(EventItem condition, ObjectRecord* trigger);
bool CndClickOnObject(EventItem condition, ObjectRecord* trigger);
bool CndClickOnObjectPolled(EventItem condition, ObjectRecord* trigger);
bool CndPointerVisible(EventItem condition, ObjectRecord* trigger);
// Raised: true. Polled: the wheel moved up (down) just before this tick.
bool CndWheelUpPolled(EventItem condition, ObjectRecord* trigger);
bool CndWheelDownPolled(EventItem condition, ObjectRecord* trigger);

// The objects of the list's selection under the mouse: not negated, the
// others leave the selection and the answer is whether some are left;
// negated, the answer is whether none of them is under it (the selection
// unchanged). Nothing under the mouse, an empty list or no room to gather
// them: the negation.
bool MouseOverObjects(int16_t list, bool negated);

} // namespace quillrun
