// Text and question objects and the font cache, on the objects' fixture: its
// backdrop and quick-display definitions become a text and a question, drawn
// on the patterned logical screen with the platform's default face.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Extensions/Rtf/object/formatted_text.h"
#include "platform/base/time.h"
#include "platform/draw/draw.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/media/banks/bank_fonts.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/objects/font_cache.h"
#include "quillrun/objects/object_positions.h"
#include "quillrun/objects/object_types.h"
#include "quillrun/objects/text_objects.h"
#include "tests/run/objects/object_fixture.h"

namespace objtest {
namespace {

using quillwriters::ParagraphFields;

constexpr int32_t kText = kBackdrop;    // definition 1 made a text
constexpr int32_t kQuestion = kQuick;   // definition 3 made a question
constexpr uint32_t kInk = 0xFF0000;     // blue: the screen's pattern has none

// The default face's line height and the extent of a text in it.
int32_t LineHeight() {
    plat::TextMetrics m;
    EXPECT_TRUE(plat::GetFontMetrics(nullptr, &m));
    return m.height;
}
plat::Size Extent(std::u16string_view text) {
    plat::DC* dc = plat::NewMemoryDC(nullptr);
    plat::Size size{};
    plat::Select(dc, plat::FontHandle{nullptr});
    plat::MeasureText(dc, text, &size);
    plat::DeleteDeviceContext(dc);
    return size;
}

class TextObjectsTest : public ObjectsTest {
public:
    void SetUp() override {
        ObjectsTest::SetUp();
        FreeFontCache();
        rh_.libraryContext = app;
        app_->libraryContext = app;
        app_->header.windowWidth = 640;
        savedMainWindow_ = Services().mainWindow;
    }
    void TearDown() override {
        ObjectsTest::TearDown();
        FreeFontCache();
        Services().mainWindow = savedMainWindow_;
    }

    // Makes definition d a text (type 3) or question (type 4) with these
    // object flags and paragraphs.
    void Define(int32_t d, uint16_t type, uint32_t flags, const std::vector<ParagraphFields>& paragraphs,
                int32_t width = 48, int32_t height = 40) {
        quillwriters::DefinitionData data;
        data.Long(kDefDataFlags, flags);
        data.Word(kDefObstacleWord, 0x8);
        data.Block(kDefTypeDataOffset, quillwriters::StringTypeData(paragraphs, true, width, height));
        ObjectDefinition* def = app_->definitions[d];
        std::free(def->data);
        def->type = type;
        def->dataSize = static_cast<uint32_t>(data.bytes.size());
        def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
        std::memcpy(def->data, data.bytes.data(), def->dataSize);
        frameDefinitions_[d].type = static_cast<int16_t>(type);
        infos_[d].type = static_cast<int16_t>(type);
    }
    void DefineText(uint16_t flags, std::u16string text = u"Ab", int32_t width = 48, int32_t height = 40) {
        Define(kText, kObjectText, 0, {ParagraphFields{0, flags, kInk, std::move(text)}}, width, height);
    }

    uint32_t AddFont(int32_t height, uint8_t quality = plat::kQualityAntialiased) {
        FontInfo info{};
        info.font.height = height;
        info.font.quality = quality;
        return Bank_AddFontW(app, 0, &info, 0, 0);
    }
    uint32_t References(uint32_t font) {
        FontInfo info{};
        return Bank_GetFontW(app, font, &info, 0) ? info.refCount : 0;
    }

    // Rows of the screen holding text-coloured pixels (any blue).
    std::vector<int32_t> InkedRows() {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x)
                if (ScreenPixel(x, y) & 0xFF0000) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    std::vector<uint32_t> Snapshot() {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x) pixels.push_back(ScreenPixel(x, y));
        return pixels;
    }
    // A text object at (4, 4), measured and drawn as the redraw chain does.
    ObjectRecord* ShowText(int32_t createFlags = 0) {
        const int32_t n = CreateObjectInstance(kText, kText, 4, 4, -1, createFlags, -1, -1);
        EXPECT_GE(n, 0);
        if (n < 0) return nullptr;
        ObjectRecord* o = At(n);
        UpdateObjectRect(o);
        DisplayTextObject(o);
        return o;
    }

    plat::WindowTag* savedMainWindow_ = nullptr;
    int32_t width_ = kScreenW, height_ = kScreenH;  // of the logical screen
};

// --- the font cache ---

TEST_F(TextObjectsTest, TheNinthFontEvictsTheSmallestCountTheHighestAmongEquals) {
    struct Case {
        uint32_t extraUses[kFontCacheEntries];  // uses after the first, entry by entry
        int evicted;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 7},          // a count of 1 at the eighth ends the scan at once
        {{2, 1, 1, 2, 2, 2, 2, 2}, 2},          // equals: the highest-numbered one
        {{2, 2, 0, 1, 2, 2, 2, 2}, 2},          // the smallest, found below larger ones
        {{0, 2, 2, 2, 2, 1, 2, 2}, 0},          // a count of 1 lowest of all
    };
    for (const Case& c : cases) {
        FreeFontCache();
        uint32_t fonts[kFontCacheEntries + 1];
        for (int i = 0; i <= kFontCacheEntries; ++i) fonts[i] = AddFont(-10 - i);
        for (int i = 0; i < kFontCacheEntries; ++i) {
            GetCachedFont(fonts[i], false);
            for (uint32_t k = 0; k < c.extraUses[i]; ++k) GetCachedFont(fonts[i], false);
        }
        const plat::FontHandle ninth = GetCachedFont(fonts[kFontCacheEntries], false);
        const FontCacheEntry& entry = TheFontCache().plain[c.evicted];
        EXPECT_EQ(entry.handle, fonts[kFontCacheEntries]) << "case evicting " << c.evicted;
        EXPECT_EQ(entry.useCount, 1u);
        EXPECT_EQ(entry.font, ninth);
        for (int i = 0; i < kFontCacheEntries; ++i)
            if (i != c.evicted) {
                EXPECT_EQ(TheFontCache().plain[i].handle, fonts[i]);
            }
    }
}

