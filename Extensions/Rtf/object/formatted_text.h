// The formatted-text object (type 8, identifier "RTF "): a rich-text document
// shown in a rectangle of the frame with optional scroll bars, zoom, search,
// marks and format changes, and its block in the position file. It registers
// its row of the built-in types' routines, its services and its routine
// tables itself (InstallFormattedTextObject); its actions and expressions
// follow the extension convention (object, parameters) and are numbered from
// 80.
#pragma once

#include <cstdint>

#include "Extensions/Rtf/rich_text.h"
#include "platform/base/geometry.h"
#include "platform/window/scroll_bar.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// FormattedTextOptions (also the document's flags).
enum : uint32_t {
    kFormattedTransparent = 0x1,
    kFormattedVerticalBar = 0x2,
    kFormattedHorizontalBar = 0x4,
    kFormattedShowHidden = 0x8,
};

// FormattedTextRedraw.
enum : uint32_t {
    kFormattedRender = 0x1,
    kFormattedMoved = 0x10,
    kFormattedResized = 0x20,
    kFormattedShowBars = 0x40,
};

// FormattedTextData: offsets in the definition's block (the u16 at +12 of the
// definition data gives the block's offset).
enum : uint32_t {
    kFormattedDataOptions = 8,
    kFormattedDataColour = 12,
    kFormattedDataWidth = 16,
    kFormattedDataHeight = 20,
    kFormattedDataLength = 28,
    kFormattedDataText = 32,
};

inline constexpr int16_t kFormattedTextType = 8;
inline constexpr uint32_t kFormattedTextIdentifier = 0x20465452; // "RTF "
inline constexpr int32_t kFormattedBarReserve = 12;             // pixels a bar allowed takes from the view
inline constexpr int32_t kFormattedLineStepX = 8;
inline constexpr int32_t kFormattedLineStepY = 12;

// FormattedTextBlock, the type's data in the object record.
struct FormattedTextBlock {
    uint32_t options;
    uint32_t background;
    quillrtf::RichTextDocument* document; // owned
    uint32_t redraw;                      // FormattedTextRedraw
    uint32_t reserved;                    // keeps the list pointer-aligned
    // The control-window list (ControlWindowList's form): 0 horizontal, 1 vertical.
    uint32_t windowCount;
    plat::WindowTag* windows[2];
    plat::Rect horizontalBar; // frame, then window coordinates
    plat::Rect verticalBar;
    int32_t barWidth;  // a vertical bar's width
    int32_t barHeight; // a horizontal bar's height
    int16_t lastX, lastY;
    cSurfaceHandle* surface; // own surface, only with a display module
    // What the last display placed: the display box (window coordinates)
    // and whether the bars were shown; a tick that changes neither, nor the
    // text or scroll (those redisplay at once), asks for no display.
    plat::Rect shownBox;
    bool barsShown;
};
static_assert(offsetof(FormattedTextBlock, windows) - offsetof(FormattedTextBlock, windowCount) ==
              offsetof(ControlWindowList, windows));

// Registers the type with the player: its row of the built-in types'
// routines, its services in Objects() and its routine tables. The composition
// root calls it after the objects' and the events' services are installed
// (they would replace what it puts in). RemoveFormattedTextObject takes it
// all out again.
void InstallFormattedTextObject();
void RemoveFormattedTextObject();

// The block of a formatted-text object, null for other objects.
FormattedTextBlock* FormattedTextOf(ObjectRecord* object);

// Per-type routines. The record size: the type's own bytes (the blocks the
// flags ask for come before them).
uint32_t FormattedTextRecordSize(const ObjectDefinition* definition);
intptr_t CreateFormattedText(ObjectRecord* object, uint8_t* definitionData, CreateObjectInfo* info);
intptr_t HandleFormattedText(ObjectRecord* object);
intptr_t DisplayFormattedText(ObjectRecord* object);
intptr_t KillFormattedText(ObjectRecord* object, intptr_t fast);
// The window-message hook of the type: 4 when it handled the message.
intptr_t FormattedTextScrollHandler(RunHeader* runHeader, plat::WindowTag* window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);

// 1 when the text parsed (else the default document is shown).
int LoadFormattedText(ObjectRecord* object, const char* text, int32_t length);
// 1 when the text was inserted at the position.
int InsertIntoFormattedText(ObjectRecord* object, const char* text, int32_t length,
                            const quillrtf::RichTextPosition& position);
// A new malloc'd buffer holding the whole file (embedded or on disk), null
// for a missing, empty or short file.
char* ReadWholeFile(const char16_t* name, uint32_t* size);
// 0, or -1 when a bar window cannot be made.
intptr_t UpdateFormattedTextScrollBars(ObjectRecord* object);
// A rectangle in frame coordinates into the frame window's client area: the
// frame's scroll taken off, then scaled as the display is stretched.
void FormattedTextToWindowRect(ObjectRecord* object, plat::Rect* rect);
// A rectangle of the logical screen (the object's display box, already
// without the frame's scroll) into the frame window's client area: scaled
// as the display is stretched.
void FormattedTextScreenToWindowRect(ObjectRecord* object, plat::Rect* rect);
// 1 when something was found.
int FormattedTextSearch(quillrtf::RichTextDocument* document);
void FormattedTextApplyFormatChange(ObjectRecord* object, const quillrtf::FormatChange& change);

// Item n (from 0) counted through all paragraphs of all sections; false when
// there is none.
bool WordPosition(const quillrtf::RichTextDocument* document, int32_t n, quillrtf::RichTextPosition* out);
bool LinePosition(const quillrtf::RichTextDocument* document, int32_t n, quillrtf::RichTextPosition* out);
bool ParagraphPosition(const quillrtf::RichTextDocument* document, int32_t n, quillrtf::RichTextPosition* out);
// The numbers (from 0) of the position's word, line and paragraph.
void PositionToIndexes(const quillrtf::RichTextDocument* document, const quillrtf::RichTextPosition& position,
                       int32_t* word, int32_t* line, int32_t* paragraph);

// The position file's block: 1 on success.
intptr_t WriteFormattedTextState(ObjectRecord* object, int32_t file);
intptr_t ReadFormattedTextState(ObjectRecord* object, int32_t file);

// The routine tables (extension convention), from number 80.
inline constexpr int kFormattedTextFirstRoutine = 80;
inline constexpr int kFormattedTextActionCount = 35;
inline constexpr int kFormattedTextExpressionCount = 32;
extern const ExtActionFn kFormattedTextActions[kFormattedTextActionCount];
extern const ExtExpressionFn kFormattedTextExpressions[kFormattedTextExpressionCount];
// ObjectHeader::flags2 bits an expression sets for its result's kind.
inline constexpr uint16_t kResultIsFloat = 0x4000;
inline constexpr uint16_t kResultIsString = 0x8000;

// The memory size of a document by the object's formula.
int32_t FormattedTextDocumentBytes(const quillrtf::RichTextDocument* document);

} // namespace quillrun
