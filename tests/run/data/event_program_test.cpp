// The event program reader: the marker blocks of chunk 0x333d, the checks of
// every size, and the widening of 8-bit programs to UTF-16.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace quillrun;
using quillwriters::Bytes;
using quillwriters::EventGroupFields;
using quillwriters::EventHeaderFields;
using quillwriters::EventItemFields;
using quillwriters::EventParameterFields;
using quillwriters::EventProgramWriter;

// Where the first parameter of a group's only action lies (no conditions).
constexpr size_t kFirstActionParameter = 16 + 14;

// Builds an action. Its stored size and parameter count are left to the writer unless a test sets
// those fields afterwards, as the damage cases do.
EventItemFields Action(std::vector<EventParameterFields> parameters, int16_t type = 2, int16_t number = 5) {
    EventItemFields a;
    a.type = type;
    a.number = number;
    a.parameters = std::move(parameters);
    return a;
}

// Builds a condition, by default without parameters. There is no default type or number, unlike
// for an action.
EventItemFields Condition(int16_t type, int16_t number, std::vector<EventParameterFields> parameters = {}) {
    EventItemFields c;
    c.type = type;
    c.number = number;
    c.parameters = std::move(parameters);
    return c;
}

// A group without conditions, so its first action follows the 16-byte group head directly.
// kFirstActionParameter relies on this: 16 for the group head and 14 for the action head put the
// first parameter at byte 30.
EventGroupFields ActionGroup(std::vector<EventItemFields> actions) {
    EventGroupFields g;
    g.actions = std::move(actions);
    return g;
}

// A group with a condition and an action with an expression.
EventGroupFields SimpleGroup() {
    EventGroupFields g;
    g.conditions = {Condition(-1, -1)};
    // The tokens make a small expression of two integers with an operator between them.
    // ExpressionData adds the end word unless told otherwise.
    const Bytes tokens[] = {quillwriters::IntegerToken(7), quillwriters::OperatorToken(2), quillwriters::IntegerToken(1)};
    g.actions = {Action({{22, quillwriters::ExpressionData(tokens)}})};
    return g;
}

// Reads at most the given number of UTF-16 units and stops at the first zero. A field without a
// terminator therefore gives a string of full length, which shows up as a mismatch instead of a
// read past the field.
std::u16string WideAt(const uint8_t* at, size_t chars) {
    std::u16string s;
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = static_cast<char16_t>(LoadLE16(at + 2 * i));
        if (!c) break;
        s.push_back(c);
    }
    return s;
}

class EventProgramTest : public ::testing::Test {
protected:
    // No application is opened: a bare record is made current, with text already in UTF-16.
    // ReadEventProgram is given only the frame and the block, so the tests choose between 8-bit
    // and UTF-16 through this record.
    void SetUp() override {
        app_.currentFrame = &frame_;
        app_.utf16 = 1;
        app_.codePage = 1252;
        previous_ = SetCurrentApplication(&app_);
    }
    // Frees the program while the test's application is still current, then puts back the one that
    // was current before.
    void TearDown() override {
        FreeEventProgram(&frame_);
        SetCurrentApplication(previous_);
    }
    // Answers the reader's error, 0 for success. The old program is freed before the frame is
    // reset, since the reset would lose the pointer to it. Starting from an empty frame also keeps
    // values of an earlier case from passing the checks of the next.
    int Read(const Bytes& block) {
        FreeEventProgram(&frame_);
        frame_ = FrameRecord{};
        return ReadEventProgram(&frame_, block.data(), static_cast<uint32_t>(block.size()));
    }
    // Reads an 8-bit program of one group; answers its first action's first parameter.
    EventParameter ReadNarrow(const EventGroupFields& group) {
        // Stays 0 for the rest of the test. The next test gets a new fixture, and SetUp sets it to
        // 1 again.
        app_.utf16 = 0;
        const EventGroupFields groups[] = {group};
        EXPECT_EQ(Read(quillwriters::EventProgramBlock({}, groups)), 0);
        EXPECT_NE(frame_.eventProgram, nullptr);
        // A view into the frame's program, not a copy, so it holds only until the next Read.
        // Callers check eventProgram before they use it.
        return EventParameter{frame_.eventProgram + kFirstActionParameter};
    }

