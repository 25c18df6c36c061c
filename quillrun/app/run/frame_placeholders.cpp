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

// One routine per built-in type 0 to 9: none has one yet.
const void* ObjectTypeRoutines() {
    static void* const kNoTypeRoutines[10] = {};
    return kNoTypeRoutines;
}
const void* EmptyMaskTable() { return kEmptyMasks; }
const void* FirstPassMaskTable() { return kEmptyMasks; }
const void* FinishingMaskTable() { return kEmptyMasks; }
int32_t BuiltInObjectSize(int16_t) { return 0; }
bool ObjectUsesUtf16(ObjectRecord*) { return true; }

} // namespace quillrun
