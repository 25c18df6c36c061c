// ShiftPicture: a picture moved by moving where its rows start, in memory
// and DIB-section surfaces, against what a picture drawn afresh at the new
// place holds; the room's re-centring, the fallbacks that move the pixels,
// and what reads the picture (device contexts, copies, saved pictures,
// collision masks) after the moves.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/draw/draw.h"
#include "quillcore/core/surfaces/dc_surface.h"
#include "tests/core/surfaces/surface_fixture.h"

namespace shifttest {
namespace {

using surfacetest::PutRaw;
using surfacetest::Raw;
using surfacetest::SurfacePtr;

enum class Kind { Buffer, DIBSection, DIBDC };
const char* Name(Kind k) { return k == Kind::Buffer ? "memory" : k == Kind::DIBSection ? "DIB section" : "DIB+DC"; }

SurfacePtr<> Made(Kind kind, int32_t depth, int32_t width, int32_t height) {
    SurfacePtr<> prototype(kind == Kind::Buffer       ? static_cast<cSurfaceImplementation*>(new cBufferSurface)
                           : kind == Kind::DIBSection ? new cDIBSectionSurface
                                                      : new cDIBDCSurface);
    prototype->SetDepth(depth);
    return SurfacePtr<>(prototype->NewInstance(width, height));
}

// The world's raw pixel at (x, y), as many bytes as the depth stores.
uint32_t World(const cSurfaceImplementation& s, int32_t x, int32_t y) {
    const uint32_t v = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ uint32_t(x + 3 * y) >> 3;
    return s.bytesPerPixel >= 4 ? v & 0xFFFFFF : v & ((1u << (8 * s.bytesPerPixel)) - 1);
}

// Paints the world seen from (ox, oy) over the rectangle.
void Paint(cSurfaceImplementation& s, int32_t ox, int32_t oy, SurfaceRect r) {
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, s.height); ++y)
        for (int32_t x = std::max(r.left, 0); x < std::min(r.right, s.width); ++x)
            PutRaw(s, x, y, World(s, x + ox, y + oy));
}

// The first place the picture differs from the world seen from (ox, oy).
std::string Differs(const cSurfaceImplementation& s, int32_t ox, int32_t oy) {
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x)
            if (Raw(s, x, y) != World(s, x + ox, y + oy))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return {};
}

// The strips a move by (dx, dy) uncovers.
std::vector<SurfaceRect> Strips(const cSurfaceImplementation& s, int32_t dx, int32_t dy) {
    std::vector<SurfaceRect> out;
    if (dx > 0) out.push_back({0, 0, dx, s.height});
    if (dx < 0) out.push_back({s.width + dx, 0, s.width, s.height});
    if (dy > 0) out.push_back({0, 0, s.width, dy});
    if (dy < 0) out.push_back({0, s.height + dy, s.width, s.height});
    return out;
}

uint8_t* Lowest(const cSurfaceImplementation& s) {
    return s.rowStep < 0 ? s.row0 + ptrdiff_t{s.height - 1} * s.rowStep : s.row0;
}

// Steps in one direction and back on each axis, large steps (up to a pixel
// short of the picture) and small random ones.
std::vector<std::pair<int32_t, int32_t>> Steps(int32_t width, int32_t height) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < 60; ++i) out.push_back({-3, 0});
    for (int32_t i = 0; i < 50; ++i) out.push_back({5, 0});
    for (int32_t i = 0; i < 40; ++i) out.push_back({i % 3 - 1, 2});
    for (int32_t i = 0; i < 40; ++i) out.push_back({0, -1 - i % 2});
    const std::pair<int32_t, int32_t> large[] = {{width - 1, 0},  {-(width - 1), 0},     {0, height - 1},
                                                 {0, 1 - height}, {width / 2, -height / 2}, {-width / 3, height - 2},
                                                 {width - 2, height - 1}};
    for (const auto& step : large) out.push_back(step);
    std::mt19937 rng(105);
    for (int32_t i = 0; i < 120; ++i) {
        const int32_t dx = int32_t(rng() % 13) - 6, dy = int32_t(rng() % 9) - 4;
        out.push_back(i % 17 == 5 ? std::pair{dx * width / 7, dy * height / 5} : std::pair{dx, dy});
    }
    return out;
}

