/*
 * Puts a CFilterImpl instance made by a CImageFilterMgr to work on an input or output stream,
 * checking order, sizes and depths before calls reach it. Reading goes through Open, which finds
 * the instance, then SetReadFormat, called directly or by the first ReadFrame, then further
 * frames. Writing an animation needs a selected instance, a BeginWrite call, the frames and
 * finally Close; SaveFileW writes a single picture on a stream of its own. The methods share the
 * instance, both streams with their ownership flags, the chosen read format and a copy of the last
 * written frame. The exported functions at the end forward to the object.
 */
#include "quillcore/media/pictures/picture_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "quillcore/core/base/memory.h"
#include "quillcore/core/streams/streams.h"
#include "quillcore/core/base/text.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "platform/base/files.h"
#include "platform/base/utf.h"

namespace {

constexpr uint32_t kOutputBuffer = 4096;

// SaveFileW tests this before asking for the write bit, so FilterWriteBit sees just these five
// depths there.
bool AcceptedDepth(int32_t depth) {
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Bytes of one row of pixels at an output depth.
int64_t RowBytes(int32_t width, int32_t depth) { return int64_t{width} * ((depth + 1) / 8); }

// The row y of a block of height rows at a signed pitch, from its lowest address.
uint8_t* RowOf(uint8_t* block, int32_t pitch, int32_t height, int32_t y) {
    // With a negative pitch row 0 lies at the highest address: for 4 rows at pitch -16, row 0
    // starts at byte 48 and row 3 at byte 0.
    const size_t rowBytes = static_cast<size_t>(std::abs(pitch));
    return block + rowBytes * static_cast<size_t>(pitch < 0 ? height - 1 - y : y);
}

// Runs an operation on a path converted from the library code page.
template <class Operation> uint32_t WithWidePath(const char* path, Operation operation) {
    char16_t* wide = ToWide(path, kLibraryCodePage);
    // Only a given path that cannot be converted is an error. A null path still reaches the
    // operation, because OpenFileW and BeginWriteFileW need no path when a stream is already set.
    if (path && !wide) return IMAGE_FILTER_MEMORY;
    uint32_t result = operation(wide);
    FreeConvertedString(wide);
    return result;
}

} // namespace

// The manager is borrowed: the destructor does not release it, and it has to outlive the calls
// that use it.
CImageFilter::CImageFilter(CImageFilterMgr* owner) : manager(owner) {}

// Frees the copy, the instance and owned streams but calls neither EndRead nor EndWrite, so a
// write is finished by calling Close first.
CImageFilter::~CImageFilter() {
    Mem_Free(&previousFrame);
    ReplaceInstance(nullptr);
    DropInput();
    DropOutput();
}

// Takes over the new instance and releases the old one. Passing the current instance again keeps
// it alive, and passing null leaves none selected.
void CImageFilter::ReplaceInstance(CFilterImpl* next) {
    if (instance && instance != next) instance->Release();
    instance = next;
}

void CImageFilter::DropInput() {
    // An input opened here is disposed of through its own Delete; a caller's stream is merely
    // forgotten. Clearing the pointer also lets the next OpenStream through.
    if (ownsInput && input) input->Delete();
    input = nullptr;
    ownsInput = 0;
}

void CImageFilter::DropOutput() {
    if (ownsOutput && output) delete output;
    output = nullptr;
    ownsOutput = 0;
}

// Ends what is under way but keeps the instance, so its id can still be asked and it can serve
// another file. A second call finds both streams null and does not reach the instance again.
void CImageFilter::Close() {
    formatSet = 0;
    Mem_Free(&previousFrame);
    if (instance) {
        // The instance gets its end calls while the streams still exist, so this has to come
        // before the drops below.
        if (output) instance->EndWrite(output);
        if (input) instance->EndRead(input);
    }
    DropInput();
    DropOutput();
}

int32_t CImageFilter::SelectByID(uint32_t id) {
    // The new instance is made before the old one goes, so an id the manager does not know leaves
    // the selection as it was.
    auto* next = manager ? static_cast<CFilterImpl*>(manager->CreateByID(id)) : nullptr;
    if (!next) return 0;
    ReplaceInstance(next);
    return 1;
}

int32_t CImageFilter::SelectByIndex(int32_t index) {
    if (!manager || index < 0 || index >= manager->GetCount()) return 0;
    auto* next = static_cast<CFilterImpl*>(manager->CreateByIndex(index));
    if (!next) return 0;
    ReplaceInstance(next);
    return 1;
}

uint32_t CImageFilter::GetFilterID() { return instance ? instance->GetFilterID() : 0; }

// Looked up by id in the manager; -1 without an instance or a manager.
int32_t CImageFilter::GetFilterIndex() { return instance && manager ? manager->FindID(GetFilterID()) : -1; }

const char16_t* CImageFilter::GetFilterNameW() {
    int32_t index = GetFilterIndex();
    // An index of 0 or more implies a manager, as GetFilterIndex has tested it.
    return index >= 0 ? manager->GetNameW(index) : u"";
}

const char* CImageFilter::GetFilterNameA() {
    int32_t index = GetFilterIndex();
    return index >= 0 ? manager->GetNameA(index) : "";
}

uint32_t CImageFilter::OpenStream(CInputFile* stream) {
    // One input at a time: Close has to come before the next stream. A failed Open drops the input
    // itself, so another attempt needs no Close.
    if (input) return IMAGE_FILTER_ALREADY_OPEN;
    if (!stream) return IMAGE_FILTER_NO_STREAM;
    input = stream;
    ownsInput = 0;
    return Open();
}

uint32_t CImageFilter::OpenFileW(const char16_t* path) {
    // With an input already set the path is ignored and that stream is opened again.
    if (!input) {
        if (!path) return IMAGE_FILTER_NO_STREAM;
        auto* file = new CInputBufFile();
        if (!file) return IMAGE_FILTER_MEMORY;
        if (file->OpenW(path) != 0) {
            delete file;
            return IMAGE_FILTER_NO_INPUT_FILE;
        }
        input = file;
        // Marks the file as this object's, so that DropInput deletes it.
        ownsInput = 1;
    }
    return Open();
}

uint32_t CImageFilter::OpenFileA(const char* path) {
    return WithWidePath(path, [this](const char16_t* wide) { return OpenFileW(wide); });
}

// Finds an instance for the input and begins the read. On failure it drops the input and the
// instance, including one the caller had selected.
uint32_t CImageFilter::Open() {
    if (!input) return IMAGE_FILTER_NO_STREAM;
    if (instance) {
        // A selected instance gets the first try. Its test may move the stream, so the position is
        // put back; otherwise the manager or BeginRead would start in the middle of the picture.
        uint32_t position = input->GetPosition();
        if (!instance->CanRead(input)) ReplaceInstance(nullptr);
        if (input->GetPosition() != position) input->Seek(static_cast<int32_t>(position), SEEK_FROM_BEGIN);
    }
    if (!instance && manager) instance = static_cast<CFilterImpl*>(manager->CreateForStream(input));
    uint32_t result = IMAGE_FILTER_UNKNOWN_FORMAT;
    if (instance) {
        result = instance->BeginRead(input);
        // Pictures of fewer than 8 bits are refused: a 4-bit one begins well and still ends as
        // IMAGE_FILTER_TOO_FEW_BITS.
        if (result == 0 && instance->GetDepth() > 7) {
            formatSet = 0;
            return 0;
        }
        if (result == 0) result = IMAGE_FILTER_TOO_FEW_BITS;
        // Called after a failed BeginRead as well, and before the input is dropped, since it is
        // handed the stream.
        instance->EndRead(input);
        ReplaceInstance(nullptr);
    }
    DropInput();
    formatSet = 0;
    return result;
}

uint32_t CImageFilter::SetReadFormat(int32_t width, int32_t height, int32_t depth, const FilterPalette* palette) {
    if (!instance || !input) return IMAGE_FILTER_NOT_OPEN;
    // Frames are not scaled, so the size has to be the picture's own.
    if (width != instance->GetWidth() || height != instance->GetHeight()) return IMAGE_FILTER_BAD_SIZE;
    // Depth 0 stands for the picture's depth, and an 8-bit output without a palette takes the one
    // in the file.
    if (depth == 0) depth = instance->GetDepth();
    if (depth == 8 && !palette) palette = instance->GetFilePalette();
    uint32_t result = instance->SetOutputFormat(depth, palette);
    if (result == 0) {
        formatSet = 1;
        // Keeps the resolved depth, not the 0 that may have been passed, for the checks in
        // CheckReadTarget and GoToFrame.
        formatDepth = depth;
    }
    return result;
}

// A frame is read whole into the buffer: once the format is set, a buffer of
// another size or depth, or rows shorter than the format's, would be written
// past; such a read answers 13.
uint32_t CImageFilter::CheckReadTarget(int32_t width, int32_t height, int32_t pitch, int32_t depth) {
    if (width != instance->GetWidth() || height != instance->GetHeight()) return IMAGE_FILTER_BAD_SIZE;
    // Depth 0 is resolved as in SetReadFormat. If a 24-bit picture was set to 32-bit output, a
    // later read with depth 0 means 24 and is refused.
    if ((depth == 0 ? instance->GetDepth() : depth) != formatDepth) return IMAGE_FILTER_BAD_SIZE;
    // A row of 100 pixels at 24 bits needs 300 bytes, so pitches 300, 304 and -300 pass and 296
    // does not; at 15 bits a pixel takes (15 + 1) / 8 = 2 bytes. The pitch is widened first, so
    // that taking the absolute value cannot overflow.
    if (std::abs(int64_t{pitch}) < RowBytes(width, formatDepth)) return IMAGE_FILTER_BAD_SIZE;
    return 0;
}

uint32_t CImageFilter::ReadFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t depth,
                                 const FilterPalette* palette, uint8_t* alpha, int32_t alphaPitch) {
    if (!instance || !input) return IMAGE_FILTER_NOT_OPEN;
    if (!pixels) return IMAGE_FILTER_BAD_ARGUMENT;
    // The first read sets the format. Later reads keep it and ignore their palette until Open or
    // Close resets it.
    if (!formatSet)
        if (uint32_t result = SetReadFormat(width, height, depth, palette)) return result;
    if (uint32_t result = CheckReadTarget(width, height, pitch, depth)) return result;
    return instance->ReadFrame(input, pixels, pitch, alpha, alphaPitch);
}