TEST_F(TextObjectsTest, FontCacheSetsReleaseAndFree) {
    const uint32_t font = AddFont(-12, plat::kQualityAntialiased);
    const plat::FontHandle plain = GetCachedFont(font, false);
    const plat::FontHandle smooth = GetCachedFont(font, true);
    ASSERT_NE(plain, kSystemFont);
    ASSERT_NE(smooth, kSystemFont);
    EXPECT_NE(plain, smooth);
    plat::LogFontW d;
    ASSERT_TRUE(plat::GetFontDescription(plain, &d));
    EXPECT_EQ(d.quality, plat::kQualityAntialiased);
    ASSERT_TRUE(plat::GetFontDescription(smooth, &d));
    EXPECT_EQ(d.quality, plat::kQualityNonAntialiased);  // the ink effect smooths instead
    EXPECT_EQ(GetCachedFont(font, false), plain);
    EXPECT_EQ(TheFontCache().plain[0].useCount, 2u);

    ReleaseCachedFont(font, false);
    EXPECT_EQ(TheFontCache().plain[0].handle, 0u);
    EXPECT_EQ(TheFontCache().antialiased[0].handle, font);
    ReleaseCachedFont(0, true);  // nothing
    FreeFontCache();
    EXPECT_EQ(TheFontCache().antialiased[0].handle, 0u);

    // Handle 0 and a handle the bank lacks: the default font, nothing cached.
    EXPECT_EQ(GetCachedFont(0, false), kSystemFont);
    EXPECT_EQ(GetCachedFont(font + 100, false), kSystemFont);
    for (const FontCacheEntry& e : TheFontCache().plain) EXPECT_EQ(e.handle, 0u);
}

// --- the routine table ---

TEST_F(TextObjectsTest, TheTableGivesSizesAndRoutines) {
    for (int32_t type : {0, 1}) EXPECT_EQ(BuiltInRoutines(type)->size, nullptr) << type;
    // The formatted text's row is its object's to register.
    EXPECT_EQ(BuiltInRoutines(8)->size, nullptr);
    InstallFormattedTextObject();
    EXPECT_NE(BuiltInRoutines(8)->size, nullptr);
    RemoveFormattedTextObject();
    EXPECT_EQ(BuiltInRoutines(8)->size, nullptr);
    EXPECT_EQ(BuiltInRoutines(10), nullptr);
    EXPECT_EQ(BuiltInRoutines(-1), nullptr);
    for (int32_t type : {3, 4, 5, 6, 7, 9})
        EXPECT_EQ(BuiltInRoutines(type)->size(nullptr, 0x200), ObjectBlocksEnd(0x200) + 80) << type;
    EXPECT_EQ(BuiltInRoutines(2)->size(nullptr, 0x200), ObjectBlocksEnd(0x200));

    DefineText(0);
    Define(kQuestion, kObjectQuestion, 0, {ParagraphFields{0, 0, kInk, u"Q?"}, ParagraphFields{0, 0, kInk, u"Yes"}});
    const int32_t text = CreateObjectInstance(kText, kText, 4, 4, -1, kTextCreatedAsItem, -1, -1);
    const int32_t question = Create(kQuestion);
    ASSERT_GE(text, 0);
    ASSERT_GE(question, 0);
    ObjectHeader& t = At(text)->header;
    EXPECT_EQ(t.recordSize, ObjectBlocksEnd(0) + 80);
    EXPECT_EQ(t.handleRoutine, HandleNoChange);
    EXPECT_EQ(t.displayRoutine, DisplayTextObject);
    EXPECT_EQ(TextBlockOf(At(text))->displayHeight, 40);  // the create routine ran
    EXPECT_EQ(list_[text].tick, TickObjectHandleOnly);
    ObjectHeader& q = At(question)->header;
    EXPECT_EQ(q.handleRoutine, HandleQuestionObject);
    EXPECT_EQ(q.displayRoutine, nullptr);
    EXPECT_EQ(TextBlockOf(At(question))->displayHeight, 0);  // its create routine does nothing

    // The kill routine gives back what the text holds.
    plat::LogFontW font{};
    font.height = -14;
    SetTextObjectFont(At(text), &font, nullptr);
    const uint32_t own = TextBlockOf(At(text))->ownFont;
    ASSERT_NE(own, 0u);
    EXPECT_EQ(References(own), 1u);
    DestroyObjectInstance(text, 0);
    DestroyObjectInstance(question, 0);
    EXPECT_EQ(References(own), 0u);
    EXPECT_EQ(Occupied(), 0);
}

