/*
 * Turns event groups, header fields and infix text into the bytes of an event program.
 * EventProgramBlock runs the whole path for groups: ItemBytes lays out the items, GroupBytes puts
 * a head before them, EventGroups joins the groups, and EventProgramWriter adds the marker blocks
 * in the order its methods are called. Sizes and counts come from the contents unless an optional
 * field gives a value, which is then written as it stands. Expressions take a second path:
 * InfixReader walks the text once from left to right and appends tokens, which ExpressionData
 * frames as parameter data.
 */
#include "quillrun/app/writers/event_writer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "quillrun/app/data/event_program.h"

namespace quillwriters {

namespace {

// The parameters are collected first because the item's size stands before them and covers them.
// An action with one parameter of 2 data bytes gets a parameter size of 4 + 2 = 6 and an item size
// of 14 + 6 = 20; the same condition gets 22, since its head also holds the identifier.
Bytes ItemBytes(const EventItemFields& item, bool condition) {
    ByteSink params;
    for (const EventParameterFields& p : item.parameters) {
        params.U16(p.size ? *p.size : static_cast<uint16_t>(4 + p.data.size()));
        params.I16(p.code);
        params.Append(p.data);
    }
    params.Append(item.tail);
    const size_t head = condition ? 16 : 14;
    ByteSink out;
    // A size given in the fields replaces this number only. The bytes after it stay the same, so
    // the stored size may differ from the real length.
    out.U16(item.size ? *item.size : static_cast<uint16_t>(head + params.size()));
    out.I16(item.type);
    out.I16(item.number);
    out.U16(item.objectInfo);
    out.I16(item.objectList);
    out.U8(item.flags);
    out.U8(item.flags2);
    // The tail is part of the item's size but is not counted here, and the count has a single
    // byte, so it can state at most 255 parameters.
    out.U8(item.parameterCount ? *item.parameterCount : static_cast<uint8_t>(item.parameters.size()));
    out.U8(0);
    if (condition) out.I16(item.identifier);
    out.Append(params.bytes());
    return out.Take();
}

// Conditions go before actions with no mark between them, so the two counts in the head are what
// tells them apart.
Bytes GroupBytes(const EventGroupFields& group) {
    ByteSink items;
    for (const EventItemFields& c : group.conditions) items.Append(ItemBytes(c, true));
    for (const EventItemFields& a : group.actions) items.Append(ItemBytes(a, false));
    ByteSink out;
    // The size is stored negated and includes the 16 bytes of this head: a group whose only item
    // is a 14-byte action stores -(16 + 14) = -30. The field is a signed 16-bit one, so a derived
    // size is exact only up to 32768 bytes.
    out.I16(group.storedSize ? *group.storedSize : static_cast<int16_t>(-static_cast<int32_t>(16 + items.size())));
    out.U8(group.conditionCount ? *group.conditionCount : static_cast<uint8_t>(group.conditions.size()));
    out.U8(group.actionCount ? *group.actionCount : static_cast<uint8_t>(group.actions.size()));
    out.U16(group.flags);
    out.U16(0);
    out.U32(0);
    out.U32(0);
    out.Append(items.bytes());
    return out.Take();
}

} // namespace

Bytes EventGroups(std::span<const EventGroupFields> groups) {
    ByteSink out;
    for (const EventGroupFields& g : groups) out.Append(GroupBytes(g));
    return out.Take();
}

// Builds each group again and adds up the real lengths, so a storedSize override does not move the
// offsets. Groups of 30 and 46 bytes start at 0 and 30.
std::vector<size_t> EventGroupOffsets(std::span<const EventGroupFields> groups) {
    std::vector<size_t> offsets;
    size_t at = 0;
    for (const EventGroupFields& g : groups) {
        offsets.push_back(at);
        at += GroupBytes(g).size();
    }
    return offsets;
}

EventProgramWriter& EventProgramWriter::Header(const EventHeaderFields& h) {
    sink_.Text("ER>>");
    sink_.U16(h.maximumObjects);
    sink_.U16(h.objectInfos);
    sink_.U16(h.value);
    // The 17 words are written even when they are zero, which keeps the qualifier count at a fixed
    // place. The count for type t is at index t + 7, so type -1 is at index 6.
    for (uint16_t c : h.conditionCounts) sink_.U16(c);
    sink_.U16(static_cast<uint16_t>(h.qualifiers.size()));
    for (const auto& [number, type] : h.qualifiers) {
        sink_.U16(number);
        sink_.U16(type);
    }
    return *this;
}

EventProgramWriter& EventProgramWriter::Reserve(uint32_t size) {
    sink_.Text("ERes");
    sink_.U32(size);
    return *this;
}

EventProgramWriter& EventProgramWriter::Events(const Bytes& groups) {
    return EventsSized(static_cast<uint32_t>(groups.size()), groups);
}

// The size is written without comparing it to the groups, so a caller can state a length other
// than the real one; Events passes the real one.
EventProgramWriter& EventProgramWriter::EventsSized(uint32_t size, const Bytes& groups) {
    sink_.Text("ERev");
    sink_.U32(size);
    sink_.Append(groups);
    return *this;
}

// The parameter accepts only an array of five characters: a literal of four and its NUL. The view
// of length 4 keeps that NUL out of the output.
EventProgramWriter& EventProgramWriter::Marker(const char (&name)[5]) {
    sink_.Text(std::string_view(name, 4));
    return *this;
}

EventProgramWriter& EventProgramWriter::End() { return Marker("<<ER"); }

Bytes EventProgramBlock(const EventHeaderFields& header, std::span<const EventGroupFields> groups) {
    // The groups are built before any marker because both ERes and ERev state their length: a
    // single 30-byte group puts 30 in both. An empty list gives two zero sizes and the markers are
    // still written.
    const Bytes stored = EventGroups(groups);
    EventProgramWriter w;
    w.Header(header).Reserve(static_cast<uint32_t>(stored.size())).Events(stored).End();
    return w.bytes();
}

Bytes ObjectParameterData(uint16_t objectInfo, int16_t type) {
    ByteSink out;
    out.I16(-1);
    out.U16(objectInfo);
    out.I16(type);
    return out.Take();
}

Bytes PositionData(int16_t parent) {
    ByteSink out;
    out.I16(parent);
    // These bytes place the list at 2 + 16 = 18 and bring the position to 22 bytes, a length
    // CreateData relies on for the fields it adds.
    out.Zeros(16);
    out.I16(-1);      // the parent's list, written at frame start
    out.I16(0);       // layer
    return out.Take();
}

Bytes CreateData(int16_t parent, uint16_t frameItem, uint16_t objectInfo) {
    // The position fills bytes 0 to 21, so the frame item lands at 22, the object info at 24, and
    // the whole is 30 bytes.
    ByteSink out(PositionData(parent));
    out.U16(frameItem);
    out.U16(objectInfo);
    out.Zeros(4);
    return out.Take();
}

Bytes StoredText(std::u16string_view text, bool utf16) {
    ByteSink out;
    if (utf16)
        out.Utf16(text, true);
    else
        out.EightBit(text, true);
    return out.Take();
}

Bytes StoredField(std::u16string_view text, bool utf16, size_t chars) {
    Bytes field = StoredText(text.substr(0, std::min(text.size(), chars)), utf16);
    // StoredText adds a terminator, and this resize may cut it off again: a text that fills the
    // field is stored without one. With 4 characters of UTF-16, "abcdef" becomes "abcd" and a
    // terminator, 10 bytes, cut to 8; "ab" gives 6 bytes, padded to 8.
    field.resize(chars * (utf16 ? 2 : 1), 0);
    return field;
}

Bytes Token(int16_t type, int16_t number, const Bytes& data) {
    ByteSink out;
    out.I16(type);
    out.I16(number);
    // The size counts the token's own 6-byte head, so a token without data stores 6 and an integer
    // token 10.
    out.U16(static_cast<uint16_t>(6 + data.size()));
    out.Append(data);
    return out.Take();
}

Bytes StringToken(std::u16string_view text, bool utf16) { return Token(-1, 3, StoredText(text, utf16)); }

Bytes IntegerToken(int32_t value) {
    ByteSink data;
    data.I32(value);
    return Token(-1, 0, data.bytes());
}

Bytes ObjectToken(int16_t type, int16_t number, uint16_t objectInfo) {
    ByteSink data;
    data.U16(objectInfo);
    // Stands for the object's list at bytes 8 and 9 of the token. ObjectExpressionParameter
    // overwrites these two bytes in place, so their position must not change.
    data.I16(-1);
    return Token(type, number, data.bytes());
}

Bytes OperatorToken(int16_t number) { return Token(0, number); }

// Adds only the frame, 2 bytes before the tokens and 4 after them, and joins the tokens as given;
// their order and any separators are up to the caller.
Bytes ExpressionData(std::span<const Bytes> tokens, bool endWord) {
    ByteSink out;
    out.I16(0);
    for (const Bytes& t : tokens) out.Append(t);
    if (endWord) out.U32(0);
    return out.Take();
}

Bytes DoubleToken(double value) {
    uint64_t bits;
    // Copies the bit pattern instead of converting the value. The low half goes first: 1.0 is
    // 0x3FF0000000000000 and gives the words 0 and 0x3FF00000.
    std::memcpy(&bits, &value, sizeof bits);
    ByteSink data;
    data.U32(static_cast<uint32_t>(bits));
    data.U32(static_cast<uint32_t>(bits >> 32));
    return Token(-1, 23, data.bytes());
}

Bytes GlobalValueToken(uint16_t number) {
    ByteSink data;
    data.Zeros(4);
    data.U16(number);
    return Token(-1, 24, data.bytes());
}

Bytes CloseToken() { return Token(0, quillrun::kTokenClose); }
Bytes SeparatorToken() { return Token(0, quillrun::kTokenSeparator); }

Bytes ObjectExpressionParameter(int16_t type, int16_t number, uint16_t objectInfo, int16_t list,
                                const Bytes& arguments) {
    // The token is 10 bytes long, with the list at 8 and 9. Without arguments the expression data
    // is 2 + 10 + 4 = 16 bytes and the parameter 20.
    Bytes token = ObjectToken(type, number, objectInfo);
    token[8] = static_cast<uint8_t>(list);
    token[9] = static_cast<uint8_t>(static_cast<uint16_t>(list) >> 8);
    // The closing token is added only when there are arguments, as InfixReader does for an empty
    // list. The arguments are finished tokens, including the separators between them.
    if (!arguments.empty()) {
        token.insert(token.end(), arguments.begin(), arguments.end());
        const Bytes close = CloseToken();
        token.insert(token.end(), close.begin(), close.end());
    }
    const Bytes tokens[] = {token};
    const Bytes data = ExpressionData(tokens);
    Bytes p(4 + data.size());
    StoreLE16(p.data(), static_cast<uint16_t>(4 + data.size()));
    StoreLE16(p.data() + 2, 22);
    std::copy(data.begin(), data.end(), p.begin() + 4);
    return p;
}

namespace {

// The functions of the system object and the common object expressions, by
// the names the infix text gives them.
struct NamedExpression {
    std::string_view name;
    int16_t number;
};
// Names are compared whole and with their case, so Range and RandomRange cannot be mistaken for
// each other whatever their order here.
constexpr NamedExpression kSystemFunctions[] = {{"Distance", 62}, {"VectorAngle", 63}, {"RandomRange", 65}, {"Range", 64}};
// The system object's expression library (string functions take "Str" after
// their name where an object expression has the plain one).
constexpr int16_t kFrameType = -3;
constexpr int16_t kFrameRateExpression = 10;
constexpr NamedExpression kSystemLibrary[] = {
    {"Random", 1},        {"Str", 4},          {"Val", 5},           {"AppDrive", 6},      {"AppDirectory", 7},
    {"AppPath", 8},       {"AppFileName", 9},  {"Sin", 10},          {"Cos", 11},          {"Tan", 12},
    {"Sqr", 13},          {"Log", 14},         {"Ln", 15},           {"Hex", 16},          {"Bin", 17},
    {"Exp", 18},          {"LeftStr", 19},     {"RightStr", 20},     {"MidStr", 21},       {"Len", 22},
    {"Int", 28},          {"Abs", 29},         {"Ceil", 30},         {"Floor", 31},        {"ACos", 32},
    {"ASin", 33},         {"ATan", 34},        {"Not", 35},          {"DroppedCount", 36}, {"DroppedName", 37},
    {"CommandLine", 38},  {"Option", 39},      {"Min", 40},          {"Max", 41},          {"RGB", 42},
    {"GetRed", 43},       {"GetGreen", 44},    {"GetBlue", 45},      {"NewLine", 47},      {"Round", 48},
    {"Lower", 51},        {"Upper", 52},       {"Find", 53},         {"ReverseFind", 54},  {"ClipboardText", 55},
    {"AppTempPath", 56},  {"EmbeddedPath", 57}, {"FloatToString", 58}, {"ATan2", 59},     {"EmptyString", 61},
    {"PlatformName", 67}};
// The numbers here are all above zero, which leaves -1 free to tell ObjectExpression that the
// number is still to be read from the text.
constexpr NamedExpression kObjectExpressions[] = {
    {"Y", 1},           {"AnimationFrame", 2}, {"Speed", 3},      {"Acceleration", 4}, {"Deceleration", 5},
    {"Direction", 6},   {"Left", 7},           {"Right", 8},      {"Top", 9},          {"Bottom", 10},
    {"X", 11},          {"FixedValue", 12},    {"Flag", 13},      {"Animation", 14},   {"Count", 15},
    {"Movement", 18},   {"Gravity", 24},       {"ActionPointX", 25}, {"ActionPointY", 26}, {"ValueN", 30},
    {"StringN", 31},    {"DistanceTo", 32},    {"AngleTo", 33},   {"Width", 40},       {"Height", 41},
    {"Name", 44}};

// A recursive reader in which Expression and Operand call each other for groups and arguments. at_
// only moves forward and stays within the text, and tokens go to out_ as soon as they are
// recognized, so nothing is reordered. The text and the objects function are referred to, not
// copied, and must outlive the reader; Read moves the output out, so a reader serves for one text.
class InfixReader {
public:
    InfixReader(std::string_view text, bool utf16, const InfixObjects* objects = nullptr)
        : text_(text), utf16_(utf16), objects_(objects) {}

