/*
 * Creates, measures, draws and saves the objects that show a number (scores, lives and counters)
 * as digit images, a bar, a list of images or text. Routines read the definition's display data
 * afresh when they need it, while the object's CounterBlock holds what can change: value, limits,
 * display size, font and colours. An integer value is held as its bitwise complement and turned
 * back when read. Measuring sets the size, the hot spot and the shown length or index; drawing
 * relies on these and on the header's rectangle, so a changed value has to be measured before it
 * is drawn.
 */
#include "quillrun/objects/counter_objects.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillcore/media/banks/bank_fonts.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/images/image_surface.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/objects/backdrops.h"
#include "quillrun/objects/font_cache.h"
#include "quillrun/objects/object_positions.h"

namespace quillrun {

namespace {

// Measuring and drawing text pass the same tab length, so the text is sized as it will be drawn.
constexpr int32_t kTabLength = 8;
// Bounds the index into the application's scores and lives, so each of those arrays needs at least
// this many words.
constexpr int kPlayers = 4;

// The definition's display data, when its kind's fields lie inside the data.
struct DisplayData {
    // Points into the object's definition data and owns nothing, so it must not outlive that data.
    const uint8_t* at = nullptr;
    int32_t width = 0, height = 0;
    uint16_t player = 0, kind = 0, format = 0, font = 0, count = 0;
};

// Checks in two steps: first that the fixed head lies inside the data, then that the fields of its
// kind and count do. `out` is written on success alone, so callers must not use it after false.
bool ReadDisplayData(const ObjectHeader& h, DisplayData* out) {
    const uint8_t* data = h.definitionData;
    const uint32_t size = h.definitionDataSize;
    if (!data || size < kDefTypeDataOffset + 2) return false;
    // Held in 64 bits so that adding sizes to the offset cannot wrap past the checks below.
    const uint64_t at = LoadLE16(data + kDefTypeDataOffset);
    if (at == 0 || at + kCounterDisplayHead > size) return false;
    const uint8_t* d = data + at;
    const uint16_t kind = LoadLE16(d + kCounterDisplayKind);
    // The data may end before the count word, so it is read only when both its bytes lie inside;
    // otherwise the count is 0.
    const uint16_t count = at + kCounterDisplayCount + 2 <= size ? LoadLE16(d + kCounterDisplayCount) : 0;
    if (at + CounterDisplayBytes(kind, count) > size) return false;
    out->at = d;
    out->width = static_cast<int32_t>(LoadLE32(d + kCounterDisplayWidth));
    out->height = static_cast<int32_t>(LoadLE32(d + kCounterDisplayHeight));
    out->player = LoadLE16(d + kCounterDisplayPlayer);
    out->kind = kind;
    out->format = LoadLE16(d + kCounterDisplayFormat);
    out->font = LoadLE16(d + kCounterDisplayFont);
    // For kinds other than the image list the count stays 0, which makes ListImage answer 0 for
    // them.
    out->count = kind == kCounterImageList ? count : 0;
    return true;
}

// Kind 4: image `index` of the list.
uint16_t ListImage(const DisplayData& d, uint32_t index) {
    return index < d.count ? LoadLE16(d.at + kCounterDisplayImages + 2 * index) : 0;
}

// Kind 1: the image of a character; 0 for none.
uint16_t CharacterImage(const DisplayData& d, char c) {
    // The slots follow the digits in order, then the signs, the point and the exponent letter: '7'
    // reads the word 14 bytes into the images. Other letters, as in "inf" or "nan", give 0 and are
    // skipped by the callers.
    uint32_t slot;
    if (c >= '0' && c <= '9') slot = static_cast<uint32_t>(c - '0');
    else if (c == '-') slot = 10;
    else if (c == '+') slot = 11;
    else if (c == '.') slot = 12;
    else if (c == 'e' || c == 'E') slot = 13;
    else return 0;
    // Nothing here checks the slot against the data's end; this relies on ReadDisplayData having
    // accepted the data as this kind.
    return LoadLE16(d.at + kCounterDisplayImages + 2 * slot);
}

// Takes the run header's own context first, then that of its application, then that of the current
// application. A null object is allowed and starts from the current run header.
AppContext* BankContext(ObjectRecord* object) {
    RunHeader* rh = object ? object->header.runHeader : CurrentRunHeader();
    if (rh && rh->libraryContext) return rh->libraryContext;
    ApplicationRecord* app = rh && rh->application ? rh->application : CurrentApplication();
    return app ? app->libraryContext : nullptr;
}

// Unlike BankContext, needs a non-null object.
ApplicationRecord* ApplicationOf(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    return rh && rh->application ? rh->application : CurrentApplication();
}

// Image 0 means no image and fails without asking the bank.
bool ImageInfoOf(ObjectRecord* object, uint16_t image, ImageInfo* info) {
    AppContext* context = BankContext(object);
    return image && context && Bank_GetImageInfo(context, image, info);
}

// An object without a sprite block draws with ink 0, which also means no antialiasing.
uint32_t InkOf(ObjectRecord* object) {
    const SpriteBlock* s = SpriteBlockOf(object);
    return s ? s->inkEffect : 0;
}
uintptr_t InkParameterOf(ObjectRecord* object) {
    const SpriteBlock* s = SpriteBlockOf(object);
    return s ? s->inkParameter : 0;
}
bool Antialiased(ObjectRecord* object) { return (InkOf(object) & kInkAntialias) != 0; }

// Null when the object has no run header or no frame window; measuring then keeps the plain
// display box and drawing does nothing.
cSurfaceHandle* LogicalScreen(ObjectRecord* object) {
    RunHeader* rh = object->header.runHeader;
    return rh && rh->frameWindowRecord ? Window_GetSurface(rh->frameWindowRecord, 0) : nullptr;
}

// A player number 1 to 4; anything else is no player (0).
int32_t PlayerNumber(int32_t player) { return player >= 1 && player <= kPlayers ? player : 0; }

// The application's stored (complemented) score or lives word of a player;
// null without one.
const int32_t* PlayerWord(ObjectRecord* object, int32_t player, bool lives) {
    // Players count from 1 and the arrays from 0: player 3 reads word 2, while player 5 becomes 0
    // and gives null.
    player = PlayerNumber(player);
    ApplicationRecord* app = ApplicationOf(object);
    if (!player || !app) return nullptr;
    const int32_t* words = lives ? app->lives : app->scores;
    return words ? words + (player - 1) : nullptr;
}

// Takes the value already complemented: to store 5, pass ~5, which is -6. The whole record is
// reset first, so nothing of an earlier double remains.
void SetStoredInteger(CounterBlock* b, int32_t stored) {
    b->value = ValueRecord{};
    b->value.type = kValueInteger;
    b->value.integer = stored;
}

std::string FormattedValue(const CounterBlock& b, uint16_t format) {
    std::string text;
    // The two kinds differ in storage: a double is held as it is, an integer has to be
    // complemented back.
    if (b.value.type == kValueDouble)
        FormatCounterDouble(&text, format, b.value.real);
    else
        FormatCounterInteger(&text, ~b.value.integer, format);
    return text;
}

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Kinds 2 and 3: the bar's length for a full length, 0 when the limits
// leave no range. A value outside the limits gives a bar longer than its
// frame or of negative length, held to what the block's 16-bit field keeps.
int32_t BarLength(const CounterBlock& b, int32_t full) {
    // Also keeps the division below from a zero or negative range.
    if (b.maximum <= b.minimum) return 0;
    // Worked in doubles, where the limits' difference cannot overflow as it could in 32 bits. With
    // limits 0 to 100 and a full length of 200, the value 25 gives 50, 150 gives 300 and -10 gives
    // -20.
    const double length = (static_cast<double>(CounterIntegerValue(b)) - b.minimum) * full /
                          (static_cast<double>(b.maximum) - b.minimum);
    return static_cast<int32_t>(std::clamp(std::trunc(length), -32768.0, 32767.0));
}

// Kind 4 of scores and counters: the index into a list of `count` images,
// worked in 64 bits and held to the list.
int32_t ListIndex(const CounterBlock& b, uint32_t count) {
    if (count == 0) return 0;
    int64_t index = 0;
    // The division drops the fraction, so the last image appears only once the value reaches the
    // maximum: with 5 images and limits 0 to 100, 50 gives 4 * 50 / 100 = 2 and 99 still gives 3.
    if (b.maximum > b.minimum)
        index = (int64_t{count} - 1) * (int64_t{CounterIntegerValue(b)} - b.minimum) / (int64_t{b.maximum} - b.minimum);
    return static_cast<int32_t>(std::clamp<int64_t>(index, 0, int64_t{count} - 1));
}

// The gradient's colour at `length` of `full`, each channel held to 0..255.
uint32_t ColourAtLength(uint32_t c1, uint32_t c2, int32_t length, int32_t full) {
    // The top byte is taken from the first colour unchanged; only the three lower channels are
    // blended.
    uint32_t colour = c1 & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int64_t a = c1 >> shift & 0xFF, z = c2 >> shift & 0xFF;
        // `full` must not be 0. A channel going from 0 to 200 stands at 50 for a length of 50 in
        // 200. Lengths below 0 or above `full` run past the end colours, hence the clamp.
        const int64_t channel = a + (z - a) * length / full;
        colour |= static_cast<uint32_t>(std::clamp<int64_t>(channel, 0, 255)) << shift;
    }
    return colour;
}

// A font set on the object itself wins over the definition's font. Measuring and drawing both come
// here, so they agree on the font.
plat::FontHandle FontOf(ObjectRecord* object, const CounterBlock& b, const DisplayData& d) {
    return GetCachedFont(b.ownFont ? b.ownFont : d.font, Antialiased(object));
}

} // namespace

