/*
 * Picks a set of row routines on first use and keeps its pointer in an atomic that later calls
 * read. SelectFastRows overwrites that pointer, so it also replaces a choice already made.
 */
#include "quillcore/core/kernels/kernels_fast.h"

#include <atomic>

namespace kern {
namespace {

const FastRowRoutines kNone{};

std::atomic<const FastRowRoutines*> g_chosen{nullptr};

const FastRowRoutines* Choose() {
    const FastRowRoutines* sse2 = FastRowsSse2();
    return sse2 ? sse2 : &kNone;
}

} // namespace

const FastRowRoutines& FastRowsNone() { return kNone; }

const FastRowRoutines& FastRows() {
    const FastRowRoutines* rows = g_chosen.load(std::memory_order_relaxed);
    if (!rows) {
        // Every thread that gets here makes the same choice.
        rows = Choose();
        g_chosen.store(rows, std::memory_order_relaxed);
    }
    return *rows;
}

// Null clears the choice, and the next FastRows call chooses again.
void SelectFastRows(const FastRowRoutines* rows) { g_chosen.store(rows, std::memory_order_relaxed); }

} // namespace kern