// --- text objects ---

TEST_F(TextObjectsTest, VerticalAlignmentPlacesOneLineInTheDisplayHeight) {
    OpenWindow();
    const int32_t m = LineHeight();
    struct Case {
        uint16_t flags;
        int32_t top;        // where the line's cell begins
        int32_t height;     // the object's height after measuring
    };
    const Case cases[] = {
        {kParagraphVCentre, 4 + (40 - m) / 2, 40},    // kept, centred
        {kParagraphBottom, 4 + 40 - m, 40},           // at the bottom
        {0, 4, m},                                     // measured
        {kParagraphVCentre | kParagraphSingleLine, 4 + (m - m) / 2, m},
    };
    for (const Case& c : cases) {
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x) screen_->SetPixel(x, y, Pattern(x, y));
        DefineText(c.flags);
        ObjectRecord* o = ShowText();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->header.height, c.height) << c.flags;
        const std::vector<int32_t> rows = InkedRows();
        ASSERT_FALSE(rows.empty()) << c.flags;
        EXPECT_GE(rows.front(), c.top) << c.flags;
        EXPECT_LT(rows.back(), c.top + m) << c.flags;
        DestroyObjectInstance(o->header.number, 1);
    }
}

TEST_F(TextObjectsTest, WrappedTextIsMeasuredLineByLine) {
    OpenWindow();
    const int32_t m = LineHeight();
    DefineText(0, u"Wide words wrap here", 30, 8);
    ObjectRecord* o = ShowText();
    ASSERT_NE(o, nullptr);
    EXPECT_GT(o->header.height, m);
    EXPECT_EQ(o->header.height % m, 0);
    EXPECT_EQ(o->header.width, 30);  // the width stays
    EXPECT_EQ(TextBlockOf(o)->needsMeasuring, 0);
    // Single line: one line however long.
    DestroyObjectInstance(o->header.number, 1);
    DefineText(kParagraphSingleLine, u"Wide words wrap here", 30, 8);
    o = ShowText();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->header.height, m);
}

TEST_F(TextObjectsTest, OwnTextAndShownIndex) {
    OpenWindow();
    DefineText(0);
    const std::vector<uint32_t> before = Snapshot();
    // Index -1 without own text: nothing drawn.
    const int32_t n = CreateObjectInstance(kText, kText, 4, 4, -1, 0, -1, -1);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    TextBlock* b = TextBlockOf(o);
    EXPECT_EQ(b->ownText, nullptr);
    b->shownParagraph = -1;
    UpdateObjectRect(o);
    DisplayTextObject(o);
    EXPECT_EQ(Snapshot(), before);
    // An index past the count shows an empty text as well.
    b->shownParagraph = 5;
    DisplayTextObject(o);
    EXPECT_EQ(Snapshot(), before);
    // Created as an item: paragraph 0 copied as its own text.
    const int32_t item = CreateObjectInstance(kText, kText, 4, 4, -1, 0x4 | 0x8, -1, -1);
    ASSERT_GE(item, 0);
    TextBlock* copy = TextBlockOf(At(item));
    ASSERT_NE(copy->ownText, nullptr);
    EXPECT_EQ(std::u16string(copy->ownText), u"Ab");
    EXPECT_EQ(copy->ownTextSize, 6);
    EXPECT_EQ(copy->creationFlags, 0xC);
    EXPECT_EQ(copy->colour, kInk);
    EXPECT_EQ(copy->paragraphCount, 1);
    copy->shownParagraph = -1;
    UpdateObjectRect(At(item));
    DisplayTextObject(At(item));
    EXPECT_FALSE(InkedRows().empty());
}

TEST_F(TextObjectsTest, SetTextObjectFontKeepsBankReferencesBalanced) {
    DefineText(0);
    const int32_t n = Create(kText);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    TextBlock* b = TextBlockOf(o);
    plat::LogFontW small{}, large{};
    small.height = -11;
    large.height = -19;

    SetTextObjectFont(o, &small, nullptr);
    const uint32_t first = b->ownFont;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(References(first), 1u);
    EXPECT_EQ(b->displayWidth, 48);  // no rectangle: the size stays
    EXPECT_EQ(b->needsMeasuring, 1);
    GetCachedFont(first, false);

    // The same font again: one entry, one reference, the cache kept.
    SetTextObjectFont(o, &small, nullptr);
    EXPECT_EQ(b->ownFont, first);
    EXPECT_EQ(References(first), 1u);
    EXPECT_EQ(TheFontCache().plain[0].handle, first);

    // Another font with a rectangle: the old one released and dropped from the cache.
    const SurfaceRect rect{0, 0, 30, 20};
    SetTextObjectFont(o, &large, &rect);
    EXPECT_NE(b->ownFont, first);
    EXPECT_EQ(References(first), 0u);
    for (const FontCacheEntry& e : TheFontCache().plain) EXPECT_NE(e.handle, first);
    EXPECT_EQ(References(b->ownFont), 1u);
    EXPECT_EQ(b->displayWidth, 30);
    EXPECT_EQ(b->displayHeight, 20);
    EXPECT_EQ(o->header.width, 30);
    EXPECT_EQ(o->header.height, 20);
    const uint32_t second = b->ownFont;
    DestroyObjectInstance(n, 1);
    EXPECT_EQ(References(second), 0u);
}

