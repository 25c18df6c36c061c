// What the event engine may take as unchanged between two evaluations of one
// expression. A pass over an event list runs under a generation number: the
// decoded form of an expression checked once in that generation (its token
// bytes against the copy it was decoded from, the routine cells it reads in
// line) is used again without the check while the generation lasts. The
// generation ends whenever something may have written program bytes or
// routine cells: a routine whose effects the engine does not know (a module's,
// a routine put in a cell, most of the engine's own) runs with no generation
// at all, so that every evaluation it makes checks, and a new generation
// starts when it returns; a writer of cells or token bytes starts one too.
// Outside a pass there is no generation and every evaluation checks.
//
// Apart from the generations, a count of the writes of the program's bytes
// (`written`) moves with every write the engine makes or cannot rule out: each
// noted write, the end of every untrusted call, a pass started inside one, and
// every writer outside the passes (the frame's program handed to its run
// header, a position read back into it, a pass begun while the application
// holds modules' code, which may write through the run header at any time).
// What is resolved from the bytes and found the same (a group's plan) stands
// without looking at them again while the count does not move.
#pragma once

#include <cstdint>

namespace quillrun {

namespace program_writes {
// The current generation, 0 for none (every evaluation checks).
inline uint64_t generation = 0;
inline uint64_t lastGeneration = 0;
inline uint64_t Fresh() { return ++lastGeneration; }
// Every noted write, in a generation or outside one: what is resolved from
// the program and the cells once (a group's plan, group_plans.h) stands
// while this count stays the same and the bytes it was resolved from do.
inline uint64_t notedWrites = 0;
// Every write of the program's bytes that may have been made (above).
inline uint64_t written = 0;
// The untrusted calls under way.
inline uint32_t untrusted = 0;
} // namespace program_writes

// Program bytes were written (or may have been): the write count moves, and a
// generation under way ends and a new one starts.
inline void NoteProgramBytesWritten() {
    ++program_writes::written;
    if (program_writes::generation != 0) program_writes::generation = program_writes::Fresh();
}

// Program bytes or routine cells were written: what is resolved from them is
// resolved again.
inline void NoteProgramWritten() {
    ++program_writes::notedWrites;
    NoteProgramBytesWritten();
}

// A pass over an event list: a new generation until it ends; then a new one
// for the pass it interrupted, or none outside a pass. A pass that an
// untrusted call starts sees what that call wrote before it.
class TrustedPass {
public:
    TrustedPass() : saved_(program_writes::generation) {
        if (program_writes::untrusted != 0) ++program_writes::written;
        program_writes::generation = program_writes::Fresh();
    }
    ~TrustedPass() { program_writes::generation = saved_ != 0 ? program_writes::Fresh() : 0; }
    TrustedPass(const TrustedPass&) = delete;
    TrustedPass& operator=(const TrustedPass&) = delete;

private:
    uint64_t saved_;
};

// A call into code that may write program bytes or cells: no generation while
// it runs, a new one after it when one was under way; the write count moves
// when it returns.
class UntrustedCall {
public:
    UntrustedCall() : saved_(program_writes::generation) {
        program_writes::generation = 0;
        ++program_writes::untrusted;
    }
    ~UntrustedCall() {
        --program_writes::untrusted;
        ++program_writes::written;
        program_writes::generation = saved_ != 0 ? program_writes::Fresh() : 0;
    }
    UntrustedCall(const UntrustedCall&) = delete;
    UntrustedCall& operator=(const UntrustedCall&) = delete;

private:
    uint64_t saved_;
};

} // namespace quillrun
