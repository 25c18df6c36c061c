/*
 * Reads a frame's event program from its marked parts, checks it, widens 8-bit strings to UTF-16
 * and then runs passes over its parameters. ReadEventProgram gathers the groups into one buffer,
 * closes it with an end mark and has CheckEventProgram bound groups, items, parameters and
 * expression tokens. An 8-bit program then goes through WidenEventProgram, which builds a new
 * buffer, and is checked again. The later walks (expression ends, file names, media, option flags)
 * carry no bounds of their own, so they must follow a successful check. The check's string mode is
 * shared state that CheckEventProgram sets.
 */
#include "quillrun/app/data/event_program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/pack/paths.h"

namespace quillrun {

namespace {

constexpr size_t kMarkerSize = 4;
// Three words, one condition count per header type, and last the qualifier count, which ReadHeader
// therefore finds at kHeaderFixedSize - 2.
constexpr size_t kHeaderFixedSize = 2 + 2 + 2 + 2 * kEventHeaderTypeCount + 2;
// Two words in the block; the EventQualifier built from them has a third field, which starts at 0.
constexpr size_t kStoredQualifierSize = 4;
constexpr uint16_t kEndMarkSecondWord = 0xFFFF;

// Data sizes of the parameters whose fields this reader reads or writes.
constexpr size_t kObjectDataSize = 6;          // s16 list index, u16 object info, s16 type
constexpr size_t kPositionDataSize = 20;       // list index of the parent at 18
constexpr size_t kCreateDataSize = 26;         // a position, then u16 item and u16 object info
constexpr size_t kShootDataSize = 32;          // the create fields, then the speed at 30
constexpr size_t kObjectTokenDataSize = 4;     // u16 object info, s16 list index
// System tokens that carry their operand: the integer and double constants,
// and the global value and string tokens (their 0-based number at data + 4).
constexpr int16_t kTokenIntegerNumber = 0, kTokenDoubleNumber = 23, kTokenGlobalValueNumber = 24,
                  kTokenGlobalStringNumber = 50;
// The global tokens need 6 bytes because their number is a word that starts at data + 4.
constexpr size_t kIntegerTokenDataSize = 4, kDoubleTokenDataSize = 8, kGlobalTokenDataSize = 6;

// Widened fields, in characters (terminator included).
constexpr size_t kMediaNameChars = 64;
constexpr size_t kFileNameChars = 260;
constexpr size_t kFilterChars = 108;
constexpr size_t kGroupNameChars = 80;
constexpr size_t kGroupShortNameChars = 16;
constexpr size_t kShortStringChars = 32;
// Where the 8-bit forms keep their second strings and values.
constexpr size_t kNarrowFilterAt = 266;
constexpr size_t kNarrowGroupNameAt = 4;
constexpr size_t kNarrowGroupShortNameAt = 84;
constexpr size_t kNarrowGroupValueAt = 104;
// The widened sizes of the parameters of fixed size.
constexpr size_t kWideMediaSize = 136;
// Parameter head 4, leading word 2, name 2 * 260 and filter 2 * 108 make 742. The other fixed
// sizes add up the same way, so a changed field length needs its sum changed too.
constexpr size_t kWideFileAndFilterSize = 742;
constexpr size_t kWideNamedGroupSize = 204;
constexpr size_t kWideFileNameSize = 524;
constexpr size_t kWideShortStringSize = 70;
// Item and parameter sizes are read back as signed words, so 0x7FFF is the largest that stays
// positive.
constexpr size_t kMaxItemSize = 0x7FFF;
// A group stores its size negated in a signed word, and -0x8000 still fits, so groups may be one
// byte larger than items.
constexpr size_t kMaxGroupSize = 0x8000;

bool IsMarker(const uint8_t* at, const char (&name)[5]) { return std::memcmp(at, name, kMarkerSize) == 0; }

int16_t S16(const uint8_t* at) { return static_cast<int16_t>(LoadLE16(at)); }

// --- the check ---

// Whether the program being checked holds UTF-16 strings (8-bit programs are
// checked before they are widened).
bool& WideCheck() {
    // Starts wide and then keeps what the last CheckEventProgram set. CheckExpression called by
    // itself uses that same mode.
    static bool wide = true;
    return wide;
}

// The data a token of the type and number holds at least: what its routine
// (or the evaluator, for the constants) reads from it.
size_t TokenDataNeeded(int16_t type, int16_t number) {
    // Object types are tested first, whatever the token's number; the constants below count for
    // the system type alone.
    if (type >= kFirstObjectType) return kObjectTokenDataSize;
    if (type != kTypeSystem) return 0;
    switch (number) {
    case kTokenIntegerNumber: return kIntegerTokenDataSize;
    case kTokenDoubleNumber: return kDoubleTokenDataSize;
    case kTokenGlobalValueNumber:
    case kTokenGlobalStringNumber: return kGlobalTokenDataSize;
    default: return 0;
    }
}

// Walks expressions by their grammar. With an end (the check) every token
// is bounded, sized and counted against the levels; without one (a checked
// program) it only finds where things end.
class ExpressionWalker {
public:
    // A null end selects the unbounded walk. The pointers are borrowed, so the tokens must outlive
    // the walker.
    ExpressionWalker(const uint8_t* at, const uint8_t* end) : at_(at), end_(end) {}