// Destroying a text gives back its own font: the cache keeps the platform font
// while another text holds the bank entry and drops it with the last one, so
// that a font the bank later stores under the same handle is not drawn with
// the old one's face.
TEST_F(TextObjectsTest, DestroyingATextGivesBackItsFont) {
    DefineText(0);
    const int32_t a = Create(kText), b = Create(kText);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    plat::LogFontW shared{};
    shared.height = -17;
    SetTextObjectFont(At(a), &shared, nullptr);
    SetTextObjectFont(At(b), &shared, nullptr);
    const uint32_t font = TextBlockOf(At(a))->ownFont;
    ASSERT_NE(font, 0u);
    EXPECT_EQ(TextBlockOf(At(b))->ownFont, font);
    EXPECT_EQ(References(font), 2u);
    GetCachedFont(font, false);
    const auto cached = [&] {
        return std::any_of(std::begin(TheFontCache().plain), std::end(TheFontCache().plain),
                           [&](const FontCacheEntry& e) { return e.handle == font; });
    };
    DestroyObjectInstance(a, 1);
    EXPECT_EQ(References(font), 1u);
    EXPECT_TRUE(cached());
    DestroyObjectInstance(b, 1);
    EXPECT_EQ(References(font), 0u);
    EXPECT_FALSE(cached());
    // The bank's next font takes the freed handle and is drawn in its own height.
    const uint32_t next = AddFont(-29);
    ASSERT_EQ(next, font);
    plat::LogFontW look;
    ASSERT_TRUE(plat::GetFontDescription(GetCachedFont(next, false), &look));
    EXPECT_EQ(look.height, -29);
}

// --- the position file's blocks ---

TEST_F(TextObjectsTest, PositionBlocksRoundTrip) {
    DefineText(0);
    const uint32_t font = AddFont(-13);
    const PositionTypeHooks& hooks = PositionHooks();
    ASSERT_NE(hooks.writeTypeData, nullptr);
    struct Case {
        const char16_t* text;   // null: none
        bool ownFont;
    };
    for (const Case& c : {Case{u"Saved", false}, Case{nullptr, false}, Case{u"With font", true}}) {
        const int32_t from = Create(kText);
        ASSERT_GE(from, 0);
        TextBlock* b = TextBlockOf(At(from));
        b->shownParagraph = -1;
        b->displayWidth = 33;
        b->colour = 0x123456;
        if (c.text) {
            ASSERT_TRUE(hooks.setText(At(from), c.text));
        }
        if (c.ownFont) {
            Bank_LockFont(app, font);
            b->ownFont = font;
        }
        uint8_t block[kPositionTypeDataSize] = {};
        hooks.writeTypeData(At(from), block);
        EXPECT_EQ(LoadLE32(block + 60), 0u);  // a pointer is never stored
        EXPECT_EQ(LoadLE32(block + 8), 0xFFFFFFFFu);
        EXPECT_EQ(LoadLE32(block + 32), 33u);
        EXPECT_EQ(LoadLE32(block + 72), 0x123456u);
        const std::u16string text = hooks.text(At(from)) ? hooks.text(At(from)) : u"";

        // Read into an object created as an item (it has an own text to lose).
        const int32_t to = CreateObjectInstance(kText, kText, 0, 0, -1, 0x4, -1, -1);
        ASSERT_GE(to, 0);
        ASSERT_TRUE(hooks.readTypeData(At(to), block));
        ASSERT_TRUE(hooks.setText(At(to), text.c_str()));
        TextBlock* r = TextBlockOf(At(to));
        EXPECT_EQ(r->shownParagraph, -1);
        EXPECT_EQ(r->displayWidth, 33);
        EXPECT_EQ(r->colour, 0x123456u);
        if (c.text) {
            ASSERT_NE(r->ownText, nullptr);
            EXPECT_EQ(std::u16string(r->ownText), c.text);
            EXPECT_EQ(r->ownTextSize, static_cast<int32_t>((text.size() + 1) * 2));
        } else {
            EXPECT_EQ(r->ownText, nullptr);
            EXPECT_EQ(r->ownTextSize, 0);
        }
        EXPECT_EQ(r->ownFont, c.ownFont ? font : 0u);
        if (c.ownFont) {
            EXPECT_EQ(References(font), 3u);  // the bank's, the saved object's, the loaded one's
        }
        DestroyObjectInstance(from, 1);
        DestroyObjectInstance(to, 1);
        EXPECT_EQ(References(font), 1u);
    }
    // A stored handle the bank lacks is not taken.
    Bank_UnlockFont(app, font);
    ASSERT_EQ(References(font), 0u);
    const int32_t again = Create(kText);
    ASSERT_GE(again, 0);
    uint8_t block[kPositionTypeDataSize] = {};
    StoreLE32(block + 68, font);
    ASSERT_TRUE(hooks.readTypeData(At(again), block));
    EXPECT_EQ(TextBlockOf(At(again))->ownFont, 0u);
}