// Reaches a frame by reading up to it, each step into the same buffer. The buffer must hold the
// picture's full height, as only the pitch can be checked here.
uint32_t CImageFilter::GoToFrame(uint8_t* pixels, int32_t pitch, int32_t target) {
    if (!formatSet || !instance) return IMAGE_FILTER_NOT_SELECTED;
    if (!instance->IsAnimated()) return IMAGE_FILTER_UNSUPPORTED;
    if (!pixels || !input) return IMAGE_FILTER_NOT_OPEN;
    if (std::abs(int64_t{pitch}) < RowBytes(instance->GetWidth(), formatDepth)) return IMAGE_FILTER_BAD_SIZE;
    int32_t count = instance->GetFrameCount();
    // A target past the end becomes the last frame: 12 of 10 frames gives 9.
    if (target >= count) target = count - 1;
    int32_t current = instance->GetCurrentFrame();
    // Already there: the buffer is not written at all.
    if (current == target) return 0;
    int32_t reads = target - current;
    if (current > target) {
        instance->Rewind();
        // Going back starts over. From frame 5 to 2 it rewinds and reads 3 frames, 0, 1 and 2;
        // going forward from 2 to 5 also takes 3 reads, without the rewind.
        reads = target + 1;
    }
    for (int32_t i = 0; i < reads; ++i)
        if (uint32_t result = instance->ReadFrame(input, pixels, pitch, nullptr, 0)) return result;
    return 0;
}

