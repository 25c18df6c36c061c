// The formatted-text object's place in the player: its row of the built-in
// types' routines, its services to the application core (the scroll bars'
// message hook and its block of the position file) and its routine tables.
#include "Extensions/Rtf/object/formatted_text.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/events/extension_bridges.h"
#include "quillrun/objects/object_list.h"
#include "quillrun/objects/object_types.h"

namespace quillrun {

namespace {

// The record: the blocks the flags ask for, then the type's own bytes.
uint32_t FormattedTextSize(const ObjectDefinition* definition, uint32_t flags) {
    return ObjectBlocksEnd(flags) + FormattedTextRecordSize(definition);
}

} // namespace

void InstallFormattedTextObject() {
    SetBuiltInRoutines(kFormattedTextType, {FormattedTextSize, HandleNoChange, DisplayFormattedText, HandleFormattedText,
                                            KillFormattedText, CreateFormattedText});
    ObjectServices& objects = Objects();
    objects.FormattedTextScrollHandler = FormattedTextScrollHandler;
    objects.WriteFormattedTextState = WriteFormattedTextState;
    objects.ReadFormattedTextState = ReadFormattedTextState;
    SetExtensionConventionTables(kFormattedTextType, {nullptr, 0, kFormattedTextActions, kFormattedTextActionCount,
                                                      kFormattedTextExpressions, kFormattedTextExpressionCount});
}

void RemoveFormattedTextObject() {
    SetBuiltInRoutines(kFormattedTextType, {});
    ObjectServices& objects = Objects();
    objects.FormattedTextScrollHandler = nullptr;
    objects.WriteFormattedTextState = nullptr;
    objects.ReadFormattedTextState = nullptr;
    SetExtensionConventionTables(kFormattedTextType, {});
}

} // namespace quillrun
