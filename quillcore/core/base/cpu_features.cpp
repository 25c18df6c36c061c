#include "quillcore/core/base/cpu_features.h"

#include <atomic>

namespace {

std::atomic<uint32_t> processorFeatures{0};

} // namespace

uint32_t ComputeProcessorFeatures(const plat::CpuInfo& cpu) {
    if (!cpu.identified || !cpu.hasFeatureLeaf || cpu.family < 5) return 0;
    // Bits 30 and 31 of this leaf are not the extended 3-D flags; those bits of
    // the word stay 0.
    uint32_t edx = cpu.featureEdx;
    if (!(edx & plat::CPU_EDX_MMX)) return 0;
    if (!(edx & plat::CPU_EDX_SSE)) return PROCESSOR_FEATURE_MMX;
    if (!(edx & plat::CPU_EDX_SSE2)) return PROCESSOR_FEATURE_MMX | PROCESSOR_FEATURE_SSE;
    return PROCESSOR_FEATURE_MMX | PROCESSOR_FEATURE_SSE | PROCESSOR_FEATURE_SSE2;
}

uint32_t GetProcessorFeatures() { return processorFeatures; }

void SetProcessorFeatures(uint32_t features) { processorFeatures = features; }

void DetectProcessorFeatures() { processorFeatures = ComputeProcessorFeatures(plat::GetCpuInfo()); }
