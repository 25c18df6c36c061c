// What every fuzz target shares. A target is one source file that defines
// LLVMFuzzerTestOneInput and quillfuzz::Seeds (the inputs its corpus starts
// from, made by the fixture writers), and optionally quillfuzz::Setup (run
// once before the first input).
//
// Run with -quill_seeds=DIR, a target writes its seeds into DIR and exits:
// the build makes the seed corpora this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillfuzz {

using Bytes = std::vector<uint8_t>;

struct Seed {
    std::string name;
    Bytes bytes;
};

// Defined by the target.
std::vector<Seed> Seeds();

// A seed of a target whose first byte chooses how the rest is read.
Seed ControlledSeed(std::string name, uint8_t control, const Bytes& rest);
// Defined by the target when it needs it (the default does nothing).
void Setup();

// Reports a broken expectation and aborts, so that the fuzzer keeps the input.
[[noreturn]] void Fail(const char* what, const char* file, int line);

// A file descriptor on an anonymous in-memory file holding the bytes, at
// position 0; the caller closes it. Aborts when none can be made.
int MemoryFile(const uint8_t* data, size_t size);
// The path that opens a descriptor of this process ("/proc/self/fd/N").
std::string DescriptorPath(int fd);

// Starts the library's areas once (surfaces, palettes, banks), as its load does.
void StartLibrary();

} // namespace quillfuzz

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) ::quillfuzz::Fail(#condition, __FILE__, __LINE__);                   \
    } while (0)