// Keeps the tests' room and puts the default back.
struct Room {
    explicit Room(size_t bytes) { SetPictureRoomSide(bytes); }
    ~Room() { SetPictureRoomSide(0); }
};

// Every move leaves the picture, once its strips are painted again, equal to
// the world seen from the new place; with a room of three rows the picture
// goes back to the middle many times on each axis, and a larger move falls
// back to moving the pixels. A DIB section's strips are painted through its
// device context every other step, which must draw where the rows now lie.
TEST(ShiftPicture, MovedPicturesEqualAFreshDrawing) {
    constexpr int32_t kWidth = 37, kHeight = 23;
    for (Kind kind : {Kind::Buffer, Kind::DIBSection, Kind::DIBDC}) {
        for (int32_t depth : {8, 16, 24, 32}) {
            for (bool smallRoom : {false, true}) {
                SCOPED_TRACE(testing::Message() << Name(kind) << " " << depth << " bits, room "
                                                << (smallRoom ? "3 rows" : "default"));
                SurfacePtr<> s = Made(kind, depth, kWidth, kHeight);
                ASSERT_NE(s, nullptr);
                Room room(smallRoom ? size_t(3 * s->pitch + 16) : 0);
                Paint(*s, 0, 0, {0, 0, kWidth, kHeight});
                int32_t ox = 0, oy = 0, step = 0;
                int32_t recentredX = 0, recentredY = 0, fellBack = 0, moved = 0;
                for (const auto& [dx, dy] : Steps(kWidth, kHeight)) {
                    SCOPED_TRACE(testing::Message() << "step " << step << " (" << dx << ", " << dy << ")");
                    uint8_t* before = Lowest(*s);
                    const ptrdiff_t delta = -(ptrdiff_t{dy} * s->rowStep + ptrdiff_t{dx} * s->bytesPerPixel);
                    ASSERT_EQ(s->ShiftPicture(dx, dy), 1);
                    uint8_t* after = Lowest(*s);
                    if (dx == 0 && dy == 0)
                        EXPECT_EQ(after, before);
                    else if (after == before)
                        ++fellBack;
                    else if (after - before == delta)
                        ++moved;
                    else
                        ++(dy ? recentredY : recentredX);
                    ox -= dx;
                    oy -= dy;
                    plat::DC* dc = depth == 32 && kind != Kind::Buffer && step % 2 ? s->GetDC() : nullptr;
                    for (const SurfaceRect& r : Strips(*s, dx, dy)) {
                        if (!dc) {
                            Paint(*s, ox, oy, r);
                            continue;
                        }
                        for (int32_t y = r.top; y < r.bottom; ++y)
                            for (int32_t x = r.left; x < r.right; ++x) {
                                const uint32_t v = World(*s, x + ox, y + oy);
                                plat::SetPixelColour(dc, x, y, plat::RgbColour(v >> 16, v >> 8 & 0xFF, v & 0xFF));
                            }
                    }
                    if (dc) s->ReleaseDC(dc);
                    ASSERT_EQ(Differs(*s, ox, oy), "");
                    ++step;
                }
                EXPECT_GT(moved, 200);
                if (smallRoom) {
                    EXPECT_GE(recentredX, 2);
                    EXPECT_GE(recentredY, 2);
                    EXPECT_GE(fellBack, 1);
                } else {
                    // The room holds a whole picture on each side: the large
                    // steps move the rows' start too.
                    EXPECT_EQ(fellBack, 0);
                }
            }
        }
    }
}

