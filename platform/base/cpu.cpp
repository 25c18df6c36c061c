/*
 * Reads the processor's family and feature bits through CPUID on x86; elsewhere, or without that
 * instruction, the record keeps its defaults.
 */
#include "platform/base/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace plat {

CpuInfo GetCpuInfo() {
    CpuInfo info;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    unsigned int maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf == 0) return info;
    info.identified = true;
    if (maxLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        info.hasFeatureLeaf = true;
        info.featureEdx = edx;
        info.featureEcx = ecx;
        int family = static_cast<int>((eax >> 8) & 0xF);
        // Only a base family of 15 adds the extended field: 15 and 8 give 23.
        if (family == 0xF) family += static_cast<int>((eax >> 20) & 0xFF);
        info.family = family;
    }
#endif
    return info;
}

} // namespace plat
