// CImageFilter: the reader and writer of one picture file. It selects a
// filter instance from an image filter manager (by id, by index, or by what
// reads the data), owns or borrows the input and output streams, checks sizes
// and depths, and answers numbered results.
#pragma once

#include <cstdint>

#include "quillcore/media/pictures/filter_interface.h"

// Reads or writes one picture file through a filter instance that comes from a manager. Reading
// goes through an open call, then SetReadFormat, then ReadFrame or GoToFrame; writing goes through
// a selection, one of the BeginWrite calls, then the frame calls. Both directions share the one
// selected instance, but each has its own stream and ownership flag, and Close ends both while
// keeping the selection. The free functions after the class take the object as their first
// argument, and add queries and options that the class has no methods for.
class CImageFilterMgr;
class CInputFile;
class COutputFile;

// Results (0 is success; other values are a filter module's own).
enum ImageFilterResult : uint32_t {
    // Methods return plain uint32_t instead of this enum, because a filter module's own value can
    // come back that no enumerator names; test for zero, not for a known failure. The numbers are
    // fixed by hand, with 4, 6, 11 and 16 unnamed, so a new entry must not shift the others.
    IMAGE_FILTER_OK = 0,
    IMAGE_FILTER_MEMORY = 1,
    IMAGE_FILTER_NO_INPUT_FILE = 2,   // the input file does not open
    IMAGE_FILTER_NO_OUTPUT_FILE = 3,  // the output file cannot be created
    IMAGE_FILTER_UNKNOWN_FORMAT = 5,  // no filter reads the data
    IMAGE_FILTER_NO_STREAM = 7,       // no stream or path given and none open
    IMAGE_FILTER_UNSUPPORTED = 8,
    IMAGE_FILTER_NOT_OPEN = 9,        // no instance, or no stream of the needed direction
    IMAGE_FILTER_BAD_DEPTH = 10,
    IMAGE_FILTER_TOO_FEW_BITS = 12,   // fewer than 8 bits per pixel
    IMAGE_FILTER_BAD_SIZE = 13,       // width or height differ from the picture's
    IMAGE_FILTER_BAD_ARGUMENT = 14,
    IMAGE_FILTER_NOT_SELECTED = 15,   // no filter selected, or no output format chosen
    IMAGE_FILTER_ALREADY_OPEN = 17,
};

// The input group (input, ownsInput, formatSet, formatDepth) and the output group (output,
// ownsOutput, previousFrame, previousPitch) are separate state around one instance. A change to
// one group has to keep its own fields in step.
class CImageFilter {
public:
    explicit CImageFilter(CImageFilterMgr* manager);
    ~CImageFilter();
    // A copy would hold the same raw stream and buffer pointers, and two objects would then
    // release them. Deleting the copy also leaves the class without a move, so pass it by pointer
    // or reference.
    CImageFilter(const CImageFilter&) = delete;
    CImageFilter& operator=(const CImageFilter&) = delete;

    // Ends reading and writing (the instance's EndRead / EndWrite), drops the
    // streams (deleting owned ones); the instance stays selected.
    void Close();
    // Both selectors return a signed int32_t, unlike the uint32_t of the methods that answer an
    // ImageFilterResult.
    int32_t SelectByID(uint32_t id);
    int32_t SelectByIndex(int32_t index);
    uint32_t GetFilterID();
    int32_t GetFilterIndex();
    const char16_t* GetFilterNameW();
    const char* GetFilterNameA();

    // A stream handed in here and one opened from a path share the input field; ownsInput is what
    // tells them apart when the stream is dropped.
    uint32_t OpenStream(CInputFile* stream);
    uint32_t OpenFileW(const char16_t* path);
    uint32_t OpenFileA(const char* path);
    // Takes neither stream nor path, so it can work only from what the object already holds;
    // IMAGE_FILTER_NO_STREAM is the result for having nothing to open.
    uint32_t Open();
    // The depth chosen here outlives the call in formatDepth, since GoToFrame takes no depth of
    // its own.
    uint32_t SetReadFormat(int32_t width, int32_t height, int32_t depth, const FilterPalette* palette);
    // Alpha goes to a separate plane with its own pitch, so its rows need not be spaced like the
    // pixel rows.
    uint32_t ReadFrame(uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t depth,
                       const FilterPalette* palette, uint8_t* alpha, int32_t alphaPitch);
    // No width, height or depth is passed, so the call cannot be told how large the buffer is: it
    // must fit the format set before.
    uint32_t GoToFrame(uint8_t* pixels, int32_t pitch, int32_t frame);
    void Rewind();