void CImageFilter::Rewind() {
    // A still picture ignores the call.
    if (instance && instance->IsAnimated()) instance->Rewind();
}

uint32_t CImageFilter::BeginWriteStream(COutputFile* stream, int32_t width, int32_t height, int32_t depth, intptr_t a,
                                        intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
    if (!instance) return IMAGE_FILTER_NOT_SELECTED;
    if (!instance->WritesAnimations()) return IMAGE_FILTER_UNSUPPORTED;
    if (!stream) return IMAGE_FILTER_NO_STREAM;
    // A write already under way is ended first, along with any open input. The refusals above come
    // before this, so a rejected call does not disturb the earlier write.
    if (output) Close();
    output = stream;
    ownsOutput = 0;
    return instance->BeginWrite(output, width, height, depth, a, b, c, d, e, f);
}

uint32_t CImageFilter::BeginWriteFileW(const char16_t* path, int32_t width, int32_t height, int32_t depth, intptr_t a,
                                       intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
    if (!instance) return IMAGE_FILTER_NOT_SELECTED;
    if (!instance->WritesAnimations()) return IMAGE_FILTER_UNSUPPORTED;
    // Unlike BeginWriteStream, an output that is already set is kept and used, and the path is
    // then ignored.
    if (!output) {
        if (!path) return IMAGE_FILTER_NO_STREAM;
        auto* file = new COutputBufFile();
        if (!file) return IMAGE_FILTER_MEMORY;
        if (file->CreateW(path, kOutputBuffer) != 0) {
            delete file;
            return IMAGE_FILTER_NO_OUTPUT_FILE;
        }
        output = file;
        ownsOutput = 1;
    }
    // The values a to f go to the instance unread, in the same order.
    return instance->BeginWrite(output, width, height, depth, a, b, c, d, e, f);
}