// --- the number formatter ---

void FormatCounterInteger(std::string* text, int32_t value, uint16_t format) {
    text->clear();
    // The low field of the format is a digit count; 0 asks for the plain number at its natural
    // length.
    const uint32_t digits = format & kCounterDigitsMask;
    if (digits == 0) {
        *text = std::to_string(value);
        return;
    }
    // Widened before the sign is changed, because -2147483648 has no positive counterpart in 32
    // bits.
    const int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
    std::string all = std::to_string(magnitude);
    // Pads or cuts to exactly `digits` digits, with the sign extra: for 4 digits, -12 becomes
    // "-0012" and 12345 becomes "2345".
    if (all.size() < digits) all.insert(0, digits - all.size(), '0');
    if (value < 0) text->push_back('-');
    text->append(all, all.size() - digits, digits);
}

// Appends to `text` and does not clear it. Negative `decimals` selects the general form with
// `significant` digits, which can turn to an exponent: 1234567 with 6 digits gives "1.23457e+06".
// Otherwise the form is fixed and `significant` is ignored.
void DoubleToFixedText(int32_t decimals, std::string* text, int32_t significant, double value) {
    // Room for the longest fixed form: 309 integer digits, a sign, a point
    // and 15 decimals.
    char buffer[400];
    std::to_chars_result r;
    if (decimals < 0)
        r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, std::max(significant, 1));
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A failed conversion appends nothing, so `text` stays as it was.
    if (r.ec != std::errc{}) return;
    std::string_view written(buffer, static_cast<size_t>(r.ptr - buffer));
    if (decimals < 0 && !written.empty() && written.back() == '.') written.remove_suffix(1);
    text->append(written);
}