    uint32_t BeginWriteStream(COutputFile* stream, int32_t width, int32_t height, int32_t depth, intptr_t a,
                              intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f);
    uint32_t BeginWriteFileW(const char16_t* path, int32_t width, int32_t height, int32_t depth, intptr_t a,
                             intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f);
    uint32_t BeginWriteFileA(const char* path, int32_t width, int32_t height, int32_t depth, intptr_t a, intptr_t b,
                             intptr_t c, intptr_t d, intptr_t e, intptr_t f);
    // Width, height and depth are given again for each frame, the same three values
    // CheckFrameWrite takes.
    uint32_t WriteFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, int32_t depth,
                        const FilterPalette* palette, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
    // One pitch serves both pictures, so previous must be laid out with the same row step as
    // pixels.
    uint32_t WriteFrameWithPrevious(const uint8_t* pixels, const uint8_t* previous, int32_t width, int32_t height,
                                    int32_t pitch, int32_t depth, const FilterPalette* palette, intptr_t a,
                                    intptr_t b, intptr_t c, intptr_t d, intptr_t e);
    // Depth comes before pitch here, while ReadFrame and WriteFrame take pitch before depth. Both
    // are int32_t, so the compiler accepts a swapped pair without an error.
    uint32_t SaveFileW(const char16_t* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t depth,
                       int32_t pitch, const FilterPalette* palette, const uint8_t* alpha, int32_t alphaPitch);
    uint32_t SaveFileA(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t depth,
                       int32_t pitch, const FilterPalette* palette, const uint8_t* alpha, int32_t alphaPitch);
    uint32_t GetOutputSize();

    CImageFilterMgr* manager = nullptr;
    CInputFile* input = nullptr;
    // Nonzero means the stream is this object's to delete; zero leaves a caller's stream alive
    // after Close.
    int32_t ownsInput = 0;
    int32_t formatSet = 0;
    COutputFile* output = nullptr;
    int32_t ownsOutput = 0;
    // The size uses the pitch without its sign because a pitch may be negative: 100 rows at a
    // pitch of -300 take 30000 bytes.
    uint8_t* previousFrame = nullptr; // copy of the last frame written (height x |pitch| bytes)
    intptr_t userValue = 0;
    CFilterImpl* instance = nullptr;
    // Has to change together with previousFrame. Row 2 of a copy laid out at 304 starts at byte
    // 608; read at a pitch of 300 it would be sought at byte 600.
    int32_t previousPitch = 0;        // the pitch the previous-frame copy is laid out at
    int32_t formatDepth = 0;          // the output depth SetReadFormat chose

private:
    void ReplaceInstance(CFilterImpl* next);
    void DropInput();
    void DropOutput();
    uint32_t CheckFrameWrite(int32_t width, int32_t height, int32_t depth);
    uint32_t CheckReadTarget(int32_t width, int32_t height, int32_t pitch, int32_t depth);
    // Brings the kept copy to the row step of the coming frame, as a frame and its previous one
    // share a pitch. Going from 300 to 304 over 100 rows raises the copy from 30000 to 30400
    // bytes, more than the old buffer holds.
    uint32_t LayPreviousAt(int32_t pitch, int32_t height);
};

// --- exported forms (the object first) ---
void CImageFilter_Construct(CImageFilter* self, CImageFilterMgr* manager);
// Counterpart of CImageFilter_Construct, which is handed its object instead of returning one, so
// the caller provides storage of at least sizeof(CImageFilter).
void CImageFilter_Destruct(CImageFilter* self);
void CImageFilter_Close(CImageFilter* self);
int32_t CImageFilter_SelectByID(CImageFilter* self, uint32_t id);
int32_t CImageFilter_SelectByIndex(CImageFilter* self, int32_t index);
uint32_t CImageFilter_GetFilterID(CImageFilter* self);
int32_t CImageFilter_GetFilterIndex(CImageFilter* self);
const char16_t* CImageFilter_GetFilterNameW(CImageFilter* self);
const char* CImageFilter_GetFilterNameA(CImageFilter* self);
uint32_t CImageFilter_OpenStream(CImageFilter* self, CInputFile* stream);
uint32_t CImageFilter_OpenFileW(CImageFilter* self, const char16_t* path);
uint32_t CImageFilter_OpenFileA(CImageFilter* self, const char* path);
uint32_t CImageFilter_Open(CImageFilter* self);
uint32_t CImageFilter_SetReadFormat(CImageFilter* self, int32_t width, int32_t height, int32_t depth,
                                    const FilterPalette* palette);
