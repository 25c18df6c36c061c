// The fonts, text colours and layers of objects: common conditions -37 to
// -40, actions 50 to 56 and 59 to 61, expressions 20 to 23. Fonts and colours
// reach the objects through three type switches: text objects (type 3),
// score, lives and counters (5 to 7), and extension types that export the
// font and colour entry points (a LogFontA with a face name in the
// application's code page for modules that do not exchange UTF-16).
#pragma once

#include <cstdint>

#include "platform/draw/fonts.h"
#include "quillcore/core/surfaces/surface.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// Fills the cells of the conditions, actions and expressions below.
void InstallDisplayRoutines();

// The object's font into `out` (callers start from an all-zero record);
// types without a font leave it as it was. A face name read from a module
// is at most 31 units and terminated.
void GetObjectFont(ObjectRecord* object, plat::LogFontW* out);
// Gives the object the font, and with a rectangle a new size.
void SetObjectFont(ObjectRecord* object, const plat::LogFontW* font, const SurfaceRect* rect);
// Gives the object the text colour (0x00BBGGRR).
void SetObjectTextColor(ObjectRecord* object, uint32_t colour);
// The object's text colour: types 3 and 5 to 7 their colour word, extension
// types their GetRunObjectTextColor answer (0 when not exported), others 0.
uint32_t GetObjectTextColor(ObjectRecord* object);

// The face names an 8-bit module exchanges: from one (at most 32 bytes read,
// in the code page) to at most 31 units; to one, cut at a whole character
// within 31 bytes, terminated.
void FaceNameFromNarrow(const char (&narrow)[32], int codePage, char16_t (&wide)[32]);
void FaceNameToNarrow(const char16_t (&wide)[32], int codePage, char (&narrow)[32]);

// The pixels per logical inch that font sizes are worked with: the screen's,
// 96 when it answers 0.
int32_t FontPixelsPerInch();
// The height of a LogFontW for a size in points, and back.
int32_t FontHeightOfPoints(int32_t points, int32_t pixelsPerInch);
int32_t FontPointsOfHeight(int32_t height, int32_t pixelsPerInch);

bool CndFontBold(EventItem condition, ObjectRecord* trigger);        // -37
bool CndFontItalic(EventItem condition, ObjectRecord* trigger);      // -38
bool CndFontUnderline(EventItem condition, ObjectRecord* trigger);   // -39
bool CndFontStrikeOut(EventItem condition, ObjectRecord* trigger);   // -40

void ActSetFontName(EventItem action);    // 50
void ActSetFontSize(EventItem action);    // 51
void ActSetBold(EventItem action);        // 52
void ActSetItalic(EventItem action);      // 53
void ActSetUnderline(EventItem action);   // 54
void ActSetStrikeOut(EventItem action);   // 55
void ActSetTextColor(EventItem action);   // 56
void ActMoveBehind(EventItem action);     // 59
void ActMoveInFront(EventItem action);    // 60
void ActSetLayer(EventItem action);       // 61

void ExpFontName();    // 20
void ExpFontSize();    // 21
void ExpFontColor();   // 22
void ExpLayer();       // 23

} // namespace quillrun