// Reading a saved position into a text object gives back the font it had;
// the last reference also drops the font's cached faces (of both sets: the
// object's ink may have changed), so that a font the bank later stores under
// the same handle is drawn in its own height.
TEST_F(TextObjectsTest, ReadingABlockGivesBackTheOwnFontAndItsCachedFace) {
    DefineText(0);
    const int32_t n = Create(kText);
    ASSERT_GE(n, 0);
    plat::LogFontW own{};
    own.height = -17;
    SetTextObjectFont(At(n), &own, nullptr);
    const uint32_t font = TextBlockOf(At(n))->ownFont;
    ASSERT_NE(font, 0u);
    ASSERT_EQ(References(font), 1u);
    // Drawn once with the plain set, once with an ink that asks for antialiasing.
    GetCachedFont(font, false);
    GetCachedFont(font, true);
    uint8_t block[kPositionTypeDataSize] = {};  // saved without an own font
    ASSERT_TRUE(PositionHooks().readTypeData(At(n), block));
    EXPECT_EQ(TextBlockOf(At(n))->ownFont, 0u);
    EXPECT_EQ(References(font), 0u);
    for (const FontCacheEntry& e : TheFontCache().plain) EXPECT_NE(e.handle, font);
    for (const FontCacheEntry& e : TheFontCache().antialiased) EXPECT_NE(e.handle, font);
    const uint32_t next = AddFont(-29);
    ASSERT_EQ(next, font);
    plat::LogFontW look;
    ASSERT_TRUE(plat::GetFontDescription(GetCachedFont(next, false), &look));
    EXPECT_EQ(look.height, -29);
}

// --- questions ---

class QuestionTest : public TextObjectsTest {
public:
    void SetUp() override {
        TextObjectsTest::SetUp();
        // A window the panels fit in, its logical screen patterned.
        width_ = 200;
        height_ = 160;
        window_ = Make(Describe(width_, height_));
        ASSERT_NE(window_, nullptr);
        Pump();
        screen_ = MakeScreen(width_, height_);
        ASSERT_EQ(Window_SetLogicalScreen(window_, screen_), 1);
        for (int32_t y = 0; y < height_; ++y)
            for (int32_t x = 0; x < width_; ++x) screen_->SetPixel(x, y, Pattern(x, y));
        rh_.frameWindowRecord = window_;
        app_->frameWindowRecord = window_;
        frameHwnd_ = Window_GetHWND(window_);
        app_->frameWindow = frameHwnd_;
        Services().mainWindow = frameHwnd_;
        Events().QueueDeferredEvent = [](void (*routine)(ObjectRecord*, uint32_t), uint32_t code, intptr_t parameter,
                                         ObjectRecord* object, int32_t source) {
            EventLog().push_back("queue " + std::to_string(object->header.number) + " code " +
                                 std::to_string(code >> 16) + ":" + std::to_string(code & 0xFFFF) + " answer " +
                                 std::to_string(parameter) + " source " + std::to_string(source) +
                                 (routine == Events().RaiseObjectEvent ? " raise" : ""));
        };
        Events().RaiseObjectEvent = [](ObjectRecord* object, uint32_t code) {
            EventLog().push_back("raise " + std::to_string(object->header.number) + " code " +
                                 std::to_string(code >> 16) + ":" + std::to_string(code & 0xFFFF) + " source " +
                                 std::to_string(CurrentRunHeader()->sourceId));
        };
        Pump();
    }

    void DefineQuestion(std::vector<ParagraphFields> paragraphs) {
        Define(kQuestion, kObjectQuestion, 0, paragraphs);
    }
    // The question's layout worked out by hand from the default face.
    struct Layout {
        int32_t margin, bw, bh, gap, pw, qh, height;
        std::vector<SurfaceRect> rects;
    };
    Layout Expected(int32_t x0, int32_t y0, const std::vector<std::u16string>& answers, std::u16string_view question) {
        Layout l{};
        l.margin = Extent(u"X").cx * 3 / 2;
        l.bw = 64;
        l.bh = 4;
        for (const std::u16string& a : answers) {
            const plat::Size e = Extent(a);
            l.bw = std::max(l.bw, e.cx + 2 * l.margin + 4);
            l.bh = std::max(l.bh, e.cy * 3 / 2);
        }
        l.gap = std::max(2, l.bh / 4);
        l.pw = l.bw + 2 * l.margin + 4;
        const plat::Size q = Extent(question);
        l.qh = q.cy * 3 / 2;
        l.pw = std::max(l.pw, q.cx + 4 + 2 * (Extent(u"X").cx * 3 / 2));
        l.height = static_cast<int32_t>(answers.size()) * (l.bh + l.gap) + l.qh + l.gap + 5;
        for (size_t i = 0; i < answers.size(); ++i) {
            const int32_t top = y0 + l.qh + l.gap + 3 + static_cast<int32_t>(i) * (l.bh + l.gap);
            l.rects.push_back({x0 + l.margin + 2, top, x0 + l.pw - l.margin - 2, top + l.bh});
        }
        return l;
    }
    void Post(uint32_t message, int32_t x, int32_t y) {
        plat::PostMessage(frameHwnd_, message, 0, static_cast<intptr_t>((x & 0xFFFF) | (y << 16)));
    }
    void Click(const SurfaceRect& r) {
        Post(plat::msg::LButtonDown, r.left + 1, r.top + 1);
        Post(plat::msg::LButtonUp, r.right - 1, r.bottom - 1);
    }