    ApplicationRecord app_{};
    FrameRecord frame_{};
    ApplicationRecord* previous_ = nullptr;
};

TEST_F(EventProgramTest, HeaderGroupsAndEndMark) {
    const EventGroupFields groups[] = {SimpleGroup(), ActionGroup({Action({})})};
    const Bytes stored = quillwriters::EventGroups(groups);
    EventHeaderFields h;
    h.objectInfos = 5;
    h.value = 0x1234;
    // Seventeen different values, 1 to 17, so that a count stored one place off would be noticed.
    for (int t = 0; t < 17; ++t) h.conditionCounts[t] = static_cast<uint16_t>(t + 1);
    h.qualifiers = {{0x8000 | 3, 2}, {0x8000 | 7, 33}};
    // The cut at byte 20 falls inside the first group, after its 16-byte head. Two ERev blocks
    // must therefore be joined as plain bytes, without regard to groups.
    const Bytes first(stored.begin(), stored.begin() + 20);
    const Bytes rest(stored.begin() + 20, stored.end());
    struct Case {
        const char* name;
        uint16_t maximum;
        Bytes block;
        int32_t expectedMaximum;
    };
    const Case cases[] = {
        {"120 runs with 300", 120,
         EventProgramWriter().Header([&] { auto c = h; c.maximumObjects = 120; return c; }()).Reserve(uint32_t(stored.size())).Events(stored).End().bytes(),
         300},
        {"400 stays", 400,
         EventProgramWriter().Header([&] { auto c = h; c.maximumObjects = 400; return c; }()).Reserve(uint32_t(stored.size())).Events(stored).End().bytes(),
         400},
        {"unknown markers skipped", 300,
         EventProgramWriter().Marker("XXXX").Header(h).Marker("ER??").Reserve(uint32_t(stored.size())).Marker("\0\0\0\0")
             .Events(stored).Marker("ERe ").End().bytes(),
         300},
        {"two ERev blocks", 300,
         EventProgramWriter().Header(h).Reserve(uint32_t(stored.size() + 40)).Events(first).Events(rest).End().bytes(), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Read(c.block), 0);
        // The object maximum has a floor of 300: a stored 120 becomes 300, while 400 is kept.
        EXPECT_EQ(frame_.maximumObjectCount, c.expectedMaximum);
        EXPECT_EQ(frame_.objectInfoCount, 5);
        EXPECT_EQ(frame_.eventHeaderValue, 0x1234);
        for (int t = 0; t < 17; ++t) EXPECT_EQ(frame_.eventConditionCounts[t], t + 1);
        ASSERT_EQ(frame_.eventQualifierCount, 2);
        // The number keeps its high bit: 0x8000 | 3 is read back as 0x8003.
        EXPECT_EQ(frame_.eventQualifiers[0].number, 0x8003);
        EXPECT_EQ(frame_.eventQualifiers[0].type, 2);
        EXPECT_EQ(frame_.eventQualifiers[1].number, 0x8007);
        EXPECT_EQ(frame_.eventQualifiers[1].type, 33);
        EXPECT_EQ(frame_.eventQualifiers[1].listOffset, 0);
        // The size is that of the bytes read plus 4 for the end mark. It doesn't follow the
        // reserved size, which is 40 bytes larger in the case with two ERev blocks.
        ASSERT_EQ(frame_.eventProgramSize, stored.size() + 4);
        EXPECT_EQ(std::memcmp(frame_.eventProgram, stored.data(), stored.size()), 0);
        // The end mark takes the place of a group head: a size word of 0, then 0xFFFF.
        EXPECT_EQ(LoadLE16(frame_.eventProgram + stored.size()), 0);
        EXPECT_EQ(LoadLE16(frame_.eventProgram + stored.size() + 2), 0xFFFF);
        // The checker takes the program with its end mark, so the size passed must include those 4
        // bytes.
        EXPECT_TRUE(CheckEventProgram(frame_.eventProgram, frame_.eventProgramSize));
    }
}