    const uint8_t* at() const { return at_; }
    bool ok() const { return ok_; }

    // One expression evaluated from `level`: operands at level + 1 and above.
    // Stops on the token that ends it.
    void Expression(int32_t level) {
        // Stack of operators still waiting for their right side, kept to learn how many operand
        // levels an evaluation would hold at once. No value is computed here.
        int16_t pending[kExpressionLevels];
        int32_t count = 0;
        for (;;) {
            // Each waiting operator holds one level. In a + b * c, if * has the higher number, a
            // is at level + 1, b at level + 2 and c at level + 3.
            if (!Operand(level + 1 + count)) return;
            if (!HeadReadable()) return;
            if (!IsOperatorHead(Head())) return;
            // The step below moves by a fixed head size, so an operator carrying data would put
            // the walk out of step with the tokens.
            if (end_ && (end_ - at_ < static_cast<ptrdiff_t>(kTokenHeadSize) || Size() != kTokenHeadSize)) return Fail();
            // The operator's number doubles as its priority. Waiting operators with an equal or
            // higher number are finished first, so equal ones group from the left and the stack
            // grows only while numbers rise.
            const int16_t op = static_cast<int16_t>(Head() >> 16);
            while (count > 0 && pending[count - 1] >= op) --count;
            // Guards the array in both modes, since the unbounded walk takes this path too.
            if (count >= kExpressionLevels - 1) return Fail();
            pending[count++] = op;
            at_ += kTokenHeadSize;
        }
    }

    // One operand at `level`.
    bool Operand(int32_t level) {
        // A parenthesis or argument list evaluates its contents one level higher, so this limit
        // also bounds how deep their recursion goes.
        if (level >= kExpressionLevels) return Fail(), false;
        if (!Sized()) return false;
        const int16_t type = static_cast<int16_t>(LoadLE16(at_));
        const int16_t number = static_cast<int16_t>(LoadLE16(at_ + 2));
        if (type == 0) {
            // A leading minus applies to the operand after it and takes no level of its own.
            if (number == kTokenMinus) {
                at_ += Size();
                return Operand(level);
            }
            // Of the tokens of type 0, just the minus and the opening parenthesis may begin an
            // operand; an operator, separator or close here is an error.
            if (number != kTokenOpenGroup) return Fail(), false;
            at_ += Size();
            Expression(level);
            if (!ok_ || !Is(kTokenClose)) return Fail(), false;
            at_ += kTokenHeadSize;
            return true;
        }
        at_ += Size();
        // A false answer means either no arguments or a failed read, so ok_ decides the result.
        if (!ArgumentsFollow()) return ok_;
        for (;;) {
            // Arguments are walked one after another at the same level, because a finished
            // argument leaves no operator waiting.
            Expression(level);
            if (!ok_) return false;
            if (Is(kTokenClose)) {
                at_ += kTokenHeadSize;
                return true;
            }
            if (!Is(kTokenSeparator)) return Fail(), false;
            at_ += kTokenHeadSize;
        }
    }

    // After an operand: the next head can be read.
    bool HeadReadable() {
        // Room for the end word is enough here: the caller looks at the first four bytes before it
        // asks for a full token head.
        if (end_ && end_ - at_ < static_cast<ptrdiff_t>(kEndWordSize)) Fail();
        return ok_;
    }

