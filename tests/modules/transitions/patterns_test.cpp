// The patterned effects on 32-bit memory surfaces, in the notation of the
// slides' tests: every pixel of the old picture O and of the new picture N
// has its own colour, the destination D starts as a copy of O, and each case's
// destination is written as rows of cells:
//   .     O's pixel at the same place (D unchanged, or O drawn in place)
//   Nxy   N's pixel at column x, row y (hexadecimal digits)
//   Oxy   O's pixel at column x, row y
// Unless a case says otherwise, the pictures are 8 × 4 and the run lasts
// d = 100 ms.
#include <cstring>
#include <functional>

#include "modules/transitions/drawing.h"
#include "tests/modules/transitions/effect_pictures.h"

namespace {

using namespace quilltrans;
using namespace quilltest;
using quillrun::kTransitionIn;

const char* const kIds[] = {"BAND", "MOSA", "ZIGZ", "SE04", "SE03", "SE01", "SE12", "SE13", "SE08", "SE02"};

std::unique_ptr<CTransitionImpl> Effect(const std::string& id) {
    const std::vector<std::pair<std::string, std::function<CTransitionImpl*()>>> effects = {
        {"BAND", [] { return new CBands; }}, {"MOSA", [] { return new CMosaic; }}, {"ZIGZ", [] { return new CZigZag; }},
        {"SE04", [] { return new CZigZag2; }}, {"SE03", [] { return new CLine; }}, {"SE01", [] { return new CSquare; }},
        {"SE12", [] { return new CCell; }},  {"SE13", [] { return new CTrame; }}, {"SE08", [] { return new CTurn; }},
        {"SE02", [] { return new CTurn2; }},
    };
    for (const auto& [name, make] : effects)
        if (name == id) return std::unique_ptr<CTransitionImpl>(make());
    ADD_FAILURE() << "no effect " << id;
    return nullptr;
}

// The effect's parameter block made of these 32-bit words (little-endian;
// two 16-bit fields go in one word as low | high << 16).
void SetWords(CTransitionImpl& effect, std::vector<int32_t> words) {
    std::vector<uint8_t> block(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) block[4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(words[i]) >> 8 * b);
    const auto size = static_cast<uint32_t>(effect.GetParams(nullptr));
    ASSERT_LE(size, block.size());
    effect.SetParams(block.data(), size);
}
int32_t Pair(int32_t low, int32_t high) { return low | high << 16; }

struct Rect {
    int32_t x, y, w, h;
};

class Patterns : public EffectPictures {
protected:
    void TearDown() override {
        FailPatternAllocations(0);
        EffectPictures::TearDown();
    }
    void Start(CTransitionImpl& effect, uint32_t duration = 100) { EffectPictures::Start(effect, duration); }
    // A step at e ms into the run, D reset to O first unless told; the list
    // it reports in `list` when given.
    int32_t StepAt(CTransitionImpl& effect, uint32_t e, bool reset = true, TransitionRect** list = nullptr) {
        return Step(effect, e, kTransitionIn, reset, list);
    }

