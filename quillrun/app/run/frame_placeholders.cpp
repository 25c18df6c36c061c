#include "quillrun/app/run/frame_placeholders.h"

#include <cstdint>

namespace quillrun {

namespace {

struct MaskEntry {
    uint32_t mask;
    void (*routine)(ObjectRecord*, intptr_t);
};
constexpr MaskEntry kEmptyMasks[] = {{0xFFFF, nullptr}};

} // namespace

const void* ObjectTypeRoutines() { return nullptr; }
const void* EmptyMaskTable() { return kEmptyMasks; }
const void* FirstPassMaskTable() { return kEmptyMasks; }
const void* FinishingMaskTable() { return kEmptyMasks; }
int32_t BuiltInObjectSize(int16_t) { return 0; }
bool ObjectUsesUtf16(ObjectRecord*) { return true; }

} // namespace quillrun
