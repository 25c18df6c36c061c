/*
 * Shows the file open and save dialogs with an added panel that describes and previews the picture
 * selected. PictureDialogW turns the filter manager's modules into the dialog's type list, puts a
 * PictureDialogState on its stack and hands its address to ImageDialogHookProc through the
 * record's customData. The hook then answers the dialog's notifications: a new selection refills
 * the fields and the preview, a new type changes the default extension, and a confirmed file
 * settles the filter id. PictureDialogA converts an 8-bit request to UTF-16, runs the same dialog
 * and converts the results back. The type list and the entryIds beside it must stay in step,
 * because a list position is the only link from a chosen type to its filter.
 */
#include "quillcore/media/pictures/picture_dialog.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/draw/draw.h"
#include "platform/base/dialog_template.h"
#include "platform/base/resources.h"
#include "platform/base/text.h"
#include "platform/window/window.h"
#include "platform/window/window_msgbox.h"
#include "platform/window/window_queue.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/core/palette/palette.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/app_palette.h"
#include "quillcore/core/app/screen_modes.h"
#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/app/library_info.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/core/base/text.h"
#include "quillcore/core/base/system_calls.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/pictures/picture_files.h"
#include "quillcore/media/pictures/picture_filter.h"

namespace {

// Items of the child template.
constexpr int kTypeField = 100, kWidthField = 101, kHeightField = 102, kDepthField = 103;
constexpr int kPreviewArea = 104, kFramesLabel = 105, kFramesField = 106;
// Dialog templates and strings are looked up separately, so the template and the first string can
// both use 100.
constexpr uint32_t kTemplateId = 100;
constexpr uint32_t kStringImages = 100, kStringUnknown = 105;

using plat::DialogItemKind;
// The two frame-count items are the only ones with a false last value; SelectionChanged shows them
// when the dialog was asked for animations.
constexpr plat::DialogItemTemplate kItems[] = {
    {1119, DialogItemKind::Placeholder, nullptr, 0, 0, 280, 153, true},
    {-1, DialogItemKind::GroupBox, u"Information", 7, 155, 177, 64, true},
    {-1, DialogItemKind::Label, u"Type :", 15, 167, 41, 8, true},
    {-1, DialogItemKind::Label, u"Width :", 15, 177, 41, 8, true},
    {-1, DialogItemKind::Label, u"Height :", 15, 187, 41, 8, true},
    {-1, DialogItemKind::Label, u"Depth :", 15, 197, 41, 8, true},
    {kTypeField, DialogItemKind::Label, u"...", 63, 167, 111, 8, true},
    {kWidthField, DialogItemKind::Label, u"...", 63, 177, 111, 8, true},
    {kHeightField, DialogItemKind::Label, u"...", 63, 187, 111, 8, true},
    {kDepthField, DialogItemKind::Label, u"...", 63, 198, 111, 8, true},
    {kFramesLabel, DialogItemKind::Label, u"# frames :", 15, 207, 41, 8, false},
    {kFramesField, DialogItemKind::Label, u"...", 63, 208, 111, 8, false},
    {kPreviewArea, DialogItemKind::EtchedFrame, nullptr, 193, 159, 80, 60, true},
};
constexpr plat::DialogTemplate kTemplates[] = {
    {kTemplateId, u"Tahoma", 8, 280, 226, kItems, std::size(kItems)},
};
// The bars become zeros in BuildPictureDialogList, so the double bar that ends string 103 closes
// the type list. String 104 needs its two %s in this order, name first and patterns second,
// because FillEntry fills them from left to right.
constexpr plat::StringResource kStrings[] = {
    {100, u"Image files"},
    {101, u"Animation files"},
    {102, u"Graphic files"},
    {103, u"All files (*.*)|*.*||"},
    {104, u"%s files (%s)"},
    {105, u"Unknown format"},
};

// What the hook keeps for the length of one dialog.
struct PictureDialogState {
    // Borrowed from the caller of PictureDialogW; it has to outlive the dialog, since each
    // selection opens a picture through it.
    CImageFilterMgr* manager = nullptr;
    cSurfaceHandle* preview = nullptr; // owned
    uint32_t typeFlags = 0;
    uint32_t filterId = 0;             // in: the caller's; out: the confirmed file's filter
    // One extension for each listed filter, with no places for the "all" entries, so when opening
    // its positions run one behind those of entryIds.
    std::vector<std::u16string> defaultExtensions;
    std::vector<uint32_t> entryIds;    // the filter of each list entry (0: none)
    bool open = false;
};

// The count returned leaves out the closing zero, so it is the string's length. A failed load
// gives an empty string, and text beyond 255 characters is cut.
std::u16string LoadLibraryString(uint32_t id) {
    char16_t buffer[256];
    int n = LibraryImports().LoadStringW(GetLibraryInstance(), id, buffer, 256);
    return std::u16string(buffer, size_t(n > 0 ? n : 0));
}

// The child template, read from its bytes as the library's import table
// hands them out; null when it cannot be had.
std::unique_ptr<plat::OwnedDialogTemplate> LoadChildTemplate(uint32_t id) {
    const plat::ImportTable& imports = LibraryImports();
    void* library = GetLibraryInstance();
    plat::ResourceHandle found = imports.FindResourceW(library, plat::MakeIntResourceW(static_cast<uint16_t>(id)),
                                                       plat::MakeIntResourceW(plat::resourcetype::Dialog));
    if (!found) return nullptr;
    const uint8_t* data = imports.LockResource(imports.LoadResource(library, found));
    const uint32_t size = imports.SizeofResource(library, found);
    return data ? plat::ReadDialogTemplate(data, size, id) : nullptr;
}

std::u16string Join(const std::vector<std::u16string>& items, std::u16string_view separator) {
    std::u16string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// With the format "%s files (%s)", the name "Bitmap" and the patterns "*.bmp, *.dib" the result is
// "Bitmap files (*.bmp, *.dib)". A format with fewer placeholders just drops the values left over.
std::u16string FillEntry(std::u16string format, const std::u16string& name, const std::u16string& patterns) {
    for (const std::u16string* value : {&name, &patterns}) {
        size_t at = format.find(u"%s");
        if (at == std::u16string::npos) break;
        format.replace(at, 2, *value);
    }
    return format;
}

std::u16string Decimal(uint32_t value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Clearing the pointer lets SelectionChanged and the end of PictureDialogW both call this without
// freeing a surface twice.
void FreePreview(PictureDialogState* state) {
    if (state->preview) FreeSurfaceHandle(state->preview);
    state->preview = nullptr;
}

PictureDialogState* StateOf(plat::WindowHandle dialog) {
    return reinterpret_cast<PictureDialogState*>(plat::GetUserData(dialog));
}

// Asks twice: first with no buffer for the length, which counts the closing zero, then for the
// text itself. An 8-character path reports 9, fills 9 places and is cut back to 8. A length of 1
// or less means no path or an error, and gives an empty string.
std::u16string SelectedPath(plat::WindowHandle dialog) {
    intptr_t length = plat::SendMessage(dialog, plat::kFileDialogGetFilePath, 0, 0);
    if (length <= 1) return {};
    std::u16string path(size_t(length), u'\0');
    plat::SendMessage(dialog, plat::kFileDialogGetFilePath, path.size(), reinterpret_cast<intptr_t>(path.data()));
    path.resize(path.size() - 1);
    return path;
}

bool IsExistingFile(const std::u16string& path) { return !path.empty() && File_ExistsW(path.c_str()); }

// Reads the first frame of the open picture into a new preview surface.
cSurfaceHandle* MakePreview(CImageFilter& filter) {
    const int32_t width = CImageFilter_GetWidth(&filter), height = CImageFilter_GetHeight(&filter);
    // Pictures of fewer than 8 bits per pixel are read into an 8-bit surface, so a 1-bit or 4-bit
    // picture still gets one byte for each pixel.
    const int32_t depth = std::max(8, CImageFilter_GetDepth(&filter));
    cSurfaceHandle* preview = NewSurfaceHandle();
    if (!preview) return nullptr;
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, depth, SURFACE_TYPE_DIB_SECTION, DISPLAY_MODULE_KIND_NONE);
    preview->Create(width, height, prototype);
    bool ok = preview->IsValid() != 0;
    // At 8 bits or less the pixels are palette indices, so the surface needs the picture's own
    // colours; PaintPreview later passes them on to its work surface.
    if (ok && preview->GetDepth() <= 8)
        if (const FilterPalette* picture = CImageFilter_GetPalette(&filter)) {
            LogicalPalette copy = ToLogicalPalette(*picture);
            preview->SetPaletteCopy(&copy, 0);
        }
    if (ok) {
        // ReadFrame returns 0 on success. The buffer is unlocked whether or not the read worked,
        // but only if the lock gave a pointer.
        uint8_t* pixels = preview->LockBuffer();
        ok = pixels && filter.ReadFrame(pixels, width, height, preview->GetPitch(), preview->GetDepth(), nullptr,
                                        nullptr, 0) == 0;
        if (pixels) preview->UnlockBuffer();
    }
    // A failure at any step gives null, which PaintPreview draws as an empty frame. On success the
    // caller owns the surface.
    if (!ok) {
        FreeSurfaceHandle(preview);
        return nullptr;
    }
    return preview;
}

// The fields are cleared and the old preview freed before the new path is looked at, so a folder,
// a missing file or an unreadable picture never leaves the details of the previous one on show.
void SelectionChanged(plat::WindowHandle dialog, PictureDialogState* state) {
    for (int field : {kTypeField, kWidthField, kHeightField, kDepthField}) SetDlgItemTextAW(dialog, field, u"");
    const bool animations = state->typeFlags & PICTURE_TYPES_ANIMATED;
    if (animations) {
        plat::ShowDialogItem(dialog, kFramesLabel, true);
        plat::ShowDialogItem(dialog, kFramesField, true);
        SetDlgItemTextAW(dialog, kFramesField, u"");
    }
    FreePreview(state);
    const std::u16string path = SelectedPath(dialog);
    if (IsExistingFile(path)) {
        CImageFilter filter(state->manager);
        if (filter.OpenFileW(path.c_str()) != 0) {
            SetDlgItemTextAW(dialog, kTypeField, LoadLibraryString(kStringUnknown).c_str());
        } else {
            SetDlgItemTextAW(dialog, kWidthField, Decimal(uint32_t(CImageFilter_GetWidth(&filter))).c_str());
            SetDlgItemTextAW(dialog, kHeightField, Decimal(uint32_t(CImageFilter_GetHeight(&filter))).c_str());
            SetDlgItemTextAW(dialog, kDepthField, Decimal(uint32_t(CImageFilter_GetDepth(&filter))).c_str());
            if (animations) {
                // In an animation dialog a still picture counts as one frame.
                uint32_t frames = CImageFilter_IsAnimated(&filter) ? uint32_t(CImageFilter_GetFrameCount(&filter)) : 1;
                SetDlgItemTextAW(dialog, kFramesField, Decimal(frames).c_str());
            }
            SetDlgItemTextAW(dialog, kTypeField, filter.GetFilterNameW());
            // The frame is read from the open file, so the preview has to be made before Close.
            // The state takes ownership of it.
            state->preview = MakePreview(filter);
            filter.Close();
        }
    }
    // Repaints in every case, so that a preview just removed disappears too. The background need
    // not be erased, because PaintPreview covers the whole area.
    plat::Rect area;
    if (plat::GetDialogItemRect(dialog, kPreviewArea, &area)) plat::InvalidateRect(dialog, &area, false);
}

void TypeChanged(plat::WindowHandle dialog, PictureDialogState* state, const plat::FileDialogRecord* record) {
    // List entries count from 1, and 0 stands for no entry. The "all" entries have filter id 0 and
    // leave the default extension as it was.
    const uint32_t entry = record ? record->filterIndex : 0;
    if (entry == 0 || entry > state->entryIds.size() || !state->entryIds[entry - 1]) return;
    // Listed filters have entries in the order of their default extensions.
    const size_t first = state->open ? 1 : 0;
    // When opening, entry 3 is the second listed filter (3 - 1 - 1 = 1); when saving it is the
    // third (3 - 1 - 0 = 2). Entry 1 of an open list has id 0 and has already returned, so the
    // subtraction cannot wrap below zero.
    const size_t filter = entry - 1 - first;
    if (filter < state->defaultExtensions.size())
        plat::SendMessage(dialog, plat::kFileDialogSetDefaultExtension, 0,
                          reinterpret_cast<intptr_t>(state->defaultExtensions[filter].c_str()));
}

// Returning 0 lets the dialog close. A path with no file behind it, such as a new name when
// saving, passes without changing filterId. An existing file that no filter can open brings up a
// message, and the result of 1 keeps the dialog open.
intptr_t FileConfirmed(plat::WindowHandle dialog, PictureDialogState* state) {
    const std::u16string path = SelectedPath(dialog);
    if (!IsExistingFile(path)) return 0;
    CImageFilter filter(state->manager);
    if (filter.OpenFileW(path.c_str()) != 0) {
        plat::ShowMessageBox(dialog, LoadLibraryString(kStringUnknown).c_str(), nullptr, 0);
        plat::SetDialogResult(dialog, 1);
        return 1;
    }
    state->filterId = filter.GetFilterID();
    filter.Close();
    return 0;
}

// Draws a one-pixel edge, light at the top and left, dark at the bottom and right. The dark lines
// come last and so own the top right and bottom left corners. Swapping the two colours turns a
// raised look into a sunken one.
void Frame(cSurfaceHandle& work, int32_t w, int32_t h, uint32_t light, uint32_t dark) {
    work.FillRect(0, 0, w, 1, light);
    work.FillRect(0, 0, 1, h, light);
    work.FillRect(0, h - 1, w, 1, dark);
    work.FillRect(w - 1, 0, 1, h, dark);
}

void PaintPreview(plat::WindowHandle dialog, PictureDialogState* state) {
    plat::Rect area;
    if (!plat::GetDialogItemRect(dialog, kPreviewArea, &area)) return;
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0) return;
    plat::PaintInfo info;
    auto* dc = reinterpret_cast<plat::DC*>(plat::BeginPaint(dialog, &info));
    const uint32_t face = plat::SystemColour(plat::kSysButtonFace);
    // Everything is drawn on this off-screen surface and copied to the window in one blit, which
    // avoids flicker. It takes the depth and type of the preview, or 32-bit memory when there is
    // none.
    cSurfaceHandle work;
    cSurfaceHandle* prototype = nullptr;
    const int32_t depth = state->preview ? state->preview->GetDepth() : 32;
    GetSurfacePrototype(&prototype, depth, state->preview ? state->preview->GetType() : SURFACE_TYPE_MEMORY,
                        DISPLAY_MODULE_KIND_NONE);
    work.Create(w, h, prototype);
    if (dc && work.IsValid()) {
        // At 8 bits or less the work surface needs the preview's palette, or the same indices
        // would show other colours.
        if (work.GetDepth() <= 8 && state->preview) work.SetPaletteFromSurface(state->preview, 0);
        work.Fill(face);
        if (state->preview) {
            const plat::Rect fit = FitPreview(state->preview->GetWidth(), state->preview->GetHeight(), w, h);
            state->preview->StretchBlit(&work, fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top, 0, 0,
                                        state->preview->GetWidth(), state->preview->GetHeight(), 0, 0, 0, 0);
            // A picture gets a raised frame; the empty area in the other branch gets a sunken one.
            Frame(work, w, h, plat::SystemColour(plat::kSysButtonHighlight), plat::SystemColour(plat::kSysButtonShadow));
        } else {
            Frame(work, w, h, plat::SystemColour(plat::kSysButtonShadow), plat::SystemColour(plat::kSysButtonHighlight));
        }
        cSurfaceHandle target;
        target.CreateOnWindow(dc);
        work.Blit(&target, area.left, area.top, 0, 0, w, h, 0, 0, 0, 0);
    }
    // Reached even when the surface could not be made, because each BeginPaint needs its EndPaint.
    plat::EndPaint(dialog, &info);
}

// A list of zero-ended strings closed by an empty one, from 8-bit text.
std::u16string WideList(const char* list, int codePage) {
    // Each string is converted by itself and given its own zero; the zero that ends the result's
    // storage then serves as the empty string that closes the list.
    std::u16string out;
    for (const char* p = list; p && *p; p += std::strlen(p) + 1) {
        std::u16string item;
        plat::CodePageToWide(p, codePage, item);
        out += item;
        out += u'\0';
    }
    return out;
}

// Null and empty text both come out empty, so a caller that must tell them apart has to test the
// original pointer, as PictureDialogA does.
std::u16string Widen(const char* text, int codePage) {
    std::u16string out;
    if (text) plat::CodePageToWide(text, codePage, out);
    return out;
}

// Converts a UTF-16 buffer back into a caller's 8-bit buffer.
void Narrow(const std::u16string& buffer, char* out, uint32_t capacity) {
    if (!out || capacity == 0) return;
    std::string text;
    // The buffer has its full capacity as its size, with zeros behind the text, so the view ends
    // at the first zero. At most capacity - 1 bytes are copied: with a capacity of 4, "photo"
    // becomes "pho" and a zero.
    plat::WideToCodePage(std::u16string_view(buffer.c_str()), plat::kCodePageSystem, text);
    size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

// For one filter "Bitmap" with id 7 and the extensions bmp and dib, opening gives three entries
// (all images, Bitmap, all files) with the ids 0, 7, 0, and a callerId of 7 selects entry 2.
// Saving gives the Bitmap entry alone, with the ids 7 and entry 1 selected.
PictureDialogList BuildPictureDialogList(const std::vector<PictureDialogFilter>& filters, bool open,
                                         uint32_t typeFlags, uint32_t callerId, const PictureDialogStrings& strings) {
    PictureDialogList list;
    std::u16string entries;
    std::vector<std::u16string> allPatterns;
    std::vector<uint32_t> filterIds;
    for (const PictureDialogFilter& filter : filters) {
        // A filter without extensions has no pattern to offer, and front() below needs at least
        // one.
        if (!filter.listed || filter.extensions.empty()) continue;
        std::vector<std::u16string> patterns;
        for (const std::u16string& extension : filter.extensions) patterns.push_back(u"*." + extension);
        // The patterns appear twice: with commas in the text the user reads, and with semicolons
        // in the part the dialog matches files against.
        entries += FillEntry(strings.entry, filter.name, Join(patterns, u", ")) + u"|" + Join(patterns, u";") + u"|";
        allPatterns.push_back(Join(patterns, u";"));
        list.defaultExtensions.push_back(filter.extensions.front());
        filterIds.push_back(filter.id);
    }
    if (open) {
        const std::u16string& all = typeFlags == PICTURE_TYPES_STILL      ? strings.images
                                    : typeFlags == PICTURE_TYPES_ANIMATED ? strings.animations
                                                                          : strings.graphics;
        list.filter = all + u"|" + Join(allPatterns, u";") + u"|" + entries + strings.allFiles;
        // The zeros hold the places of the first and last entries, which belong to no single
        // filter.
        list.entryIds.push_back(0);
        list.entryIds.insert(list.entryIds.end(), filterIds.begin(), filterIds.end());
        list.entryIds.push_back(0);
    } else {
        list.filter = entries;
        list.entryIds = filterIds;
    }
    // The first match wins. Id 0 never matches, and with no match initialIndex stays 0, so
    // PictureDialogW keeps the caller's own filterIndex.
    for (size_t i = 0; i < list.entryIds.size(); ++i)
        if (list.entryIds[i] && list.entryIds[i] == callerId && !list.initialIndex) list.initialIndex = uint32_t(i + 1);
    std::replace(list.filter.begin(), list.filter.end(), u'|', u'\0');
    return list;
}

// Shrinks a picture that is too large, keeping its proportions, never enlarges one, and centres
// the result. In a 100 by 100 area, 400 by 200 becomes 100 by 50 at {0, 25, 100, 75}, while 50 by
// 20 keeps its size at {25, 40, 75, 60}.
plat::Rect FitPreview(int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight) {
    int32_t w = width, h = height;
    if (width > areaWidth || height > areaHeight) {
        // The ratios carry 16 fraction bits, which needs 64-bit values: a width of 32768 shifted
        // this way no longer fits in 32 signed bits.
        const int64_t widthRatio = (int64_t(width) << 16) / std::max(areaWidth, 1);
        const int64_t heightRatio = (int64_t(height) << 16) / std::max(areaHeight, 1);
        // If only one side is too large, that side decides; if both are, the one with the larger
        // ratio does, and equal ratios go by height. The side chosen is larger than its area, so
        // for an area that is not empty the divisions below never divide by zero.
        const bool toWidth = height <= areaHeight || (width > areaWidth && widthRatio > heightRatio);
        if (toWidth) {
            w = areaWidth;
            h = int32_t(int64_t(height) * areaWidth / width);
        } else {
            h = areaHeight;
            w = int32_t(int64_t(width) * areaHeight / height);
        }
    }
    const int32_t x = (areaWidth - w) / 2, y = (areaHeight - h) / 2;
    return {x, y, x + w, y + h};
}

// Each table is added only when its lookup fails, so resources already in the library come first
// and calling this before every dialog does not add them again. The probe only needs to know
// whether any text came back, so four characters are enough.
void RegisterPictureDialogResources() {
    void* library = GetLibraryInstance();
    if (!plat::LoadDialogTemplate(library, kTemplateId)) plat::AddDialogTable(library, kTemplates, std::size(kTemplates));
    char16_t probe[4];
    if (plat::LoadStringW(library, kStringImages, probe, 4) == 0)
        plat::AddStringTable(library, kStrings, std::size(kStrings));
}

intptr_t ImageDialogHookProc(plat::WindowTag* dialog, uint32_t message, uintptr_t, intptr_t lParam) {
    if (message == plat::msg::InitDialog) {
        auto* record = reinterpret_cast<plat::FileDialogRecord*>(lParam);
        // Later messages find the state through this pointer; until it is set, the null check
        // below lets them pass unhandled.
        plat::SetUserData(dialog, record ? record->customData : 0);
        return 1;
    }
    PictureDialogState* state = StateOf(dialog);
    if (!state) return 0;
    if (message == plat::msg::Paint) {
        PaintPreview(dialog, state);
        return 1;
    }
    if (message != plat::kNotifyMessage || !lParam) return 0;
    const auto* notify = reinterpret_cast<const plat::FileDialogNotify*>(lParam);
    switch (notify->code) {
    case plat::kFileDialogSelectionChanged: SelectionChanged(dialog, state); return 0;
    case plat::kFileDialogTypeChanged: TypeChanged(dialog, state, notify->record); return 0;
    case plat::kFileDialogFileOk: return FileConfirmed(dialog, state);
    default: return 0;
    }
}

int32_t PictureDialogW(plat::FileDialogRecord* request, int32_t open, CImageFilterMgr* manager, uint32_t* filterId,
                       uint32_t typeFlags) {
    if (!request) return 0;
    // Has to come before the strings and the child template are loaded, since it supplies them
    // when the library has none.
    RegisterPictureDialogResources();
    PictureDialogStrings strings;
    strings.images = LoadLibraryString(100);
    strings.animations = LoadLibraryString(101);
    strings.graphics = LoadLibraryString(102);
    strings.allFiles = LoadLibraryString(103);
    strings.entry = LoadLibraryString(104);

    std::vector<PictureDialogFilter> filters;
    for (int32_t i = 0; manager && i < manager->GetCount(); ++i) {
        PictureDialogFilter filter;
        filter.id = manager->GetID(i);
        filter.name = manager->GetNameW(i);
        for (const char16_t* const* e = manager->GetExtsW(i); e && *e; ++e) filter.extensions.emplace_back(*e);
        // A filter is listed if it reads at least one of the kinds asked for. Saving also demands
        // that it writes such a kind, which is tested second so that a probe is made only for
        // filters that passed the first test.
        filter.listed = ((typeFlags & PICTURE_TYPES_STILL) && manager->ReadsImages(i)) ||
                        ((typeFlags & PICTURE_TYPES_ANIMATED) && manager->ReadsAnimations(i));
        if (filter.listed && !open) {
            CImageFilter probe(manager);
            filter.listed = probe.SelectByID(filter.id) &&
                            (((typeFlags & PICTURE_TYPES_STILL) && CImageFilter_WritesImages(&probe)) ||
                             ((typeFlags & PICTURE_TYPES_ANIMATED) && CImageFilter_WritesAnimations(&probe)));
        }
        filters.push_back(std::move(filter));
    }
    const uint32_t callerId = filterId ? *filterId : 0;
    PictureDialogList list = BuildPictureDialogList(filters, open != 0, typeFlags, callerId, strings);

    PictureDialogState state;
    state.manager = manager;
    state.typeFlags = typeFlags;
    state.filterId = callerId;
    state.defaultExtensions = list.defaultExtensions;
    state.entryIds = list.entryIds;
    state.open = open != 0;

    // The dialog runs on a copy, so the caller's filter, hook, custom data and flags stay as they
    // were; on success three result fields are copied back. The path goes straight into the
    // caller's buffer, because the copy holds the same pointer.
    plat::FileDialogRecord dialog = *request;
    std::unique_ptr<plat::OwnedDialogTemplate> childTemplate;
    dialog.filter = list.filter.c_str();
    if (!open) dialog.defaultExtension = list.defaultExtensions.empty() ? nullptr : list.defaultExtensions[0].c_str();
    if (list.initialIndex) dialog.filterIndex = list.initialIndex;
    dialog.hook = ImageDialogHookProc;
    dialog.customData = reinterpret_cast<intptr_t>(&state);
    dialog.flags |= plat::kFileDialogEnableSizing | plat::kFileDialogEnableHook | plat::kFileDialogExplorer;
    // A caller's own child template is kept only if one of the template flags is set and the
    // pointer is there. The loaded template is owned outside this block because the dialog uses
    // its record until it returns.
    if (!(request->flags & (plat::kFileDialogEnableTemplate | plat::kFileDialogEnableTemplateHandle)) ||
        !dialog.childTemplate) {
        childTemplate = LoadChildTemplate(kTemplateId);
        dialog.childTemplate = childTemplate ? &childTemplate->record : nullptr;
        dialog.flags |= plat::kFileDialogEnableTemplateHandle;
    }

    const int32_t result = FileDialogAW(&dialog, open);
    if (result) {
        // When saving, the type chosen in the list decides the filter, overriding what
        // FileConfirmed found in a file of that name. When opening, the id found by FileConfirmed
        // stands.
        if (!open && dialog.filterIndex >= 1 && dialog.filterIndex <= state.entryIds.size())
            state.filterId = state.entryIds[dialog.filterIndex - 1];
        request->filterIndex = dialog.filterIndex;
        request->fileOffset = dialog.fileOffset;
        request->fileExtension = dialog.fileExtension;
    }
    // The id started as the caller's, so it goes back unchanged if no file was confirmed.
    if (filterId) *filterId = state.filterId;
    FreePreview(&state);
    return result;
}

int32_t PictureDialogA(FileDialogRecordA* request, int32_t open, CImageFilterMgr* manager, uint32_t* filterId,
                       uint32_t typeFlags) {
    if (!request) return 0;
    const int codePage = GetLibraryCodePage();
    const std::u16string filter = WideList(request->filter, codePage);
    const std::u16string title = Widen(request->title, codePage);
    const std::u16string folder = Widen(request->initialFolder, codePage);
    const std::u16string extension = Widen(request->defaultExtension, codePage);
    // A null caller buffer gets a size of 0 here and is passed on as null below, so the dialog
    // sees the same buffers as present or absent.
    std::u16string customFilter(request->customFilter ? request->customFilterCapacity : 0, u'\0');
    std::u16string file(request->fileCapacity, u'\0');
    std::u16string fileTitle(request->fileTitle ? request->fileTitleCapacity : 0, u'\0');
    if (request->file && request->fileCapacity) {
        // The file name uses the system code page here and in Narrow, so it converts both ways
        // alike, while the other texts use the library's code page.
        std::u16string initial = Widen(request->file, plat::kCodePageSystem);
        // Copies at most one character less than the capacity, which keeps a closing zero; the
        // test for a capacity above 0 stops size() - 1 from wrapping.
        std::copy_n(initial.begin(), std::min(initial.size(), file.size() - 1), file.begin());
    }

    plat::FileDialogRecord wide;
    wide.owner = request->owner;
    wide.filter = request->filter ? filter.c_str() : nullptr;
    wide.customFilter = customFilter.empty() ? nullptr : customFilter.data();
    wide.customFilterCapacity = uint32_t(customFilter.size());
    wide.filterIndex = request->filterIndex;
    wide.file = file.empty() ? nullptr : file.data();
    wide.fileCapacity = uint32_t(file.size());
    wide.fileTitle = fileTitle.empty() ? nullptr : fileTitle.data();
    wide.fileTitleCapacity = uint32_t(fileTitle.size());
    wide.initialFolder = request->initialFolder ? folder.c_str() : nullptr;
    wide.title = request->title ? title.c_str() : nullptr;
    wide.flags = request->flags;
    wide.defaultExtension = request->defaultExtension ? extension.c_str() : nullptr;
    wide.childTemplate = request->childTemplate;

    const int32_t result = PictureDialogW(&wide, open, manager, filterId, typeFlags);
    // After a cancelled or failed dialog the caller's buffers keep their contents.
    if (result) {
        Narrow(customFilter, request->customFilter, request->customFilterCapacity);
        Narrow(file, request->file, request->fileCapacity);
        Narrow(fileTitle, request->fileTitle, request->fileTitleCapacity);
    }
    return result;
}
