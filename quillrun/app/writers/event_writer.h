// Event programs for the application writer: the block of frame chunk 0x333d
// (the "ER>>" header, "ERes", "ERev" blocks, "<<ER", and any other marker),
// event groups with their conditions and actions, parameters of every code,
// and expression tokens, in UTF-16 or 8-bit text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillrun/app/writers/bytes.h"

namespace quillwriters {

struct EventParameterFields {
    int16_t code = 0;
    Bytes data;
    std::optional<uint16_t> size{};   // the stored size; default 4 + data
};

struct EventItemFields {
    int16_t type = -1;
    int16_t number = 0;               // negative: a condition
    uint16_t objectInfo = 0;
    int16_t objectList = 0;
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    int16_t identifier = 0;           // conditions only
    std::vector<EventParameterFields> parameters;
    std::optional<uint16_t> size{};   // the stored size; default the head, parameters and tail
    std::optional<uint8_t> parameterCount{};
    Bytes tail;                       // bytes after the parameters
};

struct EventGroupFields {
    uint16_t flags = 0;
    std::vector<EventItemFields> conditions;
    std::vector<EventItemFields> actions;
    std::optional<int16_t> storedSize{};   // default minus the group's length
    std::optional<uint8_t> conditionCount{};
    std::optional<uint8_t> actionCount{};
};

struct EventHeaderFields {
    uint16_t maximumObjects = 300;
    uint16_t objectInfos = 0;
    uint16_t value = 0;
    std::array<uint16_t, 17> conditionCounts{};   // types -7 to 9
    std::vector<std::pair<uint16_t, uint16_t>> qualifiers;   // number (bit 15 set), type
};

// The stored bytes of a group list, without the end mark.
Bytes EventGroups(std::span<const EventGroupFields> groups);
// Where each group starts in EventGroups' bytes.
std::vector<size_t> EventGroupOffsets(std::span<const EventGroupFields> groups);

// The marker blocks of chunk 0x333d, in the order written.
class EventProgramWriter {
public:
    EventProgramWriter& Header(const EventHeaderFields& header);
    EventProgramWriter& Reserve(uint32_t size);            // "ERes"
    EventProgramWriter& Events(const Bytes& groups);        // "ERev" with its size
    EventProgramWriter& EventsSized(uint32_t size, const Bytes& groups);
    EventProgramWriter& Marker(const char (&name)[5]);     // any 4 bytes
    EventProgramWriter& End();                              // "<<ER"
    const Bytes& bytes() const { return sink_.bytes(); }

private:
    ByteSink sink_;
};

// The usual block: header, "ERes" of the groups' size, one "ERev", "<<ER".
Bytes EventProgramBlock(const EventHeaderFields& header, std::span<const EventGroupFields> groups);

// --- parameter data ---

// Code 1: {s16 list index -1, u16 object info, s16 type}.
Bytes ObjectParameterData(uint16_t objectInfo, int16_t type);
// A position (22 bytes): parent object info (-1 absolute) at 0, its list at 18.
Bytes PositionData(int16_t parent);
// Codes 9, 18, 21: a position, then u16 frame item, u16 object info, and 4 bytes.
Bytes CreateData(int16_t parent, uint16_t frameItem, uint16_t objectInfo);
// Text as stored: UTF-16 or 8-bit, terminated.
Bytes StoredText(std::u16string_view text, bool utf16);
// A field of `chars` characters (8-bit: bytes) holding the text, zero-padded;
// the text is cut at the field's width.
Bytes StoredField(std::u16string_view text, bool utf16, size_t chars);

// Expression tokens.
Bytes Token(int16_t type, int16_t number, const Bytes& data = {});
Bytes StringToken(std::u16string_view text, bool utf16);
Bytes IntegerToken(int32_t value);                       // type -1, number 0
Bytes ObjectToken(int16_t type, int16_t number, uint16_t objectInfo);
Bytes OperatorToken(int16_t number);                     // type 0
// Data of an expression parameter: the s16, the tokens, the zero end word.
Bytes ExpressionData(std::span<const Bytes> tokens, bool endWord = true);
Bytes DoubleToken(double value);                         // type -1, number 23
Bytes GlobalValueToken(uint16_t number);                 // type -1, number 24: the 0-based number at data + 4
Bytes CloseToken();                                      // type 0, number 36
Bytes SeparatorToken();                                  // type 0, number 38
// An expression parameter (code 22) of one object expression: the object's
// token with its list number at +8, its argument tokens and the closing
// parenthesis when there are arguments.
Bytes ObjectExpressionParameter(int16_t type, int16_t number, uint16_t objectInfo, int16_t list,
                                const Bytes& arguments = {});

// The tokens of an infix expression, in the order written (no end word):
// integers, decimals (a double), "strings", global(N) (global value N from
// 0), mousex and mousey (the mouse's position), framerate (the frame's
// measured rate), timer (the frame timer in milliseconds), unary minus,
// parentheses and the operators + - * / % (modulo) ^ (power) & | and xor;
// throws std::invalid_argument naming what it cannot read.
Bytes InfixTokens(std::string_view text, bool utf16 = true);

// The object a name stands for in an infix expression: its type and object
// info; false when the name is unknown.
using InfixObjects = std::function<bool(std::u16string_view name, int16_t* type, uint16_t* objectInfo)>;
// The same with the functions Distance(x1, y1, x2, y2), VectorAngle(x, y),
// Range(v, low, high) and RandomRange(a, b), and object expressions on a
// named object: NAME("object"[, arguments]) with NAME one of X, Y, Left,
// Right, Top, Bottom, Width, Height, Speed, Acceleration, Deceleration,
// Direction, AnimationFrame, Animation, Movement, FixedValue, Flag (n),
// Count, Gravity, ActionPointX, ActionPointY, ValueN (n), StringN (n),
// DistanceTo (x, y), AngleTo (x, y) and Name, or any of its expressions by
// number, Expression("object", number[, arguments]) (an object's own ones
// from 80, an extension's n as 80 + n); and the system object's library by
// its own names (event_writer.cpp: kSystemLibrary).
Bytes InfixTokens(std::string_view text, bool utf16, const InfixObjects& objects);
// Its parameter data: the s16, the tokens and the end word.
Bytes InfixExpression(std::string_view text, bool utf16 = true);

} // namespace quillwriters
