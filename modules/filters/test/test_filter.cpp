// Test-only image-filter modules, built from this one source in several
// variants (see modules/CMakeLists.txt):
//   TEST_ID            four characters: the filter id
//   TEST_MAGIC         four characters: the file magic (default: the id)
//   TEST_PRIORITY      exports GetPriority with this value
//   TEST_NAME, TEST_NAME_W   exports GetFilterName and/or GetFilterNameW
//   TEST_EXT, TEST_EXT_W     one extension, exported by GetFilterExts(W)
//   TEST_DEPENDENCY_W  one dependency, exported by GetDependenciesW
//   TEST_CAN_READ      exports CanReadFile (it reads ahead and leaves the stream moved)
//   TEST_NULL_CREATE   CreateFilter answers null
//   TEST_NO_CREATE     no CreateFilter at all
//   TEST_ANIMATED      the format holds animations (else still pictures)
//   TEST_WRITE_DEPTHS  the write-depth bits (default: the base's)
//
// The format: the magic, then u32 width, height, depth (8, 15, 16, 24 or
// 32) and frame count, then for 8 bits a u32 colour count and that many red,
// green, blue, 0 quads, then the frames, each `height` rows of packed pixels
// from the top.
#include <cstring>
#include <new>
#include <vector>

#include "modules/filters/module_export.h"

#ifndef TEST_MAGIC
#define TEST_MAGIC TEST_ID
#endif

namespace {

constexpr uint32_t kId = MakeFilterId(TEST_ID[0], TEST_ID[1], TEST_ID[2], TEST_ID[3]);
constexpr uint32_t kNoMoreFrames = 20;
constexpr uint32_t kBadData = 21;
constexpr uint32_t kWriteFailed = 22;

int nameACalls = 0;
std::vector<int32_t> framesRead;
// The rows of the previous frame WriteFrame was given, read at the frame's
// pitch (one byte 0xEE when it was given none).
std::vector<uint8_t> previousSeen;

uint32_t ReadU32(CInputFile* in, uint32_t* value) {
    uint8_t b[4];
    if (uint32_t error = in->Read(b, 4)) return error;
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return 0;
}

uint32_t WriteU32(COutputFile* out, uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return out->Write(b, 4);
}

bool HasMagic(CInputFile* in) {
    char magic[4];
    return in->Read(magic, 4) == 0 && std::memcmp(magic, TEST_MAGIC, 4) == 0;
}

class TestFilter final : public CFilterImpl {
public:
    void Release() override { delete this; }
    uint32_t GetFilterID() override { return kId; }
    int32_t Reserved4() override { return 0; }
#ifdef TEST_WRITE_DEPTHS
    uint32_t GetWriteDepths() override { return TEST_WRITE_DEPTHS; }
#endif
    int32_t CanRead(CInputFile* input) override { return HasMagic(input); }
#ifdef TEST_ANIMATED
    int32_t ReadsAnimations() override { return 1; }
    int32_t WritesAnimations() override { return 1; }
    int32_t IsAnimated() override { return 1; }
#else
    int32_t ReadsImages() override { return 1; }
    int32_t WritesImages() override { return 1; }
#endif

    uint32_t BeginRead(CInputFile* input) override {
        uint32_t w, h, d, frames;
        if (!HasMagic(input) || ReadU32(input, &w) || ReadU32(input, &h) || ReadU32(input, &d) ||
            ReadU32(input, &frames))
            return kBadData;
        if (w == 0 || h == 0 || w > 4096 || h > 4096 || frames == 0 || (d != 4 && d != 8 && d != 15 && d != 16 &&
                                                                        d != 24 && d != 32))
            return kBadData;
        width = int32_t(w);
        height = int32_t(h);
        depth = int32_t(d);
        frameCount = int32_t(frames);
        SetLineSize();
        stride = lineSize;
        if (depth <= 8) {
            uint32_t count;
            if (ReadU32(input, &count) || count > 256 || !AllocPalette(int32_t(count))) return kBadData;
            for (uint32_t i = 0; i < count; ++i)
                if (input->Read(&palette->entries[i], 4)) return kBadData;
        }
        firstFrame = input->GetPosition();
        input_ = input;
        currentFrame = -1;
        return 0;
    }

    uint32_t ReadFrame(CInputFile* input, uint8_t* pixels, int32_t pitch, uint8_t*, int32_t) override {
        if (currentFrame + 1 >= frameCount) return kNoMoreFrames;
        std::vector<uint8_t> row(static_cast<size_t>(lineSize));
        for (int32_t y = 0; y < height; ++y) {
            if (input->Read(row.data(), uint32_t(lineSize))) return kBadData;
            ConvertLine(pixels + ptrdiff_t(y) * pitch, row.data(), width);
        }
        ++currentFrame;
        framesRead.push_back(currentFrame);
        return 0;
    }

    // Back before the first frame of the stream BeginRead was given.
    void Rewind() override {
        currentFrame = -1;
        if (input_) input_->Seek(int32_t(firstFrame), SEEK_FROM_BEGIN);
    }

    uint32_t WriteImage(COutputFile* output, const uint8_t* pixels, int32_t w, int32_t h, int32_t d, int32_t pitch,
                        const FilterPalette* pal, const uint8_t*, int32_t) override {
        if (uint32_t error = WriteHeader(output, w, h, d, 1, pal)) return error;
        return WriteRows(output, pixels, pitch);
    }