uint32_t CImageFilter_ReadFrame(CImageFilter* self, uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                                int32_t depth, const FilterPalette* palette, uint8_t* alpha, int32_t alphaPitch);
uint32_t CImageFilter_GoToFrame(CImageFilter* self, uint8_t* pixels, int32_t pitch, int32_t frame);
void CImageFilter_Rewind(CImageFilter* self);
// From here to CImageFilter_SetStreamOption the functions have no class method of the same name,
// so a change to the class interface does not cover them.
int32_t CImageFilter_GetWidth(CImageFilter* self);
int32_t CImageFilter_GetHeight(CImageFilter* self);
int32_t CImageFilter_GetDepth(CImageFilter* self);
int32_t CImageFilter_IsAnimated(CImageFilter* self);
int32_t CImageFilter_GetFrameCount(CImageFilter* self);
int32_t CImageFilter_GetCurrentFrame(CImageFilter* self);
FilterPalette* CImageFilter_GetPalette(CImageFilter* self);
int32_t CImageFilter_GetTransparentColor(CImageFilter* self, uint32_t* colour);
int32_t CImageFilter_HasAlpha(CImageFilter* self);
int32_t CImageFilter_GetImageSize(CImageFilter* self);
int32_t CImageFilter_GetStride(CImageFilter* self);
// Returns nothing, so a caller gets no sign of failure from the call itself.
void CImageFilter_GetFrameRect(CImageFilter* self, FilterRect* rect);
int32_t CImageFilter_GetFrameValue31(CImageFilter* self);
int32_t CImageFilter_GetFrameValue32(CImageFilter* self);
int32_t CImageFilter_GetFrameValue33(CImageFilter* self);
// The only one of the functions numbered 31 to 36 with an extra argument, so it cannot share a
// function pointer type with the others.
int32_t CImageFilter_GetFrameValue34(CImageFilter* self, intptr_t value);
int32_t CImageFilter_GetFrameValue35(CImageFilter* self);
int32_t CImageFilter_GetFrameValue36(CImageFilter* self);
int32_t CImageFilter_WritesImages(CImageFilter* self);
int32_t CImageFilter_WritesAnimations(CImageFilter* self);
uint32_t CImageFilter_GetWriteDepths(CImageFilter* self);
void CImageFilter_SetOption(CImageFilter* self, intptr_t value);
void CImageFilter_SetStreamOption(CImageFilter* self, intptr_t value);
uint32_t CImageFilter_BeginWriteStream(CImageFilter* self, COutputFile* stream, int32_t width, int32_t height,
                                       int32_t depth, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                       intptr_t f);
uint32_t CImageFilter_BeginWriteFileW(CImageFilter* self, const char16_t* path, int32_t width, int32_t height,
                                      int32_t depth, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                      intptr_t f);
uint32_t CImageFilter_BeginWriteFileA(CImageFilter* self, const char* path, int32_t width, int32_t height,
                                      int32_t depth, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                                      intptr_t f);
uint32_t CImageFilter_WriteFrame(CImageFilter* self, const uint8_t* pixels, int32_t width, int32_t height,
                                 int32_t pitch, int32_t depth, const FilterPalette* palette, intptr_t a, intptr_t b,
                                 intptr_t c, intptr_t d);
uint32_t CImageFilter_WriteFrameWithPrevious(CImageFilter* self, const uint8_t* pixels, const uint8_t* previous,
                                             int32_t width, int32_t height, int32_t pitch, int32_t depth,
                                             const FilterPalette* palette, intptr_t a, intptr_t b, intptr_t c,
                                             intptr_t d, intptr_t e);
// Keeps the order of the SaveFileW method, depth before pitch, unlike CImageFilter_WriteFrame.
uint32_t CImageFilter_SaveFileW(CImageFilter* self, const char16_t* path, const uint8_t* pixels, int32_t width,
                                int32_t height, int32_t depth, int32_t pitch, const FilterPalette* palette,
                                const uint8_t* alpha, int32_t alphaPitch);
uint32_t CImageFilter_SaveFileA(CImageFilter* self, const char* path, const uint8_t* pixels, int32_t width,
                                int32_t height, int32_t depth, int32_t pitch, const FilterPalette* palette,
                                const uint8_t* alpha, int32_t alphaPitch);
uint32_t CImageFilter_GetOutputSize(CImageFilter* self);
void CImageFilter_SetUserValue(CImageFilter* self, intptr_t value);
