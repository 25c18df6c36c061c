// Score, lives and counter objects, on the objects' fixture: its background
// counter definition becomes a score, lives or counter object with display
// data, drawn on the patterned logical screen with images of the bank.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/draw/pixel_forms.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/media/banks/bank_fonts.h"
#include "quillcore/media/images/bank_images.h"
#include "quillrun/objects/backdrops.h"
#include "quillrun/objects/counter_objects.h"
#include "quillrun/objects/font_cache.h"
#include "quillrun/objects/object_positions.h"
#include "quillrun/objects/object_types.h"
#include "tests/run/objects/object_fixture.h"

namespace objtest {
namespace {

using quillwriters::CounterDisplayFields;

// The number serves as index into the application's definitions, the frame's definitions and the
// infos alike, and Make passes it for both of its first arguments. Define keeps the three entries
// in agreement.
constexpr int32_t kCounter = kBackdrop;  // definition 1 made a score, lives or counter object
constexpr uint16_t kNone = 0;            // no image

// The formatter.

TEST(CounterFormatter, Integers) {
    struct Case {
        uint16_t format;
        int32_t value;
        const char* text;
    };
    // The low four bits of the format give the number of digits, 0 meaning as many as the value
    // needs. Shorter values get leading zeros and longer ones lose their leading digits, so 123 at
    // two digits is "23". The sign stands outside the count: -5 at two digits is "-05". INT_MIN is
    // listed because its magnitude, 2147483648, does not fit an int32_t.
    const Case cases[] = {
        {0, 123, "123"},          {2, 123, "23"},           {3, 123, "123"},
        {0, 7, "7"},              {2, 7, "07"},             {3, 7, "007"},
        {0, 12345, "12345"},      {2, 12345, "45"},         {3, 12345, "345"},
        {0, -5, "-5"},            {2, -5, "-05"},           {3, -5, "-005"},
        {0, INT_MIN, "-2147483648"}, {2, INT_MIN, "-48"},   {3, INT_MIN, "-648"},
        {0x0FF0, 42, "42"},       // only bits 0-3 count
    };
    for (const Case& c : cases) {
        // Starts with other text, so the comparison also shows that the formatter replaces the
        // string and does not append to it.
        std::string text = "old";
        FormatCounterInteger(&text, c.value, c.format);
        EXPECT_EQ(text, c.text) << c.value << " format " << c.format;
    }
}

TEST(CounterFormatter, Doubles) {
    constexpr uint16_t F = kCounterDoubleFormatted;
    // The digit count is stored less one, from bit 4 up: significant(3) gives 0x20. A format that
    // leaves this field at zero therefore asks for one digit, not for none.
    const auto significant = [](int s) { return static_cast<uint16_t>((s - 1) << 4); };
    // The number of decimals goes in from bit 12 up, next to the flag that makes it count. The
    // shift binds tighter than the bitwise or, so decimals(2) is the flag with 0x2000.
    const auto decimals = [](int d) { return static_cast<uint16_t>(kCounterFixedDecimals | d << 12); };
    // 1e300 with two decimals takes 301 digits, a point and two more digits, 304 characters in
    // all, and the terminator must fit as well.
    char big[400];
    std::snprintf(big, sizeof big, "%.2f", 1e300);
    struct Case {
        const char* what;
        uint16_t format;
        double value;
        std::string text;
    };
    // Without the formatted flag the text is that of %g. With it, significant digits choose
    // between a stripped decimal form below 1 and the general form, while fixed decimals keep
    // their trailing zeros. Zero padding fills up to the digit count, in which neither sign nor
    // point is included: 12.5 at four digits is "012.5". Digits above the count are cut off when
    // padding is on, so 1234 at two digits is "34"; 1e300 without padding keeps them all.
    const Case cases[] = {
        {"%g", 0, 0.25, "0.25"},
        {"%g of a large value", 0, 1e20, "1e+20"},
        {"%g of a small value", 0, 1e-5, "1e-05"},
        {"%g with six digits", 0, 123456789.0, "1.23457e+08"},
        {"below 1: decimals = digits, stripped", uint16_t(F | significant(3)), 0.25, "0.25"},
        {"below 1, negative", uint16_t(F | significant(3)), -0.5, "-0.5"},
        {"general form", uint16_t(F | significant(3)), 1234.5678, "1.23e+03"},
        {"general form, whole", uint16_t(F | significant(5)), 42.0, "42"},
        {"fixed decimals", uint16_t(F | decimals(2)), 3.14159, "3.14"},
        {"no decimals", uint16_t(F | decimals(0)), 2.7, "3"},
        {"fixed decimals below 1 are kept", uint16_t(F | decimals(3) | significant(2)), 0.5, "0.500"},
        {"zero padded", uint16_t(F | kCounterZeroPadded | significant(4)), 42.0, "0042"},
        {"zero padded, negative", uint16_t(F | kCounterZeroPadded | significant(4)), -42.0, "-0042"},
        {"zero padded with a point", uint16_t(F | kCounterZeroPadded | significant(4)), 12.5, "012.5"},
        {"zero padded fixed", uint16_t(F | kCounterZeroPadded | decimals(1) | significant(5)), 3.26, "0003.3"},
        {"higher digits cut off", uint16_t(F | kCounterZeroPadded | decimals(0) | significant(2)), 1234.0, "34"},
        {"1e300 with fixed decimals", uint16_t(F | decimals(2)), 1e300, big},
    };
    for (const Case& c : cases) {
        std::string text = "old";
        FormatCounterDouble(&text, c.format, c.value);
        EXPECT_EQ(text, c.text) << c.what;
    }
    // Unlike the two formatters above, this routine adds to the text it is given, hence the kept
    // "x". 0.125 is exact in binary and lies halfway between 0.12 and 0.13; the tie goes to the
    // even digit.
    std::string appended = "x";
    DoubleToFixedText(-1, &appended, 2, 0.125);
    EXPECT_EQ(appended, "x0.12");
}

// Fixture for the object tests. Define rewrites the one definition, Make creates an instance from
// it, and Show measures and draws it. Tests that go through several cases destroy the object after
// each, and those that draw also restore the pattern, so a case starts from a clean screen.
class CounterObjectsTest : public ObjectsTest {
public:
    void SetUp() override {
        ObjectsTest::SetUp();
        // The font cache is shared by the whole process and finds faces by bank handle. Handles
        // come round again in a later test, so faces left from an earlier one must go first.
        FreeFontCache();
        rh_.libraryContext = app;
        app_->libraryContext = app;
        // The application reads the players' values straight from these arrays, so a test changes
        // a score or a life count by writing to the member.
        app_->scores = scores_;
        app_->lives = lives_;
        ASSERT_EQ(App_SetDisplayMode(app, 8), 8);  // images at 32 bits, as the screen
    }
    void TearDown() override {
        ObjectsTest::TearDown();
        // Comes after the base class has finished, so that nothing cached up to that point stays
        // for the next test.
        FreeFontCache();
    }