    bool IsEnd() const { return LoadLE32(at_) == 0; }

private:
    uint32_t Head() const { return LoadLE32(at_); }
    size_t Size() const { return LoadLE16(at_ + 4); }
    bool Is(int16_t number) const {
        if (end_ && end_ - at_ < static_cast<ptrdiff_t>(kTokenHeadSize)) return false;
        // The size is compared only during the check; in a checked program a close or separator is
        // already known to be a bare head.
        return LoadLE16(at_) == 0 && static_cast<int16_t>(LoadLE16(at_ + 2)) == number && (!end_ || Size() == kTokenHeadSize);
    }
    // A token that begins an operand: sized and inside.
    bool Sized() {
        // Without an end the one thing refused is an end word where an operand should start, which
        // keeps the walk from running past the expression.
        if (!end_) return !IsEnd() || (Fail(), false);
        const ptrdiff_t room = end_ - at_;
        if (room < static_cast<ptrdiff_t>(kTokenHeadSize) || IsEnd()) return Fail(), false;
        // Read as signed, so a stored size of 0x8000 or more turns negative and fails the lower
        // limit below.
        const int32_t size = static_cast<int16_t>(LoadLE16(at_ + 4));
        if (size < static_cast<int32_t>(kTokenHeadSize) || size > room) return Fail(), false;
        // Makes sure that code reading a constant's value or an object's fields finds them inside
        // the token.
        if (static_cast<size_t>(size) < kTokenHeadSize + TokenDataNeeded(static_cast<int16_t>(LoadLE16(at_)),
                                                                         static_cast<int16_t>(LoadLE16(at_ + 2))))
            return Fail(), false;
        // UTF-16 tokens keep the program's 2-byte alignment, and a string ends
        // inside its token.
        if (!WideCheck()) return true;
        // One odd size would leave every token after it at an odd offset.
        if (size % 2) return Fail(), false;
        if (static_cast<int16_t>(LoadLE16(at_)) == kTokenStringType && static_cast<int16_t>(LoadLE16(at_ + 2)) == kTokenStringNumber) {
            bool ended = false;
            // Looks at whole code units only; i + 1 < size keeps the second byte of the last unit
            // inside the token.
            for (int32_t i = static_cast<int32_t>(kTokenHeadSize); i + 1 < size && !ended; i += 2) ended = LoadLE16(at_ + i) == 0;
            if (!ended) return Fail(), false;
        }
        return true;
    }
    // Whether the token after an operand starts its argument list.
    bool ArgumentsFollow() {
        if (end_ && end_ - at_ < static_cast<ptrdiff_t>(kEndWordSize)) return Fail(), false;
        if (IsEnd()) return false;
        if (end_ && end_ - at_ < static_cast<ptrdiff_t>(kTokenHeadSize)) return Fail(), false;
        const int16_t type = static_cast<int16_t>(LoadLE16(at_));
        // An operand directly after an operand is its first argument, and so is an opening
        // parenthesis. Any other token of type 0 belongs to the surrounding expression.
        return type != 0 || static_cast<int16_t>(LoadLE16(at_ + 2)) == kTokenOpenGroup;
    }
    void Fail() { ok_ = false; }

    const uint8_t* at_;
    const uint8_t* end_;
    bool ok_ = true;
};

// Sets the least data a parameter must have so that later passes can read its fixed fields without
// testing sizes again. Codes not listed pass at any size, so a pass that reads one of those must
// test dataSize() itself, as ScanFrameOptionEvents does.
bool CheckParameter(int16_t code, const uint8_t* data, size_t size) {
    if (IsExpressionParameter(code)) return size >= 2 && CheckExpression(data + 2, size - 2);
    switch (code) {
    case kParamObject: return size >= kObjectDataSize;
    case kParamPosition: return size >= kPositionDataSize;
    case kParamCreate:
    case kParamFrameItem: return size >= kCreateDataSize;
    case kParamShoot: return size >= kShootDataSize;
    case kParamClearedWord:
    case kParamGroupReference: return size >= 4;
    case kParamSample:
    case kParamMusic:
    case kParamSample2:
    case kParamMusic2: return size >= 2;
    default: return true;
    }
}

// Checks the parameters of an item whose own size the caller has already bounded. As head is at
// most size and each step stays inside it, size - at cannot wrap. Bytes left after the last
// parameter are accepted.
bool CheckItem(const uint8_t* item, size_t size, size_t head) {
    size_t at = head;
    for (int k = 0; k < item[12]; ++k) {
        if (size - at < kParameterHeadSize) return false;
        const int32_t parameterSize = S16(item + at);
        if (parameterSize < static_cast<int32_t>(kParameterHeadSize) || static_cast<size_t>(parameterSize) > size - at)
            return false;
        if (!CheckParameter(S16(item + at + 2), item + at + kParameterHeadSize, static_cast<size_t>(parameterSize) - kParameterHeadSize))
            return false;
        at += static_cast<size_t>(parameterSize);
    }
    return true;
}

// Walks the conditions and then the actions, which differ in head size. The counts are the bytes
// at 2 and 3 of the group, after its size word. As in items, bytes after the last one are allowed.
bool CheckGroup(const uint8_t* group, size_t size) {
    const int conditions = group[2];
    const int items = conditions + group[3];
    size_t at = kGroupHeadSize;
    for (int i = 0; i < items; ++i) {
        const size_t head = i < conditions ? kConditionHeadSize : kActionHeadSize;
        if (size - at < head) return false;
        const int32_t itemSize = S16(group + at);
        if (itemSize < static_cast<int32_t>(head) || static_cast<size_t>(itemSize) > size - at) return false;
        if (!CheckItem(group + at, static_cast<size_t>(itemSize), head)) return false;
        at += static_cast<size_t>(itemSize);
    }
    return true;
}

// --- widening ---

// The text of an 8-bit string that starts at `at` and may run to `end`,
// without its terminator.
std::string_view NarrowText(const uint8_t* at, const uint8_t* end) {
    // Callers pass fixed offsets that may lie beyond a short parameter; such a field reads as
    // empty text.
    if (at >= end) return {};
    const size_t room = static_cast<size_t>(end - at);
    const void* zero = std::memchr(at, 0, room);
    const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - at) : room;
    return {reinterpret_cast<const char*>(at), length};
}

class Widener {
public:
    explicit Widener(uint32_t codePage) : codePage_(codePage) {}

