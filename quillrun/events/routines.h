// The routines of the built-in object types that are built so far, and the
// routine that installs them into the tables.
#pragma once

#include <cstdint>

#include "quillrun/events/dispatch.h"

namespace quillrun {

// Fills the cells of the routines below (the other cells stay as they are).
void InstallEventRoutines();

// System (-1): condition -4, action 31, expressions 0, 3, 23 and 24.
bool CndEvery(EventItem condition, ObjectRecord* trigger);
void ActAddGlobalInt(EventItem action);
void ExpIntConstant();
void ExpStringConstant();
void ExpDoubleConstant();
void ExpGlobalValue();
// Keyboard and mouse (-6): conditions -2 and -8.
bool CndKeyDown(EventItem condition, ObjectRecord* trigger);
// Frame (-3): action 4.
void ActEndApplication(EventItem action);
// Common actions 6 and 10.
void ActSetSpeed(EventItem action);
void ActReverse(EventItem action);

// Whether the key (a virtual-key code) is down for the current run: the
// played recording's key state while it plays back, else the window layer's
// while one of the run's windows is active.
bool RunKeyDown(int32_t virtualKey);

} // namespace quillrun
