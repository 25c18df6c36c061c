// The font bank (table 5) and the 16-bit font description.
#include "quillcore/media/banks/bank_fonts.h"

#include <cstring>

#include "quillcore/core/base/text.h"
#include "quillcore/core/base/system_calls.h"
#include "quillcore/media/banks/bank_tables.h"

namespace {

// Fonts are kept as FontEntry blocks in the shared bank tables, which own the memory, the handles
// and the reference counts. Adding converts the description to the wide form if need be, stores
// it, computes the checksum and may then swap the new entry for an identical older one. Reading
// copies an entry out in the wide or the 8-bit form, and conversions between the 16-bit and the
// wide form pass through the 8-bit one. An entry whose header is too small for a FontEntry is
// treated as missing.
FontEntry* Font(AppContext* app, uint32_t handle) {
    BankEntry* entry = Bank_GetEntry(app, BANK_FONTS, handle);
    return entry && entry->headerSize >= sizeof(FontEntry) ? reinterpret_cast<FontEntry*>(entry) : nullptr;
}

// The checksum of a font entry: its flags word, then the 8-bit form of the
// description with a zero-filled name.
uint32_t FontChecksum(const FontEntry* entry) {
    // Names that differ only in characters the 8-bit form cannot hold may share a checksum; the
    // byte compare in Bank_FindDuplicate works on the stored wide form and still tells them apart.
    plat::LogFontA narrow;
    LogFontToNarrow(&narrow, &entry->font);
    uint8_t bytes[4 + sizeof narrow];
    std::memcpy(bytes, &entry->flags, 4);
    std::memcpy(bytes + 4, &narrow, sizeof narrow);
    return Bank_Checksum(bytes, sizeof bytes);
}

} // namespace

uint32_t Bank_AddFontW(AppContext* app, uint32_t flags, const FontInfo* info, intptr_t, intptr_t) {
    if (!info) return 0;
    // The zero fill leaves the entry's flags word at 0; the flags argument is not stored.
    const uint32_t handle = Bank_NewEntry(app, BANK_FONTS, sizeof(FontEntry), 0, BANK_ENTRY_ZERO, nullptr);
    if (!handle) return 0;
    FontEntry* entry = Font(app, handle);
    entry->font = info->font;
    // The checksum needs the font in place, and must be set before the duplicate search, which
    // compares stored checksums first.
    entry->head.checksum = FontChecksum(entry);
    // With reuse, the answer may be an older handle, the new entry having been released. Handles
    // end at 0xFFFF, so the mask loses nothing.
    return Bank_ReuseDuplicate(app, BANK_FONTS, handle, flags & ADD_FONT_REUSE) & 0xFFFF;
}

uint32_t Bank_AddFontA(AppContext* app, uint32_t flags, const FontInfoA* info, intptr_t a, intptr_t b) {
    if (!info) return 0;
    FontInfo wide{};
    LogFontToWide(&wide.font, &info->font);
    return Bank_AddFontW(app, flags, &wide, a, b);
}

int32_t Bank_UnlockFont(AppContext* app, uint32_t handle) { return Bank_Release(app, BANK_FONTS, handle); }

int32_t Bank_LockFont(AppContext* app, uint32_t handle) { return Bank_AddRef(app, BANK_FONTS, handle); }

int32_t Bank_GetFontW(AppContext* app, uint32_t handle, FontInfo* out, intptr_t) {
    FontEntry* entry = Font(app, handle);
    if (!entry || !out) return 0;
    *out = {};
    out->checksum = entry->head.checksum & 0xFFFF;
    out->refCount = entry->head.refCount;
    out->dataSize = entry->head.dataSize;
    out->font = entry->font;
    return 1;
}

int32_t Bank_GetFontA(AppContext* app, uint32_t handle, FontInfoA* out) {
    FontEntry* entry = Font(app, handle);
    if (!entry || !out) return 0;
    *out = {};
    out->checksum = entry->head.checksum & 0xFFFF;
    out->refCount = entry->head.refCount;
    out->dataSize = entry->head.dataSize;
    LogFontToNarrow(&out->font, &entry->font);
    return 1;
}

plat::FontHandle Bank_CreateFont(AppContext* app, uint32_t handle) {
    FontEntry* entry = Font(app, handle);
    return entry ? CreateFontIndirectAW(&entry->font) : nullptr;
}

plat::FontHandle Font_CreateFrom16(const LogFont16* font) {
    if (!font) return nullptr;
    plat::LogFontW wide;
    LogFont16ToWide(&wide, font);
    return CreateFontIndirectAW(&wide);
}

void LogFont16ToWide(plat::LogFontW* out, const LogFont16* in) {
    if (!out || !in) return;
    // Face names in the 16-bit form are ANSI, so the step through the 8-bit form leaves the
    // character conversion to LogFontToWide.
    plat::LogFontA narrow;
    LogFont16ToNarrow(&narrow, in);
    LogFontToWide(out, &narrow);
}

void LogFontWideTo16(LogFont16* out, const plat::LogFontW* in) {
    if (!out || !in) return;
    plat::LogFontA narrow;
    LogFontToNarrow(&narrow, in);
    LogFontNarrowTo16(out, &narrow);
}

void LogFont16ToNarrow(plat::LogFontA* out, const LogFont16* in) {
    if (!out || !in) return;
    CopyLogFontHead(out, in);
    std::memcpy(out->faceName, in->faceName, sizeof out->faceName);
}

void LogFontNarrowTo16(LogFont16* out, const plat::LogFontA* in) {
    if (!out || !in) return;
    // The 16-bit fields hold only -32768 to 32767, so larger sizes do not survive this direction.
    CopyLogFontHead(out, in);
    std::memcpy(out->faceName, in->faceName, sizeof out->faceName);
}