uint32_t CImageFilter::BeginWriteFileA(const char* path, int32_t width, int32_t height, int32_t depth, intptr_t a,
                                       intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
    return WithWidePath(path, [&](const char16_t* wide) {
        return BeginWriteFileW(wide, width, height, depth, a, b, c, d, e, f);
    });
}

uint32_t CImageFilter::CheckFrameWrite(int32_t width, int32_t height, int32_t depth) {
    if (!instance || !output) return IMAGE_FILTER_NOT_OPEN;
    if (!instance->WritesAnimations()) return IMAGE_FILTER_UNSUPPORTED;
    // Each frame has to have the size and depth the instance reports for the animation being
    // written.
    if (width != instance->GetWidth() || height != instance->GetHeight()) return IMAGE_FILTER_BAD_SIZE;
    if (depth != instance->GetDepth()) return IMAGE_FILTER_BAD_DEPTH;
    return 0;
}

uint32_t CImageFilter::WriteFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t depth,
                                  const FilterPalette* palette, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
    if (uint32_t result = CheckFrameWrite(width, height, depth)) return result;
    // A height of at least 1 keeps the height - 1 offsets below from going negative.
    if (!pixels || height < 1) return IMAGE_FILTER_BAD_ARGUMENT;
    // A current frame of -1 means that nothing has been written yet, so a kept copy would belong
    // to an earlier animation.
    if (instance->GetCurrentFrame() == -1) Mem_Free(&previousFrame);
    // The module reads the previous frame at this frame's pitch.
    if (uint32_t result = LayPreviousAt(pitch, height)) return result;
    const size_t rowBytes = static_cast<size_t>(std::abs(pitch));
    const uint8_t* previous = previousFrame;
    // The copy is stored from its lowest address, but the instance expects a pointer to row 0. For
    // 4 rows at pitch -16 that is 48 bytes in.
    if (previous && pitch < 0) previous += rowBytes * static_cast<size_t>(height - 1);
    if (uint32_t result = instance->WriteFrame(output, previous, pixels, width, height, pitch, depth, palette, 0, a,
                                               b, c, d))
        return result;
    // Allocated for the first frame and then reused. The size still fits later, because
    // CheckFrameWrite holds the height and LayPreviousAt has adapted the copy to this pitch.
    if (!previousFrame && !Mem_Alloc(rowBytes * static_cast<size_t>(height), &previousFrame))
        return IMAGE_FILTER_MEMORY;
    previousPitch = pitch;
    // The rows in memory order: from the lowest address up.
    const uint8_t* first = pitch < 0 ? pixels + static_cast<ptrdiff_t>(pitch) * (height - 1) : pixels;
    // Done after the write, which still needed the old frame. The padding at the row ends is
    // copied too, so all height times |pitch| bytes have to be readable.
    std::memcpy(previousFrame, first, rowBytes * static_cast<size_t>(height));
    return 0;
}

