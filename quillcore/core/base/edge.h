// The rule for errors at the library's edge: no exception leaves an exported
// entry. Blocks come from the library's heap (memory.h) or from new with
// std::nothrow, and failures are answered as the entry documents. Where an
// entry's work uses the standard strings or containers, which throw when
// memory runs out, that work runs under Guarded, which answers the entry's
// failure value instead.
#pragma once

// Runs body and answers its result, or `failure` when it throws.
template <class R, class Body> R Guarded(R failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Runs body; when it throws, what it did so far stands and nothing more runs.
template <class Body> void Guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}
