// The font bank (table 5) of an application and the 16-bit font description.
#pragma once

#include <cstdint>

#include "platform/draw/fonts.h"
#include "quillcore/media/banks/bank_records.h"

struct AppContext;

// Bank_AddFontW flag: reuse an identical font.
constexpr uint32_t ADD_FONT_REUSE = 0x100;

// Adds a font; answers its handle (16 bits) or 0.
uint32_t Bank_AddFontW(AppContext* app, uint32_t flags, const FontInfo* info, intptr_t, intptr_t);
uint32_t Bank_AddFontA(AppContext* app, uint32_t flags, const FontInfoA* info, intptr_t, intptr_t);
// Release and add a reference (as the table mechanism answers).
int32_t Bank_UnlockFont(AppContext* app, uint32_t handle);
int32_t Bank_LockFont(AppContext* app, uint32_t handle);
// 1 with the 104-byte (72-byte) record written, or 0.
int32_t Bank_GetFontW(AppContext* app, uint32_t handle, FontInfo* out, intptr_t);
int32_t Bank_GetFontA(AppContext* app, uint32_t handle, FontInfoA* out);
// A font object for the entry, or null.
plat::FontHandle Bank_CreateFont(AppContext* app, uint32_t handle);
plat::FontHandle Font_CreateFrom16(const LogFont16* font);

// Conversions between the 16-bit description and the others.
void LogFont16ToWide(plat::LogFontW* out, const LogFont16* in);
void LogFontWideTo16(LogFont16* out, const plat::LogFontW* in);
void LogFont16ToNarrow(plat::LogFontA* out, const LogFont16* in);
void LogFontNarrowTo16(LogFont16* out, const plat::LogFontA* in);