    plat::FakeClock clock_{1000};
    plat::ScopedClock scoped_{&clock_};
    plat::WindowHandle frameHwnd_ = nullptr;
};

TEST_F(QuestionTest, AClickOnAnAnswerChoosesItAndRaisesItsEvents) {
    DefineQuestion({ParagraphFields{0, 0, kInk, u"Which?"}, ParagraphFields{0, 0, 0, u"A"},
                    ParagraphFields{0, kParagraphCorrect, 0, u"B"}});
    const int32_t n = CreateObjectInstance(kQuestion, kQuestion, 2, 1, -1, 0, -1, -1);
    ASSERT_GE(n, 0);
    const Layout l = Expected(2, 1, {u"A", u"B"}, u"Which?");
    EXPECT_EQ(l.bw, 64);  // short answers: the smallest buttons
    EXPECT_EQ(l.rects[0].right - l.rects[0].left, 64);
    const std::vector<uint32_t> before = Snapshot();
    Click(l.rects[1]);
    EXPECT_EQ(HandleQuestionObject(At(n)), 0);
    EXPECT_EQ(Snapshot(), before);  // the panel's place restored byte for byte
    EXPECT_EQ(TextBlockOf(At(n))->displayWidth, l.pw);
    EXPECT_EQ(TextBlockOf(At(n))->displayHeight, l.height);
    EXPECT_EQ(rh_.pauseDepth, 0);
    EXPECT_EQ(At(n)->header.backgroundSave, nullptr);
    const std::vector<std::string> expected = {"queue " + std::to_string(n) + " code 65453:4 answer 2 source 0 raise",
                                               "raise " + std::to_string(n) + " code 65455:4 source " +
                                                   std::to_string(kQuestion)};
    EXPECT_EQ(EventLog(), expected);
    EXPECT_EQ(queue_[0], 1u << n);  // destroyed at the end of the tick
    EXPECT_EQ(rh_.pushedEventsPending, 1);

    // The wrong answer: -82; and the answer number alone.
    EventLog().clear();
    Click(l.rects[0]);
    EXPECT_EQ(RunQuestion(At(n)), 1);
    Click(l.rects[1]);
    EXPECT_EQ(RunQuestion(At(n)), 2 | kAnswerCorrect);
    Click(l.rects[0]);
    HandleQuestionObject(At(n));
    ASSERT_EQ(EventLog().size(), 2u);
    EXPECT_EQ(EventLog()[1], "raise " + std::to_string(n) + " code 65454:4 source " + std::to_string(kQuestion));
}

TEST_F(QuestionTest, ReleasingOnAnotherAnswerChoosesNothing) {
    DefineQuestion({ParagraphFields{0, 0, kInk, u"Pick"}, ParagraphFields{0, 0, 0, u"One"},
                    ParagraphFields{0, 0, 0, u"Two"}});
    const int32_t n = Create(kQuestion);
    ASSERT_GE(n, 0);
    const Layout l = Expected(40, 20, {u"One", u"Two"}, u"Pick");
    Post(plat::msg::LButtonDown, l.rects[0].left + 2, l.rects[0].top + 2);
    Post(plat::msg::LButtonUp, l.rects[1].left + 2, l.rects[1].top + 2);
    Post(plat::msg::LButtonUp, l.rects[0].left + 2, l.rects[0].top + 2);  // not held: nothing
    Post(plat::msg::LButtonDown, l.rects[1].right, l.rects[1].top + 2);   // just outside: nothing
    Post(plat::msg::LButtonDown, l.rects[1].right - 1, l.rects[1].bottom - 1);
    Post(plat::msg::LButtonUp, l.rects[1].left, l.rects[1].top);
    EXPECT_EQ(RunQuestion(At(n)), 2);
}