    uint32_t BeginWrite(COutputFile* output, int32_t w, int32_t h, int32_t d, intptr_t, intptr_t, intptr_t, intptr_t,
                        intptr_t, intptr_t) override {
        width = w;
        height = h;
        depth = d;
        currentFrame = -1;
        pendingHeader = true;
        return output ? 0 : kWriteFailed;
    }

    uint32_t WriteFrame(COutputFile* output, const uint8_t* previous, const uint8_t* pixels, int32_t w, int32_t h,
                        int32_t pitch, int32_t d, const FilterPalette* pal, intptr_t, intptr_t, intptr_t, intptr_t,
                        intptr_t) override {
        if (pendingHeader) {
            pendingHeader = false;
            if (uint32_t error = WriteHeader(output, w, h, d, 0, pal)) return error;
        }
        previousSeen.clear();
        if (!previous) previousSeen.push_back(0xEE);
        for (int32_t y = 0; previous && y < height; ++y)
            previousSeen.insert(previousSeen.end(), previous + ptrdiff_t(y) * pitch,
                                previous + ptrdiff_t(y) * pitch + lineSize);
        if (uint32_t error = WriteRows(output, pixels, pitch)) return error;
        ++currentFrame;
        frameCount = currentFrame + 1;
        return 0;
    }

    void EndWrite(COutputFile* output) override {
        if (countPosition == 0 || !output) return;
        uint32_t end = output->GetPosition();
        output->Seek(int32_t(countPosition), SEEK_FROM_BEGIN);
        WriteU32(output, uint32_t(frameCount));
        output->Seek(int32_t(end), SEEK_FROM_BEGIN);
    }

private:
    uint32_t WriteHeader(COutputFile* output, int32_t w, int32_t h, int32_t d, uint32_t frames,
                         const FilterPalette* pal) {
        width = w;
        height = h;
        depth = d;
        SetLineSize();
        if (output->Write(TEST_MAGIC, 4) || WriteU32(output, uint32_t(w)) || WriteU32(output, uint32_t(h)) ||
            WriteU32(output, uint32_t(d)))
            return kWriteFailed;
        countPosition = output->GetPosition();
        if (WriteU32(output, frames)) return kWriteFailed;
        if (d <= 8) {
            uint32_t count = pal ? pal->count : 0;
            if (WriteU32(output, count) || (count && output->Write(pal->entries, count * 4))) return kWriteFailed;
        }
        return 0;
    }

    uint32_t WriteRows(COutputFile* output, const uint8_t* pixels, int32_t pitch) {
        for (int32_t y = 0; y < height; ++y)
            if (output->Write(pixels + ptrdiff_t(y) * pitch, uint32_t(lineSize))) return kWriteFailed;
        return 0;
    }

    uint32_t firstFrame = 0;
    CInputFile* input_ = nullptr;
    uint32_t countPosition = 0;
    bool pendingHeader = false;
};

} // namespace

#ifndef TEST_NO_CREATE
QUILL_MODULE_EXPORT void* CreateFilter(uint32_t) {
#ifdef TEST_NULL_CREATE
    return nullptr;
#else
    return new (std::nothrow) TestFilter();
#endif
}
#endif

QUILL_MODULE_EXPORT uint32_t GetFilterID() { return kId; }

#ifdef TEST_NAME
QUILL_MODULE_EXPORT const char* GetFilterName() {
    ++nameACalls;
    return TEST_NAME;
}
#endif
#ifdef TEST_NAME_W
QUILL_MODULE_EXPORT const char16_t* GetFilterNameW() { return TEST_NAME_W; }
#endif
#ifdef TEST_PRIORITY
QUILL_MODULE_EXPORT uint32_t GetPriority() { return TEST_PRIORITY; }
#endif
#ifdef TEST_EXT
QUILL_MODULE_EXPORT const char* const* GetFilterExts() {
    static const char* const list[] = {TEST_EXT, nullptr};
    return list;
}
#endif
#ifdef TEST_EXT_W
QUILL_MODULE_EXPORT const char16_t* const* GetFilterExtsW() {
    static const char16_t* const list[] = {TEST_EXT_W, nullptr};
    return list;
}
#endif
#ifdef TEST_DEPENDENCY_W
QUILL_MODULE_EXPORT const char16_t* const* GetDependenciesW() {
    static const char16_t* const list[] = {TEST_DEPENDENCY_W, nullptr};
    return list;
}
#endif
#ifdef TEST_CAN_READ
QUILL_MODULE_EXPORT int32_t CanReadFile(CInputFile* input) {
    bool yes = HasMagic(input);
    uint8_t more[2];
    input->Read(more, 2); // reads further than it needs: the manager puts the stream back
    return yes;
}
#endif

// What the tests read back: calls of GetFilterName, the previous frame the
// last WriteFrame saw, and the frames decoded since the last call (oldest
// first; answers how many were copied).
QUILL_MODULE_EXPORT int TestFilterNameCalls() { return nameACalls; }
QUILL_MODULE_EXPORT int TestFilterPreviousSeen(uint8_t* out, int capacity) {
    int n = 0;
    for (uint8_t byte : previousSeen)
        if (n < capacity) out[n++] = byte;
    return n;
}
QUILL_MODULE_EXPORT int TestFilterTakeReads(int32_t* out, int capacity) {
    int n = 0;
    for (int32_t frame : framesRead)
        if (n < capacity) out[n++] = frame;
    framesRead.clear();
    return n;
}