    Bytes Read() {
        Expression();
        Space();
        // Expression returns at the first thing that is not an operator, so leftovers must be
        // caught here: "1 2" and "1)" both fail at their last character.
        if (at_ != text_.size()) Fail("unexpected \"" + std::string(text_.substr(at_, 1)) + "\"");
        return out_.Take();
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::invalid_argument("expression \"" + std::string(text_) + "\": " + what);
    }
    void Space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    // Skips blanks first, even when the word then does not match. This is a plain prefix test
    // without a word boundary, so a word may be followed directly by other text, as in "1 xor2".
    bool Take(std::string_view word) {
        Space();
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    void Emit(const Bytes& token) { out_.Append(token); }

    // Operators get no precedence here: "1+2*3" gives the tokens 1, +, 2, *, 3 in that order, and
    // parentheses are kept as tokens of their own. Each operator must be followed by an operand.
    void Expression() {
        Operand();
        for (;;) {
            static constexpr std::pair<std::string_view, int16_t> kOperators[] = {
                {"xor", quillrun::kOperatorXor}, {"+", quillrun::kOperatorAdd},   {"-", quillrun::kOperatorSubtract},
                {"*", quillrun::kOperatorMultiply}, {"/", quillrun::kOperatorDivide}, {"%", quillrun::kOperatorModulo},
                {"^", quillrun::kOperatorPower}, {"&", quillrun::kOperatorAnd},   {"|", quillrun::kOperatorOr}};
            bool found = false;
            for (const auto& [word, number] : kOperators) {
                if (Take(word)) {
                    Emit(OperatorToken(number));
                    found = true;
                    break;
                }
            }
            if (!found) return;
            Operand();
        }
    }

    void Operand() {
        Space();
        if (at_ >= text_.size()) Fail("an operand is missing");
        const char c = text_[at_];
        // The minus is a token of its own and the operand after it is read afresh, so "-5" gives a
        // minus and the integer 5, and "--5" gives two minuses.
        if (c == '-') {
            ++at_;
            Emit(OperatorToken(quillrun::kTokenMinus));
            return Operand();
        }
        if (c == '(') {
            ++at_;
            Emit(OperatorToken(quillrun::kTokenOpenGroup));
            Expression();
            if (!Take(")")) Fail("a group is not closed");
            Emit(CloseToken());
            return;
        }
        // The string runs to the next quote, with no way to escape one inside it.
        if (c == '"') {
            const size_t close = text_.find('"', at_ + 1);
            if (close == std::string_view::npos) Fail("a string is not closed");
            std::u16string text;
            // Each byte becomes one character of the same value. The cast keeps bytes from 0x80 up
            // from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
            for (size_t i = at_ + 1; i < close; ++i) text.push_back(static_cast<unsigned char>(text_[i]));
            at_ = close + 1;
            return Emit(StringToken(text, utf16_));
        }
        if (c >= '0' && c <= '9') {
            size_t end = at_;
            while (end < text_.size() && ((text_[end] >= '0' && text_[end] <= '9') || text_[end] == '.')) ++end;
            const std::string number(text_.substr(at_, end - at_));
            at_ = end;
            // A decimal point alone decides the type: "2" is an integer token and "2.0" a double
            // token.
            if (number.find('.') != std::string::npos) return Emit(DoubleToken(std::stod(number)));
            const long long value = std::stoll(number);
            // The sign has already been taken as a separate token, so the limit is 2147483647 even
            // after a minus, and "-2147483648" is refused.
            if (value > INT32_MAX) Fail("the integer " + number + " is too large");
            return Emit(IntegerToken(static_cast<int32_t>(value)));
        }
        if (Take("global(")) {
            Space();
            size_t end = at_;
            while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
            if (end == at_) Fail("global( takes a number");
            const long number = std::stol(std::string(text_.substr(at_, end - at_)));
            at_ = end;
            if (number > 0xFFFF || !Take(")")) Fail("global( takes a number from 0 to 65535 and a \")\"");
            return Emit(GlobalValueToken(static_cast<uint16_t>(number)));
        }
        // The mouse's position (keyboard and mouse expressions 0 and 1).
        if (Take("mousex")) return Emit(Token(quillrun::kTypeKeyboardMouse, 0));
        if (Take("mousey")) return Emit(Token(quillrun::kTypeKeyboardMouse, 1));
        // The frame rate (frame expression 10).
        if (Take("framerate")) return Emit(Token(kFrameType, kFrameRateExpression));
        // The frame timer in milliseconds (timer expression 0).
        if (Take("timer")) return Emit(Token(quillrun::kTypeTimer, 0));
        // Names are tried last and only when an objects function was given; without one, even
        // functions that need no object, such as Max, are unknown operands.
        if (objects_ && Named()) return;
        Fail("unknown operand at \"" + std::string(text_.substr(at_)) + "\"");
    }

    // A system function or an object expression, by its name.
    bool Named() {
        size_t end = at_;
        while (end < text_.size() && ((text_[end] >= 'A' && text_[end] <= 'Z') || (text_[end] >= 'a' && text_[end] <= 'z') ||
                                      (end > at_ && text_[end] >= '0' && text_[end] <= '9')))
            ++end;
        const std::string_view name = text_.substr(at_, end - at_);
        // The parenthesis must follow the name without a blank. at_ has not moved yet, so when
        // this returns false the error message can still quote the name.
        if (name.empty() || end >= text_.size() || text_[end] != '(') return false;
        for (const NamedExpression& f : kSystemFunctions)
            if (f.name == name) {
                at_ = end + 1;
                // The function's token also opens its argument list, so no token is written for
                // "(". "Range(5,0,3)" gives the function, 5, a separator, 0, a separator, 3 and
                // the closing token.
                Emit(Token(-1, f.number));
                Arguments(true);
                return true;
            }
        for (const NamedExpression& f : kSystemLibrary)
            if (f.name == name) {
                at_ = end + 1;
                Emit(Token(-1, f.number));
                Arguments(true);
                return true;
            }
        for (const NamedExpression& e : kObjectExpressions)
            if (e.name == name) {
                at_ = end + 1;
                return ObjectExpression(name, e.number);
            }
        // Any expression of an object by its number (an object's own ones
        // from 80): Expression("object", number[, arguments]).
        if (name == "Expression") {
            at_ = end + 1;
            return ObjectExpression(name, -1);
        }
        return false;
    }

    // The rest of NAME("object"[, arguments]) after its "(": the object's
    // token, then its arguments; a number of -1 is read as the first argument.
    bool ObjectExpression(std::string_view name, int16_t number) {
        Space();
        if (at_ >= text_.size() || text_[at_] != '"') Fail(std::string(name) + "( takes an object's name first");
        const size_t close = text_.find('"', at_ + 1);
        if (close == std::string_view::npos) Fail("a name is not closed");
        std::u16string object;
        for (size_t i = at_ + 1; i < close; ++i) object.push_back(static_cast<unsigned char>(text_[i]));
        at_ = close + 1;
        int16_t type = 0;
        uint16_t objectInfo = 0;
        // at_ is already past the name, so the message takes the name back from the text before
        // the closing quote; this works because object has one character per byte.
        if (!(*objects_)(object, &type, &objectInfo)) Fail("no object is named \"" + std::string(text_.substr(close - object.size(), object.size())) + "\"");
        if (number < 0) {
            if (!Take(",")) Fail(std::string(name) + "( takes the expression's number after the name");
            Space();
            size_t digits = at_;
            while (digits < text_.size() && text_[digits] >= '0' && text_[digits] <= '9') ++digits;
            // Five digits at most keep std::stol within its range, and the comparison after it
            // then refuses 32768 to 99999.
            if (digits == at_ || digits - at_ > 5) Fail(std::string(name) + "( takes a number from 0 to 32767");
            const long n = std::stol(std::string(text_.substr(at_, digits - at_)));
            if (n > 0x7FFF) Fail(std::string(name) + "( takes a number from 0 to 32767");
            at_ = digits;
            number = static_cast<int16_t>(n);
        }
        Emit(ObjectToken(type, number, objectInfo));
        // An expression without arguments ends here with no closing token, so X("Ship") is a
        // single object token. Flag("Ship", 2) goes on to Arguments and gives the object token, 2
        // and the closing token.
        if (Take(")")) return true;
        if (!Take(",")) Fail(std::string(name) + "( takes \",\" or \")\" after the name");
        Arguments(false);
        return true;
    }

    // An argument list up to its ")": the arguments with separators, the
    // closing token; a first argument that begins with a minus is grouped
    // (a minus right after the function would read as a subtraction).
    void Arguments(bool mayBeEmpty) {
        // An empty list writes nothing at all, so "NewLine()" is the function's token alone.
        if (mayBeEmpty && Take(")")) return;
        bool first = true;
        do {
            if (!first) Emit(SeparatorToken());
            Space();
            // The group encloses the whole first argument: "Max(-1,2)" gives the function, an
            // opening group, minus, 1, a close, a separator, 2 and the final close. Later
            // arguments follow a separator and are not grouped.
            if (first && at_ < text_.size() && text_[at_] == '-') {
                Emit(OperatorToken(quillrun::kTokenOpenGroup));
                Expression();
                Emit(CloseToken());
            } else {
                Expression();
            }
            first = false;
        } while (Take(","));
        if (!Take(")")) Fail("an argument list is not closed");
        Emit(CloseToken());
    }

    std::string_view text_;
    bool utf16_;
    const InfixObjects* objects_;
    size_t at_ = 0;
    ByteSink out_;
};

} // namespace

Bytes InfixTokens(std::string_view text, bool utf16) { return InfixReader(text, utf16).Read(); }

Bytes InfixTokens(std::string_view text, bool utf16, const InfixObjects& objects) {
    return InfixReader(text, utf16, &objects).Read();
}

// Reads without an objects function, so function names and object expressions are refused here.
// The text "1" gives 2 + 10 + 4 = 16 bytes.
Bytes InfixExpression(std::string_view text, bool utf16) {
    const Bytes tokens[] = {InfixTokens(text, utf16)};
    return ExpressionData(tokens);
}

} // namespace quillwriters