    std::u16string Wide(std::string_view text) const {
        std::u16string wide;
        // Text that does not convert in the application's code page is tried once more in the
        // system's.
        if (!plat::CodePageToWide(text, static_cast<int>(codePage_), wide)) plat::CodePageToWide(text, plat::kSystemCodePage, wide);
        return wide;
    }

    // The widened size of a parameter; the parameter is written at `out` when
    // it is given.
    size_t Parameter(const EventParameter& p, uint8_t* out) const {
        // The size must come out the same with and without out, because the buffer is allocated
        // from the measuring pass and filled by the writing one.
        const uint8_t* data = p.data();
        const uint8_t* end = p.at + p.size();
        const size_t n = p.dataSize();
        const int16_t code = p.code();
        switch (code) {
        case kParamSample:
        case kParamMusic:
        case kParamSample2:
        case kParamMusic2:
            if (out) {
                Head(out, kWideMediaSize, code);
                // The check asks for just 2 bytes of media data, so the copy is cut to what is
                // there.
                std::memcpy(out + kParameterHeadSize, data, std::min<size_t>(n, 4));
                Field(out + kParameterHeadSize + 4, kMediaNameChars, NarrowText(data + 4, end));
            }
            return kWideMediaSize;
        case kParamString:
        case kParamText: {
            const size_t skip = code == kParamString ? 2 : 0;
            const std::u16string text = Wide(NarrowText(data + skip, end));
            // Head, leading word if the code has one, two bytes per code unit and the terminator:
            // "abc" takes 4 + 2 + 6 + 2 = 14 bytes for kParamString and 12 for kParamText.
            const size_t size = kParameterHeadSize + skip + 2 * text.size() + 2;
            if (out) {
                Head(out, size, code);
                std::memcpy(out + kParameterHeadSize, data, std::min(n, skip));
                Units(out + kParameterHeadSize + skip, text, text.size() + 1);
            }
            return size;
        }
        case kParamFileAndFilter:
            if (out) {
                Head(out, kWideFileAndFilterSize, code);
                std::memcpy(out + kParameterHeadSize, data, std::min<size_t>(n, 2));
                // With no data at the filter's offset the filter becomes end: the name may then
                // run to the end of the parameter and the filter is written empty.
                const uint8_t* filter = n > kNarrowFilterAt ? data + kNarrowFilterAt : end;
                Field(out + kParameterHeadSize + 2, kFileNameChars, NarrowText(data + 2, std::min(end, filter)));
                Field(out + kParameterHeadSize + 2 + 2 * kFileNameChars, kFilterChars, NarrowText(filter, end));
            }
            return kWideFileAndFilterSize;
        case kParamNamedGroup:
            if (out) {
                Head(out, kWideNamedGroupSize, code);
                std::memcpy(out + kParameterHeadSize, data, std::min<size_t>(n, 4));
                uint8_t* wide = out + kParameterHeadSize + 4;
                const uint8_t* shortName = n > kNarrowGroupShortNameAt ? data + kNarrowGroupShortNameAt : end;
                Field(wide, kGroupNameChars, NarrowText(data + kNarrowGroupNameAt, std::min(end, shortName)));
                wide += 2 * kGroupNameChars;
                const uint8_t* value = n > kNarrowGroupValueAt ? data + kNarrowGroupValueAt : end;
                Field(wide, kGroupShortNameChars, NarrowText(shortName, std::min(end, value)));
                wide += 2 * kGroupShortNameChars;
                // The value counts only when all four of its bytes are present, that is with at
                // least 108 bytes of data; otherwise it is 0.
                StoreLE32(wide, n >= kNarrowGroupValueAt + 4 ? LoadLE32(value) : 0);
            }
            return kWideNamedGroupSize;
        case kParamFileName:
        case kParamFileName2:
            if (out) {
                Head(out, kWideFileNameSize, code);
                Field(out + kParameterHeadSize, kFileNameChars, NarrowText(data, end));
            }
            return kWideFileNameSize;
        case kParamShortString:
            if (out) {
                Head(out, kWideShortStringSize, code);
                std::memcpy(out + kParameterHeadSize, data, std::min<size_t>(n, 2));
                Field(out + kParameterHeadSize + 2, kShortStringChars, NarrowText(data + 2, end));
            }
            return kWideShortStringSize;
        default:
            if (IsExpressionParameter(code)) return Expression(p, out);
            // Anything else holds no text this class knows and is copied byte for byte, group
            // references included; WidenEventProgram corrects those afterwards.
            if (out) std::memcpy(out, p.at, p.size());
            return p.size();
        }
    }

private:
    static void Head(uint8_t* out, size_t size, int16_t code) {
        // A size over 16 bits would be cut here, but the measuring pass has already refused it
        // before anything is written.
        StoreLE16(out, static_cast<uint16_t>(size));
        StoreLE16(out + 2, static_cast<uint16_t>(code));
    }
    // `count` code units of the text (zeros past its end).
    static void Units(uint8_t* out, const std::u16string& text, size_t count) {
        for (size_t i = 0; i < count; ++i) StoreLE16(out + 2 * i, i < text.size() ? static_cast<uint16_t>(text[i]) : 0);
    }
    // A fixed field of `chars` characters: the text cut to chars - 1, then zeros.
    void Field(uint8_t* out, size_t chars, std::string_view text) const {
        std::u16string wide = Wide(text);
        // Leaves at least one zero unit, so the fixed field stays terminated.
        if (wide.size() > chars - 1) wide.resize(chars - 1);
        Units(out, wide, chars);
    }