    // The destination expected when each pixel is O's or N's at its place or
    // a pixel of another place: `at(x, y)` gives the cell.
    Rows Expected(const std::function<std::string(int32_t, int32_t)>& at) const {
        Rows rows;
        for (int32_t y = 0; y < height_; ++y) {
            std::string row;
            for (int32_t x = 0; x < width_; ++x) row += (x ? " " : "") + at(x, y);
            rows.push_back(row);
        }
        return rows;
    }
    // N's pixel in the cells' notation (past 15, its colour in decimal, as Cell gives it).
    static std::string NewAt(int32_t x, int32_t y) {
        const char* digits = "0123456789abcdef";
        if (x > 15 || y > 15) return "#" + std::to_string(NewColour(x, y));
        return std::string{'N', digits[x], digits[y]};
    }
    // N in place inside the rectangles (clipped to D), O's pixel elsewhere.
    Rows Covered(const std::vector<Rect>& rects) const {
        return Expected([&](int32_t x, int32_t y) {
            for (const Rect& r : rects)
                if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return NewAt(x, y);
            return std::string(".");
        });
    }
    Rows AllNew() const { return Covered({{0, 0, width_, height_}}); }
    Rows Unchanged() const { return Covered({}); }
};

// The rectangles of a reported list, up to its all-zero end; "null" for no list.
std::string ListText(const TransitionRect* list) {
    if (!list) return "null";
    std::string text;
    for (; list->left || list->top || list->right || list->bottom; ++list)
        text += "{" + std::to_string(list->left) + "," + std::to_string(list->top) + "," + std::to_string(list->right) +
                "," + std::to_string(list->bottom) + "}";
    return text;
}

// --- CBands ---

// 2 bands on 8 × 4 from the left: band size (1 + 8) / 2 = 4, p = e × 4 / d.
// Each step draws the strip between the distance drawn and p of each band,
// and lists it.
TEST_F(Patterns, BandsDrawOnlyTheNewStripsAndListThem) {
    auto bands = Effect("BAND");
    SetWords(*bands, {Pair(2, 0)});
    Start(*bands);
    TransitionRect* list = reinterpret_cast<TransitionRect*>(1);
    ASSERT_EQ(StepAt(*bands, 50, true, &list), 1);
    EXPECT_EQ(Picture(), Covered({{0, 0, 2, 4}, {4, 0, 2, 4}}));
    EXPECT_EQ(ListText(list), "{0,0,2,4}{4,0,6,4}");
    ASSERT_EQ(StepAt(*bands, 75, true, &list), 1);
    EXPECT_EQ(Picture(), Covered({{2, 0, 1, 4}, {6, 0, 1, 4}}));
    EXPECT_EQ(ListText(list), "{2,0,3,4}{6,0,7,4}");
    // No new distance: nothing drawn, and the list pointer set to null.
    ASSERT_EQ(StepAt(*bands, 75, true, &list), 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Picture(), Unchanged());
    ASSERT_EQ(StepAt(*bands, 100, true, &list), 1);
    EXPECT_EQ(ListText(list), "{3,0,4,4}{7,0,8,4}");
    // A host that asks for no list is answered all the same.
    Start(*bands);
    EXPECT_EQ(StepAt(*bands, 50), 1);
    EXPECT_EQ(Picture(), Covered({{0, 0, 2, 4}, {4, 0, 2, 4}}));
}

// Each direction, in one step of a fresh run, and the lists clipped to D:
// the bands of directions 1 and 3 start before D, the last of 0 and 2
// reaches past it.
TEST_F(Patterns, BandsPerDirectionWithClippedLists) {
    const struct {
        const char* what;
        int32_t count, direction;
        uint32_t e;
        std::vector<Rect> drawn;
        const char* list;
    } cases[] = {
        {"left, 2 at 50", 2, 0, 50, {{0, 0, 2, 4}, {4, 0, 2, 4}}, "{0,0,2,4}{4,0,6,4}"},
        {"right, 2 at 50", 2, 1, 50, {{6, 0, 2, 4}, {2, 0, 2, 4}}, "{6,0,8,4}{2,0,4,4}"},
        // Band size (1 + 4) / 2 = 2 rows: p = 1.
        {"top, 2 at 50", 2, 2, 50, {{0, 0, 8, 1}, {0, 2, 8, 1}}, "{0,0,8,1}{0,2,8,3}"},
        {"bottom, 2 at 50", 2, 3, 50, {{0, 3, 8, 1}, {0, 1, 8, 1}}, "{0,3,8,4}{0,1,8,2}"},
        // Band size (2 + 8) / 3 = 3: the third band is columns 6-8 from the
        // left, columns -1 to 1 from the right.
        {"left, 3 at d", 3, 0, 100, {{0, 0, 8, 4}}, "{0,0,3,4}{3,0,6,4}{6,0,8,4}"},
        {"right, 3 at d", 3, 1, 100, {{0, 0, 8, 4}}, "{5,0,8,4}{2,0,5,4}{0,0,2,4}"},
        // Band size (2 + 4) / 3 = 2: the last band's rows 4-5 lie below D.
        {"top, 3 at d", 3, 2, 100, {{0, 0, 8, 4}}, "{0,0,8,2}{0,2,8,4}"},
        {"bottom, 3 at d", 3, 3, 100, {{0, 0, 8, 4}}, "{0,2,8,4}{0,0,8,2}"},
        // A count of 0 is read as 1: one band of 8 columns, p = 4.
        {"count 0", 0, 0, 50, {{0, 0, 4, 4}}, "{0,0,4,4}"},
        // More bands than pixels: 1-pixel bands, those past D's edge left out.
        {"20 bands", 20, 0, 100, {{0, 0, 8, 4}}, "{0,0,1,4}{1,0,2,4}{2,0,3,4}{3,0,4,4}{4,0,5,4}{5,0,6,4}{6,0,7,4}{7,0,8,4}"},
        {"direction 4: nothing", 2, 4, 50, {}, "null"},
        {"direction 65535: nothing", 2, 0xFFFF, 50, {}, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bands = Effect("BAND");
        SetWords(*bands, {Pair(c.count, c.direction)});
        Start(*bands);
        TransitionRect* list = nullptr;
        ASSERT_EQ(StepAt(*bands, c.e, true, &list), 1);
        EXPECT_EQ(Picture(), Covered(c.drawn));
        EXPECT_EQ(ListText(list), c.list);
    }
}

// 10 bands on 95 pixels: band size (9 + 95) / 10 = 10; the last band,
// columns 90-99, is listed clipped to 90-95.
TEST_F(Patterns, BandsOfTenOnNinetyFivePixels) {
    Pictures(95, 1);
    auto bands = Effect("BAND");
    SetWords(*bands, {Pair(10, 0)});
    Start(*bands);
    TransitionRect* list = nullptr;
    ASSERT_EQ(StepAt(*bands, 10, true, &list), 1); // p = 1
    std::string expected;
    for (int32_t i = 0; i < 10; ++i) expected += "{" + std::to_string(10 * i) + ",0," + std::to_string(10 * i + 1) + ",1}";
    EXPECT_EQ(ListText(list), expected);
    ASSERT_EQ(StepAt(*bands, 100, false, &list), 1); // p = 10: the strips 1-9
    expected.clear();
    for (int32_t i = 0; i < 10; ++i)
        expected += "{" + std::to_string(10 * i + 1) + ",0," + std::to_string(std::min(10 * i + 10, 95)) + ",1}";
    EXPECT_EQ(ListText(list), expected);
    EXPECT_EQ(Picture(), AllNew());
}

// End frees the list; the next Start recomputes the run: another count, and
// the distance drawn from 0 again. A list that cannot be made leaves the
// bands drawn without one.
TEST_F(Patterns, BandsEndStartAgainAndAFailedList) {
    auto bands = Effect("BAND");
    SetWords(*bands, {Pair(2, 0)});
    Start(*bands);
    TransitionRect* list = nullptr;
    ASSERT_EQ(StepAt(*bands, 75, true, &list), 1);
    EXPECT_EQ(ListText(list), "{0,0,3,4}{4,0,7,4}");
    bands->End();
    EXPECT_EQ(bands->IsCompleted(), 1);

    // 4 bands: size (3 + 8) / 4 = 2, p = 1 at 50.
    SetWords(*bands, {Pair(4, 0)});
    Start(*bands);
    ASSERT_EQ(StepAt(*bands, 50, true, &list), 1);
    EXPECT_EQ(Picture(), Covered({{0, 0, 1, 4}, {2, 0, 1, 4}, {4, 0, 1, 4}, {6, 0, 1, 4}}));
    EXPECT_EQ(ListText(list), "{0,0,1,4}{2,0,3,4}{4,0,5,4}{6,0,7,4}");

    // Finish: the next step is a first step again.
    bands->Finish();
    ASSERT_EQ(StepAt(*bands, 100, true, &list), 1);
    EXPECT_EQ(Picture(), AllNew());
    EXPECT_EQ(ListText(list), "{0,0,2,4}{2,0,4,4}{4,0,6,4}{6,0,8,4}");

    FailPatternAllocations(1);
    SetWords(*bands, {Pair(2, 0)});
    Start(*bands);
    list = reinterpret_cast<TransitionRect*>(1);
    ASSERT_EQ(StepAt(*bands, 50, true, &list), 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Picture(), Covered({{0, 0, 2, 4}, {4, 0, 2, 4}}));
    ASSERT_EQ(StepAt(*bands, 75, true, &list), 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Picture(), Covered({{2, 0, 1, 4}, {6, 0, 1, 4}}));
    // The next run has its list again.
    Start(*bands);
    ASSERT_EQ(StepAt(*bands, 50, true, &list), 1);
    EXPECT_EQ(ListText(list), "{0,0,2,4}{4,0,6,4}");
}

// --- CMosaic ---

// 9 × 9 pictures at 34 %: spot (3 + 3) / 2 = 3, 3 columns and 3 rows, 9
// cells. Each spot draws column = r × 3 >> 15, then row = r × 3 >> 15, from the
// generator's r = (state × 214013 + 2531011) >> 16 & 0x7FFF.
class Mosaic : public Patterns {
protected:
    void SetUp() override {
        Patterns::SetUp();
        Pictures(9, 9);
        mosaic_ = Effect("MOSA");
        SetWords(*mosaic_, {34});
    }
    static std::vector<Rect> Cells(const std::vector<std::pair<int32_t, int32_t>>& cells) {
        std::vector<Rect> rects;
        for (const auto& [column, row] : cells) rects.push_back({column * 3, row * 3, 3, 3});
        return rects;
    }
    std::unique_ptr<CTransitionImpl> mosaic_;
};

// Seed 1: r = 41, 22553, 3577, 20452, ... The first two spots at 25
// (target trunc(9 × 0.25) = 2) are cells (0, 1) and (0, 2); at 50 two more,
// (1, 1) and (1, 2).
TEST_F(Mosaic, CellsFollowTheGenerator) {
    Start(*mosaic_);
    SeedRandom(1);
    ASSERT_EQ(StepAt(*mosaic_, 25), 1);
    EXPECT_EQ(Picture(), Covered(Cells({{0, 1}, {0, 2}})));
    ASSERT_EQ(StepAt(*mosaic_, 50), 1);
    EXPECT_EQ(Picture(), Covered(Cells({{1, 1}, {1, 2}})));
    // No new target: nothing drawn.
    ASSERT_EQ(StepAt(*mosaic_, 50), 1);
    EXPECT_EQ(Picture(), Unchanged());
}

// Seed 37: (0, 1) and (2, 0) at 25; at 50 (2, 2), then a spot on (2, 2)
// again, index 8: its byte holds no other cell (index 9 is in row 3), so the
// search goes on from byte 0 and takes index 0, cell (0, 0).
TEST_F(Mosaic, ASpotOnATakenCellTakesTheSearchOrdersCell) {
    Start(*mosaic_);
    SeedRandom(37);
    ASSERT_EQ(StepAt(*mosaic_, 25), 1);
    EXPECT_EQ(Picture(), Covered(Cells({{0, 1}, {2, 0}})));
    ASSERT_EQ(StepAt(*mosaic_, 50), 1);
    EXPECT_EQ(Picture(), Covered(Cells({{2, 2}, {0, 0}})));
    // Seed 3: (0, 0), then (0, 0) again, whose byte's first free bit is index 1.
    Start(*mosaic_);
    SeedRandom(3);
    ASSERT_EQ(StepAt(*mosaic_, 25), 1);
    EXPECT_EQ(Picture(), Covered(Cells({{0, 0}, {1, 0}})));
}

// By d every cell shows N, in one step or in 40 small ones, whatever the seed.
TEST_F(Mosaic, EveryCellByTheEnd) {
    for (uint32_t seed : {1u, 7u, 37u, 12345u}) {
        SCOPED_TRACE(seed);
        Start(*mosaic_);
        SeedRandom(seed);
        ASSERT_EQ(StepAt(*mosaic_, 100), 1);
        EXPECT_EQ(Picture(), AllNew());
        Start(*mosaic_, 400);
        SeedRandom(seed);
        ResetDestination();
        for (uint32_t step = 1; step <= 40; ++step) ASSERT_EQ(StepAt(*mosaic_, step * 10, false), 1);
        EXPECT_EQ(Picture(), AllNew());
    }
}

// A single column or row (spot 100 % of 9 × 3: (9 + 3) / 2 = 6, 2 columns
// and 1 row), and a map that cannot be made: N whole at every step.
TEST_F(Mosaic, OneRowOrNoMapCopiesTheNewPictureWhole) {
    Pictures(9, 3);
    SetWords(*mosaic_, {100});
    Start(*mosaic_);
    for (uint32_t e : {0u, 25u}) {
        ASSERT_EQ(StepAt(*mosaic_, e), 1);
        EXPECT_EQ(Picture(), AllNew());
    }
    Pictures(9, 9);
    SetWords(*mosaic_, {34});
    FailPatternAllocations(1);
    Start(*mosaic_);
    for (uint32_t e : {0u, 25u}) {
        ASSERT_EQ(StepAt(*mosaic_, e), 1);
        EXPECT_EQ(Picture(), AllNew());
    }
    mosaic_->End();
    Start(*mosaic_);
    ASSERT_EQ(StepAt(*mosaic_, 0), 1);
    EXPECT_EQ(Picture(), Unchanged());
}

// --- CZigZag ---

// 9 × 9 pictures at 34 %: spot 3 on a 3 × 3 grid. Stepping to each next
// target shows the spot laid at that step alone.
TEST_F(Patterns, ZigZagSnakesFromEachCorner) {
    Pictures(9, 9);
    const struct {
        const char* what;
        int32_t start, direction;
        std::vector<std::pair<int32_t, int32_t>> spots; // in order
    } cases[] = {
        {"top left, rows", 0, 0, {{0, 0}, {3, 0}, {6, 0}, {6, 3}, {3, 3}, {0, 3}, {0, 6}, {3, 6}, {6, 6}}},
        {"top right, rows", 1, 0, {{6, 0}, {3, 0}, {0, 0}, {0, 3}, {3, 3}, {6, 3}, {6, 6}, {3, 6}, {0, 6}}},
        {"bottom left, rows", 2, 0, {{0, 6}, {3, 6}, {6, 6}, {6, 3}, {3, 3}, {0, 3}, {0, 0}, {3, 0}, {6, 0}}},
        {"bottom right, rows", 3, 0, {{6, 6}, {3, 6}, {0, 6}, {0, 3}, {3, 3}, {6, 3}, {6, 0}, {3, 0}, {0, 0}}},
        {"top left, columns", 0, 1, {{0, 0}, {0, 3}, {0, 6}, {3, 6}, {3, 3}, {3, 0}, {6, 0}, {6, 3}, {6, 6}}},
        {"top right, columns", 1, 1, {{6, 0}, {6, 3}, {6, 6}, {3, 6}, {3, 3}, {3, 0}, {0, 0}, {0, 3}, {0, 6}}},
        {"bottom left, columns", 2, 1, {{0, 6}, {0, 3}, {0, 0}, {3, 0}, {3, 3}, {3, 6}, {6, 6}, {6, 3}, {6, 0}}},
        {"bottom right, columns", 3, 1, {{6, 6}, {6, 3}, {6, 0}, {3, 0}, {3, 3}, {3, 6}, {0, 6}, {0, 3}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto zigzag = Effect("ZIGZ");
        SetWords(*zigzag, {34, Pair(c.start, c.direction)});
        Start(*zigzag, 90); // target = trunc(9 × e / 90): one spot every 10 ms
        for (size_t k = 0; k < c.spots.size(); ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(StepAt(*zigzag, static_cast<uint32_t>(10 * (k + 1))), 1);
            EXPECT_EQ(Picture(), Covered({{c.spots[k].first, c.spots[k].second, 3, 3}}));
        }
    }
    // At 34 % of d = 100, target 3: the first three spots at once.
    auto zigzag = Effect("ZIGZ");
    SetWords(*zigzag, {34, Pair(0, 0)});
    Start(*zigzag);
    ASSERT_EQ(StepAt(*zigzag, 34), 1);
    EXPECT_EQ(Picture(), Covered({{0, 0, 9, 3}}));
    ASSERT_EQ(StepAt(*zigzag, 67), 1); // target 6
    EXPECT_EQ(Picture(), Covered({{0, 3, 9, 3}}));
    ASSERT_EQ(StepAt(*zigzag, 100, false), 1); // the last row; D keeps the others
    EXPECT_EQ(Picture(), Covered({{0, 3, 9, 6}}));
}

// The centre start on 9 × 9: W/2 = 4, so the spiral starts at (1, 1) with
// bounds left = top = -2, right = bottom = 7, on a grid of (8 - 2) / 3 + 2 =
// 4 columns and rows (16 spots). Horizontal: right, down, left twice, up
// twice, right three times, down three times, ...
TEST_F(Patterns, ZigZagSpiralsFromTheCentre) {
    Pictures(9, 9);
    const std::vector<std::pair<int32_t, int32_t>> spiral = {
        {1, 1},  {4, 1},  {4, 4},   {1, 4}, {-2, 4}, {-2, 1}, {-2, -2}, {1, -2},
        {4, -2}, {7, -2}, {7, 1},   {7, 4}, {7, 7},  {4, 7},  {1, 7},   {-2, 7}};
    auto zigzag = Effect("ZIGZ");
    SetWords(*zigzag, {34, Pair(4, 0)});
    Start(*zigzag, 160); // target = trunc(16 × e / 160): one spot every 10 ms
    for (size_t k = 0; k < spiral.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(StepAt(*zigzag, static_cast<uint32_t>(10 * (k + 1))), 1);
        EXPECT_EQ(Picture(), Covered({{spiral[k].first, spiral[k].second, 3, 3}}));
    }
    // Vertical: the state starts at 1 (down) from the same place.
    SetWords(*zigzag, {34, Pair(4, 1)});
    Start(*zigzag, 160);
    const std::vector<std::pair<int32_t, int32_t>> down = {{1, 1}, {1, 4}, {-2, 4}, {-2, 1}};
    for (size_t k = 0; k < down.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(StepAt(*zigzag, static_cast<uint32_t>(10 * (k + 1))), 1);
        EXPECT_EQ(Picture(), Covered({{down[k].first, down[k].second, 3, 3}}));
    }
    // In one step to d: the vertical spiral starts downwards within the
    // horizontal one's bounds, so that its 16 spots turn left of the grid and
    // leave columns 7-8 to the end of the fade; the horizontal one covers N.
    Start(*zigzag);
    ASSERT_EQ(StepAt(*zigzag, 100), 1);
    EXPECT_EQ(Picture(), Covered({{0, 0, 7, 9}}));
    SetWords(*zigzag, {34, Pair(4, 0)});
    Start(*zigzag);
    ASSERT_EQ(StepAt(*zigzag, 100), 1);
    EXPECT_EQ(Picture(), AllNew());
}

// A spot as large as the picture (100 % of 9 × 9), and the centre start on a
// picture 1 pixel wide, whose counts would be huge: N whole.
TEST_F(Patterns, ZigZagSpotNotBelowThePictureCopiesItWhole) {
    Pictures(9, 9);
    auto zigzag = Effect("ZIGZ");
    SetWords(*zigzag, {100, Pair(0, 0)});
    Start(*zigzag);
    ASSERT_EQ(StepAt(*zigzag, 25), 1);
    EXPECT_EQ(Picture(), AllNew());
    Pictures(1, 9);
    SetWords(*zigzag, {1, Pair(4, 0)});
    Start(*zigzag);
    ASSERT_EQ(StepAt(*zigzag, 25), 1);
    EXPECT_EQ(Picture(), AllNew());
}

// --- CZigZag2 ---

// 4 lines on 8 × 4. Horizontal: band 1 row; len = ((e × 8 / d) × 4) / 2 -
// completed × 8. Side 0 sweeps the top from the left and the bottom from the
// right; a completed line turns the sides.
TEST_F(Patterns, ZigZag2SweepsAlternately) {
    auto zigzag = Effect("SE04");
    SetWords(*zigzag, {0, 4});
    Start(*zigzag);
    ASSERT_EQ(StepAt(*zigzag, 25), 1); // len 4, g 1
    EXPECT_EQ(Picture(), Covered({{0, 0, 4, 1}, {4, 3, 4, 1}}));
    ASSERT_EQ(StepAt(*zigzag, 50), 1); // len 8: the line completed
    EXPECT_EQ(Picture(), Covered({{0, 0, 8, 1}, {0, 3, 8, 1}}));
    ASSERT_EQ(StepAt(*zigzag, 75), 1); // len 4, g 2, side 1
    EXPECT_EQ(Picture(), Covered({{4, 0, 4, 2}, {0, 2, 4, 2}}));

    // Vertical: band 2 columns; len = ((e × 4 / d) × 4) / 2 - completed × 4.
    SetWords(*zigzag, {1, 4});
    Start(*zigzag);
    ASSERT_EQ(StepAt(*zigzag, 25), 1); // len 2, g 2
    EXPECT_EQ(Picture(), Covered({{0, 0, 2, 2}, {6, 2, 2, 2}}));
    ASSERT_EQ(StepAt(*zigzag, 50), 1); // len 4: completed
    EXPECT_EQ(Picture(), Covered({{0, 0, 2, 4}, {6, 0, 2, 4}}));
    ASSERT_EQ(StepAt(*zigzag, 75), 1); // len 2, g 4, side 1
    EXPECT_EQ(Picture(), Covered({{0, 2, 4, 2}, {4, 0, 4, 2}}));

    // No lines: nothing drawn.
    SetWords(*zigzag, {0, 0});
    Start(*zigzag);
    ASSERT_EQ(StepAt(*zigzag, 50), 1);
    EXPECT_EQ(Picture(), Unchanged());
}

// --- CLine ---

TEST_F(Patterns, LineStripes) {
    auto line = Effect("SE03");
    const struct {
        const char* what;
        int32_t orientation, scrolling;
        Rows rows;
    } cases[] = {
        // Rows: c = 2, stripe 0 rows 0-2 (trunc(c + 1) = 3 thick), stripe 1
        // from row 2 to the end; L = 4 columns.
        {"rows", 0, 0,
         {"N00 N10 N20 N30 . . . .", "N01 N11 N21 N31 . . . .", "N02 N12 N22 N32 N42 N52 N62 N72",
          ". . . . N43 N53 N63 N73"}},
        {"rows, scrolling", 0, 1,
         {"N40 N50 N60 N70 . . . .", "N41 N51 N61 N71 . . . .", "N42 N52 N62 N72 N02 N12 N22 N32",
          ". . . . N03 N13 N23 N33"}},
        // Columns: c = 4, stripe 0 columns 0-4, stripe 1 from column 4; L = 2 rows.
        {"columns", 1, 0,
         {"N00 N10 N20 N30 N40 . . .", "N01 N11 N21 N31 N41 . . .", ". . . . N42 N52 N62 N72",
          ". . . . N43 N53 N63 N73"}},
        {"columns, scrolling", 1, 1,
         {"N02 N12 N22 N32 N42 . . .", "N03 N13 N23 N33 N43 . . .", ". . . . N40 N50 N60 N70",
          ". . . . N41 N51 N61 N71"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetWords(*line, {2, c.orientation, c.scrolling});
        Start(*line);
        ASSERT_EQ(StepAt(*line, 50), 1);
        EXPECT_EQ(Picture(), Normal(c.rows));
    }
    SetWords(*line, {0, 0, 0});
    Start(*line);
    ASSERT_EQ(StepAt(*line, 50), 1);
    EXPECT_EQ(Picture(), Unchanged());
}

// More stripes than lines: several stripes start on one line (c below 1)
// and the last one drawn there shows where they overlap. The destination is
// that of drawing every stripe in order, as a model gives it, whatever the
// count, orientation, scrolling and time.
TEST_F(Patterns, LineWithMoreStripesThanLines) {
    // The cells after drawing stripes 0 to count - 1 one after the other.
    const auto model = [&](int32_t count, bool columns, bool scrolling, uint32_t e) {
        std::vector<std::string> cells(static_cast<size_t>(width_ * height_), ".");
        const auto W = static_cast<uint32_t>(width_), H = static_cast<uint32_t>(height_);
        const double c = static_cast<double>(columns ? W : H) / count;
        const uint32_t L = columns ? e * H / 100 : e * W / 100;
        // N's rectangle (sx, sy, w × h) copied to (x, y), clipped to the pictures.
        const auto copy = [&](int64_t x, int64_t y, int64_t sx, int64_t sy, int64_t w, int64_t h) {
            for (int64_t j = 0; j < h; ++j)
                for (int64_t i = 0; i < w; ++i)
                    if (x + i < W && y + j < H && sx + i < W && sy + j < H)
                        cells[static_cast<size_t>((y + j) * W + x + i)] =
                            NewAt(static_cast<int32_t>(sx + i), static_cast<int32_t>(sy + j));
        };
        for (int32_t i = 0; i < count; ++i) {
            const auto at = static_cast<int64_t>(i * c);
            const int64_t thickness = i == count - 1 ? (columns ? W : H) : static_cast<int64_t>(c + 1);
            const bool even = i % 2 == 0;
            if (columns) copy(at, even ? 0 : H - L, at, even == scrolling ? H - L : 0, thickness, L);
            else copy(even ? 0 : W - L, at, even == scrolling ? W - L : 0, at, L, thickness);
        }
        return Expected([&](int32_t x, int32_t y) { return cells[static_cast<size_t>(y * width_ + x)]; });
    };
    auto line = Effect("SE03");
    for (const auto& [w, h] : {std::pair{8, 4}, std::pair{5, 3}}) {
        Pictures(w, h);
        for (int32_t count : {3, 4, 5, 7, 8, 9, 13, 64, 1000, 4097})
            for (int32_t orientation : {0, 1})
                for (int32_t scrolling : {0, 1}) {
                    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(count) +
                                 " stripes, orientation " + std::to_string(orientation) + ", scrolling " +
                                 std::to_string(scrolling));
                    SetWords(*line, {count, orientation, scrolling});
                    Start(*line);
                    for (uint32_t e : {10u, 37u, 50u, 63u, 100u}) {
                        SCOPED_TRACE(e);
                        ASSERT_EQ(StepAt(*line, e), 1);
                        EXPECT_EQ(Picture(), model(count, orientation == 1, scrolling == 1, e));
                    }
                }
    }
}

// --- CSquare ---

// Size 50 on 8 × 4: sw = 4, sh = 2. At 50: the centre square cw = 2, ch = 1
// at (3, 2); the frame bh = 0, bw = 1. At d: square 4 × 2 at (2, 1), frame
// bh = 1, bw = 2: all of N.
TEST_F(Patterns, SquareGrowsWhileTheFrameCloses) {
    auto square = Effect("SE01");
    SetWords(*square, {0, 50, 0});
    Start(*square);
    ASSERT_EQ(StepAt(*square, 50), 1);
    EXPECT_EQ(Picture(), Covered({{3, 2, 2, 1}, {0, 0, 1, 4}, {7, 0, 1, 4}}));
    ASSERT_EQ(StepAt(*square, 100), 1);
    EXPECT_EQ(Picture(), AllNew());
    // With stretch: the centre square of N, 4 × 2 from (2, 1), shrunk into
    // 2 × 1 at (3, 2) (halving takes the even columns and the odd rows).
    SetWords(*square, {0, 50, 1});
    Start(*square);
    ASSERT_EQ(StepAt(*square, 50), 1);
    EXPECT_EQ(Picture(), Normal({"N00 . . . . . . N70", "N01 . . . . . . N71", "N02 . . N21 N41 . . N72",
                                 "N03 . . . . . . N73"}));
    ASSERT_EQ(StepAt(*square, 100), 1);
    EXPECT_EQ(Picture(), AllNew());
}

// --- CCell ---

TEST_F(Patterns, CellsGrowFromTheirCentres) {
    // 2 columns, 1 row on 8 × 4: cells 4 × 4, at 50 each 2 × 2 at their centre.
    auto cell = Effect("SE12");
    SetWords(*cell, {2, 1});
    Start(*cell);
    ASSERT_EQ(StepAt(*cell, 50), 1);
    EXPECT_EQ(Picture(), Covered({{1, 1, 2, 2}, {5, 1, 2, 2}}));
    // 3 columns on 100 pixels: cells 33 wide at trunc(i × 33.33) = 0, 33 and
    // 66; column 99 is in none.
    Pictures(100, 2);
    SetWords(*cell, {3, 1});
    Start(*cell);
    ASSERT_EQ(StepAt(*cell, 100), 1);
    EXPECT_EQ(Picture(), Covered({{0, 0, 99, 2}}));
    // At 50 each is 16 × 1, at 0 + 8, 33 + 8 and 66 + 8 on row 0.
    ASSERT_EQ(StepAt(*cell, 50), 1);
    EXPECT_EQ(Picture(), Covered({{8, 0, 16, 1}, {41, 0, 16, 1}, {74, 0, 16, 1}}));
    // No columns or no rows: nothing.
    for (const auto& [columns, rows] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}}) {
        SetWords(*cell, {columns, rows});
        Start(*cell);
        ASSERT_EQ(StepAt(*cell, 100), 1);
        EXPECT_EQ(Picture(), Unchanged());
    }
}

// --- CTrame ---

// 4 × 4 pictures, at 50 and then at d in the same run. The pixels no style
// reaches by d stay O's: the host shows N when the fade ends.
TEST_F(Patterns, TrameThreadsOfPixels) {
    Pictures(4, 4);
    const struct {
        const char* what;
        int32_t style;
        std::vector<Rect> half, whole;
    } cases[] = {
        // ch = 2: even columns rows 0-1; odd columns from row 2 + 1 = 3.
        {"style 0", 0,
         {{0, 0, 1, 2}, {2, 0, 1, 2}, {1, 3, 1, 1}, {3, 3, 1, 1}},
         {{0, 0, 1, 4}, {2, 0, 1, 4}, {1, 1, 1, 3}, {3, 1, 1, 3}}},
        // cw = 2: column 1 on every row; column 2 from row 1.
        {"style 1", 1,
         {{1, 0, 1, 4}, {2, 1, 1, 3}},
         {{1, 0, 1, 4}, {3, 0, 1, 4}, {0, 1, 1, 3}, {2, 1, 1, 3}}},
        // Four directions: every pixel by d on 4 × 4.
        {"style 2", 2,
         {{0, 0, 1, 1}, {2, 0, 1, 1}, {1, 3, 1, 1}, {3, 3, 1, 1}, {1, 0, 1, 1}, {1, 2, 1, 1}, {2, 1, 1, 1},
          {2, 3, 1, 1}},
         {{0, 0, 4, 4}}},
        {"style 3: nothing", 3, {}, {}},
        {"style -1: nothing", -1, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto trame = Effect("SE13");
        SetWords(*trame, {c.style});
        Start(*trame);
        ASSERT_EQ(StepAt(*trame, 50), 1);
        EXPECT_EQ(Picture(), Covered(c.half));
        ASSERT_EQ(StepAt(*trame, 100, false), 1);
        EXPECT_EQ(Picture(), Covered(c.whole));
        // The same in one step to d.
        Start(*trame);
        ASSERT_EQ(StepAt(*trame, 100), 1);
        EXPECT_EQ(Picture(), Covered(c.whole));
    }
    // An odd height: the odd columns' range starts at 3 - 1 - 3, below 0, and
    // draws nothing.
    Pictures(4, 3);
    auto trame = Effect("SE13");
    SetWords(*trame, {0});
    Start(*trame);
    ASSERT_EQ(StepAt(*trame, 100), 1);
    EXPECT_EQ(Picture(), Covered({{0, 0, 1, 3}, {2, 0, 1, 3}}));
}

// --- CTurn ---

TEST_F(Patterns, TurnSpiralsTheNewPictureIn) {
    auto turn = Effect("SE08");
    SetWords(*turn, {1, 0, 0});
    Start(*turn);
    // At 0 the new picture has no size: O fills D.
    ASSERT_EQ(StepAt(*turn, 0), 1);
    EXPECT_EQ(Picture(), Unchanged());
    // At 50: angle 3.14159, radius 2, centre (2, 2); N's bottom-right 4 × 2 at (0, 1).
    ASSERT_EQ(StepAt(*turn, 50), 1);
    EXPECT_EQ(Picture(), Normal({". . . . . . . .", "N42 N52 N62 N72 . . . .", "N43 N53 N63 N73 . . . .",
                                 ". . . . . . . ."}));
    // At d: radius 0, N whole at the centre.
    ASSERT_EQ(StepAt(*turn, 100), 1);
    EXPECT_EQ(Picture(), AllNew());
    // The whole picture option: all of N halved into the same place.
    SetWords(*turn, {1, 1, 0});
    Start(*turn);
    ASSERT_EQ(StepAt(*turn, 50), 1);
    const Rows halved = Picture();
    EXPECT_EQ(halved[0], ". . . . . . . .");
    EXPECT_EQ(halved[3], ". . . . . . . .");
    for (int32_t y = 1; y <= 2; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ((Pixel(x, y) & 0xFF0000), 0x800000u) << x << "," << y;
    // Inverse at 25: angle 6.28318 - 1.570795, radius 3, centre (3, 0): N's
    // 2 × 1 bottom-right at (2, 0).
    SetWords(*turn, {1, 0, 1});
    Start(*turn);
    ASSERT_EQ(StepAt(*turn, 25), 1);
    EXPECT_EQ(Picture(), Normal({". . N63 N73 . . . .", ". . . . . . . .", ". . . . . . . .", ". . . . . . . ."}));
}

// --- CTurn2 ---

// 2 rotations on 8 × 4: O drawn over N at (trunc(cos a × r + 4) - 4,
// trunc(sin a × r + 2) - 2), r = e × 8 / d. The turn counter takes a full turn
// off the angle once it is reached.
TEST_F(Patterns, Turn2SpiralsTheOldPictureAway) {
    const struct {
        int32_t inverse;
        uint32_t e;
        int32_t dx, dy;
    } steps[] = {
        {0, 0, 0, 0},  {0, 25, -2, 0}, {0, 50, 3, -1}, {0, 75, -5, 0}, {0, 100, 7, -1},
        // Inverse: a = 6.28318 - (angle); at 50 it reaches 0 and a turn is
        // counted, so that at d it is 0 again (without the count, -6.28318,
        // and O would be at column 7).
        {1, 0, 0, 0},  {1, 25, -2, 0}, {1, 50, 4, 0},  {1, 75, -5, 0}, {1, 100, 8, 0},
    };
    auto turn = Effect("SE02");
    int32_t inverse = -1;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.inverse) + " at " + std::to_string(s.e));
        if (s.inverse != inverse) {
            inverse = s.inverse;
            SetWords(*turn, {2, inverse});
            Start(*turn);
        }
        ASSERT_EQ(StepAt(*turn, s.e), 1);
        EXPECT_EQ(Picture(), Expected([&](int32_t x, int32_t y) {
                      const int32_t ox = x - s.dx, oy = y - s.dy;
                      if (ox < 0 || ox >= 8 || oy < 0 || oy >= 4) return NewAt(x, y);
                      if (ox == x && oy == y) return std::string(".");
                      const char* digits = "0123456789abcdef";
                      return std::string{'O', digits[ox], digits[oy]};
                  }));
    }
}

// --- All ten ---

// A destination that is not valid: 0, nothing drawn; a step before any
// Start draws N whole; a run on other pictures recomputes its sizes.
TEST_F(Patterns, InvalidDestinationAnswersZero) {
    cSurfaceHandle empty;
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        auto effect = Effect(id);
        ResetDestination();
        EXPECT_EQ(effect->Step(destination_.get(), old_.get(), new_.get(), kTransitionIn, nullptr), 1);
        EXPECT_EQ(Picture(), AllNew());
        ResetDestination();
        Start(*effect);
        for (uint32_t e : {0u, 50u, 100u}) {
            clock_.Set(kStart + e);
            TransitionRect* list = reinterpret_cast<TransitionRect*>(1);
            EXPECT_EQ(effect->Step(nullptr, old_.get(), new_.get(), kTransitionIn, &list), 0);
            EXPECT_EQ(effect->Step(&empty, old_.get(), new_.get(), kTransitionIn, &list), 0);
            if (std::string(id) == "BAND") {
                EXPECT_EQ(list, nullptr);
            }
        }
        EXPECT_EQ(Picture(), Unchanged());
        effect->End();
    }
}

// Long runs: the products wrap modulo 2^32 and every effect still steps
// (under the sanitizers, without a fault), pictures missing or not.
TEST_F(Patterns, LongRunsAndMissingPictures) {
    constexpr uint32_t kLong = 2000000000;
    cSurfaceHandle empty;
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        auto effect = Effect(id);
        Start(*effect, kLong);
        for (uint32_t e : {1u, 600000000u, 1000000000u, 1700000000u, kLong}) EXPECT_EQ(StepAt(*effect, e), 1);
        Start(*effect);
        clock_.Set(kStart + 50);
        EXPECT_EQ(effect->Step(destination_.get(), &empty, &empty, kTransitionIn, nullptr), 1);
        EXPECT_EQ(effect->Step(destination_.get(), nullptr, nullptr, kTransitionIn, nullptr), 1);
    }
}