// Lays the kept copy out again when the new frame's pitch differs from the
// one it was copied at: each row keeps its place (row 0 the top), as many of
// its bytes as both pitches hold. 1 when out of memory.
uint32_t CImageFilter::LayPreviousAt(int32_t pitch, int32_t height) {
    // The height is not compared, since CheckFrameWrite lets through just the animation's own.
    if (!previousFrame || previousPitch == pitch) return 0;
    const size_t rowBytes = static_cast<size_t>(std::abs(pitch));
    uint8_t* copy = nullptr;
    if (!Mem_Alloc(rowBytes * static_cast<size_t>(height), &copy)) return IMAGE_FILTER_MEMORY;
    // Going from pitch 16 to 20 keeps 16 bytes of each row and zeroes 4; from 16 to 12 it keeps 12
    // and zeroes none. From 16 to -16 the bytes stay the same but the rows turn round in memory.
    const size_t keep = std::min(rowBytes, static_cast<size_t>(std::abs(previousPitch)));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = RowOf(copy, pitch, height, y);
        std::memcpy(row, RowOf(previousFrame, previousPitch, height, y), keep);
        std::memset(row + keep, 0, rowBytes - keep);
    }
    // The old copy goes once all rows are taken from it; when memory runs out above, it stays in
    // place with its old pitch.
    Mem_Free(&previousFrame);
    previousFrame = copy;
    previousPitch = pitch;
    return 0;
}

// Writes a frame against a previous one supplied by the caller, laid out at the same pitch as the
// new pixels, since just one pitch is passed on.
uint32_t CImageFilter::WriteFrameWithPrevious(const uint8_t* pixels, const uint8_t* previous, int32_t width,
                                              int32_t height, int32_t pitch, int32_t depth,
                                              const FilterPalette* palette, intptr_t a, intptr_t b, intptr_t c,
                                              intptr_t d, intptr_t e) {
    if (uint32_t result = CheckFrameWrite(width, height, depth)) return result;
    if (!pixels) return IMAGE_FILTER_BAD_ARGUMENT;
    // The kept copy would no longer be the frame before the next one. A following WriteFrame
    // therefore passes a null previous frame and starts a new copy.
    Mem_Free(&previousFrame);
    // Here b takes the slot in which WriteFrame passes 0, while a, c, d and e line up with its a,
    // b, c and d. Keep this order when changing either call.
    return instance->WriteFrame(output, previous, pixels, width, height, pitch, depth, palette, b, a, c, d, e);
}