    // Makes the counter definition a score, lives or counter object with
    // this display data (none without) and a counter's limits.
    void Define(uint16_t type, const CounterDisplayFields* display, int32_t initial = 0, int32_t minimum = 0,
                int32_t maximum = 100) {
        quillwriters::DefinitionData data;
        data.Long(kDefDataFlags, 0x1000 | 0x200);
        data.Word(kDefObstacleWord, 0x8);
        if (display) data.Block(kDefTypeDataOffset, quillwriters::CounterDisplayData(*display));
        if (type == kObjectCounter)
            data.Block(kDefCounterLimitsOffset, quillwriters::CounterLimitsData(initial, minimum, maximum));
        ObjectDefinition* def = app_->definitions[kCounter];
        // The old data came from malloc and is replaced whole. The new block is allocated the same
        // way because the next Define frees it again.
        std::free(def->data);
        def->type = type;
        def->dataSize = static_cast<uint32_t>(data.bytes.size());
        def->data = static_cast<uint8_t*>(std::malloc(def->dataSize));
        std::memcpy(def->data, data.bytes.data(), def->dataSize);
        // The type is held in three places, the definition, the frame's definition and the info.
        // All three have to change together or the instance would be created as one type and
        // looked up as another.
        frameDefinitions_[kCounter].type = static_cast<int16_t>(type);
        infos_[kCounter].type = static_cast<int16_t>(type);
    }
    ObjectRecord* Make(int32_t x = 20, int32_t y = 20) {
        // A failed creation is recorded here with EXPECT, as ASSERT cannot be used in a function
        // that returns a value. The caller gets null and has to check it before going on.
        const int32_t n = CreateObjectInstance(kCounter, kCounter, x, y, -1, 0, -1, -1);
        EXPECT_GE(n, 0);
        return n >= 0 ? At(n) : nullptr;
    }
    // A solid image of a colour value.
    uint32_t Image(int32_t width, int32_t height, uint32_t colour, int32_t hotX = 0, int32_t hotY = 0) {
        // The pixels are 32 bits wide and are handed over as raw bytes, which fits the display
        // mode chosen in SetUp. The returned handle goes into the 16-bit image lists of the
        // display data.
        std::vector<uint32_t> px(size_t(width) * size_t(height), plat::PixelOfColour(colour));
        return Bank_AddImage(app, width, height, hotX, hotY, 0, 0, 0, 0, reinterpret_cast<const uint8_t*>(px.data()),
                             nullptr);
    }
    uint32_t AddFont(int32_t height) {
        FontInfo info{};
        info.font.height = height;
        return Bank_AddFontW(app, 0, &info, 0, 0);
    }
    // Gives 0 also when the bank has no such font, so a result of 0 stands for an entry that has
    // been released.
    uint32_t References(uint32_t font) {
        FontInfo info{};
        return Bank_GetFontW(app, font, &info, 0) ? info.refCount : 0;
    }
    // Measured and drawn as the redraw chain does.
    void Show(ObjectRecord* o) {
        // Measuring must come first: it sets the size and hot spot from the current value, and
        // from these the rectangle in which the display routine draws.
        UpdateObjectRect(o);
        DisplayCounterObject(o);
    }
    // Puts the pattern back over the whole screen. Without it, the pixels of one case would make
    // the IsPattern checks of the next one fail.
    void Repaint() {
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x) screen_->SetPixel(x, y, Pattern(x, y));
    }
    uint32_t Colour(int32_t x, int32_t y) { return ScreenPixel(x, y); }  // a colour value
    // Compares the low 24 bits, since the pattern's value may carry a top byte that a colour value
    // does not have.
    bool IsPattern(int32_t x, int32_t y) { return ScreenPixel(x, y) == (Pattern(x, y) & 0xFFFFFF); }
    static void SetValue(ObjectRecord* o, int32_t value) {
        CounterBlock* b = CounterBlockOf(o);
        b->value = ValueRecord{};
        b->value.integer = ~value;
    }