    // Expressions: the s16 before the tokens, every token copied, string
    // tokens widened, the end word kept, and what follows it.
    size_t Expression(const EventParameter& p, uint8_t* out) const {
        const uint8_t* end = p.at + p.size();
        size_t size = kParameterHeadSize + 2;
        // Copies the old size word too; it is replaced at the end, once the new size is known.
        if (out) std::memcpy(out, p.at, size);
        const uint8_t* t = p.data() + 2;
        // A flat walk by token size is enough, since parentheses, separators and operators are
        // tokens with sizes as well and the first zero head is the end word.
        while (LoadLE32(t) != 0) {
            const ExpressionToken token{const_cast<uint8_t*>(t)};
            if (token.type() == kTokenStringType && token.number() == kTokenStringNumber) {
                const std::u16string text = Wide(NarrowText(token.data(), t + token.size()));
                // The terminator is added even if the 8-bit token had none: "ab" becomes the head
                // and 6 bytes.
                const size_t tokenSize = kTokenHeadSize + 2 * text.size() + 2;
                if (out) {
                    std::memcpy(out + size, t, 4);
                    StoreLE16(out + size + 4, static_cast<uint16_t>(std::min(tokenSize, kMaxItemSize)));
                    Units(out + size + kTokenHeadSize, text, text.size() + 1);
                }
                size += tokenSize;
            } else {
                if (out) std::memcpy(out + size, t, token.size());
                size += token.size();
            }
            t += token.size();
        }
        // The end word and anything after it.
        if (out) std::memcpy(out + size, t, static_cast<size_t>(end - t));
        size += static_cast<size_t>(end - t);
        if (out) StoreLE16(out, static_cast<uint16_t>(std::min(size, kMaxItemSize)));
        return size;
    }

