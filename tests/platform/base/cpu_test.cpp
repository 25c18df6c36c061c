// The processor's word on 256-bit vectors: AVX2 counts only where the
// processor has AVX and AVX2 and the operating system keeps the registers.
#include <gtest/gtest.h>

#include "platform/base/cpu.h"

namespace {

plat::CpuInfo Cpu(uint32_t ecx, bool osSaves, bool leaf7, uint32_t ebx7) {
    plat::CpuInfo cpu;
    cpu.identified = true;
    cpu.family = 6;
    cpu.hasFeatureLeaf = true;
    cpu.featureEdx = plat::CPU_EDX_SSE2;
    cpu.featureEcx = ecx;
    cpu.osSavesAvxState = osSaves;
    cpu.hasExtendedLeaf = leaf7;
    cpu.extendedEbx = ebx7;
    return cpu;
}

} // namespace

TEST(CpuInfo, Avx2NeedsTheProcessorAndTheOperatingSystem) {
    const uint32_t avx = plat::CPU_ECX_AVX | plat::CPU_ECX_OSXSAVE, avx2 = plat::CPU_EBX7_AVX2;
    struct {
        const char* what;
        plat::CpuInfo cpu;
        bool allowed;
    } const cases[] = {
        {"all present", Cpu(avx, true, true, avx2), true},
        {"registers not kept by the system", Cpu(avx, false, true, avx2), false},
        {"no AVX bit", Cpu(plat::CPU_ECX_OSXSAVE, true, true, avx2), false},
        {"no leaf 7", Cpu(avx, true, false, avx2), false},
        {"no AVX2 bit", Cpu(avx, true, true, 0), false},
        {"nothing identified", plat::CpuInfo{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::CpuAllowsAvx2(c.cpu), c.allowed) << c.what;
}