void FormatCounterDouble(std::string* text, uint16_t format, double value) {
    text->clear();
    // 1.
    if (!(format & kCounterDoubleFormatted)) {
        DoubleToFixedText(-1, text, 6, value);
        return;
    }
    // 2.
    const int32_t significant = ((format & kCounterSignificantMask) >> 4) + 1;
    int32_t decimals = -1;
    bool strip = false;
    // An explicit number of decimals goes first; the special treatment of values between -1 and 1
    // applies only without it.
    if (format & kCounterFixedDecimals) {
        decimals = (format & kCounterDecimalsMask) >> 12;
    } else if (value > -1 && value < 1) {
        // A small value takes the fixed form with as many decimals as significant digits, then
        // loses its trailing zeros: 0.5 with 3 digits is written "0.500" and ends as "0.5".
        decimals = significant;
        strip = true;
    }
    if (!(format & kCounterZeroPadded)) {
        // 3.
        DoubleToFixedText(decimals, text, significant, value);
    } else {
        // 4. Exactly `significant` digits after the sign: zeros in front,
        // higher digits cut off.
        if (value < 0) {
            // The sign is written first and the value made positive, so that the padding falls
            // between the sign and the digits.
            text->push_back('-');
            value = -value;
        }
        // Puts enough zeros in front for any result and then keeps the tail. With 5 digits and 2
        // decimals, 12.5 gives "0000012.50", of which the last 6 characters, "012.50", stay;
        // 12345.67 gives "345.67".
        std::string field(static_cast<size_t>(significant), '0');
        std::string appended;
        DoubleToFixedText(decimals, &appended, significant, value);
        field += appended;
        // The point is not counted as a digit, so a text that has one keeps one character more.
        const size_t keep = static_cast<size_t>(significant) + (appended.find('.') != std::string::npos ? 1 : 0);
        text->append(field, field.size() - std::min(keep, field.size()), std::string::npos);
    }
    // 5.
    if (strip)
        while (text->size() > 1 && text->back() == '0') text->pop_back();
}

