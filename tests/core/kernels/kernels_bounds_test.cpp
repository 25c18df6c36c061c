// Every column on rectangles that end at the very last byte of their buffers
// (the test surfaces' buffers are exactly their rows, so a read or write past
// a row shows under AddressSanitizer), widths 1 to 9, with the results checked
// against the plain per-pixel rules. Three-byte pixels are the point; the
// other classes run the same walk.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "tests/core/kernels/kernel_test_surface.h"

using kerneltest::kClassDepths;
using kerneltest::TestSurface;

namespace {

// The user value enters the result, so the two calls below (3 and 5) give different pixels.
// Neither result is compared; the later Copy overwrites them.
uint32_t Sum(uint32_t d, uint32_t s, uintptr_t user) { return (d ^ s) + uint32_t(user); }

} // namespace

TEST(KernelBounds, EveryColumnStaysInsideRowsThatEndTheBuffer) {
    std::mt19937 rng(99);
    for (int32_t depth : kClassDepths) {
        const bool paletted = depth == 8;
        // The key fits each depth's pixel: 0x1111 leaves bit 15 clear, so it is also a valid
        // 15-bit value.
        const uint32_t key = depth == 8 ? 0x11 : depth <= 16 ? 0x1111 : 0x111111;
        for (int32_t width = 1; width <= 9; ++width) {
            TestSurface src(depth, width, 2), dst(depth, width, 2);
            src.Key(key);
            src.Randomise(rng, key, 0.3);
            dst.Randomise(rng, key, 0.0);
            const BlitKernelRow& row = src.row();

            // Fill, then set and get the last pixel.
            row.Fill(dst.f, 0, 0, dst.f.rowStep, width, 2, paletted ? 0x42 : 0x00123456);
            // The last pixel is the reference for its row, so this checks that the fill is uniform
            // up to the end, not which colour it wrote.
            const uint32_t filled = dst.Get(width - 1, 1);
            for (int32_t x = 0; x < width; ++x) EXPECT_EQ(dst.Get(x, 1), filled);
            // 0x01000007 names index 7 directly, which needs no palette.
            row.SetPixel(dst.f, width - 1, 1, paletted ? 0x01000007 : 0x00654321);
            const uint32_t got = row.GetPixel(dst.f, width - 1, 1);
            // Both 16-bit formats read back the same truncated colour: 0x65, 0x43 and 0x21 lose
            // their low bits and become 0x60, 0x40 and 0x20, whether green keeps five bits or six.
            EXPECT_EQ(got, paletted ? 7u : depth <= 16 ? 0x00604020u : 0x00654321u);

            // Colour-key copy, then every effect with key and without.
            dst.Randomise(rng, key, 0.0);
            row.TransparentCopy(dst.f, 0, 0, src.f, 0, 0, width, 2);
            for (int32_t effect = 1; effect <= 12; ++effect) {
                if (effect == INK_EFFECT_NONE) continue;
                if (paletted && (effect == 1 || effect == 6 || effect >= 9)) continue; // need a palette
                // Effect 1 takes the bare level; effects 6 and 12 read a level from the top byte
                // and a colour below it.
                const uintptr_t param = effect == 1 ? 40 : (uintptr_t(40) << 24) | 0x00804020;
                for (bool keyed : {false, true}) {
                    TestSurface want(depth, width, 2);
                    // Each pass starts from whatever the previous one left in dst, so the copy has
                    // to be taken before the kernel runs. Assigning the vector may move its
                    // storage, hence the new row0.
                    want.pixels = dst.pixels;
                    want.f.row0 = want.pixels.data();
                    const EffectRoutineSet* set = EffectRoutines(src.f.depthClass, depth, effect, false);
                    EffectState st;
                    st.parameter = param;
                    st.keyValue = key;
                    // The parameter must be in place before init, since effect 12 turns its colour
                    // into the format's pixel form there.
                    set->init(st);
                    for (int32_t y = 0; y < 2; ++y)
                        for (int32_t x = 0; x < width; ++x)
                            if (!keyed || src.Get(x, y) != key)
                                want.Set(x, y, set->pixel(src.Get(x, y), want.Get(x, y), st) &
                                                   (depth == 32 && effect == 2 && !keyed ? 0x00FFFFFF : 0xFFFFFFFF));
                    if (keyed) {
                        row.TransparentCopyEffect(dst.f, 0, 0, src.f, 0, 0, width, 2, effect, param);
                    } else {
                        row.CopyEffect(dst.f, 0, 0, src.f, 0, 0, width, 2, effect, param);
                        // The mask above cleared the fourth byte, so OR can put the inverted one
                        // in: source 0x00123456 gives 0x00EDCBA9 first, then 0xFFEDCBA9.
                        if (depth == 32 && effect == 2) // the run form inverts the fourth byte too
                            for (int32_t y = 0; y < 2; ++y)
                                for (int32_t x = 0; x < width; ++x)
                                    want.Set(x, y, want.Get(x, y) | (~src.Get(x, y) & 0xFF000000));
                    }
                    ASSERT_EQ(dst.pixels, want.pixels) << "depth " << depth << " width " << width << " effect "
                                                        << effect << " keyed " << keyed;
                }
            }

            // Alpha plane, colour functions, mirror, replace.
            src.AddAlpha();
            for (uint8_t& a : src.alpha) a = uint8_t(rng());
            // Odd widths take the packed road and even widths the other; the setting stays for the
            // rest of this width.
            src.Packed(width % 2 == 1);
            dst.Packed(width % 2 == 1);
            if (!paletted) {
                row.TransparentCopy(dst.f, 0, 0, src.f, 0, 0, width, 2);
                row.TransparentCopyEffect(dst.f, 0, 0, src.f, 0, 0, width, 2, INK_EFFECT_ADD, 0);
                row.TransparentCopyFunction(dst.f, 0, 0, src.f, 0, 0, width, 2, &Sum, 3);
                row.CopyFunction(dst.f, 0, 0, src.f, 0, 0, width, 2, &Sum, 5);
            }
            if (width >= 2) row.MirrorRows(dst.f, 0, 0, dst.f.rowStep, width, 2);
            row.ReplaceColour(dst.f, 0, 0, width, 2, dst.f.rowStep, 1, dst.Get(width - 1, 1));
            row.Copy(dst.f, 0, 0, src.f, 0, 0, width, 2);
            // Equality also shows that Copy ignores the alpha plane src now has.
            EXPECT_EQ(dst.pixels, src.pixels);

            // Conversions into and out of the class.
            if (!paletted) {
                for (int32_t other : {15, 16, 24, 32}) {
                    TestSurface o(other, width, 2);
                    // The byte count is that of the row being written: 9 pixels of 3 bytes make
                    // 27.
                    row.ConvertDepth(o.f, 0, 0, width * o.f.bytesPerPixel, src.f, 0, 0, width, 2);
                    o.row().ConvertDepth(dst.f, 0, 0, width * dst.f.bytesPerPixel, o.f, 0, 0, width, 2);
                }
            }

            // Stretches onto the last pixels, and the run form.
            TestSurface wide(depth, width + 3, 2);
            BlitKernel_Stretch(wide.f, 0, 0, src.f, 0, 0, width + 3, 2, width, 2);
            BlitKernel_Stretch(dst.f, 0, 0, wide.f, 0, 0, width, 2, width + 3, 2);
            // Set only after the plain stretches, so that just the clipped one runs with a left
            // edge of 1.
            wide.f.clipLeft = 1;
            BlitKernel_StretchClipped(wide.f, 0, 0, src.f, 0, 0, width + 3, 2, width, 2);
            BlitKernel_FlipRows(dst.f, 0, 0, dst.f.rowStep, width, 2, width * dst.f.bytesPerPixel);
            // A surface with pixels cannot be both wholly transparent and free of transparency; a
            // mixed one sums to 0.
            EXPECT_LE(BlitKernel_AllTransparent(dst.f) + BlitKernel_NoneTransparent(dst.f), 1);

            uint32_t head[3];
            row.MeasureRunImage(head, src.f.row0, width, 2, src.f.rowStep, key);
            std::vector<uint8_t> block(head[0]);
            // The three header words go in low byte first, before the build: byte 6 is head[1] >>
            // 16.
            for (int i = 0; i < 12; ++i) block[size_t(i)] = uint8_t(head[i / 4] >> (8 * (i % 4)));
            row.BuildRunImage(block.data(), src.f.row0, width, 2, src.f.rowStep, key);
            SurfaceFields runs = src.f;
            runs.row0 = block.data();
            // The copied fields include src's alpha plane; without it the run draws go by the key
            // alone.
            runs.alphaRow0 = nullptr;
            const BlitKernelRow& rr = RunImageKernelTable[src.f.depthClass];
            rr.TransparentCopy(dst.f, 0, 0, runs, 0, 0, width, 2);
            rr.TransparentCopyEffect(dst.f, 0, 0, runs, 0, 0, width, 2, INK_EFFECT_XOR, 0);
            rr.CopyEffect(dst.f, 0, 0, runs, 0, 0, width, 2, INK_EFFECT_OR, 0);
            rr.Copy(dst.f, 0, 0, runs, 0, 0, width, 2);
            // The opaque run Copy must also write the key's pixels, or the skipped ones would keep
            // what the effects left.
            EXPECT_EQ(dst.pixels, src.pixels) << "depth " << depth << " width " << width;
        }
    }
}
