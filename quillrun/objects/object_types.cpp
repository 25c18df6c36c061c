#include "quillrun/objects/object_types.h"

#include "quillrun/objects/object_list.h"
#include "quillrun/objects/text_objects.h"

namespace quillrun {

namespace {

// An active object's record ends after its blocks.
uint32_t ActiveRecordSize(const ObjectDefinition*, uint32_t flags) { return ObjectBlocksEnd(flags); }

constexpr int kBuiltInTypes = 10;

// Rows 5 to 7 and 9 have their sizes; their routines come with their types.
constexpr BuiltInTypeRoutines kRoutines[kBuiltInTypes] = {
    {},                                                                          // 0 quick backdrop
    {},                                                                          // 1 backdrop
    {ActiveRecordSize, nullptr, nullptr, nullptr, nullptr, nullptr},             // 2 active
    {StaticObjectRecordSize, MeasureTextObject, DisplayTextObject, HandleNoChange, KillTextObject,
     CreateTextObject},                                                          // 3 text
    {StaticObjectRecordSize, nullptr, nullptr, HandleQuestionObject, nullptr, CreateQuestionObject},  // 4 question
    {StaticObjectRecordSize, nullptr, nullptr, nullptr, nullptr, nullptr},       // 5 score
    {StaticObjectRecordSize, nullptr, nullptr, nullptr, nullptr, nullptr},       // 6 lives
    {StaticObjectRecordSize, nullptr, nullptr, nullptr, nullptr, nullptr},       // 7 counter
    {},                                                                          // 8 formatted text
    {StaticObjectRecordSize, nullptr, nullptr, nullptr, nullptr, nullptr},       // 9 sub-application
};

} // namespace

const BuiltInTypeRoutines* BuiltInRoutines(int32_t type) {
    return type >= 0 && type < kBuiltInTypes ? &kRoutines[type] : nullptr;
}

uint32_t StaticObjectRecordSize(const ObjectDefinition*, uint32_t flags) {
    return ObjectBlocksEnd(flags) + kStaticTypeDataSize;
}

intptr_t HandleNoChange(ObjectRecord*) { return 0; }

} // namespace quillrun