// Gives the true value whatever form the block holds. A double is cut towards zero, so -2.9 gives
// -2, and NaN counts as 0.
int32_t CounterIntegerValue(const CounterBlock& b) {
    if (b.value.type != kValueDouble) return ~b.value.integer;
    const double v = b.value.real;
    if (std::isnan(v)) return 0;
    // Clamped before the cast, because converting a double outside the 32-bit range is undefined:
    // 1e12 gives 2147483647.
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// --- the routines ---

intptr_t CreateCounterObject(ObjectRecord* object, uint8_t*, CreateObjectInfo*) {
    // Works in order: neutral fields, then the display data, then the value and its limits. The
    // closing measurement reads all of these, so it has to stay last.
    CounterBlock* b = CounterBlockOf(object);
    if (!b) return 0;
    ObjectHeader* h = &object->header;
    // 1.
    b->reserved2 = 0;
    b->ownFont = 0;
    b->colour1 = b->colour2 = 0;
    // This 1 x 1 size stays when the display data cannot be read.
    h->width = h->height = 1;
    // 2.
    DisplayData d;
    const bool shown = ReadDisplayData(*h, &d);
    if (shown) {
        b->displayWidth = h->width = d.width;
        b->displayHeight = h->height = d.height;
        if (d.kind == kCounterVerticalBar || d.kind == kCounterHorizontalBar) {
            b->colour1 = LoadLE32(d.at + kCounterDisplayColour1);
            b->colour2 = LoadLE32(d.at + kCounterDisplayColour2);
        } else if (d.kind == kCounterText) {
            b->colour1 = LoadLE32(d.at + kCounterDisplayColour1);
        }
    } else {
        b->displayWidth = b->displayHeight = 1;
    }
    // 3.
    if (h->type == kObjectScore || h->type == kObjectLives) {
        const bool lives = h->type == kObjectLives;
        // A missing or invalid player becomes 0, and such an object then never takes its value
        // from the application.
        b->player = static_cast<int16_t>(shown ? PlayerNumber(d.player) : 0);
        // Lives and scores differ in their minimum but share the same maximum.
        b->minimum = lives ? kLivesMinimum : kScoreMinimum;
        b->maximum = kScoreMaximum;
        const int32_t* word = PlayerWord(object, b->player, lives);
        // Both sides are in stored form, so the word is copied as it is; ~0 stands for the value
        // 0.
        SetStoredInteger(b, word ? *word : ~0);
    } else {
        b->player = 0;
        int32_t initial = 0, minimum = 0, maximum = 0;
        const uint8_t* data = h->definitionData;
        const uint32_t size = h->definitionDataSize;
        if (data && size >= kDefCounterLimitsOffset + 2) {
            // Offset 0 (the common part) holds no limits: 0, from 0 to 0.
            const uint64_t at = LoadLE16(data + kDefCounterLimitsOffset);
            if (at && at + kCounterLimitsSize <= size) {
                initial = static_cast<int32_t>(LoadLE32(data + at + kCounterLimitsInitial));
                minimum = static_cast<int32_t>(LoadLE32(data + at + kCounterLimitsMinimum));
                maximum = static_cast<int32_t>(LoadLE32(data + at + kCounterLimitsMaximum));
            }
        }
        b->minimum = minimum;
        b->maximum = maximum;
        // The limits are held a second time as doubles; the bar and list calculations here use the
        // integer ones.
        b->minimumDouble = minimum;
        b->maximumDouble = maximum;
        SetStoredInteger(b, ~initial);  // not held to the limits
    }
    // 4.
    b->shown = -1;
    // Gives the new object a size and hot spot that match its initial value. Until here `shown` is
    // -1, meaning that no length or index has been worked out.
    MeasureCounterObject(object);
    return 0;
}

// Recomputes the size and hot spot from the value. The header's width and height receive the
// measured size, while the block's display size is the full extent that bars, rows of lives and
// text are fitted to.
intptr_t MeasureCounterObject(ObjectRecord* object) {
    CounterBlock* b = CounterBlockOf(object);
    if (!b) return 0;
    ObjectHeader* h = &object->header;
    // Set first, so that each early way out below leaves a 1 x 1 object.
    h->width = h->height = 1;
    DisplayData d;
    if (!ReadDisplayData(*h, &d)) return 0;
    const bool anchored = (d.format & kCounterAnchorFar) != 0;
    switch (d.kind) {
    case kCounterDigitImages: {
        int32_t width = 0, height = 0;
        // Characters without an image take no room. DisplayCounterObject skips the same ones, so
        // the measured width matches what is drawn.
        for (char c : FormattedValue(*b, d.format)) {
            ImageInfo info{};
            if (!ImageInfoOf(object, CharacterImage(d, c), &info)) continue;
            width += info.width;
            height = std::max<int32_t>(height, info.height);
        }
        if (width > 0) {
            h->width = width;
            h->height = height;
        }
        // The object's position is its bottom-right corner.
        h->hotSpotX = h->width;
        h->hotSpotY = h->height;
        break;
    }
    case kCounterVerticalBar:
    case kCounterHorizontalBar: {
        const bool horizontal = d.kind == kCounterHorizontalBar;
        const int32_t length = BarLength(*b, horizontal ? b->displayWidth : b->displayHeight);
        // Fits the 16-bit field because BarLength has already clamped it. Drawing reads it again
        // to find the gradient's end colour.
        b->shown = static_cast<int16_t>(length);
        if (horizontal) {
            h->width = length;
            h->height = b->displayHeight;
            // Moves the bar so that its far end stays in place as it grows: with a full width of
            // 100 and a length of 30 the hot spot is -70, so the bar covers 70 to 100 from the
            // object's position.
            h->hotSpotX = anchored ? length - b->displayWidth : 0;
            h->hotSpotY = 0;
        } else {
            h->width = b->displayWidth;
            h->height = length;
            h->hotSpotX = 0;
            h->hotSpotY = anchored ? length - b->displayHeight : 0;
        }
        break;
    }
    case kCounterImageList: {
        ImageInfo info{};
        if (h->type == kObjectLives) {
            // Lives show the first image once per life, counted from the low 16 bits of the value.
            // DisplayCounterObject takes the count the same way, and the two must agree.
            const uint32_t count = static_cast<uint16_t>(CounterIntegerValue(*b));
            if (!count || !ImageInfoOf(object, ListImage(d, 0), &info)) break;
            // An image narrower than a pixel counts as one pixel wide.
            const int64_t w = std::max<int64_t>(info.width, 1), imageHeight = info.height;
            if (count * w <= b->displayWidth) {
                h->width = static_cast<int32_t>(count * w);
                h->height = static_cast<int32_t>(imageHeight);
            } else {
                // The rows needed are rounded up: with a display width of 100 and images 30 wide,
                // 3 fit in a row, so 5 lives take 2 rows. The outer maximum keeps one image a row
                // when even one does not fit.
                const int64_t perRow = std::max<int64_t>(1, b->displayWidth / w);
                h->width = b->displayWidth;
                h->height = ClampToInt32((count + perRow - 1) / perRow * imageHeight);
            }
        } else {
            const int32_t index = ListIndex(*b, d.count);
            if (d.count) b->shown = static_cast<int16_t>(index);
            if (!ImageInfoOf(object, ListImage(d, static_cast<uint32_t>(index)), &info)) break;
            // The display size follows the current image here, so it changes with the value
            // instead of keeping the definition's size.
            b->displayWidth = h->width = info.width;
            b->displayHeight = h->height = info.height;
            h->hotSpotX = info.hotX;
            h->hotSpotY = info.hotY;
        }
        break;
    }
    case kCounterText: {
        const std::string text = FormattedValue(*b, d.format);
        h->width = b->displayWidth;
        h->height = b->displayHeight;
        h->hotSpotX = h->hotSpotY = 0;
        cSurfaceHandle* screen = LogicalScreen(object);
        // Without a surface the text cannot be measured; the display box and a zero hot spot
        // remain.
        if (!screen) break;
        SurfaceRect rect{0, 0, b->displayWidth, b->displayHeight};
        const intptr_t measured = screen->DrawTextA(text.c_str(), -1, &rect, kCounterMeasureFormat, b->colour1,
                                                    FontOf(object, *b, d), 1, 0, 0, 0, 0, 0, kTabLength);
        // A non-zero result is taken as the text's height. The object grows with it but never
        // falls below the display height, and its position becomes the bottom-right corner.
        if (measured) {
            h->hotSpotX = b->displayWidth;
            h->height = std::max(b->displayHeight, ClampToInt32(measured));
            h->hotSpotY = h->height;
        }
        break;
    }
    default:
        break;  // an unknown kind shows nothing and measures 1 x 1
    }
    return 0;
}

// Draws into the rectangle the header already holds and works out no size of its own. It depends
// on the last measurement, above all on `shown` for bars and image lists.
intptr_t DisplayCounterObject(ObjectRecord* object) {
    CounterBlock* b = CounterBlockOf(object);
    if (!b) return 0;
    ObjectHeader* h = &object->header;
    DisplayData d;
    if (!ReadDisplayData(*h, &d)) return 0;
    WindowContext* window = h->runHeader ? h->runHeader->frameWindowRecord : nullptr;
    cSurfaceHandle* screen = LogicalScreen(object);
    if (!window || !screen) return 0;
    const uint32_t ink = InkOf(object);
    const uintptr_t parameter = InkParameterOf(object);
    // Shapes and text receive only the low 16 bits as their effect, with antialiasing as a
    // separate argument; the image calls receive the whole ink word.
    const uint32_t effect = ink & 0xFFFF;
    const int32_t antialias = (ink & kInkAntialias) ? 1 : 0;
    const SurfaceRect rect{h->rectX1, h->rectY1, h->rectX2, h->rectY2};
    switch (d.kind) {
    case kCounterDigitImages: {
        int32_t x = rect.left;
        for (char c : FormattedValue(*b, d.format)) {
            const uint16_t image = CharacterImage(d, c);
            ImageInfo info{};
            if (!ImageInfoOf(object, image, &info)) continue;
            Bank_DrawImage(window, image, x, rect.top, 0, ink, parameter);
            x += info.width;
        }
        break;
    }
    case kCounterVerticalBar:
    case kCounterHorizontalBar: {
        ShapeRecord shape = ReadShapeRecord(d.at + kCounterDisplayShape);
        // The colours come from the block and replace the shape's own, because the block's may
        // have been read from a position file.
        shape.colour1 = b->colour1;
        shape.colour2 = b->colour2;
        const int32_t full = d.kind == kCounterHorizontalBar ? b->displayWidth : b->displayHeight;
        if (shape.fillType == kFillGradient && full != 0) {
            // A partly filled bar shows only the matching part of the gradient: at 25 of 100, a
            // channel running from 0 to 200 ends at 50. The test for a non-zero `full` guards the
            // division in ColourAtLength.
            const uint32_t far = ColourAtLength(b->colour1, b->colour2, b->shown, full);
            if (d.format & kCounterAnchorFar) {
                // An anchored bar starts at its far end, so the two colours change places and the
                // first one stays at the fixed end.
                shape.colour1 = far;
                shape.colour2 = b->colour1;
            } else {
                shape.colour2 = far;
            }
        }
        const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
        if (width && height) {
            DrawBackdropObject(screen, shape, rect.left, rect.top, width, height, (ink >> 28) & 1, effect, parameter,
                               antialias);
            Window_AddUpdateRect(window, &rect);
        }
        break;
    }
    case kCounterImageList: {
        if (h->type == kObjectLives) {
            const uint16_t image = ListImage(d, 0);
            const uint32_t count = static_cast<uint16_t>(CounterIntegerValue(*b));
            ImageInfo info{};
            if (!count || !ImageInfoOf(object, image, &info)) break;
            const int32_t w = std::max<int32_t>(info.width, 1), imageHeight = info.height;
            // Rows from the top-left corner, as many images a row as fit.
            int32_t x = rect.left, y = rect.top;
            for (uint32_t i = 0; i < count; ++i) {
                // An image at the start of a row is placed even if it is too wide. Without the
                // first test such an image would leave the first row empty.
                if (x != rect.left && int64_t{x} + w > rect.right) {
                    x = rect.left;
                    y += imageHeight;
                }
                // Rows that would start below the rectangle are not drawn, which also ends the
                // loop early for a large count.
                if (y >= rect.bottom) break;
                Bank_DrawImage(window, image, x, y, 0, ink, parameter);
                x += w;
            }
        } else if (d.count) {
            // The shown index may come from a position file: held to the list.
            const int32_t index = std::clamp<int32_t>(b->shown, 0, d.count - 1);
            if (const uint16_t image = ListImage(d, static_cast<uint32_t>(index)))
                Bank_DrawImage(window, image, rect.left, rect.top, 0, ink, parameter);
        }
        break;
    }
    case kCounterText: {
        const std::string text = FormattedValue(*b, d.format);
        // DrawTextA gets a copy through a pointer, so `rect` stays intact for the update area
        // below.
        SurfaceRect drawn = rect;
        const intptr_t height = screen->DrawTextA(text.c_str(), -1, &drawn, kCounterDrawFormat, b->colour1,
                                                  FontOf(object, *b, d), 1, effect, parameter,
                                                  static_cast<uint32_t>(antialias), 0, 0, kTabLength);
        SurfaceRect update = rect;
        // The area to refresh takes the height reported by the drawing, which may differ from the
        // rectangle's.
        if (height) update.bottom = update.top + ClampToInt32(height);
        Window_AddUpdateRect(window, &update);
        break;
    }
    default:
        break;
    }
    return 0;
}

namespace {

// Score and lives objects take the application's value of their player.
intptr_t FollowApplication(ObjectRecord* object, bool lives) {
    // Returns 2 when the value was replaced and 0 when nothing changed or there is no application
    // value to follow.
    CounterBlock* b = CounterBlockOf(object);
    if (!b || b->player < 1) return 0;
    const int32_t* word = PlayerWord(object, b->player, lives);
    if (!word) return 0;
    // Compares stored forms directly, so no complement is needed. A block holding a double is
    // always overwritten with the integer.
    if (b->value.type == kValueInteger && b->value.integer == *word) return 0;
    SetStoredInteger(b, *word);
    return 2;
}

} // namespace

intptr_t HandleScoreObject(ObjectRecord* object) { return FollowApplication(object, false); }
intptr_t HandleLivesObject(ObjectRecord* object) { return FollowApplication(object, true); }

// Gives back the object's reference to its own font; the definition's font is left alone. Clearing
// the handle keeps a later call from releasing the same reference twice.
intptr_t KillCounterObject(ObjectRecord* object, intptr_t) {
    CounterBlock* b = CounterBlockOf(object);
    if (!b) return 0;
    ReleaseFontReference(BankContext(object), b->ownFont);
    b->ownFont = 0;
    return 0;
}

void GetCounterFont(ObjectRecord* object, plat::LogFontW* out) {
    // Cleared first, so an object without a block, font or bank context yields an all-zero font.
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    CounterBlock* b = CounterBlockOf(object);
    if (!b) return;
    DisplayData d;
    // The display data is read only when the object has no font of its own, and `d` is used only
    // if that succeeded.
    const uint32_t font = b->ownFont ? b->ownFont : ReadDisplayData(object->header, &d) ? d.font : 0;
    AppContext* context = BankContext(object);
    FontInfo info{};
    if (font && context && Bank_GetFontW(context, font, &info, 0)) *out = info.font;
}

// Applies to the text kind only. A null `font` or `rect` leaves that part unchanged, but the
// object is still redrawn and marked as changed.
void SetCounterFont(ObjectRecord* object, const plat::LogFontW* font, const SurfaceRect* rect) {
    CounterBlock* b = CounterBlockOf(object);
    DisplayData d;
    if (!b || !ReadDisplayData(object->header, &d) || d.kind != kCounterText) return;
    ObjectHeader* h = &object->header;
    AppContext* context = BankContext(object);
    // 1. to 3. A font the bank cannot take leaves the old one.
    if (font && context) {
        FontInfo info{};
        info.font = *font;
        // The new font is added before the old one is released, so the object still holds its old
        // reference if the bank returns 0.
        if (const uint32_t handle = Bank_AddFontW(context, ADD_FONT_REUSE, &info, 0, 0)) {
            ReleaseFontReference(context, b->ownFont);
            b->ownFont = handle;
        }
    }
    // 4.
    if (rect) {
        b->displayWidth = h->width = rect->right - rect->left;
        b->displayHeight = h->height = rect->bottom - rect->top;
    }
    // 5.
    if (h->displayRoutine) h->displayRoutine(object);
    if (ObjectExtendedHeader* e = ExtendedOf(object)) e->changed = 1;
}

// --- the position file ---

namespace {

// The hooks installed before these: the other types' blocks.
void (*otherWrite)(ObjectRecord*, uint8_t*) = nullptr;
bool (*otherRead)(ObjectRecord*, const uint8_t*) = nullptr;

// Writes the low word first, so the file's byte order does not depend on the machine. LoadDouble
// must mirror it.
void StoreDouble(uint8_t* at, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    StoreLE32(at, static_cast<uint32_t>(bits));
    StoreLE32(at + 4, static_cast<uint32_t>(bits >> 32));
}
double LoadDouble(const uint8_t* at) {
    return std::bit_cast<double>(uint64_t{LoadLE32(at)} | uint64_t{LoadLE32(at + 4)} << 32);
}

// Writes a fixed 80-byte record by explicit offsets, so the struct's padding and the machine's
// byte order never reach the file. ReadCounterBlock uses the same offsets, and a change to one
// needs the same change in the other.
void WriteCounterBlock(const CounterBlock& b, uint8_t* out) {
    StoreLE16(out, static_cast<uint16_t>(b.player));
    StoreLE16(out + 2, b.reserved2);
    StoreLE32(out + 4, b.reserved4);
    StoreLE32(out + 8, static_cast<uint32_t>(b.minimum));
    StoreLE32(out + 12, static_cast<uint32_t>(b.maximum));
    StoreLE32(out + 16, b.value.type);
    StoreLE32(out + 20, b.value.unused);
    if (b.value.type == kValueDouble) {
        StoreDouble(out + 24, b.value.real);
    } else {
        StoreLE32(out + 24, static_cast<uint32_t>(b.value.integer));  // the complement, as held
        // An integer fills only half of the 8-byte value slot; the rest is zeroed so that no
        // leftover bytes of the buffer are saved.
        StoreLE32(out + 28, 0);
    }
    StoreLE32(out + 32, static_cast<uint32_t>(b.displayWidth));
    StoreLE32(out + 36, static_cast<uint32_t>(b.displayHeight));
    StoreDouble(out + 40, b.minimumDouble);
    StoreDouble(out + 48, b.maximumDouble);
    StoreLE16(out + 56, static_cast<uint16_t>(b.shown));
    std::memcpy(out + 58, b.reserved58, sizeof b.reserved58);
    StoreLE32(out + 68, b.ownFont);
    StoreLE32(out + 72, b.colour1);
    StoreLE32(out + 76, b.colour2);
}

bool ReadCounterBlock(ObjectRecord* object, CounterBlock* b, const uint8_t* in) {
    // The value type is checked before anything is touched, so a rejected record leaves the block
    // and its font as they were.
    const uint32_t type = LoadLE32(in + 16);
    if (type != kValueInteger && type != kValueDouble) return false;
    // The font the creation gave the object goes first.
    AppContext* context = BankContext(object);
    // Must come before `ownFont` is overwritten, or the reference behind the old handle would be
    // lost.
    ReleaseFontReference(context, b->ownFont);
    b->ownFont = 0;
    b->player = static_cast<int16_t>(LoadLE16(in));
    b->reserved2 = LoadLE16(in + 2);
    b->reserved4 = LoadLE32(in + 4);
    b->minimum = static_cast<int32_t>(LoadLE32(in + 8));
    b->maximum = static_cast<int32_t>(LoadLE32(in + 12));
    b->value = ValueRecord{};
    b->value.type = type;
    b->value.unused = LoadLE32(in + 20);
    if (type == kValueDouble)
        b->value.real = LoadDouble(in + 24);
    else
        b->value.integer = static_cast<int32_t>(LoadLE32(in + 24));
    b->displayWidth = static_cast<int32_t>(LoadLE32(in + 32));
    b->displayHeight = static_cast<int32_t>(LoadLE32(in + 36));
    b->minimumDouble = LoadDouble(in + 40);
    b->maximumDouble = LoadDouble(in + 48);
    b->shown = static_cast<int16_t>(LoadLE16(in + 56));
    std::memcpy(b->reserved58, in + 58, sizeof b->reserved58);
    b->colour1 = LoadLE32(in + 72);
    b->colour2 = LoadLE32(in + 76);
    // The stored font had the reference the object's kill gives back: it is
    // taken again, and a handle the bank lacks is dropped.
    const uint32_t font = LoadLE32(in + 68);
    // Without a bank context or a successful lock `ownFont` stays 0, and the object falls back to
    // the definition's font.
    if (font && context && Bank_LockFont(context, font) > 0) b->ownFont = font;
    return true;
}

// Handles objects that have a counter block and passes the others to the hook installed before.
// With no earlier hook the buffer is left untouched.
void WriteTypeData(ObjectRecord* object, uint8_t* out80) {
    if (const CounterBlock* b = CounterBlockOf(object))
        WriteCounterBlock(*b, out80);
    else if (otherWrite)
        otherWrite(object, out80);
}

// An object that neither this code nor an earlier hook handles counts as read successfully, so its
// data does not fail the load.
bool ReadTypeData(ObjectRecord* object, const uint8_t* in80) {
    if (CounterBlock* b = CounterBlockOf(object)) return ReadCounterBlock(object, b, in80);
    return otherRead ? otherRead(object, in80) : true;
}

} // namespace

void InstallCounterPositionHooks() {
    PositionTypeHooks& hooks = PositionHooks();
    // The test makes a repeated call harmless while these hooks are in place: without it
    // WriteTypeData would be saved as its own predecessor and call itself without end for other
    // object types. The read hook below is guarded for the same reason.
    if (hooks.writeTypeData != WriteTypeData) {
        otherWrite = hooks.writeTypeData;
        hooks.writeTypeData = WriteTypeData;
    }
    if (hooks.readTypeData != ReadTypeData) {
        otherRead = hooks.readTypeData;
        hooks.readTypeData = ReadTypeData;
    }
}

} // namespace quillrun