TEST_F(QuestionTest, ClosingWithNothingHeldEndsWithoutEvents) {
    DefineQuestion({ParagraphFields{0, 0, kInk, u"Quit?"}, ParagraphFields{0, 0, 0, u"No"}});
    const int32_t n = Create(kQuestion);
    ASSERT_GE(n, 0);
    const std::vector<uint32_t> before = Snapshot();
    plat::PostMessage(frameHwnd_, plat::msg::Command, 77, 0);  // other commands are ignored
    plat::PostMessage(frameHwnd_, plat::msg::Command, 1008, 0);
    EXPECT_EQ(HandleQuestionObject(At(n)), 0);
    EXPECT_TRUE(EventLog().empty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(queue_[0], 1u << n);
    // The close command went on to the main window.
    plat::Message m;
    ASSERT_TRUE(plat::PeekMessage(&m, nullptr, 0, 0, plat::peek::Remove));
    EXPECT_EQ(m.window, frameHwnd_);
    EXPECT_EQ(m.message, plat::msg::Command);
    EXPECT_EQ(m.wParam, 1008u);

    // Held down when the close comes: that answer.
    const Layout l = Expected(40, 20, {u"No"}, u"Quit?");
    Post(plat::msg::LButtonDown, l.rects[0].left + 1, l.rects[0].top + 1);
    plat::PostMessage(frameHwnd_, plat::msg::Command, 1009, 0);
    EXPECT_EQ(RunQuestion(At(n)), 1);
    Pump();
}

// A step run from a window procedure (the timer steps while a menu is open,
// the application's own or those of an application it runs in) cannot run
// the answer loop: the question waits, undrawn and kept, and the next step
// of the run's own loop asks it.
TEST_F(QuestionTest, AStepFromAWindowProcedureLeavesTheQuestionForTheNextStep) {
    DefineQuestion({ParagraphFields{0, 0, kInk, u"Which?"}, ParagraphFields{0, 0, 0, u"A"},
                    ParagraphFields{0, kParagraphCorrect, 0, u"B"}});
    for (const bool parentStepped : {false, true}) {
        SCOPED_TRACE(parentStepped ? "the parent's step" : "its own step");
        EventLog().clear();
        queue_[0] = 0;
        const int32_t n = Create(kQuestion);
        ASSERT_GE(n, 0);
        const Layout l = Expected(40, 20, {u"A", u"B"}, u"Which?");
        const std::vector<uint32_t> before = Snapshot();
        Click(l.rects[1]);   // the answer waits in the queue
        ApplicationRecord parent{};
        parent.steppedFromWindowProc = 1;
        if (parentStepped) app_->parent = &parent;
        else app_->steppedFromWindowProc = 1;
        EXPECT_EQ(HandleQuestionObject(At(n)), 0);
        app_->parent = nullptr;
        app_->steppedFromWindowProc = 0;
        EXPECT_TRUE(EventLog().empty());
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(queue_[0], 0u);   // not destroyed
        EXPECT_EQ(rh_.pauseDepth, 0);
        // The run's own step: the answer chosen, its events, then the end.
        EXPECT_EQ(HandleQuestionObject(At(n)), 0);
        EXPECT_EQ(Snapshot(), before);
        ASSERT_EQ(EventLog().size(), 2u);
        EXPECT_EQ(EventLog()[1], "raise " + std::to_string(n) + " code 65455:4 source " + std::to_string(kQuestion));
        EXPECT_EQ(queue_[0], 1u << n);
        DestroyObjectInstance(n, 1);
    }
}

TEST_F(QuestionTest, AQuestionWithoutAnswersEndsAtOnce) {
    DefineQuestion({ParagraphFields{0, 0, kInk, u"Alone"}});
    const int32_t n = Create(kQuestion);
    ASSERT_GE(n, 0);
    const std::vector<uint32_t> before = Snapshot();
    EXPECT_EQ(HandleQuestionObject(At(n)), 0);
    EXPECT_TRUE(EventLog().empty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(queue_[0], 1u << n);
}

TEST_F(QuestionTest, ThePanelFitsTheWindowAndTheFrame) {
    const std::u16string longQuestion = u"A question far wider than the window";
    DefineQuestion({ParagraphFields{0, 0, kInk, longQuestion}, ParagraphFields{0, 0, 0, u"Ok"}});
    const int32_t n = Create(kQuestion);
    ASSERT_GE(n, 0);
    const Layout l = Expected(40, 20, {u"Ok"}, longQuestion);
    ASSERT_GT(l.pw, 100);
    struct Case {
        int16_t window;
        int32_t frame;
        int32_t width;
        int32_t shift;
    };
    for (const Case& c : {Case{100, 640, 100, (l.pw - 100) / 2}, Case{640, 90, 90, (l.pw - 90) / 2},
                          Case{640, 640, l.pw, 0}}) {
        app_->header.windowWidth = c.window;
        rh_.frameWidth = c.frame;
        // The button moved with the panel: click its middle.
        const int32_t margin = l.margin;
        const int32_t x = 40 + c.shift + margin + 2 + 1;
        Post(plat::msg::LButtonDown, x, l.rects[0].top + 1);
        Post(plat::msg::LButtonUp, x, l.rects[0].top + 1);
        EXPECT_EQ(RunQuestion(At(n)), 1) << c.window << " " << c.frame;
        EXPECT_EQ(TextBlockOf(At(n))->displayWidth, c.width);
    }
}

// The panel as the loop shows it: seen from a timer that fires while the
// loop waits, and then clicks the first answer.
QuestionTest* shown = nullptr;
std::vector<uint32_t> panelSeen;
SurfaceRect clickAt{};
void SeePanel(plat::WindowHandle, uint32_t, uintptr_t id, uint32_t) {
    plat::KillTimer(nullptr, id);
    panelSeen = shown->Snapshot();
    shown->Click(clickAt);
}

TEST_F(QuestionTest, ThePanelShowsTheQuestionCentredOrLeft) {
    shown = this;
    struct Case {
        std::u16string question;
        int16_t window;
        bool centred;
    };
    for (const Case& c : {Case{u"Q", 640, true}, Case{u"Question wider", 60, false}}) {
        SCOPED_TRACE(c.centred ? "centred" : "left");
        DefineQuestion({ParagraphFields{0, 0, kInk, c.question}, ParagraphFields{0, 0, 0, u"A"}});
        app_->header.windowWidth = c.window;
        const int32_t n = CreateObjectInstance(kQuestion, kQuestion, 10, 10, -1, 0, -1, -1);
        ASSERT_GE(n, 0);
        const Layout l = Expected(10, 10, {u"A"}, c.question);
        const int32_t pw = std::min<int32_t>(l.pw, c.window);
        const int32_t x0 = 10 + (l.pw > c.window ? (l.pw - c.window) / 2 : 0);
        clickAt = l.rects[0];
        clickAt.left += x0 - 10;
        clickAt.right = clickAt.left + 4;
        panelSeen.clear();
        plat::SetTimer(nullptr, 0, 10, SeePanel);
        EXPECT_EQ(RunQuestion(At(n)), 1);
        ASSERT_EQ(panelSeen.size(), static_cast<size_t>(width_ * height_));
        const auto at = [&](int32_t x, int32_t y) { return panelSeen[static_cast<size_t>(y * width_ + x)]; };
        EXPECT_EQ(at(x0, 10), 0xFFFFFFu);                          // raised: light top left
        EXPECT_EQ(at(x0 + pw - 1, 10 + l.height - 1), 0x808080u);  // dark bottom right
        EXPECT_EQ(at(x0 + 2, 10 + l.height - 3), 0xC0C0C0u);
        EXPECT_EQ(at(x0 + 10, 10 + 2 + l.qh), 0x808080u);          // the line under the question
        EXPECT_EQ(at(x0 + 10, 10 + 3 + l.qh), 0xFFFFFFu);
        int32_t left = width_;
        for (int32_t y = 12; y < 12 + l.qh; ++y)
            for (int32_t x = x0; x < x0 + pw; ++x)
                if ((at(x, y) & 0xFF) < 0x60) left = std::min(left, x);  // the blue text over the grey
        ASSERT_LT(left, width_);
        if (c.centred) {
            EXPECT_NEAR(left, x0 + (pw - Extent(c.question).cx) / 2, 3);
        } else {
            EXPECT_LE(left, x0 + 2 + 3);
        }
        DestroyObjectInstance(n, 1);
    }
    shown = nullptr;
}

TEST_F(QuestionTest, WithADisplayModuleTheFramesPictureComesBack) {
    const uint16_t mode = ScreenModeWord();
    SetScreenModeWord(static_cast<uint16_t>(mode | 0x10));
    cSurfaceHandle* picture = MakeScreen(width_, height_);
    picture->Fill(0x123456);
    frame_.intermediateSurface = picture;
    DefineQuestion({ParagraphFields{0, 0, kInk, u"Q"}, ParagraphFields{0, 0, 0, u"A"}});
    const int32_t n = CreateObjectInstance(kQuestion, kQuestion, 10, 10, -1, 0, -1, -1);
    ASSERT_GE(n, 0);
    const Layout l = Expected(10, 10, {u"A"}, u"Q");
    Click(l.rects[0]);
    EXPECT_EQ(RunQuestion(At(n)), 1);
    EXPECT_EQ(At(n)->header.backgroundSave, nullptr);  // nothing saved: the picture stands in
    EXPECT_EQ(ScreenPixel(10, 10), 0x123456u);
    EXPECT_EQ(ScreenPixel(10 + l.pw - 1, 10 + l.height - 1), 0x123456u);
    SetScreenModeWord(mode);
    frame_.intermediateSurface = nullptr;
    FreeSurfaceHandle(picture);
}

TEST_F(QuestionTest, ButtonsAndBevels) {
    const SurfaceRect r{4, 4, 40, 24};
    const TextParagraph answer{0, 0, 0, u"x"};
    for (bool pressed : {false, true}) {
        DrawAnswerButton(window_, answer, r, kInk, true, kSystemFont, pressed);
        const uint32_t light = pressed ? 0x808080 : 0xFFFFFF, dark = pressed ? 0xFFFFFF : 0x808080;
        EXPECT_EQ(ScreenPixel(10, 4), light);
        EXPECT_EQ(ScreenPixel(10, 5), light);
        EXPECT_EQ(ScreenPixel(4, 10), light);
        EXPECT_EQ(ScreenPixel(10, 23), dark);
        EXPECT_EQ(ScreenPixel(38, 10), dark);
        EXPECT_EQ(ScreenPixel(39, 10), dark);
        EXPECT_EQ(ScreenPixel(6, 6), 0xC0C0C0u);
        EXPECT_EQ(ScreenPixel(3, 10), Pattern(3, 10));  // nothing outside
        EXPECT_EQ(ScreenPixel(40, 10), Pattern(40, 10));
        bool inked = false;  // the blue text over the grey
        for (int32_t y = 6; y < 22; ++y)
            for (int32_t x = 6; x < 38; ++x) inked |= (ScreenPixel(x, y) & 0xFF) < 0x60;
        EXPECT_TRUE(inked);
    }
}

} // namespace
} // namespace objtest
