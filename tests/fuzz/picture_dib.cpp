// Packed DIBs in memory: the surface handle's memory load (the block carries
// no size; its header says how far it goes, so the block given is exactly
// that long) and the view over a DIB of a known size. An accepted picture
// has its header's size; a refused one leaves the surface as it was.
#include <algorithm>
#include <memory>

#include "quillcore/core/surfaces/pictures.h"
#include "quillcore/core/surfaces/surface_software.h"
#include "tests/fuzz/picture_checks.h"

namespace quillfuzz {

// Byte 0: load flags (bits 0-1), pixels given apart (bit 2), target depth
// (bits 4-5), DIB-section target (bit 6); the DIB follows.
std::vector<Seed> Seeds() { return PictureSeeds({0x30, 0x34, 0x05, 0x02, 0x10, 0x60, 0x21, 0x46}, false); }

void Setup() { StartLibrary(); }

} // namespace quillfuzz

namespace {

using quillfuzz::Bytes;

// A picture whose header claims more is not loaded: the block would have to
// hold all of it, and big blocks only slow the search down.
constexpr int64_t kLargest = int64_t{1} << 18;

// How many bytes a DIB's header says it spans (header, masks, colour table,
// rows); 0 when it cannot be told.
int64_t ClaimedBytes(const uint8_t* dib, bool withRows) {
    const uint32_t headerSize = quillfuzz::LoadLE32At(dib);
    const int64_t width = static_cast<int32_t>(quillfuzz::LoadLE32At(dib + 4));
    int64_t height = static_cast<int32_t>(quillfuzz::LoadLE32At(dib + 8));
    const uint32_t bits = dib[14] | dib[15] << 8;
    const uint32_t compression = quillfuzz::LoadLE32At(dib + 16);
    const uint32_t used = quillfuzz::LoadLE32At(dib + 32);
    if (width <= 0 || height == 0 || headerSize > 0x10000 || bits > 32) return 0;
    if (height < 0) height = -height;
    const int64_t table = bits <= 8 && used == 0 ? int64_t{1} << bits : used;
    const int64_t head = int64_t{headerSize} + (compression == 3 ? 12 : 0) + 4 * std::min<int64_t>(table, 0x10000);
    const __int128 rows = static_cast<__int128>((width * bits + 31) / 32 * 4) * height;
    if (withRows && rows > kLargest) return kLargest + 1;
    return head + (withRows ? static_cast<int64_t>(rows) : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const uint32_t flags = control & 3;
    const bool pixelsApart = control & 4;
    const int32_t depth = quillfuzz::kTargetDepths[(control >> 4) & 3];
    const int32_t type = control & 0x40 ? 2 : 0;
    const Bytes input(data + 1, data + size);

    // The view over a DIB of a known size: refused (0 x 0) or the header's size.
    {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
        std::copy(input.begin(), input.end(), exact.get());
        auto* view = new cDIBSurface(exact.get(), input.size(), nullptr, 1);
        if (view->width != 0) {
            FUZZ_CHECK(input.size() >= 40);
            const quillfuzz::PictureSize header = quillfuzz::DibHeaderSize(exact.get());
            FUZZ_CHECK(view->width == header.width && view->height == header.height);
        }
        view->Delete();
    }

    // The memory load: the block reaches exactly as far as its header says
    // (at least the header itself), zeros making up what the input lacks.
    Bytes block = input;
    block.resize(std::max<size_t>(block.size(), 40));
    const int64_t claimed = ClaimedBytes(block.data(), !pixelsApart);
    if (claimed > kLargest) return 0;
    Bytes pixels;
    if (pixelsApart && claimed > 0) {
        const int64_t whole = ClaimedBytes(block.data(), true);
        if (whole > kLargest) return 0;
        const int64_t rows = whole - claimed;
        if (static_cast<int64_t>(block.size()) > claimed) pixels.assign(block.begin() + claimed, block.end());
        pixels.resize(static_cast<size_t>(rows));
    }
    if (claimed > 40) block.resize(static_cast<size_t>(claimed));
    std::unique_ptr<uint8_t[]> exact(new uint8_t[block.size()]);
    std::copy(block.begin(), block.end(), exact.get());
    std::unique_ptr<uint8_t[]> exactPixels(new uint8_t[pixels.size() + 1]);
    std::copy(pixels.begin(), pixels.end(), exactPixels.get());

    cSurfaceHandle handle;
    quillfuzz::MakeTargetSurface(handle, depth, type);
    const quillfuzz::SurfaceSnapshot before(handle);
    const int32_t loaded = handle.LoadImageMemory(exact.get(), pixelsApart ? exactPixels.get() : nullptr, flags);
    quillfuzz::CheckSurfaceLoad(handle, loaded, before, exact.get());
    return 0;
}
