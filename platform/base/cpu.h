// What the processor offers, as its identification instruction reports it.
#pragma once

#include <cstdint>

namespace plat {

struct CpuInfo {
    bool identified = false; // the processor answers the identification instruction
    int family = 0;          // processor family (5 and above: Pentium class and later)
    bool hasFeatureLeaf = false; // feature leaf 1 is available
    uint32_t featureEdx = 0;     // feature leaf 1, register EDX
    uint32_t featureEcx = 0;     // feature leaf 1, register ECX
};

// Feature bits of leaf 1, EDX.
enum : uint32_t {
    CPU_EDX_MMX = 1u << 23,
    CPU_EDX_SSE = 1u << 25,
    CPU_EDX_SSE2 = 1u << 26,
};

// The processor's identification; all zero where the processor has no such
// instruction (not x86).
CpuInfo GetCpuInfo();

} // namespace plat
