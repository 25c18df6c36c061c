/*
 * Checks the translated copies that BuildTranslatedResource makes of string blocks, dialog
 * templates and menus. The fixture parses one JSON document into a module entry and makes its
 * translator current. Build then runs a resource's bytes through a fresh record and hands back the
 * copy, or empty bytes when there is none. Expected results come from the same byte writers as the
 * sources, with translated texts put in, so most comparisons cover whole resources, lengths and
 * padding included. The last tests cover when no copy may be made: one exists already, no
 * translator is current, or the bytes are damaged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/dialog_template.h"
#include "quillrun/translation/resource_translator.h"
#include "quillrun/app/writers/resource_writer.h"

namespace {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::DialogBytes;
using quillwriters::DialogItemBytes;
using quillwriters::MenuItemBytes;
using quillwriters::Named;
using quillwriters::Ordinal;

// The tests depend on what is absent here as much as on what is present: "Unknown" and "Vertical"
// have no member and must come back unchanged. "Save" is an object keyed by string id, while the
// plain "Open" in "general" serves any string id. "Open" differs between "general" and "menu_3",
// which shows which section a text was taken from.
constexpr char kDocument[] = R"({
  "lang": 1036,
  "general": {
    "Open": "Ouvrir le fichier",
    "Save": {"17": "Enregistrer", "18": "Sauver"}
  },
  "dialog_7": {"Title": "Titre", "OK": "D'accord", "Cancel": "Annuler", "Horizontal": "Horizontale",
               "Inverse Rotation": "Rotation inverse"},
  "menu_3": {"File": "Fichier", "Open": "Ouvrir", "Exit": "Quitter", "Help": "Aide"}
})";

// A current translator and one module entry holding the document.
class RewritingTest : public ::testing::Test {
protected:
    // Building needs a current translator, as BuildsOnce shows, so this must come before any call
    // of Build.
    void SetUp() override {
        impl_.MakeCurrent();
        char error[JsonRef::kErrorSize];
        ASSERT_TRUE(entry_.document.Parse(kDocument, std::strlen(kDocument), error)) << error;
    }
    // The copy built of the bytes as a resource of the type and id; empty
    // when none was made.
    Bytes Build(uint32_t type, uint32_t id, const Bytes& bytes) {
        CResourceData record;
        record.type = type;
        record.id = id;
        std::vector<uint8_t> exact(bytes); // exactly sized, so that an over-read is seen
        record.BuildTranslatedResource(entry_, exact.data(), static_cast<uint32_t>(exact.size()));
        // A missing copy must go with a size of 0, so a caller can't be left with a length for
        // bytes that don't exist.
        if (!record.translatedCopy) {
            EXPECT_EQ(record.translatedSize, 0u);
            return {};
        }
        // The bytes are copied out because the record, which owns them, is destroyed on return.
        return Bytes(record.translatedCopy.get(), record.translatedCopy.get() + record.translatedSize);
    }

    CResourceTranslatorImpl impl_;
    CModuleResources entry_{reinterpret_cast<plat::ModuleHandle>(0x7100)};
};

TEST(TranslatedTextList, GrowsSixteenSlotsAtATime) {
    TranslatedTextList list;
    EXPECT_EQ(list.Room(), 0);
    // The strings have lengths 0 to 16, so each slot can be told from the others. The 17th append
    // needs a second group of sixteen slots, hence a room of 32, and list[16] shows that the
    // append which caused the growth was stored whole.
    for (int i = 0; i < 17; ++i) ASSERT_TRUE(list.Append(std::u16string(static_cast<size_t>(i), u'x')));
    EXPECT_EQ(list.Count(), 17);
    EXPECT_EQ(list.Room(), 32);
    EXPECT_EQ(list[16], std::u16string(16, u'x'));
    list.Free();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Room(), 0);
}

// Block 2 holds strings 16 to 31: the kinds are the string ids, empty ones
// stay empty, a longer translation makes a longer block.
TEST_F(RewritingTest, StringBlocks) {
    std::vector<std::u16string> source(16), translated(16);
    // Index 1 of block 2 is string id (2 - 1) * 16 + 1 = 17. The same source text at index 2 has
    // id 18 and another translation, so a wrong id computation shows up here.
    source[1] = u"Save", translated[1] = u"Enregistrer"; // 17
    source[2] = u"Save", translated[2] = u"Sauver";      // 18
    source[3] = u"Open", translated[3] = u"Ouvrir le fichier";
    source[4] = u"Unknown", translated[4] = u"Unknown";
    const Bytes copy = Build(kStringBlockResource, 2, quillwriters::StringBlock(source));
    EXPECT_EQ(copy, quillwriters::StringBlock(translated));
    EXPECT_GT(copy.size(), quillwriters::StringBlock(source).size());

    // Sixteen empty strings are sixteen zero length words of two bytes, 32 bytes in all. A block
    // with nothing to translate still gets a copy.
    const Bytes empty = Build(kStringBlockResource, 2, quillwriters::StringBlock(std::vector<std::u16string>(16)));
    EXPECT_EQ(empty, Bytes(32, 0));

    // A count running past the data ends the walk; the strings before it stay.
    Bytes cut = quillwriters::StringBlock({u"Open", u"Tail"});
    // "Open" takes a 2-byte length and 8 bytes of text, so byte 10 is the low byte of the length
    // of "Tail". It now claims 50 characters, or 100 bytes, more than the block has left.
    cut[10] = 50;
    EXPECT_EQ(Build(kStringBlockResource, 1, cut), quillwriters::StringBlock({u"Ouvrir le fichier"}));
}

// The dialog table: both forms, with and without a font, "dlgfont" empty or
// set, "dlgfontsize" 0 or set.
TEST_F(RewritingTest, DialogTemplates) {
    // Used both for the input and as the start of the expected result, so the lines that change
    // the expected dialog are the full list of permitted differences.
    auto source = [](bool extended, bool font) {
        DialogBytes d;
        d.extended = extended;
        // 0x40 is DS_SETFONT. Without it the dialog format has no font fields, which leaves the
        // entry's font settings nothing to replace.
        d.style = 0x80880000u | (font ? 0x40u : 0u);
        d.exStyle = 0x8;
        d.helpId = 12;
        d.x = 3, d.y = 4, d.width = 150, d.height = 60;
        d.menu = Ordinal(9);
        d.windowClass = Named(u"Cls");
        d.caption = u"Title";
        d.pointSize = 8;
        d.weight = 700;
        d.italic = 1;
        d.charset = 0xEE;
        d.face = u"Helv";
        DialogItemBytes icon; // an ordinal title: kept, nothing collected
        icon.windowClass = Ordinal(0x82);
        icon.style = 0x50000003;
        icon.title = Ordinal(100);
        icon.id = 4;
        DialogItemBytes ok;
        ok.windowClass = Ordinal(0x80);
        ok.title = Named(u"OK");
        ok.id = 1;
        // Three bytes end off a DWORD boundary, and dialog items must start on one, so the padding
        // before the next item is tested too.
        ok.creationData = {1, 2, 3};
        ok.helpId = 99;
        // An empty string title stays empty. Standing between two translated titles, it would
        // reveal translations handed out one item too early or too late.
        DialogItemBytes blank;
        blank.windowClass = Named(u"Custom");
        blank.title = Named(u"");
        DialogItemBytes cancel;
        cancel.windowClass = Ordinal(0x80);
        cancel.title = Named(u"Cancel");
        cancel.id = 2;
        d.items = {icon, ok, blank, cancel};
        return d;
    };
    for (bool extended : {false, true})
        for (bool font : {false, true})
            for (const char16_t* face : {u"", u"DejaVu Sans"})
                for (int32_t size : {0, 11}) {
                    SCOPED_TRACE(testing::Message() << extended << font << (*face != 0) << size);
                    // An empty face and a size of 0 mean that the template's own values stay: with
                    // size 11 the 8 points become 11, with size 0 they remain 8.
                    entry_.dialogFontFace = face;
                    entry_.dialogFontSize = size;
                    DialogBytes expected = source(extended, font);
                    expected.caption = u"Titre";
                    expected.items[1].title = Named(u"D'accord");
                    expected.items[3].title = Named(u"Annuler");
                    if (size) expected.pointSize = static_cast<uint16_t>(size);
                    if (*face) expected.face = face;
                    const Bytes copy = Build(kDialogResource, 7, quillwriters::DialogTemplateBytes(source(extended, font)));
                    EXPECT_EQ(copy, quillwriters::DialogTemplateBytes(expected));
                }
}

// Radio buttons, check boxes, trackbars and up-downs (the setup dialogs'
// controls): their texts translated, their classes, styles and groups kept,
// so the copy makes the same controls.
TEST_F(RewritingTest, DialogTemplatesOfTheNewControls) {
    using plat::DialogItemKind;
    // 0x00020000 is WS_GROUP: item 1000 opens a group that 1001 continues, and 1025 opens the
    // next. Losing the bit in the copy would change which radio buttons exclude each other, so the
    // styles are compared below.
    static constexpr plat::DialogItemTemplate items[] = {
        {1000, DialogItemKind::RadioButton, u"Horizontal", 7, 7, 150, 10, true, 0x00020000},
        {1001, DialogItemKind::RadioButton, u"Vertical", 7, 19, 150, 10, true},
        {1025, DialogItemKind::Trackbar, nullptr, 7, 31, 150, 15, true, 0x00020000},
        {1026, DialogItemKind::CheckBox, u"Inverse Rotation", 7, 50, 150, 10, true, 0x00020000},
        {1015, DialogItemKind::Edit, nullptr, 7, 64, 40, 12, true, 0x00020000},
        {1017, DialogItemKind::UpDown, nullptr, 47, 64, 10, 12, true},
    };
    static constexpr plat::DialogTemplate record{7, u"Tahoma", 8, 170, 140, items, std::size(items), u"Title",
                                                 0x40000000};
    // Runs parallel to items, by index; a null stands for a control without text. "Vertical" isn't
    // in the document and keeps its source text.
    const char16_t* translated[] = {u"Horizontale", u"Vertical", nullptr, u"Rotation inverse", nullptr, nullptr};
    entry_.dialogFontFace = u"";
    entry_.dialogFontSize = 0;
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "classic");
        // The template goes through the platform's writer, then the translation, then the
        // platform's reader, so the copy is judged by the controls it describes and not by its
        // bytes.
        const Bytes copy = Build(kDialogResource, 7, plat::WriteDialogTemplate(record, extended));
        ASSERT_FALSE(copy.empty());
        auto read = plat::ReadDialogTemplate(copy.data(), copy.size(), 7);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::u16string(read->record.title), u"Titre");
        // Must stop the test on a mismatch, since the loop indexes the read items by the source's
        // count.
        ASSERT_EQ(read->record.count, std::size(items));
        for (size_t i = 0; i < std::size(items); ++i) {
            SCOPED_TRACE(i);
            const plat::DialogItemTemplate& a = read->record.items[i];
            EXPECT_EQ(a.id, items[i].id);
            EXPECT_EQ(a.kind, items[i].kind);
            EXPECT_EQ(a.style, items[i].style);
            // A null text and an empty one count as equal, so the reader may give either for a
            // control without text.
            EXPECT_EQ(std::u16string(a.text ? a.text : u""), std::u16string(translated[i] ? translated[i] : u""));
        }
    }
}

// A pop-up of two items: its text and both items translated in order, ids
// and flags unchanged; bytes after the top level's end are zero in the copy.
TEST_F(RewritingTest, Menus) {
    // 0x10 is MF_POPUP; such an item has no id in the menu format and is followed directly by its
    // children. The walk must go down into them and come back up to reach the separator and
    // "Help".
    const std::vector<MenuItemBytes> source = {
        {0x10, 0, u"File", {{0, 10, u"Open", {}}, {0x8, 11, u"Exit", {}}}},
        {0, 0, u"", {}}, // a separator
        {0x1, 20, u"Help", {}},
    };
    const std::vector<MenuItemBytes> translated = {
        {0x10, 0, u"Fichier", {{0, 10, u"Ouvrir", {}}, {0x8, 11, u"Quitter", {}}}},
        {0, 0, u"", {}},
        {0x1, 20, u"Aide", {}},
    };
    EXPECT_EQ(Build(kMenuResource, 3, quillwriters::MenuTemplateBytes(source, 2)),
              quillwriters::MenuTemplateBytes(translated, 2));

    Bytes trailing = quillwriters::MenuTemplateBytes(source);
    trailing.insert(trailing.end(), {0xAB, 0xCD, 0xEF, 0x12});
    Bytes expected = quillwriters::MenuTemplateBytes(translated);
    // The copy keeps room for the four trailing bytes after the longer translated items, but not
    // their values.
    expected.insert(expected.end(), 4, 0);
    EXPECT_EQ(Build(kMenuResource, 3, trailing), expected);

    Bytes extended = quillwriters::MenuTemplateBytes(source);
    // Byte 0 is the low byte of the template's version word. Version 1 marks an extended menu, a
    // different layout, for which no copy is made.
    extended[0] = 1;
    EXPECT_TRUE(Build(kMenuResource, 3, extended).empty());
}

// No translator, or a copy made already: nothing is built.
TEST_F(RewritingTest, BuildsOnce) {
    const Bytes block = quillwriters::StringBlock({u"Open"});
    CResourceData record;
    record.type = kStringBlockResource;
    record.id = 1;
    record.BuildTranslatedResource(entry_, block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_NE(record.translatedCopy, nullptr);
    const uint8_t* first = record.translatedCopy.get();
    record.BuildTranslatedResource(entry_, block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_EQ(record.translatedCopy.get(), first);

    CurrentTranslatorImpl = nullptr;
    // A fresh record is needed: the first one already holds a copy, which alone would prevent
    // building and hide the effect of the missing translator.
    CResourceData other;
    other.type = kStringBlockResource;
    other.id = 1;
    other.BuildTranslatedResource(entry_, block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_EQ(other.translatedCopy, nullptr);
    impl_.MakeCurrent();
}

// Damaged resources make no copy and are never read past their data.
TEST_F(RewritingTest, DamagedResourcesMakeNoCopy) {
    DialogBytes dialog;
    dialog.style = 0x40;
    dialog.face = u"Helv";
    dialog.caption = u"Title";
    DialogItemBytes item;
    item.windowClass = Ordinal(0x80);
    item.title = Named(u"OK");
    item.creationData = {5, 5};
    dialog.items = {item, item};
    const Bytes goodDialog = quillwriters::DialogTemplateBytes(dialog);
    DialogBytes longCount = dialog;
    longCount.countOverride = 40;
    Bytes longExtra = goodDialog;
    // The last item ends with a 2-byte creation data count and its two bytes, so size - 4 is the
    // low byte of that count. It now claims 127 bytes where two remain.
    longExtra[goodDialog.size() - 4] = 0x7F;
    MenuItemBytes nested{0x10, 0, u"Deep", {{0, 1, u"Leaf", {}}}};
    // Wraps the first pop-up 100 times more, which puts "Leaf" under 101 of them. The bytes are
    // well formed; the nesting depth is the reason for refusal.
    for (int i = 0; i < 100; ++i) nested = MenuItemBytes{0x10, 0, u"Deep", {nested}};
    const Bytes deep = quillwriters::MenuTemplateBytes({nested});
    const Bytes goodMenu = quillwriters::MenuTemplateBytes({{0, 1, u"Open", {}}, {0, 2, u"Exit", {}}});
    Bytes unended = goodMenu;
    // The sum is the 4-byte header, the first item's flags and id, and the 10 bytes of "Open" with
    // its terminator: byte 18, the low byte of the second item's flags.
    unended[4 + 2 + 2 + 10] = 0; // the last item loses MF_END
    Bytes farOffset = goodMenu;
    // Byte 2 is the low byte of the header's offset to the items. It becomes 240, while the whole
    // menu has 32 bytes.
    farOffset[2] = 0xF0;
    // Each cut falls at a chosen field. 18 + 4 + 6 is the classic dialog header, the empty menu
    // and class words, and three letters of "Title", so the caption has no terminator. Dropping
    // the menu's last two bytes removes just the terminator of "Exit".
    const struct Case {
        const char* what;
        uint32_t type;
        Bytes bytes;
    } cases[] = {
        {"dialog: empty", kDialogResource, {}},
        {"dialog: cut header", kDialogResource, quillwriters::CutAt(goodDialog, 12)},
        {"dialog: unterminated caption", kDialogResource, quillwriters::CutAt(goodDialog, 18 + 4 + 6)},
        {"dialog: item count past the data", kDialogResource, quillwriters::DialogTemplateBytes(longCount)},
        {"dialog: creation data past the data", kDialogResource, longExtra},
        {"dialog: odd length", kDialogResource, quillwriters::CutAt(goodDialog, goodDialog.size() - 1)},
        {"menu: cut header", kMenuResource, quillwriters::CutAt(goodMenu, 3)},
        {"menu: header offset past the data", kMenuResource, farOffset},
        {"menu: unterminated text", kMenuResource, quillwriters::CutAt(goodMenu, goodMenu.size() - 2)},
        {"menu: no end", kMenuResource, unended},
        {"menu: 100 nested pop-ups", kMenuResource, deep},
        {"menu: odd length", kMenuResource, quillwriters::CutAt(goodMenu, goodMenu.size() - 1)},
        {"strings: odd length", kStringBlockResource, {1, 0, 'A'}},
        {"strings: empty", kStringBlockResource, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Build(c.type, 7, c.bytes).empty());
    }
    // The undamaged sources do give copies under the same id, so the refusals above come from the
    // damage. The document has no "menu_7", which doesn't prevent a copy.
    EXPECT_FALSE(Build(kDialogResource, 7, goodDialog).empty());
    EXPECT_FALSE(Build(kMenuResource, 7, goodMenu).empty());
}

} // namespace