// Where the rows' start cannot move the pixels move, as ScrollRect moves
// them: surfaces with an alpha plane, DIB views, alpha-plane views, and a
// move as large as the picture (refused, nothing changed).
TEST(ShiftPicture, OtherSurfacesMoveTheirPixels) {
    constexpr int32_t kWidth = 20, kHeight = 12;
    SurfacePtr<> withAlpha = Made(Kind::Buffer, 32, kWidth, kHeight);
    ASSERT_NE(withAlpha->CreateAlpha(), nullptr);
    std::vector<uint8_t> dib(40 + size_t(kWidth) * 4 * kHeight);
    const uint32_t header[] = {40, uint32_t(kWidth), uint32_t(-kHeight), 1 | 32 << 16, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), header, sizeof(header));
    SurfacePtr<> view(new cDIBSurface(dib.data(), dib.size(), nullptr, 0));
    std::vector<uint8_t> plane(size_t(kWidth) * kHeight);
    SurfacePtr<> alphaView(new cAlphaBufferSurface(plane.data(), kWidth, kHeight, kWidth));
    for (cSurfaceImplementation* s : {withAlpha.get(), view.get(), alphaView.get()}) {
        SCOPED_TRACE(s->depth);
        ASSERT_EQ(s->width, kWidth);
        Paint(*s, 0, 0, {0, 0, kWidth, kHeight});
        uint8_t* row0 = s->row0;
        ASSERT_EQ(s->ShiftPicture(3, -2), 1);
        EXPECT_EQ(s->row0, row0);
        // The strips keep what they held: only the kept picture is checked.
        for (int32_t y = 0; y < kHeight - 2; ++y)
            for (int32_t x = 3; x < kWidth; ++x) ASSERT_EQ(Raw(*s, x, y), World(*s, x - 3, y + 2)) << x << ", " << y;
    }
    SurfacePtr<> s = Made(Kind::Buffer, 32, kWidth, kHeight);
    Paint(*s, 0, 0, {0, 0, kWidth, kHeight});
    EXPECT_EQ(s->ShiftPicture(kWidth + 1, 0), 0);
    EXPECT_EQ(s->ShiftPicture(0, -kHeight - 1), 0);
    EXPECT_EQ(Differs(*s, 0, 0), "");
    // A buffer allocated again after a move starts without room, and moves.
    ASSERT_EQ(s->ShiftPicture(2, 1), 1);
    ASSERT_EQ(s->AllocBuffer(kWidth, kHeight), 1);
    EXPECT_EQ(static_cast<cBufferSurface*>(s.get())->roomBytes, 0u);
    Paint(*s, 0, 0, {0, 0, kWidth, kHeight});
    uint8_t* row0 = s->row0;
    ASSERT_EQ(s->ShiftPicture(-1, 0), 1);
    EXPECT_NE(s->row0, row0);
    Paint(*s, 1, 0, {kWidth - 1, 0, kWidth, kHeight});
    EXPECT_EQ(Differs(*s, 1, 0), "");
}

