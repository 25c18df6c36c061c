// Score (type 5), lives (type 6) and counter (type 7) objects: one number
// each, in a CounterBlock. A counter holds its own value between its limits;
// a score or lives object follows one player's score or lives in the
// application record. The number is shown as digit images, a vertical or
// horizontal bar, one image of a list (lives: one image per life) or text,
// as the definition's display data says.
#pragma once

#include <cstdint>
#include <string>

#include "platform/draw/fonts.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillrun/app/base/counter_data.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Limits of score and lives objects.
inline constexpr int32_t kScoreMinimum = -999999999;
inline constexpr int32_t kScoreMaximum = 999999999;
inline constexpr int32_t kLivesMinimum = 0;

// Draw-text formats of kind 5: measured (calculate, single line, vertically
// centred, right-aligned) and drawn.
inline constexpr uint32_t kCounterMeasureFormat = 0x426;
inline constexpr uint32_t kCounterDrawFormat = 0x26;

// The routines of the per-type table.
intptr_t CreateCounterObject(ObjectRecord* object, uint8_t* definitionData, CreateObjectInfo* info);
intptr_t MeasureCounterObject(ObjectRecord* object);
intptr_t DisplayCounterObject(ObjectRecord* object);
// 2 (redraw) when the object took a new value from the application, else 0.
intptr_t HandleScoreObject(ObjectRecord* object);
intptr_t HandleLivesObject(ObjectRecord* object);
intptr_t KillCounterObject(ObjectRecord* object, intptr_t fast);

// The font of the object (its own, else the display data's); zeros without one.
void GetCounterFont(ObjectRecord* object, plat::LogFontW* out);
// Kind 5 only: a new font (added to the font bank) and with a rectangle a new
// display size; then redrawn.
void SetCounterFont(ObjectRecord* object, const plat::LogFontW* font, const SurfaceRect* rect);

// The number formatter (C locale). FormatCounterInteger and
// FormatCounterDouble replace the text; DoubleToFixedText appends to it
// (decimals -1: `significant` digits in the general form).
void FormatCounterInteger(std::string* text, int32_t value, uint16_t format);
void FormatCounterDouble(std::string* text, uint16_t format, double value);
void DoubleToFixedText(int32_t decimals, std::string* text, int32_t significant, double value);

// The object's value as an integer: the complement of the stored word, or
// the double truncated toward zero (held to the 32-bit range).
int32_t CounterIntegerValue(const CounterBlock& block);

// The position file's type block of types 5, 6 and 7, beside the hooks that
// were installed before (texts').
void InstallCounterPositionHooks();

} // namespace quillrun
