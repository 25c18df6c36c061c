// A small surface for kernel tests: its own pixel buffer (exactly the size of
// its rows, so reads past the end show under AddressSanitizer), optional alpha
// plane, and SurfaceFields over them.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "quillcore/core/kernels/kernels.h"
#include "quillcore/core/kernels/tuned.h"

namespace kerneltest {

inline int32_t BytesOf(int32_t depth) { return (depth + 7) / 8; }

class TestSurface {
public:
    // bottomUp lays the rows out from the end of the buffer (negative row step).
    TestSurface(int32_t depth, int32_t width, int32_t height, bool bottomUp = false) {
        f.width = width;
        f.height = height;
        f.clipRight = width;
        f.clipBottom = height;
        f.depth = depth;
        f.depthClass = DepthClassOf(depth);
        f.bytesPerPixel = BytesOf(depth);
        f.pitch = width * f.bytesPerPixel;
        pixels.assign(size_t(f.pitch) * size_t(height), 0);
        f.buffer = pixels.data();
        f.bottomUp = bottomUp ? 1 : 0;
        f.rowStep = bottomUp ? -f.pitch : f.pitch;
        f.row0 = bottomUp ? pixels.data() + size_t(f.pitch) * size_t(height - 1) : pixels.data();
        f.kernels = &BlitKernelTable[f.depthClass];
    }
    TestSurface(const TestSurface&) = delete;
    TestSurface& operator=(const TestSurface&) = delete;

    const BlitKernelRow& row() const { return BlitKernelTable[f.depthClass]; }

    uint8_t* At(int32_t x, int32_t y) {
        return f.row0 + ptrdiff_t(y) * f.rowStep + ptrdiff_t(x) * f.bytesPerPixel;
    }
    // Raw stored value of a pixel (little-endian, bytesPerPixel bytes).
    uint32_t Get(int32_t x, int32_t y) {
        uint32_t v = 0;
        std::memcpy(&v, At(x, y), size_t(f.bytesPerPixel));
        return v;
    }
    void Set(int32_t x, int32_t y, uint32_t v) { std::memcpy(At(x, y), &v, size_t(f.bytesPerPixel)); }
    // Row y as raw values.
    std::vector<uint32_t> Row(int32_t y) {
        std::vector<uint32_t> out;
        for (int32_t x = 0; x < f.width; ++x) out.push_back(Get(x, y));
        return out;
    }
    void SetRow(int32_t y, const std::vector<uint32_t>& values) {
        for (int32_t x = 0; x < f.width && x < int32_t(values.size()); ++x) Set(x, y, values[size_t(x)]);
    }
    void FillAll(uint32_t v) {
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x) Set(x, y, v);
    }
    void Key(uint32_t value, uint32_t colour = 0) {
        f.transparentValue = value;
        f.transparentColour = colour;
    }
    void AddAlpha() {
        alpha.assign(size_t(f.width) * size_t(f.height), 0);
        f.alphaBuffer = alpha.data();
        f.alphaRow0 = alpha.data();
        f.alphaPitch = f.width;
        f.alphaRowStep = f.width;
    }
    void SetAlpha(int32_t x, int32_t y, uint8_t a) { alpha[size_t(y) * size_t(f.width) + size_t(x)] = a; }
    void Packed(bool on) { f.flags = on ? (f.flags | SURFACE_FLAG_MMX) : (f.flags & ~SURFACE_FLAG_MMX); }

    // Random pixels; with keyShare in [0, 1], that share of them is the key.
    void Randomise(std::mt19937& rng, uint32_t key, double keyShare) {
        const uint32_t mask = f.bytesPerPixel == 4 ? 0xFFFFFFFFu : (1u << (8 * f.bytesPerPixel)) - 1;
        std::bernoulli_distribution isKey(keyShare);
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x) {
                uint32_t v = rng() & mask;
                if (v == key) v ^= 1;
                Set(x, y, isKey(rng) ? key : v);
            }
    }

    SurfaceFields f;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> alpha;
};

// The roads of the kernels that the packed flag steers: the plain loops
// without and with the flag (its 64-bit stores), and the tuned set chosen for
// this processor, which takes precedence over the flag wherever it has a form.
// Puts a surface on one road; the chosen set comes back at destruction.
class Road {
public:
    static constexpr int kCount = 3;
    static constexpr const char* kNames[kCount] = {"plain", "plain packed", "tuned"};
    Road(int road, TestSurface& s) {
        kern::SelectTunedLevel(road == 2 ? kern::ProcessorTunedLevel() : kern::TunedLevel::Plain);
        s.Packed(road == 1);
    }
    ~Road() { kern::ChooseTunedCode(); }
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;
};

// The depth of each class's nominal format.
inline constexpr int32_t kClassDepths[] = {8, 15, 16, 24, 32};

} // namespace kerneltest
