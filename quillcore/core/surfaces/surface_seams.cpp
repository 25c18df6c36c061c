/*
 * Looks up a kernel row by depth class, answering a pointer into the table itself.
 */
#include "quillcore/core/surfaces/surface_seams.h"

#include "quillcore/core/kernels/kernels.h"

const BlitKernelRow* BlitKernelRowForClass(int32_t depthClass) {
    if (depthClass < 0 || depthClass >= DEPTH_CLASS_COUNT) return nullptr;
    return &BlitKernelTable[depthClass];
}
