#include <gtest/gtest.h>

#include <string_view>

#include "modules/transitions/setup_dialogs.h"
#include "platform/base/dialog_template.h"
#include "platform/base/resources.h"
#include "quillcore/core/app/library_info.h"
#include "quillcore/media/pictures/picture_dialog.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/player_dialogs.h"

namespace {

std::u16string_view Text(const char16_t* text) { return text ? text : u""; }

// Written to bytes and read back, a record is itself (null and empty texts
// alike, a template without a face has no point size).
void ExpectRoundTrip(plat::ModuleHandle module, uint32_t id) {
    SCOPED_TRACE(id);
    const plat::DialogTemplate* record = plat::RegisteredDialogRecord(module, id);
    ASSERT_NE(record, nullptr);
    for (bool extended : {false, true}) {
        const auto bytes = plat::WriteDialogTemplate(*record, extended);
        auto owned = plat::ReadDialogTemplate(bytes.data(), bytes.size(), id);
        ASSERT_NE(owned, nullptr);
        const plat::DialogTemplate& read = owned->record;
        EXPECT_EQ(read.id, record->id);
        EXPECT_EQ(Text(read.face), Text(record->face));
        EXPECT_EQ(read.pointSize, record->face ? record->pointSize : 0);
        EXPECT_EQ(read.width, record->width);
        EXPECT_EQ(read.height, record->height);
        EXPECT_EQ(Text(read.title), Text(record->title));
        EXPECT_EQ(read.style, record->style);
        EXPECT_EQ(read.exStyle, record->exStyle);
        ASSERT_EQ(read.count, record->count);
        for (size_t i = 0; i < read.count; ++i) {
            SCOPED_TRACE(i);
            const auto &a = read.items[i], &b = record->items[i];
            EXPECT_EQ(a.id, b.id);
            EXPECT_EQ(a.kind, b.kind);
            EXPECT_EQ(Text(a.text), Text(b.text));
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.height, b.height);
            EXPECT_EQ(a.visible, b.visible);
            EXPECT_EQ(a.style, b.style);
        }
    }
    // And what the module's dialog functions read is the same record.
    const plat::DialogTemplate* loaded = plat::LoadDialogTemplate(module, id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Text(loaded->title), Text(record->title));
    EXPECT_EQ(loaded->count, record->count);
}

TEST(TemplateRoundTrip, EveryTemplateOfTheProgramAndTheLibrary) {
    static char player;
    plat::ModuleHandle module = &player;
    quillrun::RegisterPlayerDialogs(module);
    for (uint32_t id = quillrun::kDialogPause; id <= quillrun::kDialogAbout; ++id) ExpectRoundTrip(module, id);
    plat::UnregisterResources(module);

    // The library registers its resources under its own instance: in this
    // program the same module as the player's, whose tables go back after.
    if (!GetLibraryInstance()) LibraryInfo_RecordLoad(reinterpret_cast<const void*>(&RegisterPictureDialogResources));
    RegisterPictureDialogResources();
    ExpectRoundTrip(GetLibraryInstance(), 100);
    if (GetLibraryInstance() == quillrun::PlayerModule()) quillrun::RegisterPlayerResources(quillrun::PlayerModule());
}

// The transitions module's setup dialogs: radio groups, check boxes,
// trackbars, an edit with its up-down.
TEST(TemplateRoundTrip, EveryTemplateOfTheTransitionsModule) {
    static char transitions;
    plat::ModuleHandle module = &transitions;
    size_t count = 0;
    const plat::DialogTemplate* templates = quilltrans::SetupDialogTemplates(&count);
    ASSERT_EQ(count, 19u);
    ASSERT_TRUE(plat::RegisterDialogTable(module, templates, count));
    for (size_t i = 0; i < count; ++i) ExpectRoundTrip(module, templates[i].id);
    plat::UnregisterResources(module);
}

// In a static build the library and the player are one module: each part's
// tables, registered in either order, leave the other's readable.
TEST(TemplateRoundTrip, TheLibraryAndThePlayerKeepTheirTablesInOneModule) {
    if (!GetLibraryInstance()) LibraryInfo_RecordLoad(reinterpret_cast<const void*>(&RegisterPictureDialogResources));
    char16_t text[96];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RegisterPictureDialogResources();
        const plat::ModuleHandle player = quillrun::PlayerModule();
        ASSERT_GT(plat::LoadStringW(player, 134, text, 96), 0);
        EXPECT_EQ(std::u16string(text), u"This file was saved by a incompatible version of the application.");
        EXPECT_NE(plat::LoadDialogTemplate(player, quillrun::kDialogPause), nullptr);
        RegisterPictureDialogResources();
        EXPECT_GT(plat::LoadStringW(GetLibraryInstance(), 100, text, 96), 0);
        EXPECT_NE(plat::LoadDialogTemplate(GetLibraryInstance(), 100), nullptr);
        EXPECT_GT(plat::LoadStringW(quillrun::PlayerModule(), 134, text, 96), 0);
    }
    // The library's strings share numbers with the player's key names (101 to
    // 1xx): the player's go back, as later tests of this program read them.
    quillrun::RegisterPlayerResources(quillrun::PlayerModule());
    ASSERT_GT(plat::LoadStringW(quillrun::PlayerModule(), 105, text, 96), 0);
    EXPECT_EQ(std::u16string(text), u"Enter");
}

} // namespace
