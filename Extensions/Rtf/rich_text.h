// The document of a formatted-text object: sections of paragraphs, each an
// 8-bit text with runs of character format, words and lines, and the
// document's font, colour and cached-font tables. Read from RTF or plain text
// (rtf_reader.cpp), measured and laid out (rtf_layout.cpp).
//
// Units: twips (1/1440 inch) for indents, spacing, tab stops and the layout
// sizes of words, lines and paragraphs; pixels for rectangles, scroll
// positions and the view (15 twips a pixel at zoom 100); font sizes in
// half-points. Text is 8-bit in the document's code page; lengths and
// positions inside a paragraph are signed 16-bit.
//
// Drawn, hit-tested and measured item by item in rtf_draw.cpp; documents
// sharing tables, insertion and format changes are in rtf_edit.cpp.
//
// Arrays are owned by their record, allocated with malloc and grown with
// realloc; the records are plain data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/base/geometry.h"
#include "platform/draw/draw.h"
#include "platform/draw/fonts.h"
#include "platform/draw/palette.h"

namespace quillrtf {

// A colour word 0x00BBGGRR; 0x02BBGGRR is the same colour taken from the
// palette (palette-relative).
using ColourRef = uint32_t;

// RichTextEffects.
enum RichTextEffects : uint32_t {
    kEffectBold = 0x1,
    kEffectItalic = 0x2,
    kEffectUnderline = 0x4,
    kEffectStrike = 0x8,
    kEffectSmallCaps = 0x10,
    kEffectCaps = 0x20,
    kEffectOutline = 0x40,
    kEffectMarker = 0x80,
    kEffectHatch = 0x100,
    kEffectInverse = 0x200,    // text and background colours exchanged
    kEffectTextColour = 0x400, // a text colour is set
    kEffectBackColour = 0x800, // a background colour is set
    kEffectFont = 0x1000,      // a font is set
    kEffectSize = 0x2000,      // a size is set
    kEffectMark = 0x4000,      // the paragraph mark
    kEffectHidden = 0x8000,
};

// Document flags (the formatted-text object's options) that the document reads.
enum : uint32_t {
    kDocumentTransparent = 0x1,
    kDocumentShowHidden = 0x8, // hidden text is measured and drawn, marks shown
};

enum : int16_t { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2, kAlignJustified = 3 };
enum : int16_t { kTabLeft = 0, kTabRight = 1, kTabCentre = 2, kTabDecimal = 3 };

constexpr int kMaxTabStops = 12;
// A paragraph's text without its mark is cut at this many bytes.
constexpr int kMaxParagraphText = 32766;
// Font, colour and cached-font tables stop growing here.
constexpr int kMaxTableCount = 32767;
// Groups open at once; one more fails the reading.
constexpr int kMaxOpenGroups = 4096;
constexpr int kDefaultTabWidth = 720;
constexpr uint16_t kDefaultSize = 24;
constexpr ColourRef kPaletteRelative = 0x02000000;

struct RichTextTabStop {
    int16_t kind = kTabLeft;
    int32_t position = 0;
};

// Tab stops, copied as one block between formats and paragraphs. All twelve
// positions are always set; `count` says how many were given.
struct RichTextTabs {
    uint16_t count = 0;
    RichTextTabStop stops[kMaxTabStops];
};

// The character fields of a run, of the reader's format and of the
// document's current drawing state.
struct RichTextCharFormat {
    uint32_t effects = 0;
    int16_t font = 0;         // index into the font table
    uint16_t size = kDefaultSize; // half-points
    int16_t textColour = 0;   // index into the colour table, 0 = the document's
    int16_t backColour = 0;
    uint16_t outlineWidth = 0; // pixels
    int16_t outlineColour = 0;
    int16_t hatchColour = 0;
};

struct RichTextRun {
    RichTextCharFormat format;
    int16_t start = 0;
    int16_t length = 0;
    int16_t gdiFont = -1; // index into the cached fonts, -1 = not chosen yet
};

// Word and line: filled by the layout. Positions and sizes are 32-bit (a
// view wider than 2,184 pixels or a long word passes 32,767 twips).
struct RichTextWord {
    int32_t x = 0; // from the line's start
    int32_t ascent = 0;
    int32_t width = 0;
    int32_t height = 0;
    int16_t start = 0;
    int16_t length = 0;
};

struct RichTextLine {
    int32_t x = 0; // offset by alignment
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int16_t firstWord = 0;
    int16_t wordCount = 0;
};

struct RichTextParagraph {
    plat::Rect rect;              // pixels
    int32_t layoutIndent = 0;     // twips, the left indent when laid out
    int32_t layoutSpaceBefore = 0;
    int32_t width = 0;  // twips
    int32_t height = 0; // twips
    int16_t alignment = kAlignLeft;
    int16_t firstIndent = 0;
    int16_t leftIndent = 0;
    int16_t rightIndent = 0;
    int16_t spaceBefore = 0;
    int16_t spaceAfter = 0;
    int16_t lineSpacing = 1000; // kept, not used by the layout
    RichTextTabs tabs;
    int16_t textLength = 0;
    char* text = nullptr; // zero-terminated; ends with the mark, a line feed
    int16_t runCount = 0;
    RichTextRun* runs = nullptr;
    int16_t wordCount = 0;
    RichTextWord* words = nullptr;
    int16_t lineCount = 0;
    RichTextLine* lines = nullptr;
};

struct RichTextSection {
    plat::Rect rect; // pixels, the laid-out extent
    int32_t paragraphCount = 0;
    RichTextParagraph* paragraphs = nullptr;
};

struct RichTextColor {
    uint32_t value = kPaletteRelative; // 0x02BBGGRR
    int16_t number = -1; // RTF colour number, valid during one reading
};

struct RichTextFont {
    char face[32] = {};
    uint8_t pitchAndFamily = 0; // 0 nil/tech, 16 roman, 32 swiss, 48 modern, 64 script, 80 decorative
    int16_t number = -1;        // RTF font number, kept from one reading to the next
};

struct RichTextGdiFont {
    int32_t useCount = 0;
    plat::FontHandle font = nullptr;
    plat::LogFontA logFont;
    int32_t height = 0; // pixels
    int32_t ascent = 0;
    int32_t defaultWidth = 0;
    int32_t widthCount = 0;
    int32_t* widths = nullptr; // pixels; entry i is the 8-bit value firstChar + i
    int32_t firstChar = 0;
};

struct RichTextPosition {
    int16_t section = 0;
    int32_t paragraph = 0;
    int16_t line = 0;
    int16_t word = 0;
    int16_t character = 0;
};

struct RichTextRange {
    RichTextPosition start;
    RichTextPosition end; // its character included
};

// The reader's format: style, paragraph and character fields.
struct RichTextFormat {
    uint32_t style = 0;
    uint32_t basedOn = 222;
    uint32_t next = 0xFFFFFFFFu;
    char name[32] = {};
    int16_t firstIndent = 0;
    int16_t leftIndent = 0;
    int16_t rightIndent = 0;
    int16_t spaceBefore = 0;
    int16_t spaceAfter = 0;
    int32_t lineSpacing = 1000;
    RichTextTabs tabs;
    int32_t alignment = kAlignLeft;
    RichTextCharFormat chars;
    int32_t styleWord = -1;
    uint32_t styleExtra = 0;
};

// A change of format applied to marked ranges.
struct FormatChange {
    uint32_t mask = 0; // effect bits whose value is set
    char face[32] = {};
    uint8_t pitchAndFamily = 0;
    int32_t size = 0; // half-points
    ColourRef textColour = 0;
    ColourRef backColour = 0;
    int32_t outlineWidth = 0;
    ColourRef outlineColour = 0xFFFFFFFFu; // none
    ColourRef hatchColour = 0xFFFFFFFFu;   // none
    int16_t alignment = -1;                // keep
    uint32_t effects = 0;
};

struct RichTextDocument {
    RichTextDocument* owner = nullptr;    // both set to the document itself;
    RichTextDocument* ownerAlso = nullptr; // freed only when they are equal
    uint32_t flags = 0;
    plat::Rect view; // window pixels
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t zoom = 100; // percent
    ColourRef background = 0;
    ColourRef textColour = 0;
    ColourRef fallbackColour = 0; // 0 = none
    plat::PaletteHandle palette = nullptr;
    plat::DC* dc = nullptr; // lent while reading, measuring or drawing
    int32_t width = 0;      // of all sections, pixels
    int32_t height = 0;
    // The lent context's state, put back when it is returned.
    uint32_t savedAlign = 0;
    int savedBackMode = 0;
    plat::Colour savedTextColour = 0;
    plat::Colour savedBackColour = 0;
    plat::FontHandle savedFont = nullptr;
    int savedMixMode = 0;
    // Page (twips): set by the reader, not used by the layout.
    int32_t paperWidth = 12240;
    int32_t paperHeight = 15840;
    int32_t marginLeft = 1800;
    int32_t marginTop = 1440;
    int32_t marginRight = 1800;
    int32_t marginBottom = 1440;
    int16_t fontCount = 0;
    RichTextFont* fonts = nullptr;
    int16_t colourCount = 0;
    RichTextColor* colours = nullptr;
    int16_t gdiFontCount = 0;
    RichTextGdiFont* gdiFonts = nullptr;
    // The drawing state, reset whenever a paragraph starts or is laid out.
    int16_t currentGdiFont = -1;
    ColourRef currentText = 0;
    ColourRef currentBack = 0;
    int16_t currentAlignment = -1;
    RichTextCharFormat currentFormat;
    int16_t sectionCount = 0;
    int16_t shownSection = 0;
    RichTextSection* sections = nullptr;
    // Search state.
    int32_t searchMode = 0; // 0 first hit, 1 next hit, 2 all
    int32_t searchWholeWords = 0;
    char searchText[256] = {};
    int16_t searchSection = 0;
    int32_t searchParagraph = 0;
    int16_t searchWord = 0;
    int16_t searchCharacter = 0;
    int32_t rangeCount = 0;
    RichTextRange* ranges = nullptr;
    plat::Rect changedRect; // covers the paragraphs the last format change touched
    int32_t selected = 0;
    RichTextPosition selectedPosition;
    int32_t selectedWord = 0;
    uint32_t codePage = 0; // of the document's text; 0 = the system's
};

static_assert(std::is_trivially_copyable_v<RichTextParagraph> && std::is_trivially_copyable_v<RichTextRun> &&
              std::is_trivially_copyable_v<RichTextGdiFont> && std::is_trivially_copyable_v<RichTextSection>);

// ------------------------------------------------------------ documents

// A new empty document: view 640 x 480 at 0,0, the window background
// colour, zoom 100; null when memory runs out.
RichTextDocument* CreateRichTextDocument();
// Frees the sections, paragraphs and their arrays, the cached fonts, the font
// and colour tables, and the record when both owner words are equal.
void FreeRichTextDocument(RichTextDocument* document);

enum : int {
    kPropertyViewOrigin = 0,
    kPropertyViewSize = 1,
    kPropertyScrollX = 2,
    kPropertyScrollY = 3,
    kPropertyScroll = 4,
    kPropertyZoom = 5,
    kPropertyBackground = 6,
    kPropertyPalette = 7,
    kPropertyFallbackColour = 8,
    kPropertyFlags = 9,      // answers the flags
    kPropertySetFlags = 10,  // and above: flags = a
};
// Answers 1 when the value changed (kPropertyFlags: the flags).
intptr_t SetDocumentProperty(RichTextDocument* document, intptr_t a, intptr_t b, int what);

// --------------------------------------------------------------- readers

// Read text into the document with the lent context; 1 on success. On
// failure what was read stays in the document.
int ParseRtfIntoDocument(RichTextDocument* document, plat::DC* dc, const char* text, int32_t length);
int ParsePlainTextIntoDocument(RichTextDocument* document, plat::DC* dc, const char* text, int32_t length);

// Tokens of the RTF reader.
enum class RtfTokenKind { End, GroupStart, GroupEnd, Separator, Word, Symbol, Text };
struct RtfToken {
    RtfTokenKind kind = RtfTokenKind::End;
    uint32_t word = 0;       // a control word's number (base 14, first seven letters)
    int32_t parameter = -1;  // -1 when none
    char symbol = 0;         // a control symbol's character
    char text[257] = {};     // what the token carries (text tokens: up to 256)
    int32_t textLength = 0;
};
// The number of a control word: its first seven letters as base-14 digits
// (a 0, b c 1, d e 2, ... z 13); "qc" reads as "qd".
uint32_t RtfWordNumber(const char* letters, size_t count);
// Reads the next token from text[*at] on (length bytes in all); answers false
// at the end of the text. `oem` converts text characters from the OEM set to
// the code page.
bool RtfNextToken(const char* text, int32_t length, int32_t* at, RtfToken* token, bool oem, uint32_t codePage);

// -------------------------------------------------- measuring and layout

// Lends the context to the document: saves its state and sets the document's
// defaults (baseline alignment, transparent background, the default colours,
// the system font, copy mix). A null context only clears the document's.
void SetDcDefaults(RichTextDocument* document, plat::DC* dc);
// Puts the saved state back; the document forgets the context.
void RestoreDc(RichTextDocument* document);
// Resets the drawing state (font, format, colours, alignment).
void ResetDrawingState(RichTextDocument* document);

void RelayoutDocument(RichTextDocument* document, plat::DC* dc);
// Completes the layout of a paragraph: the mark's format, words and lines.
// False when memory runs out.
bool FinishParagraph(RichTextDocument* document, RichTextParagraph* paragraph);
// Lays out the paragraph at the position again and places all sections;
// `redraw` gets what needs redrawing. Answers whether the paragraph's bottom
// moved.
bool RelayoutParagraph(RichTextDocument* document, plat::Rect* redraw, const RichTextPosition& position);

void SelectRunFont(RichTextDocument* document, RichTextParagraph* paragraph, int character, uint32_t flags);
struct RunColourPair {
    ColourRef text = 0;
    ColourRef back = 0;
};
// The run's text and background colours as drawn (palette-relative, or the
// fallback colour).
RunColourPair RunColors(const RichTextDocument* document, const RichTextRun& run);
// A colour as the drawing uses it.
ColourRef UseColour(const RichTextDocument* document, ColourRef colour);
void MakeRunLogFont(const RichTextDocument* document, plat::LogFontA* out, RichTextRun* run);
int FindGdiFont(const RichTextDocument* document, const plat::LogFontA& logFont);
int AddGdiFont(RichTextDocument* document, const plat::LogFontA& logFont);
void ReleaseRunFonts(RichTextDocument* document);
void FreeGdiFonts(RichTextDocument* document);

// Pixels. `wordX` is the x (twips from the line start) of the word holding
// the character, used by tabs.
int32_t CharWidth(const RichTextDocument* document, const RichTextParagraph* paragraph, int character,
                  int32_t wordX);
int32_t SumWidth(RichTextDocument* document, RichTextParagraph* paragraph, int start, int count,
                 int32_t wordX = 0);
int32_t MaxAscent(RichTextDocument* document, RichTextParagraph* paragraph, int word);
int32_t MaxHeight(RichTextDocument* document, RichTextParagraph* paragraph, int word);

bool SplitWords(RichTextDocument* document, RichTextParagraph* paragraph);
bool BreakLines(RichTextDocument* document, RichTextParagraph* paragraph);
void LayoutSections(RichTextDocument* document);
// Twips to pixels at the document's zoom.
int32_t TwipsToPixels(const RichTextDocument* document, int64_t twips);
// Line L of the paragraph in document pixels; empty at the paragraph's top
// left for a line it does not have.
plat::Rect LineRect(const RichTextDocument* document, const RichTextParagraph& paragraph, int line);

int RunAtChar(const RichTextParagraph& paragraph, int character);
int WordAtChar(const RichTextParagraph& paragraph, int character);
int LineAtChar(const RichTextParagraph& paragraph, int character);

// ---------------------------------------------------------------- drawing

// Flags of DrawRichTextDocument.
enum : uint32_t {
    kDrawText = 0x2,             // draw the paragraphs
    kDrawClip = 0x4,             // clip to the view
    kDrawBackground = 0x8,       // first fill the view (not for a transparent document)
    kDrawFillTransparent = 0x80, // fill the gaps even for a transparent document
};
// The passes over a line's words.
enum : uint32_t { kPassBackground = 0x100, kPassMarker = 0x200, kPassText = 0x400 };

// Draws the shown section into the view rectangle of the context.
void DrawRichTextDocument(RichTextDocument* document, plat::DC* dc, uint32_t flags);
// One paragraph, its lines moved by (dx, dy) from document pixels into the
// view; `clip` is the part of the view it may fill. Answers the bottom of its
// last line (the paragraph's top without lines), moved.
int32_t DrawParagraph(RichTextDocument* document, RichTextParagraph* paragraph, int32_t dx, int32_t dy,
                      const plat::Rect& clip, bool opaque);
// One piece of a word, all in one run, in one pass.
void DrawRunPiece(RichTextDocument* document, const RichTextRun& run, int32_t x, int32_t baseline,
                  const plat::Rect& rect, const char* text, int count, uint32_t pass);
void DrawRunBackground(RichTextDocument* document, const RichTextRun& run, const plat::Rect& rect, ColourRef colour);
// The marker polygon of the template around the rectangle, filled with the colour.
void DrawMarker(RichTextDocument* document, const plat::Rect& rect, ColourRef colour);
// Points of the marker polygon.
constexpr int kMarkerPoints = 17;
void MarkerPolygon(const plat::Rect& rect, plat::Point out[kMarkerPoints]);
void DrawOutlinedText(RichTextDocument* document, const RichTextRun& run, int32_t x, int32_t y, const char* text,
                      int count);
void DrawHiddenUnderline(RichTextDocument* document, int32_t x, const plat::Rect& rect, ColourRef colour);

// ------------------------------------------------ hit tests and item boxes

enum : int { kItemCharacter = 0, kItemCharacterBox = 1, kItemWord = 2, kItemLine = 3, kItemParagraph = 4 };
// The item (word, line or paragraph record) at a point in document pixels, or
// null; `out` gets the position reached.
const void* HitTest(RichTextDocument* document, RichTextPosition* out, int kind, int32_t x, int32_t y);
// The rectangle (document pixels) of the item at the position: the record
// answered (for a character, its byte of the text), or null when the position
// is outside the document.
const void* ItemRect(RichTextDocument* document, plat::Rect* out, const RichTextPosition& position, int kind);

// ---------------------------------------------------------------- editing

// A new document read from the text; with a shared document it uses (and
// hands back, grown, whether the reading succeeds or not) the shared
// document's font, colour and cached-font tables. Null on failure.
RichTextDocument* CreateRtfDocument(RichTextDocument* shared, plat::DC* dc, const char* text, int32_t length);
RichTextDocument* CreatePlainTextDocument(RichTextDocument* shared, plat::DC* dc, const char* text, int32_t length);
// Frees a document that shares its tables with another, without the tables.
void FreeDocumentWithoutTables(RichTextDocument* document);

// Inserts the source's paragraphs at the position; 1 when something was
// inserted.
int InsertRichTextDocument(RichTextDocument* document, plat::DC* dc, const RichTextPosition& position,
                           const RichTextDocument* source);
// Cuts the paragraph at the position in two: a new paragraph before it gets
// the text and runs before the position's character. False (the paragraph as
// it was) when memory runs out.
bool SplitParagraph(RichTextDocument* document, const RichTextPosition& position);

int ApplyFormatChangeToRange(RichTextDocument* document, plat::Rect* changed, const RichTextRange& range,
                             const FormatChange& change);
// Whether the change alters the run; with `apply` the change is made.
bool ApplyFormatToRun(RichTextDocument* document, RichTextRun* run, const FormatChange& change, bool apply);
// Two neighbouring runs with these fields equal are one (the hatch colour is
// not compared).
bool RunsMerge(const RichTextCharFormat& a, const RichTextCharFormat& b);

// Tests: the editing routines let `after` allocations through and fail the
// next one (-1: none fails).
void RichTextTest_FailAllocation(int after);
// Tests: the pieces of words the passes have drawn since the process started.
int64_t RichTextTest_PiecesDrawn();

} // namespace quillrtf