TEST_F(EventProgramTest, BlocksThatRefuseTheFrame) {
    const EventGroupFields groups[] = {SimpleGroup()};
    const Bytes stored = quillwriters::EventGroups(groups);
    const uint32_t n = static_cast<uint32_t>(stored.size());
    const Bytes whole = quillwriters::EventProgramBlock({}, groups);
    struct Case {
        const char* name;
        Bytes block;
    };
    // ERes sets the room for all ERev blocks together and must come before them. With n bytes
    // reserved one block of n fits, but a second is refused, and so is one block of n when only n
    // - 1 are reserved. The fourth row announces n bytes and holds n - 1.
    const Case cases[] = {
        {"ERev larger than ERes", EventProgramWriter().Header({}).Reserve(n - 1).Events(stored).End().bytes()},
        {"ERev first", EventProgramWriter().Header({}).Events(stored).Reserve(n).End().bytes()},
        {"two ERev beyond ERes", EventProgramWriter().Header({}).Reserve(n).Events(stored).Events(stored).End().bytes()},
        {"ERev past the block", EventProgramWriter().Header({}).Reserve(n).EventsSized(n, Bytes(stored.begin(), stored.end() - 1)).bytes()},
        {"ERes beyond the block", EventProgramWriter().Header({}).Reserve(100000).Events(stored).End().bytes()},
        {"header cut", Bytes(whole.begin(), whole.begin() + 20)},
        {"qualifier table cut", [] {
             EventHeaderFields h;
             h.qualifiers = {{0x8001, 2}, {0x8002, 2}};
             Bytes b = EventProgramWriter().Header(h).bytes();
             // The qualifier table ends this block, so dropping 2 bytes leaves its second entry
             // incomplete.
             b.resize(b.size() - 2);
             return b;
         }()},
        {"empty", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.block), 9);
    }
}

// Without "<<ER" the reader answers the stream's error; what was read stays,
// without an end mark.
TEST_F(EventProgramTest, BlockWithoutEndKeepsWhatWasRead) {
    const EventGroupFields groups[] = {SimpleGroup()};
    const Bytes stored = quillwriters::EventGroups(groups);
    // The block has no End, so the answer is 9 although all the events have been copied. The frame
    // still owns the buffer after this error, and it has to be freed as usual.
    EXPECT_EQ(Read(EventProgramWriter().Header({}).Reserve(uint32_t(stored.size())).Events(stored).bytes()), 9);
    ASSERT_NE(frame_.eventProgram, nullptr);
    // No 4 bytes for the end mark here, in contrast to a complete block.
    EXPECT_EQ(frame_.eventProgramSize, stored.size());
    EXPECT_EQ(std::memcmp(frame_.eventProgram, stored.data(), stored.size()), 0);
    // A frame without events: "<<ER" alone.
    EXPECT_EQ(Read(EventProgramWriter().Header({}).End().bytes()), 0);
    // Success doesn't mean that there is a program: a frame without events has a null pointer,
    // which users of the frame must allow for.
    EXPECT_EQ(frame_.eventProgram, nullptr);
}