    // Scores and lives are kept complemented, so ~0 stands for a value of zero. Player 1 has index
    // 0.
    int32_t scores_[4] = {~0, ~0, ~0, ~0};
    int32_t lives_[4] = {~0, ~0, ~0, ~0};
};

// --- the table and the block ---

TEST_F(CounterObjectsTest, RowsFiveToSevenAndTheBlocksFields) {
    // The three types share size, measuring, drawing, creation and release. They differ in the
    // handle routine alone: scores and lives look up their player there, while a plain counter has
    // nothing to follow.
    for (int32_t type : {5, 6, 7}) {
        const BuiltInTypeRoutines* r = BuiltInRoutines(type);
        EXPECT_EQ(r->size, StaticObjectRecordSize);
        EXPECT_EQ(r->update, MeasureCounterObject);
        EXPECT_EQ(r->display, DisplayCounterObject);
        EXPECT_EQ(r->kill, KillCounterObject);
        EXPECT_EQ(r->create, CreateCounterObject);
    }
    EXPECT_EQ(BuiltInRoutines(5)->handle, HandleScoreObject);
    EXPECT_EQ(BuiltInRoutines(6)->handle, HandleLivesObject);
    EXPECT_EQ(BuiltInRoutines(7)->handle, HandleNoChange);

    CounterDisplayFields bar{.width = 40, .height = 6, .kind = kCounterHorizontalBar};
    bar.shape = {.fill = kFillGradient, .colour1 = 0x112233, .colour2 = 0x445566};
    Define(kObjectCounter, &bar, 7, -10, 90);
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    const CounterBlock* b = CounterBlockOf(o);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->player, 0);
    EXPECT_EQ(b->minimum, -10);
    EXPECT_EQ(b->maximum, 90);
    // The definition holds whole limits; creation fills the floating-point pair from the same
    // numbers.
    EXPECT_EQ(b->minimumDouble, -10.0);
    EXPECT_EQ(b->maximumDouble, 90.0);
    EXPECT_EQ(b->value.type, kValueInteger);
    // Integer values are stored complemented, so 7 is held as -8. CounterIntegerValue undoes this
    // for readers.
    EXPECT_EQ(b->value.integer, ~7);
    EXPECT_EQ(b->displayWidth, 40);
    EXPECT_EQ(b->displayHeight, 6);
    EXPECT_EQ(b->colour1, 0x112233u);
    EXPECT_EQ(b->colour2, 0x445566u);
    // The length is 40 * 17 / 100 = 6.8, cut to 6 and not rounded to 7.
    EXPECT_EQ(b->shown, 6);  // measured at creation: 17 of 100 in 40
    EXPECT_EQ(b->ownFont, 0u);

    // Outside its limits at creation: kept as it is.
    Define(kObjectCounter, &bar, 500, 0, 10);
    EXPECT_EQ(CounterIntegerValue(*CounterBlockOf(Make())), 500);
    // Without display data: a display of 1 x 1 and an object of 1 x 1.
    Define(kObjectCounter, nullptr, 3, 0, 10);
    ObjectRecord* bare = Make();
    EXPECT_EQ(CounterBlockOf(bare)->displayWidth, 1);
    EXPECT_EQ(bare->header.width, 1);
    EXPECT_EQ(bare->header.height, 1);
}

// --- measuring ---

