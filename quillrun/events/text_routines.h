// The own routines of the text object (type 3: actions 80 to 88,
// expressions 80 to 84) and of the question object (type 4: conditions -81
// to -83, action 80). A text object shows one paragraph of its definition or
// its own text (paragraph -1); selecting a paragraph copies its text into the
// own text. A question reports its answer through the run header's
// questionAnswer, which the question object sets before it raises its events.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"
#include "quillrun/app/data/event_program.h"

namespace quillrun {

// Fills the own cells of types 3 and 4.
void InstallTextRoutines();

// The own text := text (null reads as ""). The same text, unit for unit,
// changes nothing. Otherwise the buffer (units x 2 + 2 bytes) is allocated,
// or grown when smaller, with the one retry after compacting the heap; a
// second failure keeps the old text. Then paragraph -1 is selected and, when
// the object is not hidden, its display routine runs and the changed flag is
// set. True when the text changed.
bool SetTextObjectString(ObjectRecord* object, const char16_t* text);
// Selects paragraph n (held to -1 .. count - 1); n >= 0 copies its text into
// the own text. 1 when the paragraph changed and the object is not hidden,
// else 0; the caller displays.
int32_t SetTextParagraph(ObjectRecord* object, int32_t n);
// Shows paragraph n in the text object of the definition standing exactly at
// the position the parameter gives, made there when none stands there. The
// object's number, or -1 (no position, no object made, or a qualifier,
// which places one in each of its object infos).
int32_t PlaceTextParagraph(EventItem action, const uint8_t* position, int32_t n);

// Text actions.
void ActTextDestroy(EventItem action);              // 80
void ActTextPlaceParagraph(EventItem action);       // 81
void ActTextPlaceParagraphTimed(EventItem action);  // 82
void ActTextSetColor(EventItem action);             // 83
void ActTextSetParagraph(EventItem action);         // 84
void ActTextPreviousParagraph(EventItem action);    // 85
void ActTextNextParagraph(EventItem action);        // 86
void ActTextNoParagraph(EventItem action);          // 87
void ActTextSetString(EventItem action);            // 88
// Text expressions.
void ExpTextParagraph();                            // 80
void ExpTextString();                               // 81
void ExpTextParagraphText();                        // 82
void ExpTextValue();                                // 83
void ExpTextParagraphCount();                       // 84

// Question conditions and action.
bool CndQuestionAnswer(EventItem condition, ObjectRecord* trigger);  // -83
void ActAskQuestion(EventItem action);                               // 80

} // namespace quillrun
