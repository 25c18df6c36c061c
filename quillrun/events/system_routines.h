// The system object's (type -1) event machinery: always and never, value
// comparisons, the restrictions (once, N times, once while true, chance),
// groups of events switched on and off, named fast loops, and global values
// and strings. The menus, clipboard, programs, embedded files and the
// expression functions are elsewhere.
//
// Group references (parameters of actions 6 and 7 and condition -12) hold the
// byte offset of the group's start event in the event program; a reference
// that does not land on a start event (first condition -10) inside the
// program makes the actions do nothing and the condition false. Walks over a
// group's block count their depth and stop at the program's end mark.
#pragma once

#include <cstdint>

#include "quillrun/app/data/event_program.h"

namespace quillrun {

// Fills the cells of the routines of this part.
void InstallSystemRoutines();

// Activates (deactivates) the block that the start event opens, as actions 6
// (7) do once they have cleared (set) its flag 8; each answers the event after
// the block's end (the end mark when the block has no end).
uint8_t* ActivateGroupBlock(uint8_t* startEvent);
uint8_t* DeactivateGroupBlock(uint8_t* startEvent);

// A loop name parameter: a plain string (code 10: the text 2 bytes into the
// data; one without its terminator is empty), a single string-constant token
// read in place, else the expression evaluated (not a string: ""); a
// parameter that holds no expression gives "".
const char16_t* LoopNameOfParameter(const EventParameter& p);

} // namespace quillrun