// Parameters far outside what a setup dialog gives (application data may
// hold anything): every step answers 1, under the sanitizers without a fault.
TEST_F(Patterns, ParametersOutOfRangeStillStep) {
    const struct {
        const char* id;
        std::vector<int32_t> words;
    } cases[] = {
        {"BAND", {Pair(0xFFFF, 0)}},         {"BAND", {Pair(0xFFFF, 3)}},
        {"MOSA", {0x7FFFFFFF}},              {"MOSA", {-1}},
        {"ZIGZ", {0x7FFFFFFF, Pair(4, 1)}},  {"ZIGZ", {-5, Pair(4, 0)}},  {"ZIGZ", {34, Pair(9, 7)}},
        {"SE04", {7, -1}},                   {"SE04", {1, 0x7FFFFFFF}},
        {"SE03", {-3, 5, 9}},                {"SE01", {0, 0x7FFFFFFF, 1}}, {"SE01", {0, -50, 0}},
        {"SE12", {0x7FFFFFFF, 0x7FFFFFFF}},  {"SE13", {0x7FFFFFFF}},
        {"SE08", {0x7FFFFFFF, 5, 1}},        {"SE02", {-0x7FFFFFFF, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto effect = Effect(c.id);
        SetWords(*effect, c.words);
        Start(*effect);
        for (uint32_t e : {0u, 1u, 50u, 99u, 100u}) EXPECT_EQ(StepAt(*effect, e, false), 1);
        effect->End();
    }
}

// A stored block may hold any count of stripes, bands, cells or spots: a
// step's drawing operations stay bounded by the picture's size (8 × 4 here)
// whatever it says.
TEST_F(Patterns, StoredCountsBoundTheWorkOfAStep) {
    const struct {
        const char* id;
        std::vector<int32_t> words;
        uint64_t bound; // drawing operations of one step, at most
    } cases[] = {
        // Two stripes on each line, from each side.
        {"SE03", {100000, 0, 0}, 2 * 4},      {"SE03", {100000, 1, 1}, 2 * 8},
        {"SE03", {9, 1, 0}, 2 * 8},           {"SE03", {5, 0, 1}, 2 * 4},
        // One band a pixel, those past the picture left out.
        {"BAND", {Pair(0xFFFF, 0)}, 8},       {"BAND", {Pair(0xFFFF, 1)}, 8},
        {"BAND", {Pair(0xFFFF, 2)}, 4},       {"BAND", {Pair(5000, 3)}, 4},
        // One cell, spot or pixel a pixel at most.
        {"SE12", {0x7FFFFFFF, 0x7FFFFFFF}, 32}, {"SE12", {8, 0x7FFFFFFF}, 32}, {"SE12", {8, 4}, 32},
        {"MOSA", {0}, 32},                    {"MOSA", {-1}, 32},
        {"ZIGZ", {0, Pair(0, 1)}, 32},        {"ZIGZ", {0, Pair(4, 0)}, 10 * 6},
        {"SE04", {0, 0x7FFFFFFF}, 2},         {"SE04", {1, -1}, 2},
        {"SE13", {0}, 8 * 4},                 {"SE13", {2}, 8 * 4},
        // The largest stored count of stripes.
        {"SE03", {0x7FFFFFFF, 0, 1}, 2 * 4},  {"SE03", {0x7FFFFFFF, 1, 0}, 2 * 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.words[0]));
        // A step that did not stop would take minutes: no case runs after one that did too much.
        if (HasFailure()) return;
        auto effect = Effect(c.id);
        SetWords(*effect, c.words);
        Start(*effect);
        for (uint32_t e : {1u, 25u, 50u, 99u, 100u}) {
            const uint64_t before = Canvas::Operations();
            ASSERT_EQ(StepAt(*effect, e, false), 1);
            EXPECT_LE(Canvas::Operations() - before, c.bound) << "at " << e;
        }
        effect->End();
    }
}

} // namespace