// What reads a moved picture reads what a picture drawn afresh at the new
// place holds: copies onto another surface, the picture saved as a DIB, the
// collision mask, pixel reads; and text and lines drawn through a DIB
// section's device context land where they land on the fresh picture.
TEST(ShiftPicture, ReadersSeeTheFreshPicture) {
    constexpr int32_t kWidth = 61, kHeight = 40;
    for (Kind kind : {Kind::Buffer, Kind::DIBSection, Kind::DIBDC}) {
        for (bool smallRoom : {false, true}) {
            SCOPED_TRACE(testing::Message() << Name(kind) << (smallRoom ? ", small room" : ""));
            SurfacePtr<> moved = Made(kind, 32, kWidth, kHeight);
            SurfacePtr<> fresh = Made(kind, 32, kWidth, kHeight);
            ASSERT_NE(moved, nullptr);
            ASSERT_NE(fresh, nullptr);
            Room room(smallRoom ? size_t(2 * moved->pitch + 64) : 0);
            Paint(*moved, 0, 0, {0, 0, kWidth, kHeight});
            int32_t ox = 0, oy = 0;
            for (const auto& [dx, dy] : Steps(kWidth, kHeight)) {
                ASSERT_EQ(moved->ShiftPicture(dx, dy), 1);
                ox -= dx;
                oy -= dy;
                for (const SurfaceRect& r : Strips(*moved, dx, dy)) Paint(*moved, ox, oy, r);
            }
            // Key colour: a world value, so that the mask has holes.
            const uint32_t key = World(*moved, ox + 5, oy + 7);
            Paint(*fresh, ox, oy, {0, 0, kWidth, kHeight});
            for (cSurfaceImplementation* s : {moved.get(), fresh.get()})
                s->SetTransparentColor((key & 0xFF00) | (key & 0xFF) << 16 | (key >> 16 & 0xFF));
            ASSERT_EQ(moved->transparentValue, key);

            // A copy onto a memory surface, whole and in part.
            for (SurfaceRect r : {SurfaceRect{0, 0, kWidth, kHeight}, SurfaceRect{7, 3, 50, 31}}) {
                SurfacePtr<> a = Made(Kind::Buffer, 32, kWidth, kHeight), b = Made(Kind::Buffer, 32, kWidth, kHeight);
                ASSERT_EQ(moved->Blit(a.get(), 2, 1, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, 0, 0), 1);
                ASSERT_EQ(fresh->Blit(b.get(), 2, 1, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, 0, 0), 1);
                for (int32_t y = 0; y < kHeight; ++y)
                    for (int32_t x = 0; x < kWidth; ++x) ASSERT_EQ(Raw(*a, x, y), Raw(*b, x, y)) << x << ", " << y;
            }
            // The picture saved as a DIB (what screenshots write).
            const auto saved = [](cSurfaceImplementation* s) {
                cSurfaceHandle handle;
                SetSurfacePrototype(&handle, s);
                std::vector<uint8_t> out(size_t(handle.GetDIBSize()));
                EXPECT_EQ(handle.SaveToDIB(out.data(), nullptr, 0), 1);
                handle.implementation = NullSurface(); // the test keeps the surface
                return out;
            };
            EXPECT_EQ(saved(moved.get()), saved(fresh.get()));
            // The collision mask and pixel reads.
            const int32_t maskSize = moved->BuildCollisionMask(nullptr, 0);
            std::vector<uint8_t> maskMoved(static_cast<size_t>(maskSize)), maskFresh(static_cast<size_t>(maskSize));
            ASSERT_EQ(moved->BuildCollisionMask(maskMoved.data(), 0), maskSize);
            ASSERT_EQ(fresh->BuildCollisionMask(maskFresh.data(), 0), maskSize);
            EXPECT_EQ(maskMoved, maskFresh);
            uint32_t a = 0, b = 0;
            ASSERT_EQ(moved->GetPixel(kWidth - 1, kHeight - 1, &a), 1);
            ASSERT_EQ(fresh->GetPixel(kWidth - 1, kHeight - 1, &b), 1);
            EXPECT_EQ(a, b);

            if (kind == Kind::Buffer) continue;
            // Text and a line through the device context.
            for (cSurfaceImplementation* s : {moved.get(), fresh.get()}) {
                EXPECT_NE(s->TextOutA("Wq", 2, 4, 9, 0, nullptr, 0x00FFFFFF, nullptr, 0, 0, 0, 0), 0);
                plat::DC* dc = s->GetDC();
                ASSERT_NE(dc, nullptr);
                plat::Pen* pen = plat::NewPen(plat::kPenSolid, 3, plat::RgbColour(250, 10, 20));
                plat::Pen* previous = plat::Select(dc, pen);
                plat::MoveTo(dc, 1, 38);
                plat::LineTo(dc, 59, 2);
                plat::Select(dc, previous);
                plat::DeletePen(pen);
                s->ReleaseDC(dc);
            }
            EXPECT_NE(Differs(*fresh, ox, oy), "");
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x)
                    ASSERT_EQ(Raw(*moved, x, y), Raw(*fresh, x, y)) << x << ", " << y;
        }
    }
}

} // namespace
} // namespace shifttest