// Writes one picture through a stream of its own, leaving the object's input and output alone. It
// needs a selected instance.
uint32_t CImageFilter::SaveFileW(const char16_t* path, const uint8_t* pixels, int32_t width, int32_t height,
                                 int32_t depth, int32_t pitch, const FilterPalette* palette, const uint8_t* alpha,
                                 int32_t alphaPitch) {
    if (!instance) return IMAGE_FILTER_NOT_SELECTED;
    if (!path || !*path || !pixels || width < 1 || height < 1) return IMAGE_FILTER_BAD_ARGUMENT;
    if (!AcceptedDepth(depth) || !(instance->GetWriteDepths() & FilterWriteBit(depth))) return IMAGE_FILTER_BAD_DEPTH;
    // The picture takes the name whole or not at all (files.h,
    // BeginFileReplacement): a reader of the name meets the old picture or
    // the new one, and a write that fails leaves the old one as it was.
    plat::FileReplacement replacement;
    const int handle = plat::BeginFileReplacement(plat::NativePath(path), &replacement);
    if (handle < 0) return IMAGE_FILTER_NO_OUTPUT_FILE;
    auto* file = new COutputBufFile(); // the stream's own allocator: null when out of memory
    // A missing stream sets an error instead of returning, so that the replacement below is still
    // finished and its handle closed.
    uint32_t result = file ? file->Attach(handle, kOutputBuffer) : uint32_t{IMAGE_FILTER_MEMORY};
    if (result == 0) {
        result = instance->WriteImage(file, pixels, width, height, depth, pitch, palette, alpha, alphaPitch);
        // Buffered bytes have to reach the file before it takes the name, and a failed flush
        // counts as a failed write.
        if (result == 0) result = file->Flush();
    }
    delete file; // an attached handle stays open: the replacement closes it
    // The flag decides whether the new file takes the name.
    const plat::ReplaceResult placed = plat::FinishFileReplacement(&replacement, result == 0);
    // Only a success is turned into this error; an earlier code is kept, as it tells more about
    // the cause.
    if (result == 0 && placed != plat::ReplaceResult::Placed) result = IMAGE_FILTER_NO_OUTPUT_FILE;
    return result;
}

uint32_t CImageFilter::SaveFileA(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t depth,
                                 int32_t pitch, const FilterPalette* palette, const uint8_t* alpha,
                                 int32_t alphaPitch) {
    return WithWidePath(path, [&](const char16_t* wide) {
        return SaveFileW(wide, pixels, width, height, depth, pitch, palette, alpha, alphaPitch);
    });
}

// IMAGE_FILTER_NOT_OPEN takes the place of the size when no output is set, so ask between the
// start of a write and Close.
uint32_t CImageFilter::GetOutputSize() { return instance && output ? output->GetSize() : IMAGE_FILTER_NOT_OPEN; }

// --- exported forms ---

namespace {
// An instance's answer, or a default without instance.
template <class Result, class Ask> Result AskInstance(CImageFilter* self, Result none, Ask ask) {
    // As Close keeps the instance, these questions still reach it afterwards; the default appears
    // once no instance is selected.
    return self->instance ? ask(self->instance) : none;
}
} // namespace

