// The processor feature word: which of the packed-integer and streaming SIMD
// instruction sets the processor offers, as the library reports it and as
// the surfaces' processor flags and the packed arithmetic read it.
#pragma once

#include <cstdint>

#include "platform/base/cpu.h"

// Bits of the processor feature word. Only bits 0 to 2 are ever set.
enum : uint32_t {
    PROCESSOR_FEATURE_MMX = 0x1,  // packed-integer instructions
    PROCESSOR_FEATURE_SSE = 0x2,  // with MMX: streaming SIMD
    PROCESSOR_FEATURE_SSE2 = 0x4, // with MMX and SSE
};

// The word from the processor's identification: 0 without the feature leaf or
// on a 386 or 486; MMX gives 1, 3 with SSE, 7 with SSE and SSE2.
uint32_t ComputeProcessorFeatures(const plat::CpuInfo& cpu);
// The word found at start-up (computed at each thread's first start).
uint32_t GetProcessorFeatures();
// Replaces the word (until the next thread's first start), so that both roads
// of code that depends on it can be chosen.
void SetProcessorFeatures(uint32_t features);
// Computes the word from this processor and keeps it.
void DetectProcessorFeatures();
