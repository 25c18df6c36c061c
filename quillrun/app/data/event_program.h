// The frame's event program: reading it from frame chunk 0x333d, widening
// the strings of an 8-bit program to UTF-16, and the walks for file names,
// samples and music, and option parameters.
//
// The program is kept as its stored bytes, because the event engine reads and
// writes it in place: groups, items, parameters and expression tokens are
// reached through the little-endian views below, never through a struct laid
// over the buffer. Every walk runs over a program that ReadEventProgram has
// checked, so the sizes they follow stay inside their parents.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/base/module_api.h"

namespace quillrun {

// --- the stored layout ---

inline constexpr size_t kGroupHeadSize = 16;
inline constexpr size_t kConditionHeadSize = 16;   // conditions carry an identifier
inline constexpr size_t kActionHeadSize = 14;
inline constexpr size_t kParameterHeadSize = 4;
inline constexpr size_t kTokenHeadSize = 6;
inline constexpr size_t kEndMarkSize = 4;          // u16 0, u16 0xFFFF
// Position data (create 9, position 16, shoot 18, frame item 21): the parent's
// list index is stored at byte 18.
inline constexpr size_t kPositionListAt = 18;
// The fewest objects a frame holds, whatever its program's header says.
inline constexpr int32_t kMinimumObjectCount = 300;

// Group flags this reader sets or reads.
enum : uint16_t {
    kGroupOnce = 0x1,
    kGroupOnceWhileTrue = 0x2,
    kGroupRepeat = 0x4,
    kGroupEvery = 0x8,
    kGroupSwap = 0x10,
    kGroupHasOr = 0x400,
    kGroupStopOrBounce = 0x800,
    kGroupLogicalOr = 0x1000,
};
// Item flags.
inline constexpr uint8_t kItemPolled = 0x20;       // the condition also counts for the main list
inline constexpr uint8_t kItemNotRun = 0x80;       // cleared at frame start

// Parameter codes this reader handles.
enum : int16_t {
    kParamObject = 1,
    kParamCreate = 9,
    kParamString = 10,
    kParamPosition = 16,
    kParamShoot = 18,
    kParamFrameItem = 21,
    kParamClearedWord = 25,
    kParamFileAndFilter = 33,
    kParamSample = 6,
    kParamMusic = 7,
    kParamSample2 = 35,
    kParamMusic2 = 36,
    kParamNamedGroup = 38,
    kParamGroupReference = 39,
    kParamFileName = 40,
    kParamObstacleTest = 43,
    kParamShortString = 57,
    kParamFileName2 = 63,
    kParamText = 64,
};

// Codes whose data is an s16 followed by expression tokens.
inline bool IsExpressionParameter(int16_t code) {
    switch (code) {
    case 15: case 22: case 23: case 27: case 28: case 45: case 46: case 52: case 53: case 54: case 59: case 62: return true;
    default: return false;
    }
}

// Object types of the system objects, and the condition and action numbers
// the table builder looks for.
inline constexpr int16_t kTypeSystem = -1;
inline constexpr int16_t kTypeTimer = -4;
inline constexpr int16_t kTypeKeyboardMouse = -6;
inline constexpr int16_t kConditionOrFiltered = -24;
inline constexpr int16_t kConditionOrLogical = -25;
inline constexpr int16_t kConditionOnLoop = -16;
inline constexpr int16_t kConditionStartOfFrame = -5;
inline constexpr int16_t kTokenStringType = -1;
inline constexpr int16_t kTokenStringNumber = 3;
inline constexpr int16_t kFirstObjectType = 2;

// --- expression tokens of the evaluator (type 0) ---
//
// An expression is infix: operands and operators alternate, and a type-0 token
// of number 0 (a zero 32-bit word) ends it. In operand position a type-0 token
// is the unary minus (4) or opens a group (34), which its own expression and a
// closing token (36) follow. In operator position only the even numbers 2 to
// 18 are operators; any other head ends the (sub-)expression. A function's
// arguments follow its token at once: expressions separated by the separator
// (38) and ended by the closing token (36). An operand followed directly by a
// token that can only start an operand (not type 0, or the group opening) so
// begins an argument list; a minus there is the subtraction, so an argument
// list whose first argument begins with a minus puts it in a group. Any
// operand token may be given a list: the evaluator passes over a list that
// the operand's routine does not read (a constant's, or a routine's that
// takes no argument).
enum : int16_t {
    kTokenEnd = 0,
    kTokenMinus = 4,
    kTokenOpenGroup = 34,
    kTokenClose = 36,
    kTokenSeparator = 38,
};
enum : int16_t {
    kOperatorAdd = 2,
    kOperatorSubtract = 4,
    kOperatorMultiply = 6,
    kOperatorDivide = 8,
    kOperatorModulo = 10,
    kOperatorPower = 12,
    kOperatorAnd = 14,
    kOperatorOr = 16,
    kOperatorXor = 18,
};
// The evaluator's stacks hold levels 0 to 255; operands of an expression
// start at level 1.
inline constexpr int32_t kExpressionLevels = 256;
// Sizes of the type-0 tokens.
inline constexpr size_t kSeparatorTokenSize = 6;
inline constexpr size_t kEndWordSize = 4;

// The 32-bit head in operator position: (number << 16) | type.
inline constexpr bool IsOperatorHead(uint32_t head) {
    const uint32_t number = head >> 16;
    return (head & 0xFFFF) == 0 && number >= 2 && number <= 18 && (number & 1) == 0;
}

// --- views over the stored bytes ---

struct EventParameter {
    uint8_t* at;
    size_t size() const { return static_cast<uint16_t>(LoadLE16(at)); }
    int16_t code() const { return static_cast<int16_t>(LoadLE16(at + 2)); }
    uint8_t* data() const { return at + kParameterHeadSize; }
    size_t dataSize() const { return size() - kParameterHeadSize; }
    EventParameter next() const { return {at + size()}; }
};

struct ExpressionToken {
    uint8_t* at;
    // The end of an expression: a zero 32-bit word.
    bool isEnd() const { return LoadLE32(at) == 0; }
    int16_t type() const { return static_cast<int16_t>(LoadLE16(at)); }
    int16_t number() const { return static_cast<int16_t>(LoadLE16(at + 2)); }
    size_t size() const { return static_cast<uint16_t>(LoadLE16(at + 4)); }
    uint8_t* data() const { return at + kTokenHeadSize; }
    ExpressionToken next() const { return {at + size()}; }
};

struct EventItem {
    uint8_t* at;
    bool condition;    // a condition item (conditions come first in a group)
    size_t size() const { return static_cast<uint16_t>(LoadLE16(at)); }
    int16_t type() const { return static_cast<int16_t>(LoadLE16(at + 2)); }
    int16_t number() const { return static_cast<int16_t>(LoadLE16(at + 4)); }
    // The type and number as one 32-bit code: (number << 16) | type.
    uint32_t code() const { return LoadLE32(at + 2); }
    uint16_t objectInfo() const { return LoadLE16(at + 6); }
    int16_t objectList() const { return static_cast<int16_t>(LoadLE16(at + 8)); }
    void setObjectList(int16_t list) const { StoreLE16(at + 8, static_cast<uint16_t>(list)); }
    uint8_t flags() const { return at[10]; }
    void setFlags(uint8_t flags) const { at[10] = flags; }
    uint8_t flags2() const { return at[11]; }
    uint8_t parameterCount() const { return at[12]; }
    EventParameter firstParameter() const { return {at + (condition ? kConditionHeadSize : kActionHeadSize)}; }
};

struct EventGroup {
    uint8_t* at;
    // The group's length in bytes (stored negative); 0 at the end mark.
    size_t size() const { return static_cast<size_t>(-static_cast<int32_t>(static_cast<int16_t>(LoadLE16(at)))); }
    bool isEnd() const { return LoadLE16(at) == 0; }
    uint8_t conditionCount() const { return at[2]; }
    uint8_t actionCount() const { return at[3]; }
    uint16_t flags() const { return LoadLE16(at + 4); }
    void setFlags(uint16_t flags) const { StoreLE16(at + 4, flags); }
    EventItem firstItem() const { return {at + kGroupHeadSize, conditionCount() != 0}; }
    EventGroup next() const { return {at + size()}; }
};

// The item after `item` in `group`, at position `index + 1`.
inline EventItem NextItem(const EventGroup& group, const EventItem& item, int index) {
    return {item.at + item.size(), index + 1 < group.conditionCount()};
}

// --- expressions of a checked program ---

// The token after one operand at `at`: its minus signs, its group with the
// closing token, or its token with its argument list.
const uint8_t* OperandEnd(const uint8_t* at);
// The token that ends the expression that starts at `at` (the end word, a
// closing token or a separator).
const uint8_t* ExpressionEnd(const uint8_t* at);
// The token that ends the expression whose operand has been read and whose
// operator position is at `at`.
const uint8_t* ExpressionTailEnd(const uint8_t* at);
// True when `at` begins an argument list of the operand before it.
inline bool BeginsArguments(const uint8_t* at) {
    if (LoadLE32(at) == 0) return false;
    return LoadLE16(at) != 0 || static_cast<int16_t>(LoadLE16(at + 2)) == kTokenOpenGroup;
}
// The closing token of the argument list whose first argument is at `at`
// (the token that ended its last expression).
const uint8_t* ArgumentListClose(const uint8_t* at);
// The token after that closing token: where the expression of the operand
// that the list follows goes on.
const uint8_t* ArgumentListEnd(const uint8_t* at);

// True when the tokens (at most `size` bytes) hold one whole expression and
// its end word: every token inside, at least its head (10 bytes for object
// types) and the data its routine reads (the constants and the numbered
// global tokens of the system type), operands and operators alternating,
// groups and argument lists closed, no operand above level 255 (`level`
// being the level it is evaluated from).
bool CheckExpression(const uint8_t* tokens, size_t size, int32_t level = 0);

// --- the checked program ---

// True when the program of `size` bytes is whole: groups (each at least its
// head, its items inside it), items (at least their heads, their parameters
// inside them), parameters (at least their heads, the fields this reader
// writes inside them) and expressions (CheckExpression), up to the end mark
// at the end.
// An 8-bit program (utf16 false) may have string tokens of odd sizes; a
// UTF-16 one keeps every token's size even and its strings terminated.
bool CheckEventProgram(const uint8_t* program, size_t size, bool utf16 = true);

// --- reading ---

// Reads the event program block (the body of chunk 0x333d) into the frame:
// its header (maximum object count raised to 300, object-info count, value,
// condition counts, qualifier table), its groups and the end mark. In 8-bit
// data (the current application's) the program is then widened. 0, 8 when
// memory runs out, or 9 for a damaged block: a block that ends before "<<ER",
// an "ERev" before "ERes" or larger than the room left, or a program that
// fails CheckEventProgram. What was read stays with the frame either way.
int ReadEventProgram(FrameRecord* frame, const uint8_t* block, uint32_t size);

// Rewrites the frame's 8-bit program (its groups and end mark, `size` bytes)
// with UTF-16 strings in the code page, names cut at their fields' widths:
// 0, 8, or 9 when a widened size no longer fits its 16-bit field or a
// parameter 39 names a group that holds no parameter 38.
int WidenEventProgram(FrameRecord* frame, uint32_t size, uint32_t codePage);

// Frees the program and the qualifier table.
void FreeEventProgram(FrameRecord* frame);

// --- walks ---

// Calls routine(nullptr, name) on a copy (kMaxPath characters) of every file
// name of parameters 33 (at data + 2), 40 and 63 (at the data), and writes the
// result back when it fits the parameter's field.
using FileNameRoutine = void (*)(void* reserved, char16_t* path);
void RelocateEventFileNames(uint8_t* program, FileNameRoutine routine);
// The frame's program with the current application's relocation.
void RelocateEventFileNames(FrameRecord* frame);

// Calls the routine for the bank number of every parameter 6 and 35 (sounds)
// and 7 and 36 (music), and stores the slot back.
void EnumEventMedia(FrameRecord* frame, BankItemRoutine routine, const uint32_t* counts, uint32_t* const* tables);

// Clears the frame's obstacle-test word, then sets 0x1 or 0x2 in it for every
// parameter 43 whose first data word is 1 or 2.
void ScanFrameOptionEvents(FrameRecord* frame);
// The current frame's.
void ScanFrameOptionEvents();

// Calls visit(group, item, parameter) for every parameter of the program.
template <typename Visit>
void ForEachEventParameter(uint8_t* program, Visit&& visit) {
    if (!program) return;
    for (EventGroup group{program}; !group.isEnd(); group = group.next()) {
        EventItem item = group.firstItem();
        const int items = group.conditionCount() + group.actionCount();
        for (int i = 0; i < items; item = NextItem(group, item, i), ++i) {
            EventParameter parameter = item.firstParameter();
            for (int k = 0; k < item.parameterCount(); ++k, parameter = parameter.next()) visit(group, item, parameter);
        }
    }
}

} // namespace quillrun