// Builds the object in memory the caller provides, which has to be large enough and aligned for a
// CImageFilter.
void CImageFilter_Construct(CImageFilter* self, CImageFilterMgr* manager) { ::new (self) CImageFilter(manager); }
// Ends the object without freeing its memory, which stays with the caller.
void CImageFilter_Destruct(CImageFilter* self) { self->~CImageFilter(); }
void CImageFilter_Close(CImageFilter* self) { self->Close(); }
int32_t CImageFilter_SelectByID(CImageFilter* self, uint32_t id) { return self->SelectByID(id); }
int32_t CImageFilter_SelectByIndex(CImageFilter* self, int32_t index) { return self->SelectByIndex(index); }
uint32_t CImageFilter_GetFilterID(CImageFilter* self) { return self->GetFilterID(); }
int32_t CImageFilter_GetFilterIndex(CImageFilter* self) { return self->GetFilterIndex(); }
const char16_t* CImageFilter_GetFilterNameW(CImageFilter* self) { return self->GetFilterNameW(); }
const char* CImageFilter_GetFilterNameA(CImageFilter* self) { return self->GetFilterNameA(); }
uint32_t CImageFilter_OpenStream(CImageFilter* self, CInputFile* stream) { return self->OpenStream(stream); }
uint32_t CImageFilter_OpenFileW(CImageFilter* self, const char16_t* path) { return self->OpenFileW(path); }
uint32_t CImageFilter_OpenFileA(CImageFilter* self, const char* path) { return self->OpenFileA(path); }
uint32_t CImageFilter_Open(CImageFilter* self) { return self->Open(); }
uint32_t CImageFilter_SetReadFormat(CImageFilter* self, int32_t width, int32_t height, int32_t depth,
                                    const FilterPalette* palette) {
    return self->SetReadFormat(width, height, depth, palette);
}
uint32_t CImageFilter_ReadFrame(CImageFilter* self, uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                                int32_t depth, const FilterPalette* palette, uint8_t* alpha, int32_t alphaPitch) {
    return self->ReadFrame(pixels, width, height, pitch, depth, palette, alpha, alphaPitch);
}
uint32_t CImageFilter_GoToFrame(CImageFilter* self, uint8_t* pixels, int32_t pitch, int32_t frame) {
    return self->GoToFrame(pixels, pitch, frame);
}
void CImageFilter_Rewind(CImageFilter* self) { self->Rewind(); }
int32_t CImageFilter_GetWidth(CImageFilter* self) { return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetWidth(); }); }
int32_t CImageFilter_GetHeight(CImageFilter* self) { return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetHeight(); }); }
int32_t CImageFilter_GetDepth(CImageFilter* self) { return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetDepth(); }); }
int32_t CImageFilter_IsAnimated(CImageFilter* self) { return AskInstance(self, 0, [](CFilterImpl* i) { return i->IsAnimated(); }); }
int32_t CImageFilter_GetFrameCount(CImageFilter* self) {
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetFrameCount(); });
}
int32_t CImageFilter_GetCurrentFrame(CImageFilter* self) {
    // Without an instance this gives 0, not the -1 that WriteFrame takes as nothing written yet.
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetCurrentFrame(); });
}
FilterPalette* CImageFilter_GetPalette(CImageFilter* self) {
    // The pointer comes from the instance, so copy the palette if it is needed after another
    // filter is selected.
    return AskInstance(self, static_cast<FilterPalette*>(nullptr), [](CFilterImpl* i) { return i->GetFilePalette(); });
}
int32_t CImageFilter_GetTransparentColor(CImageFilter* self, uint32_t* colour) {
    // Without an instance the answer is 0 and the colour stays unset, so test the result before
    // using it.
    return AskInstance(self, 0, [colour](CFilterImpl* i) { return i->GetTransparentColor(colour); });
}
int32_t CImageFilter_HasAlpha(CImageFilter* self) { return AskInstance(self, 0, [](CFilterImpl* i) { return i->HasAlpha(); }); }
int32_t CImageFilter_GetImageSize(CImageFilter* self) {
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetImageSize(); });
}
int32_t CImageFilter_GetStride(CImageFilter* self) { return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetStride(); }); }
void CImageFilter_GetFrameRect(CImageFilter* self, FilterRect* rect) {
    // Leaves the rectangle as the caller filled it when there is no instance.
    if (self->instance) self->instance->GetFrameRect(rect);
}
int32_t CImageFilter_GetFrameValue31(CImageFilter* self) {
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetFrameValue31(); });
}
int32_t CImageFilter_GetFrameValue32(CImageFilter* self) {
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetFrameValue32(); });
}
int32_t CImageFilter_GetFrameValue33(CImageFilter* self) {
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetFrameValue33(); });
}
int32_t CImageFilter_GetFrameValue34(CImageFilter* self, intptr_t value) {
    return AskInstance(self, 0, [value](CFilterImpl* i) { return i->GetFrameValue34(value); });
}
int32_t CImageFilter_GetFrameValue35(CImageFilter* self) {
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetFrameValue35(); });
}
int32_t CImageFilter_GetFrameValue36(CImageFilter* self) {
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->GetFrameValue36(); });
}
int32_t CImageFilter_WritesImages(CImageFilter* self) {
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->WritesImages(); });
}
int32_t CImageFilter_WritesAnimations(CImageFilter* self) {
    return AskInstance(self, 0, [](CFilterImpl* i) { return i->WritesAnimations(); });
}
uint32_t CImageFilter_GetWriteDepths(CImageFilter* self) {
    // No bits without an instance, so a test for any depth fails.
    return AskInstance(self, 0u, [](CFilterImpl* i) { return i->GetWriteDepths(); });
}
void CImageFilter_SetOption(CImageFilter* self, intptr_t value) {
    // Dropped without an instance, so select the filter before setting it.
    if (self->instance) self->instance->SetOption(value);
}
void CImageFilter_SetStreamOption(CImageFilter* self, intptr_t value) {
    // Needs an output as well, because the option goes to the instance together with that stream;
    // set it after the write has begun.
    if (self->instance && self->output) self->instance->SetStreamOption(self->output, value);
}
uint32_t CImageFilter_BeginWriteStream(CImageFilter* self, COutputFile* stream, int32_t width, int32_t height,
                                       int32_t depth, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                       intptr_t f) {
    return self->BeginWriteStream(stream, width, height, depth, a, b, c, d, e, f);
}
uint32_t CImageFilter_BeginWriteFileW(CImageFilter* self, const char16_t* path, int32_t width, int32_t height,
                                      int32_t depth, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                      intptr_t f) {
    return self->BeginWriteFileW(path, width, height, depth, a, b, c, d, e, f);
}
uint32_t CImageFilter_BeginWriteFileA(CImageFilter* self, const char* path, int32_t width, int32_t height,
                                      int32_t depth, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                      intptr_t f) {
    return self->BeginWriteFileA(path, width, height, depth, a, b, c, d, e, f);
}
uint32_t CImageFilter_WriteFrame(CImageFilter* self, const uint8_t* pixels, int32_t width, int32_t height,
                                 int32_t pitch, int32_t depth, const FilterPalette* palette, intptr_t a, intptr_t b,
                                 intptr_t c, intptr_t d) {
    return self->WriteFrame(pixels, width, height, pitch, depth, palette, a, b, c, d);
}
uint32_t CImageFilter_WriteFrameWithPrevious(CImageFilter* self, const uint8_t* pixels, const uint8_t* previous,
                                             int32_t width, int32_t height, int32_t pitch, int32_t depth,
                                             const FilterPalette* palette, intptr_t a, intptr_t b, intptr_t c,
                                             intptr_t d, intptr_t e) {
    return self->WriteFrameWithPrevious(pixels, previous, width, height, pitch, depth, palette, a, b, c, d, e);
}
uint32_t CImageFilter_SaveFileW(CImageFilter* self, const char16_t* path, const uint8_t* pixels, int32_t width,
                                int32_t height, int32_t depth, int32_t pitch, const FilterPalette* palette,
                                const uint8_t* alpha, int32_t alphaPitch) {
    return self->SaveFileW(path, pixels, width, height, depth, pitch, palette, alpha, alphaPitch);
}
uint32_t CImageFilter_SaveFileA(CImageFilter* self, const char* path, const uint8_t* pixels, int32_t width,
                                int32_t height, int32_t depth, int32_t pitch, const FilterPalette* palette,
                                const uint8_t* alpha, int32_t alphaPitch) {
    return self->SaveFileA(path, pixels, width, height, depth, pitch, palette, alpha, alphaPitch);
}
uint32_t CImageFilter_GetOutputSize(CImageFilter* self) { return self->GetOutputSize(); }
// Just stored for the caller; none of the methods above reads it.
void CImageFilter_SetUserValue(CImageFilter* self, intptr_t value) { self->userValue = value; }