TEST_F(CounterObjectsTest, BarsMeasureTheirLengthAndAnchor) {
    struct Case {
        const char* what;
        uint16_t kind, format;
        int32_t minimum, maximum, value, displayWidth, displayHeight;
        int32_t width, height, hotX, hotY;
    };
    // The length is the frame's side times (value - minimum) / (maximum - minimum), cut towards
    // zero: 10 * 1 / 3 gives 3. An empty or reversed range gives 0. The value is not held to its
    // limits, so -50 of 100 in 40 gives -20, but the result is held to 16 bits. A bar anchored at
    // the far side moves by what is left of the frame through its hot spot: 100 of 200 gives -100,
    // and 20 of 80 gives -60.
    const Case cases[] = {
        {"horizontal half", kCounterHorizontalBar, 0, 0, 100, 50, 200, 10, 100, 10, 0, 0},
        {"horizontal anchored right", kCounterHorizontalBar, kCounterAnchorFar, 0, 100, 50, 200, 10, 100, 10, -100, 0},
        {"vertical quarter", kCounterVerticalBar, 0, 0, 100, 25, 10, 80, 10, 20, 0, 0},
        {"vertical anchored bottom", kCounterVerticalBar, kCounterAnchorFar, 0, 100, 25, 10, 80, 10, 20, 0, -60},
        {"maximum = minimum", kCounterHorizontalBar, 0, 5, 5, 5, 200, 10, 0, 10, 0, 0},
        {"maximum below minimum", kCounterHorizontalBar, 0, 9, 5, 7, 200, 10, 0, 10, 0, 0},
        {"beyond the maximum: longer than the frame", kCounterHorizontalBar, 0, 0, 100, 150, 40, 10, 60, 10, 0, 0},
        {"below the minimum: negative", kCounterHorizontalBar, 0, 0, 100, -50, 40, 10, -20, 10, 0, 0},
        {"truncated", kCounterHorizontalBar, 0, 0, 3, 1, 10, 10, 3, 10, 0, 0},
        {"far beyond: held to 16 bits", kCounterHorizontalBar, 0, 0, 1, 2000000000, 40, 10, 32767, 10, 0, 0},
        {"an unknown kind", 9, 0, 0, 100, 50, 200, 10, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CounterDisplayFields fields{.width = c.displayWidth, .height = c.displayHeight, .kind = c.kind,
                                          .format = c.format};
        Define(kObjectCounter, &fields, c.value, c.minimum, c.maximum);
        ObjectRecord* o = Make();
        ASSERT_NE(o, nullptr);
        const ObjectHeader& h = o->header;
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.hotSpotX, c.hotX);
        EXPECT_EQ(h.hotSpotY, c.hotY);
        // For a kind that is neither bar the object falls back to 1 x 1 and there is no length to
        // compare.
        if (c.kind != 9) {
            EXPECT_EQ(CounterBlockOf(o)->shown, c.kind == kCounterHorizontalBar ? c.width : c.height);
        }
        // h refers into the object's own record, so it must not be read after this call.
        DestroyObjectInstance(h.number, 1);
    }
}

TEST_F(CounterObjectsTest, ImageListsChooseByTheValueHeldToTheList) {
    const uint32_t images[3] = {Image(4, 3, 0x0000FF, 1, 2), Image(5, 6, 0x00FF00, 0, 0), Image(7, 2, 0xFF0000, 3, 1)};
    struct Case {
        const char* what;
        int32_t minimum, maximum, value;
        int32_t index;
    };
    // The value is first held to the limits, then scaled onto the steps between the images, one
    // fewer than their number. With three images, 5 of 10 gives 5 * 2 / 10 = 1, and the last image
    // comes up at the maximum itself. In the final case 3999999999 * 2 / 4000000000 is just below
    // 2 and is cut to 1; the product needs 64 bits. An empty range gives the first image.
    const Case cases[] = {
        {"at the minimum", 0, 10, 0, 0},
        {"inside", 0, 10, 5, 1},
        {"at the maximum", 0, 10, 10, 2},
        {"beyond the maximum", 0, 10, 20, 2},
        {"below the minimum", 0, 10, -5, 0},
        {"no range", 4, 4, 9, 0},
        {"products past 32 bits", -2000000000, 2000000000, 1999999999, 1},
    };
    CounterDisplayFields list{.width = 1, .height = 1, .kind = kCounterImageList};
    for (uint32_t image : images) list.images.push_back(static_cast<uint16_t>(image));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Define(kObjectCounter, &list, c.value, c.minimum, c.maximum);
        ObjectRecord* o = Make();
        ASSERT_NE(o, nullptr);
        const CounterBlock* b = CounterBlockOf(o);
        EXPECT_EQ(b->shown, c.index);
        // Size and hot spot are read back from the bank, so the object must carry those of the
        // chosen image. The three images differ in both, and a wrong index would show.
        ImageInfo info{};
        ASSERT_TRUE(Bank_GetImageInfo(app, images[c.index], &info));
        EXPECT_EQ(o->header.width, info.width);
        EXPECT_EQ(o->header.height, info.height);
        EXPECT_EQ(o->header.hotSpotX, info.hotX);
        EXPECT_EQ(o->header.hotSpotY, info.hotY);
        // The display size of 1 x 1 in the definition is replaced by the size of the image that
        // was chosen.
        EXPECT_EQ(b->displayWidth, info.width);
        EXPECT_EQ(b->displayHeight, info.height);
        DestroyObjectInstance(o->header.number, 1);
    }
}

// --- measuring and drawing on the screen ---

