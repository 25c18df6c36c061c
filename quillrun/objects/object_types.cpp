/*
 * Finds the routines of a built-in object type in a table indexed by the type number. The rows are
 * filled at compile time and can be replaced while the program runs; callers get a pointer into
 * the table itself, so a replaced row shows through pointers handed out earlier. The table is
 * shared and has no lock.
 */
#include "quillrun/objects/object_types.h"

#include "quillrun/objects/counter_objects.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/sub_application.h"
#include "quillrun/objects/text_objects.h"

namespace quillrun {

namespace {

// An active object's record ends after its blocks.
uint32_t ActiveRecordSize(const ObjectDefinition*, uint32_t flags) { return ObjectBlocksEnd(flags); }
// Both the table's length and the bound that the two access functions test, so a new type needs
// this number and a row in the right position.
constexpr int kBuiltInTypes = 10;

// Every built-in type's row; backdrops (0 and 1) have none. The
// formatted-text object (8) stands above the player's core and registers its
// own row at start-up.
BuiltInTypeRoutines routines[kBuiltInTypes] = {
    {},                                                                          // 0 quick backdrop
    {},                                                                          // 1 backdrop
    {ActiveRecordSize, nullptr, nullptr, nullptr, nullptr, nullptr},             // 2 active
    {StaticObjectRecordSize, MeasureTextObject, DisplayTextObject, HandleNoChange, KillTextObject,
     CreateTextObject},                                                          // 3 text
    {StaticObjectRecordSize, nullptr, nullptr, HandleQuestionObject, nullptr, CreateQuestionObject},  // 4 question
    {StaticObjectRecordSize, MeasureCounterObject, DisplayCounterObject, HandleScoreObject, KillCounterObject,
     CreateCounterObject},                                                       // 5 score
    {StaticObjectRecordSize, MeasureCounterObject, DisplayCounterObject, HandleLivesObject, KillCounterObject,
     CreateCounterObject},                                                       // 6 lives
    {StaticObjectRecordSize, MeasureCounterObject, DisplayCounterObject, HandleNoChange, KillCounterObject,
     CreateCounterObject},                                                       // 7 counter
    {},                                                                          // 8 formatted text
    {StaticObjectRecordSize, UpdateSubApplication, DisplaySubApplication, HandleSubApplication,
     KillSubApplication, CreateSubApplication},                                  // 9 sub-application
};

} // namespace

const BuiltInTypeRoutines* BuiltInRoutines(int32_t type) {
    // A caller has to test the row and then the cell: type 12 gives null, while type 0 gives a row
    // whose cells are all null.
    return type >= 0 && type < kBuiltInTypes ? &routines[type] : nullptr;
}

void SetBuiltInRoutines(int32_t type, const BuiltInTypeRoutines& row) {
    if (type >= 0 && type < kBuiltInTypes) routines[type] = row;
}

uint32_t StaticObjectRecordSize(const ObjectDefinition*, uint32_t flags) {
    // The type's own data comes last, so its place moves with the flags. The definition is not
    // looked at; the parameter is there to fit the table's signature.
    return ObjectBlocksEnd(flags) + kStaticTypeDataSize;
}

intptr_t HandleNoChange(ObjectRecord*) { return 0; }

} // namespace quillrun
