// Open and save dialogs for picture files: the platform's file dialog with a
// child template holding an information panel and a preview, its list of
// types built from the image filters of a manager. Selecting a file shows its
// format, size, depth, frame count and a scaled preview; confirming a file
// checks that a filter reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/dialogs.h"
#include "platform/base/geometry.h"

class CImageFilterMgr;
class cSurfaceHandle;

// Type flags: still pictures, animations (also shows the frame count).
enum : uint32_t { PICTURE_TYPES_STILL = 0x1, PICTURE_TYPES_ANIMATED = 0x2 };

// The 8-bit form of the dialog request.
struct FileDialogRecordA {
    void* owner = nullptr;
    const char* filter = nullptr;
    char* customFilter = nullptr;
    uint32_t customFilterCapacity = 0;
    uint32_t filterIndex = 0;
    char* file = nullptr;
    uint32_t fileCapacity = 0;
    char* fileTitle = nullptr;
    uint32_t fileTitleCapacity = 0;
    const char* initialFolder = nullptr;
    const char* title = nullptr;
    uint32_t flags = 0;
    uint16_t fileOffset = 0;
    uint16_t fileExtension = 0;
    const char* defaultExtension = nullptr;
    plat::FileDialogHook hook = nullptr;
    const plat::DialogTemplate* childTemplate = nullptr;
    intptr_t customData = 0;
};

// Non-zero when the user confirmed a file. filterId (may be null) gives the
// filter to select first and receives the chosen one.
int32_t PictureDialogW(plat::FileDialogRecord* request, int32_t open, CImageFilterMgr* manager, uint32_t* filterId,
                       uint32_t typeFlags);
int32_t PictureDialogA(FileDialogRecordA* request, int32_t open, CImageFilterMgr* manager, uint32_t* filterId,
                       uint32_t typeFlags);
intptr_t ImageDialogHookProc(plat::WindowTag* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// --- the parts of the dialog that are plain functions ---

// The texts of the library's strings 100 to 104.
struct PictureDialogStrings {
    std::u16string images = u"Image files";
    std::u16string animations = u"Animation files";
    std::u16string graphics = u"Graphic files";
    std::u16string allFiles = u"All files (*.*)|*.*||";
    std::u16string entry = u"%s files (%s)";
};

// One filter as the list sees it.
struct PictureDialogFilter {
    uint32_t id = 0;
    std::u16string name;
    std::vector<std::u16string> extensions;
    bool listed = false; // reads (and for a save dialog writes) the asked kind
};

struct PictureDialogList {
    std::u16string filter;                       // entries, '|' turned into zeros
    std::vector<std::u16string> defaultExtensions; // each listed filter's first extension
    std::vector<uint32_t> entryIds;              // the filter of each entry, 0 for the others
    uint32_t initialIndex = 0;                   // 1-based entry of the caller's id, 0 when none
};

PictureDialogList BuildPictureDialogList(const std::vector<PictureDialogFilter>& filters, bool open,
                                         uint32_t typeFlags, uint32_t callerId, const PictureDialogStrings& strings);

// Where a preview of a picture goes in an area: centred, at its own size when
// it fits, else scaled down keeping its proportions. Area coordinates.
plat::Rect FitPreview(int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight);

// Registers the library's dialog template 100 and strings 100 to 105 under
// its module when they are not there yet.
void RegisterPictureDialogResources();