    uint32_t codePage_;
};

// Old and new offset of a group from the start of the program.
struct GroupMove {
    uint32_t from;
    uint32_t to;
};

// Builds the widened program into `out` (null: only measures). Answers its
// size, or 0 when a widened group, item or parameter does not fit its size
// field. Groups holding a parameter 38 are noted in `moves`.
size_t BuildWidened(const Widener& widener, uint8_t* program, uint8_t* out, std::vector<GroupMove>* moves) {
    // Runs once to measure and once to write, along the same path. Sizes grow from the inside out,
    // so each size word is written after its contents.
    size_t total = 0;
    for (EventGroup group{program}; !group.isEnd(); group = group.next()) {
        const size_t groupStart = total;
        bool named = false;
        size_t at = kGroupHeadSize;
        if (out) std::memcpy(out + groupStart, group.at, kGroupHeadSize);
        EventItem item = group.firstItem();
        const int items = group.conditionCount() + group.actionCount();
        uint8_t* itemEnd = group.at + kGroupHeadSize;
        for (int i = 0; i < items; item = NextItem(group, item, i), ++i) {
            const size_t head = item.condition ? kConditionHeadSize : kActionHeadSize;
            const size_t itemStart = groupStart + at;
            if (out) std::memcpy(out + itemStart, item.at, head);
            size_t itemSize = head;
            EventParameter parameter = item.firstParameter();
            for (int k = 0; k < item.parameterCount(); ++k, parameter = parameter.next()) {
                if (parameter.code() == kParamNamedGroup) named = true;
                const size_t size = widener.Parameter(parameter, out ? out + itemStart + itemSize : nullptr);
                // Tested before adding, so an oversized parameter stops the build while measuring,
                // before a buffer exists.
                if (size > kMaxItemSize) return 0;
                itemSize += size;
            }
            // Bytes of the item after its parameters.
            const size_t tail = static_cast<size_t>(item.at + item.size() - parameter.at);
            // After the loop, parameter stands just behind the last one, which is where the item's
            // extra bytes begin.
            if (out) std::memcpy(out + itemStart + itemSize, parameter.at, tail);
            itemSize += tail;
            if (itemSize > kMaxItemSize) return 0;
            if (out) StoreLE16(out + itemStart, static_cast<uint16_t>(itemSize));
            at += itemSize;
            itemEnd = item.at + item.size();
        }
        // itemEnd starts behind the group head, so a group without items has its remaining bytes
        // copied whole.
        const size_t tail = static_cast<size_t>(group.at + group.size() - itemEnd);
        if (out) std::memcpy(out + groupStart + at, itemEnd, tail);
        at += tail;
        if (at > kMaxGroupSize) return 0;
        // Stored negative, which tells a group from the zero word of the end mark: 32 bytes are
        // written as 0xFFE0.
        if (out) StoreLE16(out + groupStart, static_cast<uint16_t>(-static_cast<int32_t>(at)));
        // Noted once per group, however many named-group parameters it holds.
        if (named && moves) moves->push_back({static_cast<uint32_t>(group.at - program), static_cast<uint32_t>(groupStart)});
        total += at;
    }
    if (out) {
        StoreLE16(out + total, 0);
        StoreLE16(out + total + 2, kEndMarkSecondWord);
    }
    return total + kEndMarkSize;
}

void FreeQualifiers(FrameRecord* frame) {
    std::free(frame->eventQualifiers);
    frame->eventQualifiers = nullptr;
    frame->eventQualifierCount = 0;
}

void FreeProgramBuffer(FrameRecord* frame) {
    std::free(frame->eventProgram);
    frame->eventProgram = nullptr;
    frame->eventProgramSize = 0;
    frame->eventProgramCapacity = 0;
}

// The "ER>>" header at `at`: 0 or 9 (too short), 8 (no memory).
int ReadHeader(FrameRecord* frame, const uint8_t* block, uint32_t size, size_t* at) {
    const uint8_t* p = block + *at;
    if (size - *at < kHeaderFixedSize) return kErrorFile;
    frame->maximumObjectCount = std::max<int32_t>(LoadLE16(p), kMinimumObjectCount);
    frame->objectInfoCount = LoadLE16(p + 2);
    frame->eventHeaderValue = LoadLE16(p + 4);
    for (int t = 0; t < kEventHeaderTypeCount; ++t) frame->eventConditionCounts[t] = LoadLE16(p + 6 + 2 * t);
    const uint32_t count = LoadLE16(p + kHeaderFixedSize - 2);
    *at += kHeaderFixedSize;
    // Dividing the room instead of multiplying the count avoids any overflow. 10 bytes left have
    // room for 2 qualifiers, so a count of 3 is refused.
    if ((size - *at) / kStoredQualifierSize < count) return kErrorFile;
    // A further header replaces the qualifiers of the one before it.
    FreeQualifiers(frame);
    if (count) {
        frame->eventQualifiers = static_cast<EventQualifier*>(CallocRetry(count, sizeof(EventQualifier)));
        if (!frame->eventQualifiers) return kErrorNoMemory;
    }
    // Set after the allocation, so a failure leaves a null table with count 0.
    frame->eventQualifierCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = block + *at + kStoredQualifierSize * i;
        frame->eventQualifiers[i] = {LoadLE16(q), LoadLE16(q + 2), 0};
    }
    *at += kStoredQualifierSize * count;
    return 0;
}

} // namespace

// Unbounded walk from level 0: the program must have passed the check, as nothing here stops at
// the end of a buffer. The same holds for the four functions below.
const uint8_t* OperandEnd(const uint8_t* at) {
    ExpressionWalker walk(at, nullptr);
    walk.Operand(0);
    return walk.at();
}

const uint8_t* ExpressionEnd(const uint8_t* at) {
    ExpressionWalker walk(at, nullptr);
    walk.Expression(0);
    return walk.at();
}

// Takes a position behind an operand. ExpressionEnd also consumes the operators that follow, so
// one round normally reaches the end; with no operator the position comes back unchanged.
const uint8_t* ExpressionTailEnd(const uint8_t* at) {
    while (IsOperatorHead(LoadLE32(at))) at = ExpressionEnd(at + kTokenHeadSize);
    return at;
}

// Starts at the first argument and steps over separators at the outer level, since those inside
// nested lists are consumed by ExpressionEnd. The result is the token that stopped the list, which
// need not be a close.
const uint8_t* ArgumentListClose(const uint8_t* at) {
    for (;;) {
        at = ExpressionEnd(at);
        if (LoadLE16(at) != 0 || static_cast<int16_t>(LoadLE16(at + 2)) != kTokenSeparator) return at;
        at += kSeparatorTokenSize;
    }
}

const uint8_t* ArgumentListEnd(const uint8_t* at) {
    const uint8_t* close = ArgumentListClose(at);
    const bool closed = LoadLE16(close) == 0 && static_cast<int16_t>(LoadLE16(close + 2)) == kTokenClose;
    return closed ? close + kTokenHeadSize : close;
}

// The walk must stop exactly on an end word inside size; bytes behind that word are accepted. The
// first operand is counted at level + 1, so a caller already using levels passes how many.
bool CheckExpression(const uint8_t* tokens, size_t size, int32_t level) {
    if (!tokens || level < 0) return false;
    ExpressionWalker walk(tokens, tokens + size);
    walk.Expression(level);
    if (!walk.ok()) return false;
    const ptrdiff_t room = tokens + size - walk.at();
    return room >= static_cast<ptrdiff_t>(kEndWordSize) && walk.IsEnd();
}