TEST_F(EventProgramTest, SizeChecksRefuseDamagedPrograms) {
    const Bytes tokens[] = {quillwriters::IntegerToken(1)};
    // Wraps tokens in a parameter of code 22. Passing false for the end leaves out the end word.
    auto expression = [&](std::vector<Bytes> t, bool end = true) {
        return EventParameterFields{22, quillwriters::ExpressionData(t, end)};
    };
    // Puts a single item in a group, as its condition or as its action, so that a case can damage
    // just that item.
    auto group = [](EventItemFields item, bool condition = false) {
        EventGroupFields g;
        (condition ? g.conditions : g.actions) = {std::move(item)};
        return g;
    };
    struct Case {
        const char* name;
        std::vector<EventGroupFields> groups;
    };
    // Each case starts from a group the writer can build and spoils one size, count or data
    // length. Text is UTF-16 in this test, so no widening takes part.
    std::vector<Case> cases;
    {
        EventGroupFields g = SimpleGroup();
        // Group sizes are stored as negative numbers, so a positive one is refused whatever its
        // amount.
        g.storedSize = 40;
        cases.push_back({"group size positive", {g}});
    }
    {
        EventGroupFields g = SimpleGroup();
        // Stands for 8 bytes, fewer than the 16 of the group head.
        g.storedSize = -8;
        cases.push_back({"group smaller than its head", {g}});
    }
    {
        EventItemFields a = Action({});
        // The action without parameters takes only its 14-byte head, so 60 reaches beyond the
        // group.
        a.size = 60;
        cases.push_back({"item past its group", {group(a)}});
    }
    {
        EventItemFields c = Condition(-1, -1);
        // 14 bytes are a whole head for an action but not for a condition, so the lower limit
        // depends on the kind of item.
        c.size = 14;
        cases.push_back({"condition smaller than its head", {group(c, true)}});
    }
    {
        EventGroupFields g = ActionGroup({Action({})});
        g.actionCount = 2;
        cases.push_back({"count beyond the items", {g}});
    }
    {
        EventParameterFields p{2, Bytes(4, 0)};
        // The parameter really takes 8 bytes, a 4-byte head and 4 of data. With 30 it would run
        // past the action that holds it.
        p.size = 30;
        cases.push_back({"parameter past its item", {group(Action({p}))}});
    }
    {
        EventParameterFields p{2, Bytes(4, 0)};
        // Less than the 4-byte head. Sizes this small must be refused, or a walk from one
        // parameter to the next could land inside a head.
        p.size = 3;
        cases.push_back({"parameter smaller than its head", {group(Action({p}))}});
    }
    {
        EventItemFields a = Action({{2, Bytes(4, 0)}});
        a.parameterCount = 2;
        cases.push_back({"parameter count beyond the item", {group(a)}});
    }
    {
        Bytes token = quillwriters::IntegerToken(1);
        // Byte 4 is the low byte of the token's size. 40 is more than the parameter holds, and the
        // 4 in the next case is less than the 6-byte token head.
        token[4] = 40;
        cases.push_back({"token past its parameter", {group(Action({expression({token})}))}});
    }
    {
        Bytes token = quillwriters::IntegerToken(1);
        token[4] = 4;
        cases.push_back({"token smaller than its head", {group(Action({expression({token})}))}});
    }
    cases.push_back({"missing end word", {group(Action({expression({quillwriters::IntegerToken(1)}, false)}))}});
    // An object token needs 4 bytes of data after its head, 10 bytes in all. This one has only 2.
    cases.push_back({"object token without its list word",
                     {group(Action({expression({quillwriters::Token(2, 1, Bytes(2, 0))})}))}});
    cases.push_back({"object parameter too short", {group(Action({{1, Bytes(4, 0)}}))}});
    cases.push_back({"position too short", {group(Action({{16, Bytes(18, 0)}}))}});
    // Code 9 needs more data than a position alone, so a complete position is still too short
    // here.
    cases.push_back({"create parameter too short", {group(Action({{9, quillwriters::PositionData(-1)}}))}});
    {
        // A zero group before the end.
        EventGroupFields zero = SimpleGroup();
        // A size of 0 belongs to the end mark. In the middle of a program it would stop a walk
        // over the groups before the rest had been seen.
        zero.storedSize = 0;
        cases.push_back({"group size 0 before the end", {SimpleGroup(), zero}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(quillwriters::EventProgramBlock({}, c.groups)), 9);
    }
    // The same programs read whole are accepted.
    const EventGroupFields good[] = {SimpleGroup(), group(Action({expression({tokens[0]})}))};
    EXPECT_EQ(Read(quillwriters::EventProgramBlock({}, good)), 0);
}

// --- widening ---

TEST_F(EventProgramTest, WideningGivesEachCodeItsSize) {
    const std::u16string seventy(70, u'n');
    struct Case {
        const char* name;
        EventParameterFields parameter;
        // The whole parameter after widening, its 4-byte head included.
        size_t size;
        size_t textAt;           // in the data
        std::u16string text;     // expected there (empty: not checked)
    };
    // Data with 4 leading bytes and then an 8-bit name. Widening must carry the first part over
    // and convert only the name.
    auto media = [](int16_t code, std::u16string_view name) {
        Bytes d{3, 0, 0x10, 0};
        const Bytes n = quillwriters::StoredText(name, false);
        d.insert(d.end(), n.begin(), n.end());
        return EventParameterFields{code, d};
    };
    // The same idea with a single leading word before the text.
    auto after2 = [](int16_t code, std::u16string_view text) {
        Bytes d{9, 0};
        const Bytes n = quillwriters::StoredText(text, false);
        d.insert(d.end(), n.begin(), n.end());
        return EventParameterFields{code, d};
    };
    auto plain = [](int16_t code, Bytes d) { return EventParameterFields{code, std::move(d)}; };
    // Fixed fields: 136 is the head of 4, 4 leading bytes and 64 units, so 70 characters are cut
    // to 63 and a terminator. 524 is the head and 260 units, and 70 is the head, a word and 32
    // units. Codes 10 and 64 grow with their text: "Hello" takes 4 + 2 + 2 * 6 = 18.
    const Case cases[] = {
        {"6 sample", media(6, u"Splash"), 136, 4, u"Splash"},
        {"35 sample, 70 characters", media(35, seventy), 136, 4, seventy.substr(0, 63)},
        {"7 music", media(7, u"Tune"), 136, 4, u"Tune"},
        {"36 music", media(36, u"Tune2"), 136, 4, u"Tune2"},
        {"10 string", after2(10, u"Hello"), 2 * 5 + 8, 2, u"Hello"},
        {"10 empty string", after2(10, u""), 8, 2, u""},
        {"10 Windows-1252", after2(10, u"caf\u00e9"), 2 * 4 + 8, 2, u"caf\u00e9"},
        {"40 file name", plain(40, quillwriters::StoredText(u"C:\\data\\a.wav", false)), 524, 0, u"C:\\data\\a.wav"},
        {"63 file name", plain(63, quillwriters::StoredText(u"b.txt", false)), 524, 0, u"b.txt"},
        {"57 short string", after2(57, u"short"), 70, 2, u"short"},
        {"57 cut at 31", after2(57, std::u16string(40, u's')), 70, 2, std::u16string(31, u's')},
        {"64 text", plain(64, quillwriters::StoredText(u"text", false)), 2 * 4 + 6, 0, u"text"},
        {"2 copied", plain(2, Bytes{1, 2, 3, 4}), 8, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EventParameter p = ReadNarrow(ActionGroup({Action({c.parameter})}));
        if (!frame_.eventProgram) continue;
        EXPECT_EQ(p.code(), c.parameter.code);
        EXPECT_EQ(p.size(), c.size);
        if (!c.text.empty() || c.size != 8) {
            // The limit is the room the text has in the parameter. For a size of 136 with text at
            // 4 it is (136 - 4 - 4) / 2 = 64 units.
            EXPECT_EQ(WideAt(p.data() + c.textAt, (p.size() - 4 - c.textAt) / 2), c.text);
        }
        if (c.textAt == 2 || c.textAt == 4) {
            // The bytes before the text are numbers, not characters, and must come through
            // unchanged: 3 for the media parameters, 9 for the strings.
            EXPECT_EQ(p.data()[0], c.parameter.data[0]);
        }
        if (c.parameter.code == 2) {
            EXPECT_EQ(LoadLE32(p.data()), 0x04030201u);
        }
        // A group head of 16, an action head of 14, the widened parameter and the 4-byte end mark.
        EXPECT_EQ(frame_.eventProgramSize, 16 + 14 + c.size + 4);
    }
}

TEST_F(EventProgramTest, WideningFileParameterAndNamedGroup) {
    // 33: u16, the file name in a 264-byte field, the filter at data + 266.
    Bytes file{5, 0};
    for (const Bytes& part : {quillwriters::StoredField(u"a.txt", false, 264), quillwriters::StoredField(u"*.txt", false, 108)})
        file.insert(file.end(), part.begin(), part.end());
    // Data that ends right after the name, long before the filter's place. It must still widen to
    // the full size, with an empty filter.
    const Bytes shortFile = {5, 0, 'x', 0};
    for (const Bytes& data : {file, shortFile}) {
        const EventParameter p = ReadNarrow(ActionGroup({Action({{33, data}})}));
        ASSERT_NE(frame_.eventProgram, nullptr);
        // 4 for the head, 2 for the word, 520 for a name of 260 units and 216 for a filter of 108
        // units. The filter therefore starts at data + 522.
        EXPECT_EQ(p.size(), 742u);
        EXPECT_EQ(LoadLE16(p.data()), 5);
        EXPECT_EQ(WideAt(p.data() + 2, 260), data.size() > 4 ? u"a.txt" : u"x");
        EXPECT_EQ(WideAt(p.data() + 2 + 520, 108), data.size() > 4 ? u"*.txt" : u"");
    }
    // 38: u32, names at data + 4 (80) and + 84 (16), the value at + 104.
    Bytes named{1, 2, 3, 4};
    for (const Bytes& part : {quillwriters::StoredField(u"Group name", false, 80), quillwriters::StoredField(u"Short", false, 16),
                              Bytes(4, 0), Bytes{0x78, 0x56, 0x34, 0x12}})
        named.insert(named.end(), part.begin(), part.end());
    const EventParameter p = ReadNarrow(ActionGroup({Action({{38, named}})}));
    ASSERT_NE(frame_.eventProgram, nullptr);
    EXPECT_EQ(p.size(), 204u);
    EXPECT_EQ(LoadLE32(p.data()), 0x04030201u);
    EXPECT_EQ(WideAt(p.data() + 4, 80), u"Group name");
    EXPECT_EQ(WideAt(p.data() + 164, 16), u"Short");
    // The names double to 160 and 32 bytes, so the second starts at 4 + 160 = 164 and ends at 196.
    // The value, at 104 in the 8-bit data, follows there directly without the 4 bytes that stood
    // before it.
    EXPECT_EQ(LoadLE32(p.data() + 196), 0x12345678u);
}

TEST_F(EventProgramTest, WideningExpressionStrings) {
    const Bytes tokens[] = {quillwriters::StringToken(u"Hi", false), quillwriters::OperatorToken(2),
                            quillwriters::ObjectToken(2, 11, 4), quillwriters::OperatorToken(2), quillwriters::StringToken(u"", false)};
    const EventParameter p = ReadNarrow(ActionGroup({Action({{45, quillwriters::ExpressionData(tokens)}})}));
    ASSERT_NE(frame_.eventProgram, nullptr);
    // s16, "Hi" (12), operator (6), object token (10), operator (6), "" (8), end word.
    EXPECT_EQ(p.size(), 4u + 2 + 12 + 6 + 10 + 6 + 8 + 4);
    // Skips the s16 at the start of the expression to reach the first token.
    ExpressionToken t{p.data() + 2};
    // A 6-byte token head and three UTF-16 units, the terminator among them.
    EXPECT_EQ(t.size(), 12u);
    EXPECT_EQ(WideAt(t.data(), 3), u"Hi");
    t = t.next();
    EXPECT_EQ(t.number(), 2);
    t = t.next();
    EXPECT_EQ(t.type(), 2);
    // Tokens that hold no text are copied as they are, so the object number 4 is still the first
    // word of the data.
    EXPECT_EQ(LoadLE16(t.data()), 4);
    t = t.next().next();
    EXPECT_EQ(t.size(), 8u);
    // Reaching the end word by way of next() proves that the sizes stored in the widened tokens
    // agree with where the tokens really lie.
    EXPECT_TRUE(t.next().isEnd());
}

// Parameter 39 follows the group of its parameter 38 to its new place; one
// that names no such group refuses the program.
TEST_F(EventProgramTest, WideningMovesGroupReferences) {
    Bytes named(108, 0);
    auto reference = [](uint32_t group) {
        Bytes d(4);
        StoreLE32(d.data(), group);
        return EventParameterFields{39, d};
    };
    std::vector<EventGroupFields> groups = {
        ActionGroup({Action({{10, {0, 0, 'l', 'o', 'n', 'g', 0}}})}),
        ActionGroup({Action({{38, named}})}),
        ActionGroup({Action({reference(0)})}),
    };
    // The offset of the second group before widening. It can be worked out with a placeholder of 0
    // in the third group, because the real reference also takes 4 bytes and comes after the group
    // it names.
    const uint32_t old = static_cast<uint32_t>(quillwriters::EventGroupOffsets(groups)[1]);
    groups[2] = ActionGroup({Action({reference(old)})});
    app_.utf16 = 0;
    ASSERT_EQ(Read(quillwriters::EventProgramBlock({}, groups)), 0);
    const EventGroup first{frame_.eventProgram};
    // The program starts with the first group, so that group's size is the new offset of the
    // second: 16 + 14 + 16 = 46, where "long" takes 2 * 4 + 8 = 16 bytes.
    const uint32_t moved = static_cast<uint32_t>(first.size());
    EXPECT_NE(moved, old);
    const EventGroup third = first.next().next();
    EXPECT_EQ(LoadLE32(third.firstItem().firstParameter().data()), moved);

    // Two bytes further on lies inside the second group, where no group starts, so the reference
    // can't be moved and the read fails.
    groups[2] = ActionGroup({Action({reference(old + 2)})});
    EXPECT_EQ(Read(quillwriters::EventProgramBlock({}, groups)), 9);
}

// Many short parameters 33 grow far beyond twice the program's size.
TEST_F(EventProgramTest, ManyShortFileParametersWidenWhole) {
    std::vector<EventGroupFields> groups;
    for (int g = 0; g < 40; ++g) {
        // Each parameter takes 8 bytes as stored and 742 when widened, so a group grows from 54
        // bytes to 2256.
        std::vector<EventParameterFields> files(3, EventParameterFields{33, Bytes{0, 0, 'f', 0}});
        groups.push_back(ActionGroup({Action(files)}));
    }
    app_.utf16 = 0;
    ASSERT_EQ(Read(quillwriters::EventProgramBlock({}, groups)), 0);
    // 40 * 2256 + 4 = 90244 bytes, which a buffer of twice the stored size could not hold.
    EXPECT_EQ(frame_.eventProgramSize, 40u * (16 + 14 + 3 * 742) + 4);
    EXPECT_TRUE(CheckEventProgram(frame_.eventProgram, frame_.eventProgramSize));
    int files = 0;
    ForEachEventParameter(frame_.eventProgram, [&](const EventGroup&, const EventItem&, const EventParameter& p) {
        // Adds 1 for a parameter that has the right code and kept its name, and 0 otherwise.
        files += p.code() == 33 && WideAt(p.data() + 2, 260) == u"f";
    });
    EXPECT_EQ(files, 120);
}

// A widened item that would pass its 16-bit size refuses the program.
TEST_F(EventProgramTest, WideningBeyondTheSizeFieldsRefuses) {
    // As stored, a parameter takes only 7 bytes and the action fits easily. Widened it needs 14 +
    // 45 * 742 = 33404 bytes, more than the 32767 a signed 16-bit size can hold.
    std::vector<EventParameterFields> files(45, EventParameterFields{33, Bytes{0, 0, 0}});
    const EventGroupFields groups[] = {ActionGroup({Action(files)})};
    app_.utf16 = 0;
    EXPECT_EQ(Read(quillwriters::EventProgramBlock({}, groups)), 9);
}

} // namespace