TEST_F(CounterObjectsTest, DigitImagesSkipCharactersWithoutAnImage) {
    OpenWindow();
    // Digit d: (d + 2) pixels wide, 5 high ("1" 7 high), colour d + 1 in red.
    CounterDisplayFields digits{.width = 1, .height = 1, .kind = kCounterDigitImages};
    // The list is indexed by character, the ten digits first. Different widths and colours let the
    // checks below tell which image was drawn where: "0" is 2 wide in 0x10, "1" is 3 wide in 0x20,
    // "2" is 4 wide in 0x30.
    for (int d = 0; d < 10; ++d) digits.images.push_back(static_cast<uint16_t>(Image(d + 2, d == 1 ? 7 : 5, 0x10 * (d + 1))));
    const uint16_t minus = static_cast<uint16_t>(Image(4, 2, 0xFF0000));
    struct Case {
        const char* what;
        int32_t value;
        bool withMinus;
        std::vector<std::pair<int32_t, uint32_t>> columns;  // each drawn image: its width and colour
    };
    const Case cases[] = {
        {"positive", 120, true, {{3, 0x20}, {4, 0x30}, {2, 0x10}}},
        {"negative with a minus image", -12, true, {{4, 0xFF0000}, {3, 0x20}, {4, 0x30}}},
        {"negative without one: no sign", -12, false, {{3, 0x20}, {4, 0x30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, because the sign images are appended behind the ten digits
        // and must land at the same places in the list each time.
        CounterDisplayFields fields = digits;
        fields.images.push_back(c.withMinus ? minus : kNone);  // "-"
        // A character whose entry is 0 takes no room and draws nothing. The places must still be
        // filled, as the position in the list decides which character an image belongs to.
        for (int i = 0; i < 3; ++i) fields.images.push_back(kNone);  // "+", ".", "e"
        Define(kObjectCounter, &fields, c.value, -100, 200);
        ObjectRecord* o = Make(40, 30);
        ASSERT_NE(o, nullptr);
        Show(o);
        int32_t width = 0;
        for (const auto& column : c.columns) width += column.first;
        // The height is that of the tallest image in the text. Both values contain a "1", which is
        // 7 high against 5 for the other digits.
        const int32_t height = c.value == 120 || c.value == -12 ? 7 : 5;
        EXPECT_EQ(o->header.width, width);
        EXPECT_EQ(o->header.height, height);
        EXPECT_EQ(o->header.hotSpotX, width);   // the position is the bottom-right corner
        EXPECT_EQ(o->header.hotSpotY, height);
        // With the position at the bottom-right corner, 120 is 3 + 4 + 2 = 9 wide and begins at x
        // = 31, and its top row is 30 - 7 = 23.
        int32_t x = 40 - width;
        const int32_t top = 30 - height;
        EXPECT_TRUE(IsPattern(x - 1, top));
        // Both edge columns of an image are read in the top row. This also shows that images
        // shorter than the tallest are aligned to the top, the 2-high minus included.
        for (const auto& [w, colour] : c.columns) {
            EXPECT_EQ(Colour(x, top), colour) << x;
            EXPECT_EQ(Colour(x + w - 1, top), colour) << x;
            x += w;
        }
        EXPECT_TRUE(IsPattern(x, top));
        DestroyObjectInstance(o->header.number, 1);
        Repaint();
    }
}

TEST_F(CounterObjectsTest, LivesRepeatTheirImageInRows) {
    OpenWindow();
    const uint16_t life = static_cast<uint16_t>(Image(16, 4, 0x00FF00));
    CounterDisplayFields fields{.width = 40, .height = 4, .player = 2, .kind = kCounterImageList, .images = {life}};
    Define(kObjectLives, &fields);
    struct Case {
        int32_t lives;
        int32_t width, height;
        std::vector<std::pair<int32_t, int32_t>> drawn;  // images' top-left corners from the rectangle's
    };
    // A frame of 40 takes two images of 16 in a row, so five lives need three rows and are 12
    // high. The width is 16 for each life but no more than the frame: 5 * 16 = 80 is held to 40,
    // while 2 * 16 = 32 stays. No lives leave an object of 1 x 1 with nothing drawn.
    const Case cases[] = {
        {5, 40, 12, {{0, 0}, {16, 0}, {0, 4}, {16, 4}, {0, 8}}},
        {2, 32, 4, {{0, 0}, {16, 0}}},
        {0, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lives);
        // The display data names player 2, whose word has index 1. It must be set before Make,
        // since creation reads it.
        lives_[1] = ~c.lives;
        ObjectRecord* o = Make(10, 10);
        ASSERT_NE(o, nullptr);
        Show(o);
        EXPECT_EQ(o->header.width, c.width);
        EXPECT_EQ(o->header.height, c.height);
        // Looks at nine places, three rows of three. The third column starts at offset 32, inside
        // the frame, where a further image would begin if rows were not cut to whole images.
        for (int32_t y = 10; y < 10 + 12; y += 4)
            for (int32_t x = 10; x < 10 + 48; x += 16) {
                const bool drawn = std::find(c.drawn.begin(), c.drawn.end(), std::pair{x - 10, y - 10}) != c.drawn.end();
                EXPECT_EQ(Colour(x, y) == 0x00FF00, drawn) << x << "," << y;
            }
        DestroyObjectInstance(o->header.number, 1);
        Repaint();
    }
}

TEST_F(CounterObjectsTest, GradientBarsEndAtTheirLengthsColour) {
    OpenWindow();
    // Black to red 250 across a full length of 40 from the frame at x = 10;
    // drawn from colour 1 (anchored: to colour 1), the far end at the bar's
    // length.
    struct Case {
        const char* what;
        uint16_t format;
        int32_t value;
        int32_t left, right;        // the bar's columns
        int32_t farColumn;          // where the far colour stands
        uint32_t farRed;            // its red channel
    };
    // Lengths are 40 * 50 / 100 = 20 and 40 * 120 / 100 = 48; anchored right, the latter runs from
    // 50 back to 2. The far colour follows the length over the full 40: 250 * 20 / 40 = 125, and
    // 250 * 48 / 40 = 300, which is held to 255.
    const Case cases[] = {
        {"half, from the left", 0, 50, 10, 30, 29, 125},
        {"half, anchored right", kCounterAnchorFar, 50, 30, 50, 30, 125},
        {"beyond: the far colour held to 255", kCounterAnchorFar, 120, 2, 50, 2, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CounterDisplayFields fields{.width = 40, .height = 6, .kind = kCounterHorizontalBar, .format = c.format};
        fields.shape = {.fill = kFillGradient, .colour1 = 0x000000, .colour2 = 0x0000FA};
        Define(kObjectCounter, &fields, c.value, 0, 100);
        ObjectRecord* o = Make(10, 10);
        ASSERT_NE(o, nullptr);
        Show(o);
        EXPECT_EQ(o->header.rectX1, c.left);
        EXPECT_EQ(o->header.rectX2, c.right);
        const uint32_t far = Colour(c.farColumn, 12);
        // The tolerance of 8 leaves room for the gradient's steps, as the last column need not
        // reach the end colour exactly.
        EXPECT_NEAR(static_cast<int32_t>(far & 0xFF), static_cast<int32_t>(c.farRed), 8) << std::hex << far;
        // 300 is 0x12C; if it were not held to 255, its upper bit would land in the green channel.
        EXPECT_EQ(far & 0xFFFF00, 0u) << std::hex << far;  // nothing spilt into green or blue
        // The end at the anchor keeps colour 1, here black: the last column when anchored right,
        // otherwise the first.
        const int32_t nearColumn = (c.format & kCounterAnchorFar) ? c.right - 1 : c.left;
        EXPECT_LE(Colour(nearColumn, 12) & 0xFF, 16u);
        EXPECT_TRUE(IsPattern(c.left - 1, 12));
        EXPECT_TRUE(IsPattern(c.right, 12));
        // The bar covers rows 10 to 15, so row 16 is the first one that must be untouched.
        EXPECT_TRUE(IsPattern(c.left + 1, 16));  // 6 rows high
        Repaint();
        DestroyObjectInstance(o->header.number, 1);
    }
}

TEST_F(CounterObjectsTest, TextIsRightAlignedInItsFrame) {
    OpenWindow();
    CounterDisplayFields fields{.width = 40, .height = 16, .kind = kCounterText};
    fields.shape.colour1 = 0xFFFFFF;
    Define(kObjectCounter, &fields, 7, 0, 10);
    ObjectRecord* o = Make(60, 40);
    ASSERT_NE(o, nullptr);
    Show(o);
    EXPECT_EQ(o->header.width, 40);
    // A hot spot equal to the width puts the position at the frame's right edge, so the frame runs
    // from x = 20 to 60.
    EXPECT_EQ(o->header.hotSpotX, 40);
    // The frame's height is a lower limit here, as the font's line may need more than 16.
    EXPECT_GE(o->header.height, 16);
    EXPECT_EQ(o->header.hotSpotY, o->header.height);
    // An empty box to start with: if no pixel differs from the pattern, right stays at -1 and the
    // assertion after the loop reports that nothing was drawn.
    int32_t left = kScreenW, right = -1;
    for (int32_t y = 0; y < kScreenH; ++y)
        for (int32_t x = 0; x < kScreenW; ++x)
            if (!IsPattern(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0);
    EXPECT_GE(left, 50);   // one digit at the right edge
    EXPECT_LT(right, 60);
}

// --- following the application ---

TEST_F(CounterObjectsTest, ScoresAndLivesFollowTheirPlayerOnTheNextTick) {
    struct Case {
        const char* what;
        uint16_t type;
        uint16_t player;
        bool follows;
    };
    // Players 1 to 4 have a word in the arrays. Numbers 0 and 5 lie on either side of that range;
    // such objects hold zero and must not read beyond the four words.
    const Case cases[] = {
        {"score of player 1", kObjectScore, 1, true},
        {"lives of player 4", kObjectLives, 4, true},
        {"score of player 0", kObjectScore, 0, false},
        {"score of player 5", kObjectScore, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t* words = c.type == kObjectScore ? scores_ : lives_;
        // Gives every player a different value, 10 to 40, so that reading a neighbour's word would
        // be noticed.
        for (int i = 0; i < 4; ++i) words[i] = ~(10 * (i + 1));
        // Kind 9 belongs to no known display, which keeps images and fonts out of a test about
        // values.
        const CounterDisplayFields fields{.width = 1, .height = 1, .player = c.player, .kind = 9};
        Define(c.type, &fields);
        ObjectRecord* o = Make();
        ASSERT_NE(o, nullptr);
        CounterBlock* b = CounterBlockOf(o);
        // Scores and lives have no limits in their definition. The lower one depends on the type,
        // the upper one is the same for both.
        EXPECT_EQ(b->minimum, c.type == kObjectScore ? kScoreMinimum : kLivesMinimum);
        EXPECT_EQ(b->maximum, kScoreMaximum);
        EXPECT_EQ(CounterIntegerValue(*b), c.follows ? 10 * c.player : 0);
        ASSERT_NE(list_[o->header.number].tick, nullptr);
        Walk();
        EXPECT_EQ(CounterIntegerValue(*b), c.follows ? 10 * c.player : 0);
        // All four words change at once, so an object without a player would show it if it read
        // any of them.
        for (int i = 0; i < 4; ++i) words[i] = ~77;
        // The handle routine compares the stored value with the player's word. It takes over a
        // difference and returns 2, or returns 0 when there is nothing to do.
        EXPECT_EQ(o->header.handleRoutine(o), c.follows ? 2 : 0);
        EXPECT_EQ(CounterIntegerValue(*b), c.follows ? 77 : 0);
        EXPECT_EQ(o->header.handleRoutine(o), 0);  // unchanged now
        // A double value differs from any stored integer.
        b->value.type = kValueDouble;
        b->value.real = 77.0;
        EXPECT_EQ(o->header.handleRoutine(o), c.follows ? 2 : 0);
        DestroyObjectInstance(o->header.number, 1);
    }
}

// --- fonts ---

TEST_F(CounterObjectsTest, FontsOfTextCountersOnly) {
    const uint32_t defined = AddFont(-11);
    CounterDisplayFields text{.width = 30, .height = 12, .kind = kCounterText, .font = static_cast<uint16_t>(defined)};
    Define(kObjectCounter, &text);
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    plat::LogFontW font;
    // As long as the counter has no font of its own, the one named in its display data is
    // reported.
    GetCounterFont(o, &font);
    EXPECT_EQ(font.height, -11);

    plat::LogFontW other{};
    other.height = -17;
    const SurfaceRect rect{0, 0, 50, 20};
    // Setting a font enters it in the bank and keeps the handle in the block with one reference.
    // The rectangle, when given, becomes the display size.
    SetCounterFont(o, &other, &rect);
    CounterBlock* b = CounterBlockOf(o);
    ASSERT_NE(b->ownFont, 0u);
    EXPECT_EQ(References(b->ownFont), 1u);
    EXPECT_EQ(b->displayWidth, 50);
    EXPECT_EQ(b->displayHeight, 20);
    GetCounterFont(o, &font);
    EXPECT_EQ(font.height, -17);
    // Copied out because the block goes away with the object, and the count is still wanted
    // afterwards.
    const uint32_t own = b->ownFont;
    SetCounterFont(o, &other, nullptr);  // the same font again: the same entry
    EXPECT_EQ(b->ownFont, own);
    // Setting an equal font must not add a second reference. The object gives back one when
    // destroyed, and another would keep the entry in the bank for good.
    EXPECT_EQ(References(own), 1u);
    DestroyObjectInstance(o->header.number, 1);
    EXPECT_EQ(References(own), 0u);

    // Digit images: nothing changes; without a font: zeros.
    CounterDisplayFields digits{.width = 1, .height = 1, .kind = kCounterDigitImages};
    // Ten digits and the four characters "-", "+", "." and "e", all without an image.
    digits.images.assign(14, kNone);
    Define(kObjectCounter, &digits);
    ObjectRecord* d = Make();
    ASSERT_NE(d, nullptr);
    SetCounterFont(d, &other, &rect);
    EXPECT_EQ(CounterBlockOf(d)->ownFont, 0u);
    EXPECT_EQ(CounterBlockOf(d)->displayWidth, 1);
    // Filled with a pattern beforehand, so the zeros found afterwards must have been written by
    // the call.
    std::memset(static_cast<void*>(&font), 0xAB, sizeof font);
    GetCounterFont(d, &font);
    const plat::LogFontW zeros{};
    EXPECT_EQ(std::memcmp(&font, &zeros, sizeof font), 0);
}

// --- the position file's blocks ---

TEST_F(CounterObjectsTest, PositionBlocksRoundTrip) {
    const uint32_t font = AddFont(-13);
    CounterDisplayFields text{.width = 30, .height = 12, .kind = kCounterText};
    Define(kObjectCounter, &text, 7, -3, 30);
    const PositionTypeHooks& hooks = PositionHooks();
    ASSERT_NE(hooks.writeTypeData, nullptr);
    struct Case {
        const char* what;
        bool real;
        bool ownFont;
    };
    // One case for each form of the block that is written differently: a complemented integer, a
    // double, and a block that refers to a font in the bank.
    for (const Case& c : {Case{"integer", false, false}, Case{"double", true, false}, Case{"own font", false, true}}) {
        SCOPED_TRACE(c.what);
        ObjectRecord* from = Make();
        ASSERT_NE(from, nullptr);
        CounterBlock* b = CounterBlockOf(from);
        // These fields get values that do not follow from the definition. The object read into is
        // made from the same definition, so without this a field left out of the block could still
        // compare equal.
        b->colour2 = 0x010203;
        b->minimumDouble = -2.5;
        if (c.real) {
            b->value.type = kValueDouble;
            b->value.real = 6.25;
        }
        if (c.ownFont) {
            // The handle is put into the block by hand, so the reference that goes with it has to
            // be taken by hand too; destroying the object gives it back.
            Bank_LockFont(app, font);
            b->ownFont = font;
        }
        uint8_t block[kPositionTypeDataSize] = {};
        hooks.writeTypeData(from, block);
        // The fields have fixed offsets and are stored little-endian: limits at 8 and 12, the
        // value's type at 16 and the value at 24, display width at 32, shown at 56, the own font
        // at 68, colour 2 at 76. A change of offset would make saved positions unreadable.
        EXPECT_EQ(LoadLE32(block + 8), static_cast<uint32_t>(-3));
        EXPECT_EQ(LoadLE32(block + 12), 30u);
        EXPECT_EQ(LoadLE32(block + 16), c.real ? 2u : 0u);
        if (!c.real) {
            const uint8_t seven[4] = {0xF8, 0xFF, 0xFF, 0xFF};  // 7 complemented
            EXPECT_EQ(std::memcmp(block + 24, seven, 4), 0);
        }
        EXPECT_EQ(LoadLE32(block + 32), 30u);
        EXPECT_EQ(LoadLE16(block + 56), static_cast<uint16_t>(b->shown));
        EXPECT_EQ(LoadLE32(block + 68), c.ownFont ? font : 0u);
        EXPECT_EQ(LoadLE32(block + 76), 0x010203u);

        ObjectRecord* to = Make();
        ASSERT_NE(to, nullptr);
        ASSERT_TRUE(hooks.readTypeData(to, block));
        const CounterBlock* r = CounterBlockOf(to);
        // Compares the block byte by byte, so the object read into must match in every field,
        // including those not checked one by one above.
        EXPECT_EQ(std::memcmp(r, b, sizeof *r), 0);
        if (c.ownFont) {
            EXPECT_EQ(References(font), 3u);  // the bank's, the saved object's, the loaded one's
        }
        DestroyObjectInstance(from->header.number, 1);
        DestroyObjectInstance(to->header.number, 1);
        // Each object with the font gave back its own reference, leaving the one the bank has held
        // since AddFont. In the cases without an own font the count has not moved.
        EXPECT_EQ(References(font), 1u);
    }
    // A value of another type is refused; a font the bank lacks is not taken.
    ObjectRecord* again = Make();
    ASSERT_NE(again, nullptr);
    uint8_t block[kPositionTypeDataSize] = {};
    // Type 1 is neither the integer's 0 nor the double's 2, and the whole block is turned down.
    StoreLE32(block + 16, 1);
    EXPECT_FALSE(hooks.readTypeData(again, block));
    StoreLE32(block + 16, 0);
    // Loading goes on without the font and the handle is cleared, since keeping it would have the
    // object give back a reference it never took.
    StoreLE32(block + 68, font + 40);
    ASSERT_TRUE(hooks.readTypeData(again, block));
    EXPECT_EQ(CounterBlockOf(again)->ownFont, 0u);
}

// The same for a counter shown as text: its font given back on reading, the
// cached faces of both sets dropped with the last reference.
TEST_F(CounterObjectsTest, ReadingABlockGivesBackTheOwnFontAndItsCachedFace) {
    CounterDisplayFields text{.width = 30, .height = 12, .kind = kCounterText};
    Define(kObjectCounter, &text);
    ObjectRecord* o = Make();
    ASSERT_NE(o, nullptr);
    plat::LogFontW own{};
    own.height = -17;
    SetCounterFont(o, &own, nullptr);
    const uint32_t font = CounterBlockOf(o)->ownFont;
    ASSERT_NE(font, 0u);
    ASSERT_EQ(References(font), 1u);
    // Drawn once with the plain set, once with an ink that asks for antialiasing.
    GetCachedFont(font, false);
    GetCachedFont(font, true);
    // A block of zeros is a valid one: an integer value and no own font. Reading it over the
    // counter therefore has to let go of the font set above.
    uint8_t block[kPositionTypeDataSize] = {};
    ASSERT_TRUE(PositionHooks().readTypeData(o, block));
    EXPECT_EQ(CounterBlockOf(o)->ownFont, 0u);
    EXPECT_EQ(References(font), 0u);
    for (const FontCacheEntry& e : TheFontCache().plain) EXPECT_NE(e.handle, font);
    for (const FontCacheEntry& e : TheFontCache().antialiased) EXPECT_NE(e.handle, font);
    // With its last reference gone the entry is free, and the next font gets the same handle. A
    // face still cached under that number would be drawn with the old height of -17; the
    // description read below has to give -29.
    const uint32_t next = AddFont(-29);
    ASSERT_EQ(next, font);
    plat::LogFontW look;
    ASSERT_TRUE(plat::GetFontDescription(GetCachedFont(next, false), &look));
    EXPECT_EQ(look.height, -29);
}

} // namespace
} // namespace objtest
