/*
 * Checks the reader and writer of binary dialog templates, in the classic and the extended layout.
 * Records go through the writer and back through the reader and must come out equal. The writer's
 * bytes are also compared with those of a second writer, the quillwriters helpers, so that an
 * error shared by reader and writer cannot hide in the round trip. Those helpers also build the
 * templates with parts the records do not set, and the damaged ones that the reader must refuse
 * with null.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/dialog_template.h"
#include "quillrun/app/writers/resource_writer.h"

namespace {

using plat::DialogItemKind;
using quillwriters::Bytes;
using quillwriters::DialogBytes;
using quillwriters::DialogItemBytes;
using quillwriters::Named;
using quillwriters::Ordinal;

// A string view must not be built from a null pointer, so null becomes the empty text here. The
// view borrows the characters, so the record has to outlive it.
std::u16string_view Text(const char16_t* text) { return text ? text : u""; }

// Records compare with null and empty texts alike.
void ExpectSameRecord(const plat::DialogTemplate& read, const plat::DialogTemplate& record) {
    EXPECT_EQ(read.id, record.id);
    EXPECT_EQ(Text(read.face), Text(record.face));
    // The point size is kept only together with a face: a record without one must read back as 0,
    // whatever size it names.
    EXPECT_EQ(read.pointSize, record.face ? record.pointSize : 0);
    EXPECT_EQ(read.width, record.width);
    EXPECT_EQ(read.height, record.height);
    EXPECT_EQ(Text(read.title), Text(record.title));
    EXPECT_EQ(read.style, record.style);
    EXPECT_EQ(read.exStyle, record.exStyle);
    // Stops here on a difference, since the loop indexes both item arrays by the record's count.
    // It leaves only this helper, not the calling test.
    ASSERT_EQ(read.count, record.count);
    for (size_t i = 0; i < record.count; ++i) {
        SCOPED_TRACE(i);
        const auto &a = read.items[i], &b = record.items[i];
        // The etched frame and its id of -1 must survive the classic form too, where the id has
        // just 16 bits (0xFFFF).
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(Text(a.text), Text(b.text));
        // Positions are signed: the icon at -1, -2 must not come back as 65535, 65534. The items'
        // numbers all differ, so swapped fields show up.
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.visible, b.visible);
        // This is the item's own extra style, without the child and visible bits or the button
        // type that the kind brings: the label hidden with 0x0101 must read back as 0x0101.
        EXPECT_EQ(a.style, b.style);
    }
}

// One item of every kind, with style bits of its own.
constexpr plat::DialogItemTemplate kEveryKind[] = {
    {10, DialogItemKind::Placeholder, nullptr, 1, 2, 3, 4, true},
    {11, DialogItemKind::Label, u"Name", 5, 6, 7, 8, false, 0x0101},
    {12, DialogItemKind::GroupBox, u"Group", 9, 10, 11, 12, true},
    {-1, DialogItemKind::EtchedFrame, nullptr, 13, 14, 15, 16, true},
    {14, DialogItemKind::Button, u"Push", 17, 18, 19, 20, true},
    {1, DialogItemKind::DefaultButton, u"OK", 21, 22, 23, 24, true},
    {16, DialogItemKind::Edit, nullptr, 25, 26, 27, 28, true, 0x0020},
    {17, DialogItemKind::Icon, nullptr, -1, -2, 29, 30, true},
    {18, DialogItemKind::RadioButton, u"First", 31, 32, 33, 34, true, 0x00020000},
    {19, DialogItemKind::RadioButton, u"Second", 35, 36, 37, 38, true},
    {20, DialogItemKind::CheckBox, u"Check", 39, 40, 41, 42, false, 0x00030000},
    {21, DialogItemKind::Trackbar, nullptr, 43, 44, 45, 46, true, 0x00020000},
    {22, DialogItemKind::Edit, nullptr, 47, 48, 49, 50, true, 0x00022000},
    {23, DialogItemKind::UpDown, nullptr, 51, 52, 53, 54, true, 0x0000000A},
};
constexpr plat::DialogTemplate kRecord{77, u"Helv", 9, 200, 100, kEveryKind, std::size(kEveryKind), u"Caption",
                                       0x00080000, 0x8};
// Takes just the first two items, with neither face nor title, to cover a template that has no
// font part.
constexpr plat::DialogTemplate kNoFont{78, nullptr, 0, 50, 20, kEveryKind, 2, nullptr};

TEST(DialogTemplateBytes, RoundTripsEveryKindInBothForms) {
    // Two records in two forms make four round trips; the trace names the record's id and the form
    // that failed.
    for (const auto* record : {&kRecord, &kNoFont})
        for (bool extended : {false, true}) {
            SCOPED_TRACE(testing::Message() << record->id << (extended ? " extended" : " classic"));
            const Bytes bytes = plat::WriteDialogTemplate(*record, extended);
            ASSERT_FALSE(bytes.empty());
            auto read = plat::ReadDialogTemplate(bytes.data(), bytes.size(), record->id);
            ASSERT_NE(read, nullptr);
            ExpectSameRecord(read->record, *record);
        }
}

// The writer's bytes, field by field, against the tests' own writer.
TEST(DialogTemplateBytes, WritesTheStandardForms) {
    // Static, because the constexpr record below holds the address of this array, which must then
    // be a constant.
    static constexpr plat::DialogItemTemplate items[] = {
        {1, DialogItemKind::DefaultButton, u"OK", 5, 6, 50, 14, true},
        {-1, DialogItemKind::Label, u"Hi", 1, 2, 3, 4, false, 0x1},
        {9, DialogItemKind::Placeholder, nullptr, 0, 0, 8, 8, true},
        {10, DialogItemKind::RadioButton, u"A", 0, 0, 8, 8, true, 0x00020000},
        {11, DialogItemKind::CheckBox, u"B", 0, 0, 8, 8, false},
        {12, DialogItemKind::Trackbar, nullptr, 0, 0, 8, 8, true, 0x00020000},
        {13, DialogItemKind::UpDown, nullptr, 0, 0, 8, 8, true},
    };
    static constexpr plat::DialogTemplate record{5, u"Helv", 8, 120, 40, items, std::size(items), u"Box", 0x80000};
    for (bool extended : {false, true}) {
        DialogBytes d;
        d.extended = extended;
        // The record's 0x80000 plus 0x40, the dialog style bit saying that a point size and face
        // follow the caption.
        d.style = 0x80040;
        d.width = 120;
        d.height = 40;
        d.caption = u"Box";
        d.pointSize = 8;
        d.face = u"Helv";
        DialogItemBytes ok;
        // Child (0x40000000) and visible (0x10000000) bits, plus button type 1, the default push
        // button.
        ok.style = 0x50000001;
        ok.x = 5, ok.y = 6, ok.width = 50, ok.height = 14, ok.id = 1;
        ok.windowClass = Ordinal(0x80);
        ok.title = Named(u"OK");
        DialogItemBytes hi;
        // The label is not visible, so 0x10000000 is absent; the final 1 is the item's own style.
        hi.style = 0x40000001;
        // The id -1 fills the field's width: 32 bits in the extended form, 16 in the classic one.
        hi.x = 1, hi.y = 2, hi.width = 3, hi.height = 4, hi.id = extended ? 0xFFFFFFFF : 0xFFFF;
        hi.windowClass = Ordinal(0x82);
        hi.title = Named(u"Hi");
        DialogItemBytes area;
        area.width = 8, area.height = 8, area.id = 9;
        area.windowClass = Named(u"QuillPlaceholder");
        area.title = Named(u"");
        // The radio button and check box of the button class that check
        // themselves (types 9 and 3); the trackbar and up-down by name.
        DialogItemBytes radio;
        // 0x50000000 for a visible child, 0x00020000 from the item's own style, and type 9.
        radio.style = 0x50020009;
        radio.width = 8, radio.height = 8, radio.id = 10;
        radio.windowClass = Ordinal(0x80);
        radio.title = Named(u"A");
        DialogItemBytes check;
        check.style = 0x40000003;
        check.width = 8, check.height = 8, check.id = 11;
        check.windowClass = Ordinal(0x80);
        check.title = Named(u"B");
        DialogItemBytes slider;
        slider.style = 0x50020000;
        slider.width = 8, slider.height = 8, slider.id = 12;
        slider.windowClass = Named(u"QuillTrackbar");
        slider.title = Named(u"");
        DialogItemBytes arrows;
        arrows.style = 0x50000000;
        arrows.width = 8, arrows.height = 8, arrows.id = 13;
        arrows.windowClass = Named(u"QuillUpDown");
        arrows.title = Named(u"");
        // Same order as the record's items, since the comparison below covers the whole byte
        // sequence.
        d.items = {ok, hi, area, radio, check, slider, arrows};
        SCOPED_TRACE(extended ? "extended" : "classic");
        EXPECT_EQ(plat::WriteDialogTemplate(record, extended), quillwriters::DialogTemplateBytes(d));
    }
}

// Foreign templates: a menu and class by name or ordinal, creation data, an
// ordinal title and a text title after it; kinds from classes and types.
TEST(DialogTemplateBytes, ReadsForeignTemplates) {
    DialogBytes d;
    d.style = 0x40;
    d.pointSize = 10;
    d.face = u"Tahoma";
    // An ordinal menu and a named class have different lengths, so the reader finds the caption
    // only if it steps over both correctly.
    d.menu = Ordinal(7);
    d.windowClass = Named(u"MyBox");
    d.caption = u"Title";
    DialogItemBytes icon;
    icon.windowClass = Ordinal(0x82);
    icon.style = 0x50000003;
    icon.title = Ordinal(100);
    // Three bytes, an odd length: the next item starts at a multiple of four, so the reader must
    // skip the data and then the padding.
    icon.creationData = {1, 2, 3};
    icon.id = 4;
    DialogItemBytes label;
    label.windowClass = Ordinal(0x82);
    // Static type 0xC is still a label, and the type stays in the record's style, as checked
    // below.
    label.style = 0x5000000C;
    label.title = Named(u"Text");
    label.id = 5;
    DialogItemBytes frame;
    frame.windowClass = Ordinal(0x82);
    // Type 0x12 makes the etched frame; without 0x10000000 it must read as not visible.
    frame.style = 0x40000012;
    frame.title = Named(u"");
    d.items = {icon, label, frame};
    for (bool extended : {false, true}) {
        d.extended = extended;
        const Bytes bytes = quillwriters::DialogTemplateBytes(d);
        auto read = plat::ReadDialogTemplate(bytes.data(), bytes.size(), 3);
        ASSERT_NE(read, nullptr);
        const plat::DialogTemplate& r = read->record;
        EXPECT_EQ(Text(r.face), u"Tahoma");
        EXPECT_EQ(r.pointSize, 10);
        EXPECT_EQ(Text(r.title), u"Title");
        ASSERT_EQ(r.count, 3u);
        EXPECT_EQ(r.items[0].kind, DialogItemKind::Icon);
        // The icon's title is the ordinal 100, not characters, so the record has no text for it.
        EXPECT_EQ(r.items[0].text, nullptr);
        EXPECT_EQ(r.items[1].kind, DialogItemKind::Label);
        EXPECT_EQ(r.items[1].style, 0xCu);
        EXPECT_EQ(Text(r.items[1].text), u"Text");
        EXPECT_EQ(r.items[2].kind, DialogItemKind::EtchedFrame);
        EXPECT_FALSE(r.items[2].visible);
    }
}

// Damaged bytes and items without a control: nothing is made and nothing is
// read past the data (the sanitizer build checks the reads).
TEST(DialogTemplateBytes, RefusesDamagedTemplates) {
    DialogBytes good;
    good.style = 0x40;
    good.pointSize = 8;
    good.face = u"Helv";
    good.caption = u"Box";
    DialogItemBytes item;
    item.windowClass = Ordinal(0x80);
    item.title = Named(u"OK");
    item.creationData = {9, 9};
    good.items = {item, item};
    const Bytes whole = quillwriters::DialogTemplateBytes(good);
    // Builds a template that differs from the good one by a single change, leaving the good one as
    // it was.
    auto with = [&](auto change) {
        DialogBytes d = good;
        change(d);
        return quillwriters::DialogTemplateBytes(d);
    };
    // Keeps the 18-byte classic header, one word each for the absent menu and class, and two of
    // the caption's characters, so no terminator follows.
    Bytes unterminated = quillwriters::CutAt(whole, 18 + 2 + 2 + 4); // inside the caption
    // Cut inside the last item's class name "QuillUpDown": without its
    // creation data (4 bytes), its title (6) and the class's last 3 units.
    const Bytes named = with([](DialogBytes& d) { d.items[1].windowClass = Named(u"QuillUpDown"); });
    const Bytes cutClass = quillwriters::CutAt(named, named.size() - 16);
    Bytes longExtra = whole;
    longExtra[whole.size() - 4] = 0xFF; // the last item's creation count
    // Button types 2, 4 and 6 are refused, although types 3 and 9 are written for check boxes and
    // radio buttons. The count override claims three items where two follow.
    const struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"cut header", quillwriters::CutAt(whole, 10)},
        {"cut extended header", quillwriters::CutAt(with([](DialogBytes& d) { d.extended = true; }), 20)},
        {"unterminated caption", unterminated},
        {"cut face", quillwriters::CutAt(whole, 18 + 2 + 2 + 8 + 2 + 4)},
        {"count past the data", with([](DialogBytes& d) { d.countOverride = 3; })},
        {"creation data past the data", longExtra},
        {"odd length", quillwriters::CutAt(whole, whole.size() - 1)},
        {"check box that the program checks", with([](DialogBytes& d) { d.items[1].style = 0x50000002; })},
        {"radio button that the program checks", with([](DialogBytes& d) { d.items[1].style = 0x50000004; })},
        {"three-state check box", with([](DialogBytes& d) { d.items[1].style = 0x50000006; })},
        {"unknown class atom", with([](DialogBytes& d) { d.items[1].windowClass = Ordinal(0x85); })},
        {"unknown class name", with([](DialogBytes& d) { d.items[1].windowClass = Named(u"Trackbar32"); })},
        {"cut class name", cutClass},
    };
    // The undamaged bytes must be readable, or the refusals below would prove nothing about the
    // damage.
    ASSERT_NE(plat::ReadDialogTemplate(whole.data(), whole.size(), 1), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact copy, so that a read past it is seen.
        std::vector<uint8_t> exact(c.bytes);
        EXPECT_EQ(plat::ReadDialogTemplate(exact.data(), exact.size(), 1), nullptr);
    }
}

} // namespace
