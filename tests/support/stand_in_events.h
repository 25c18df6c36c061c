// The application core's test seam in place of the event engine: it records
// every call in the seam log, and tests script it (the run, start-up,
// recorder, frame-exit and main-road tests, and the application-data fuzz
// target). The routines that own resources do their whole work: the engine's
// pool of a frame pass's temporary strings (the current run header's), the
// speaker's sound player (the engine's routines, the exit's release noted in
// the seam log), the pointer lists, and the frame's object-info list (the
// engine's).
#pragma once

#include <cstdint>

namespace quillrun {

// The end code of a frame whose window was closed.
inline constexpr int16_t kEndCodeWindowClosed = -2;

struct StandInEventScript {
    // At this frame pass (counted from 1 by the frame-timer pass; 0: never)
    // the frame gets `endCode`.
    int32_t endAtPass = 0;
    int32_t endCode = 0;
    // With no end code by this pass (0: never), the frame ends as if its
    // window were closed (tests that need an end set it; the program runs
    // until its window is closed).
    int32_t passLimit = 0;
    // Whether an event takes the close request / a menu command.
    bool closeRequestTaken = false;
    bool menuCommandTaken = false;
};

// The script, and the passes counted since the last reset.
StandInEventScript& StandInEvents();
int32_t StandInPasses();
// Clears the script and the count; frees the current run header's pooled strings.
void ResetStandInEvents();

// Installs the stand-in's routines into the event services table.
void InstallStandInEvents();

// The temporary strings the current run header pools now, and the pool's capacity.
int32_t TempStringCount();
int32_t TempStringCapacity();

} // namespace quillrun