bool CheckEventProgram(const uint8_t* program, size_t size, bool utf16) {
    if (!program) return false;
    // Must come before the first group, because the token checks read this mode.
    WideCheck() = utf16;
    size_t at = 0;
    for (;;) {
        if (size - at < 2) return false;
        const int32_t stored = S16(program + at);
        // The end mark has to be the last thing in the buffer: a zero word earlier, or bytes after
        // the mark, fail the program.
        if (stored == 0) return size - at == kEndMarkSize && LoadLE16(program + at + 2) == kEndMarkSecondWord;
        // A stored 0xFFE0 is -32 and gives a length of 32. For a positive word the result is
        // meaningless, but the next line refuses that case first. The minimum length also makes
        // each round move forward.
        const size_t length = static_cast<size_t>(-stored);
        if (stored > 0 || length < kGroupHeadSize || length > size - at) return false;
        if (!CheckGroup(program + at, length)) return false;
        at += length;
    }
}

// Parts may repeat, and an unknown marker is passed over four bytes at a time until "<<ER" is
// found; running out of data first is an error. On failure the buffers read so far stay with the
// frame, to be released by FreeEventProgram.
int ReadEventProgram(FrameRecord* frame, const uint8_t* block, uint32_t size) {
    if (!frame) return kErrorFile;
    size_t at = 0;
    bool ended = false;
    while (!ended) {
        if (size - at < kMarkerSize) return kErrorFile;
        const uint8_t* marker = block + at;
        at += kMarkerSize;
        if (IsMarker(marker, "ER>>")) {
            if (int code = ReadHeader(frame, block, size, &at)) return code;
        } else if (IsMarker(marker, "ERes")) {
            if (size - at < 4) return kErrorFile;
            const uint32_t groups = LoadLE32(block + at);
            at += 4;
            // Every group comes from this block: a larger size is damage.
            if (groups > size) return kErrorFile;
            // Also sets the program size to 0, so the following "ERev" parts fill the new buffer
            // from its start.
            FreeProgramBuffer(frame);
            frame->eventProgram = static_cast<uint8_t*>(AllocRetry(size_t{groups} + kEndMarkSize));
            if (!frame->eventProgram) return kErrorNoMemory;
            // Room for the end mark is added on top of the announced size, because the mark is
            // written here and not taken from a part.
            frame->eventProgramCapacity = groups + kEndMarkSize;
        } else if (IsMarker(marker, "ERev")) {
            if (size - at < 4) return kErrorFile;
            const uint32_t n = LoadLE32(block + at);
            at += 4;
            if (!frame->eventProgram || n > frame->eventProgramCapacity - kEndMarkSize - frame->eventProgramSize ||
                n > size - at)
                return kErrorFile;
            std::memcpy(frame->eventProgram + frame->eventProgramSize, block + at, n);
            frame->eventProgramSize += n;
            at += n;
        } else if (IsMarker(marker, "<<ER")) {
            ended = true;
        }
    }
    // A block that reserves no program is valid, and the frame then has no events.
    if (!frame->eventProgram) return 0;
    uint8_t* end = frame->eventProgram + frame->eventProgramSize;
    StoreLE16(end, 0);
    StoreLE16(end + 2, kEndMarkSecondWord);
    frame->eventProgramSize += kEndMarkSize;
    // With no current application the program is taken as UTF-16 and is not widened.
    const ApplicationRecord* app = CurrentApplication();
    if (!CheckEventProgram(frame->eventProgram, frame->eventProgramSize, !app || app->utf16)) return kErrorFile;
    if (app && !app->utf16) {
        if (int code = WidenEventProgram(frame, frame->eventProgramSize, app->codePage)) return code;
        // The first check saw only the 8-bit form; the new buffer has other sizes and strings and
        // needs its own.
        if (!CheckEventProgram(frame->eventProgram, frame->eventProgramSize)) return kErrorFile;
    }
    return 0;
}

