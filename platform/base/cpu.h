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
    bool hasExtendedLeaf = false; // structured feature leaf 7 is available
    uint32_t extendedEbx = 0;     // leaf 7, sub-leaf 0, register EBX
    // The operating system saves and restores the SSE and 256-bit AVX
    // registers across task switches (XCR0 bits 1 and 2, read only where
    // leaf 1 reports OSXSAVE).
    bool osSavesAvxState = false;
};

// Feature bits of leaf 1, EDX.
enum : uint32_t {
    CPU_EDX_MMX = 1u << 23,
    CPU_EDX_SSE = 1u << 25,
    CPU_EDX_SSE2 = 1u << 26,
};

// Feature bits of leaf 1, ECX.
enum : uint32_t {
    CPU_ECX_OSXSAVE = 1u << 27,
    CPU_ECX_AVX = 1u << 28,
};

// Feature bits of leaf 7 (sub-leaf 0), EBX.
enum : uint32_t {
    CPU_EBX7_AVX2 = 1u << 5,
};

// The processor and the operating system both allow 256-bit integer vectors.
inline bool CpuAllowsAvx2(const CpuInfo& cpu) {
    return cpu.hasFeatureLeaf && (cpu.featureEcx & CPU_ECX_AVX) && cpu.osSavesAvxState && cpu.hasExtendedLeaf &&
           (cpu.extendedEbx & CPU_EBX7_AVX2);
}

// The processor's identification; all zero where the processor has no such
// instruction (not x86).
CpuInfo GetCpuInfo();

} // namespace plat