// Builds the wide program beside the old one and swaps them at the very end, so after any failure
// the frame still has its 8-bit program. The size given includes the end mark.
int WidenEventProgram(FrameRecord* frame, uint32_t size, uint32_t codePage) {
    if (!frame || !frame->eventProgram || !CheckEventProgram(frame->eventProgram, size, false)) return kErrorFile;
    const Widener widener(codePage);
    std::vector<GroupMove> moves;
    // Declared outside the try block so that the handler can free it.
    uint8_t* widened = nullptr;
    try {
        const size_t newSize = BuildWidened(widener, frame->eventProgram, nullptr, nullptr);
        if (newSize == 0 || newSize > UINT32_MAX) return kErrorFile;
        widened = static_cast<uint8_t*>(AllocRetry(newSize));
        if (!widened) return kErrorNoMemory;
        BuildWidened(widener, frame->eventProgram, widened, &moves);
        // Parameters 39 follow the group of their parameter 38.
        bool known = true;
        // Runs after the whole build because a reference may point to a group further on. If a
        // first group grows from 40 to 60 bytes, a named group behind it moves from 40 to 60, and
        // a reference holding 40 is set to 60.
        ForEachEventParameter(widened, [&](const EventGroup&, const EventItem&, const EventParameter& p) {
            if (p.code() != kParamGroupReference) return;
            const uint32_t from = LoadLE32(p.data());
            const auto move = std::find_if(moves.begin(), moves.end(), [&](const GroupMove& m) { return m.from == from; });
            if (move == moves.end()) {
                // The return leaves just this callback, so the flag carries the failure out of the
                // walk.
                known = false;
                return;
            }
            StoreLE32(p.data(), move->to);
        });
        if (!known) {
            std::free(widened);
            return kErrorFile;
        }
        std::free(frame->eventProgram);
        frame->eventProgram = widened;
        frame->eventProgramSize = static_cast<uint32_t>(newSize);
        frame->eventProgramCapacity = static_cast<uint32_t>(newSize);
        return 0;
    } catch (...) {
        std::free(widened);
        return kErrorNoMemory;
    }
}

void FreeEventProgram(FrameRecord* frame) {
    if (!frame) return;
    FreeProgramBuffer(frame);
    FreeQualifiers(frame);
}

// Expects a widened program, as names are read as 16-bit units. The new name must fit the old
// field, since parameters cannot grow in place.
void RelocateEventFileNames(uint8_t* program, FileNameRoutine routine) {
    if (!routine) return;
    ForEachEventParameter(program, [&](const EventGroup&, const EventItem&, const EventParameter& p) {
        size_t skip;
        switch (p.code()) {
        case kParamFileAndFilter: skip = 2; break;
        case kParamFileName:
        case kParamFileName2: skip = 0; break;
        default: return;
        }
        if (p.dataSize() < skip) return;
        const size_t chars = std::min(kMaxPath, (p.dataSize() - skip) / 2);
        uint8_t* field = p.data() + skip;
        // The routine gets a full-length copy, so it may produce a name longer than the field, and
        // the program is changed only after the length is known.
        char16_t path[kMaxPath] = {};
        size_t length = chars;
        for (size_t i = 0; i < chars; ++i) {
            path[i] = static_cast<char16_t>(LoadLE16(field + 2 * i));
            if (path[i] == 0) {
                length = i;
                break;
            }
        }
        // Also true for a field without room for a single character.
        if (length == chars) return;   // no terminator in its field
        routine(nullptr, path);
        size_t newLength = 0;
        while (newLength < kMaxPath && path[newLength]) ++newLength;
        // Equality is refused as well, because the terminator needs a unit: a field of 260 holds
        // names of up to 259.
        if (newLength >= chars) return;   // does not fit: kept as it was
        for (size_t i = 0; i <= newLength; ++i) StoreLE16(field + 2 * i, static_cast<uint16_t>(path[i]));
    });
}

void RelocateEventFileNames(FrameRecord* frame) {
    if (frame) RelocateEventFileNames(frame->eventProgram, UpdateFileNameCallbackW);
}

// Hands each sound and music number to the routine together with its bank type; counts and tables
// are passed on untouched.
void EnumEventMedia(FrameRecord* frame, BankItemRoutine routine, const uint32_t* counts, uint32_t* const* tables) {
    if (!frame || !routine) return;
    ForEachEventParameter(frame->eventProgram, [&](const EventGroup&, const EventItem&, const EventParameter& p) {
        intptr_t type;
        switch (p.code()) {
        case kParamSample:
        case kParamSample2: type = kBankSounds; break;
        case kParamMusic:
        case kParamMusic2: type = kBankMusic; break;
        default: return;
        }
        // The routine works on a local copy, and whatever it leaves there is written back, so it
        // can renumber items in the program.
        uint16_t slot = LoadLE16(p.data());
        routine(&slot, type, counts, tables);
        StoreLE16(p.data(), slot);
    });
}

void ScanFrameOptionEvents(FrameRecord* frame) {
    if (!frame) return;
    // Cleared first, so the result reflects the present program and a repeated scan gives the same
    // flags.
    frame->obstacleEventFlags = 0;
    ForEachEventParameter(frame->eventProgram, [&](const EventGroup&, const EventItem&, const EventParameter& p) {
        if (p.code() != kParamObstacleTest || p.dataSize() < 2) return;
        const uint16_t value = LoadLE16(p.data());
        // The two accepted values are separate bits: a program testing both ends with 3. Other
        // values are ignored.
        if (value == 1 || value == 2) frame->obstacleEventFlags |= value;
    });
}

void ScanFrameOptionEvents() { ScanFrameOptionEvents(CurrentFrame()); }

} // namespace quillrun
