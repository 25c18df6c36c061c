// Object definitions read from applications written by the fixture writers:
// the stored word order, the frame-use rules over three frames, the bank
// references each type gives, and damaged lists and data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/utf.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/library_main.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/pack/command_line.h"
#include "tests/support/object_stand_in.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/definition_writer.h"

namespace {

using namespace quillrun;
using quillwriters::AppDataWriter;
using quillwriters::Bytes;
using quillwriters::DefinitionData;
using quillwriters::DefinitionFields;

// One frame of a fixture application. The handles become frame items in the order given, and an
// empty list makes a frame without items.
struct FrameShape {
    std::vector<uint16_t> handles;
    uint32_t flags = 0;
};

// Builds a whole application in memory, in the order header, name, frame window, definitions,
// frames, end. By default there is one frame without items, enough for tests that look up
// definitions by handle and load them directly. The list argument lets a test store a definition
// count that differs from the definitions written.
Bytes Application(const std::vector<DefinitionFields>& definitions, const std::vector<FrameShape>& frames = {{}},
                  const quillwriters::DefinitionListFields& list = {}) {
    AppDataWriter w;
    quillwriters::AppHeaderFields h;
    // Taken from the vector, so the count in the header agrees with the frames written below.
    h.frameCount = static_cast<uint32_t>(frames.size());
    w.AppHeader(h);
    w.Name(u"Definitions");
    w.FrameWindow();
    quillwriters::WriteDefinitions(w, definitions, list);
    for (const FrameShape& shape : frames) {
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({320, 240, 0, shape.flags});
        std::vector<quillwriters::FrameItemFields> items;
        for (uint16_t handle : shape.handles) {
            quillwriters::FrameItemFields item;
            // Numbers start at 1, so handles {1, 2, 3} give items 1, 2 and 3, and the handle is
            // what ties an item to its definition.
            item.number = static_cast<uint16_t>(items.size() + 1);
            item.definition = handle;
            items.push_back(item);
        }
        quillwriters::LayerFields layer{u"Layer 1"};
        // The single layer owns all the frame's items, so its count has to equal the size of the
        // item list.
        layer.itemCount = static_cast<uint32_t>(items.size());
        f.Layers({&layer, 1});
        // A frame without handles gets no item data at all, only a layer that counts 0 items.
        if (!items.empty()) f.Items(items);
        f.End();
        w.Frame(f);
    }
    w.End();
    return w.bytes();
}

// An active object's data (type 2 and above) with the given blocks.
DefinitionData Active(const std::vector<quillwriters::Animation>& animations = {}) {
    DefinitionData data;
    // Block appends the bytes and stores where they begin in the word named by its first argument.
    // Without animations nothing is appended and that word keeps its initial value.
    if (!animations.empty()) data.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(animations));
    return data;
}

class DefinitionTest : public ::testing::Test {
protected:
    // The order matters: the library is attached before a context is created, and the context must
    // exist before it is made the current one. ASSERT_NE leaves SetUp at once if there is no
    // context, so the steps after it can rely on one.
    void SetUp() override {
        GetLibraryServices() = {};
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        context_ = App_Create(nullptr, nullptr);
        ASSERT_NE(context_, nullptr);
        SetLibraryContext(context_);
        InstallObjectStandIn();
        Switches().errorBoxes = 0;
    }
    // Undoes SetUp roughly backwards. The application is closed first, while the library context
    // is still set, and the context is unset before it is destroyed.
    void TearDown() override {
        Close();
        Objects() = {};
        SetLibraryContext(nullptr);
        App_Destroy(context_);
        LibraryMain(LIBRARY_PROCESS_DETACH);
        GetLibraryServices() = {};
    }
    // Closes the previous application before it overwrites the one scratch file, so a test can
    // call this in a loop. The answer is null when the application is refused. app_ is then null
    // too, and the next Close has nothing to do.
    ApplicationRecord* Open(const Bytes& bytes) {
        Close();
        quilltest::WriteWholeFile(dir_.File("defs.qla"), bytes);
        const std::u16string path = plat::Utf8ToUtf16(dir_.File("defs.qla"));
        app_ = OpenApplication(path.c_str(), 0, nullptr, nullptr, kTopLevelFrameWindowStyle, kTopLevelFrameWindowOption);
        return app_;
    }
    // Frees the current frame before the application that holds the pointer to it. Clearing app_
    // makes a second call harmless, which matters because Open, TearDown and one test body all
    // call this.
    void Close() {
        if (!app_) return;
        FreeFrame(app_->currentFrame);
        CloseApplication(app_);
        app_ = nullptr;
    }
    // Finds a definition and loads its data. It uses EXPECT because the ASSERT macros can't be
    // used in a function that returns a value. The pointer comes back even when loading fails, so
    // callers must still check the data before they read it.
    ObjectDefinition* Loaded(uint16_t handle) {
        ObjectDefinition* d = GetDefinitionByHandle(app_, handle);
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_EQ(LoadObjectDefinition(app_, d), 0);
        }
        return d;
    }

    quilltest::ScratchDir dir_;
    AppContext* context_ = nullptr;
    ApplicationRecord* app_ = nullptr;
};

TEST_F(DefinitionTest, TheStoredWordOrderLoadsInThePlayersOrder) {
    // Types 2, 7 and an extension: movements, animations, type data and edit
    // data at distinct offsets, the limits at word 10.
    for (uint16_t type : {uint16_t{2}, uint16_t{7}, uint16_t{32}}) {
        SCOPED_TRACE(type);
        DefinitionData data;
        data.Block(kDefMovementsOffset, Bytes(4, 0));
        data.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(std::span<const quillwriters::Animation>{}));
        // Block answers the offset at which the block was placed. It is kept here to compare with
        // the word found in the loaded data.
        const size_t typeData = data.Block(kDefTypeDataOffset, quillwriters::CounterTypeData(2, {}, 0));
        const size_t limits = data.Block(kDefCounterLimitsOffset, quillwriters::CounterLimitsData(5, 0, 9));
        Bytes edit(12, 0);
        edit[0] = 12;
        const size_t editAt = data.Block(kDefEditDataOffset, edit);
        ASSERT_NE(Open(Application({{.handle = 3, .type = type, .data = data.bytes}})), nullptr);
        ObjectDefinition* d = Loaded(3);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->data, nullptr);
        // The part common to these types is 62 bytes long, so the first block lands at 62. The
        // movements take 4 bytes, which puts the animations at 66.
        EXPECT_EQ(LoadLE16(d->data + kDefMovementsOffset), 62);
        EXPECT_EQ(LoadLE16(d->data + kDefAnimationsOffset), 66);
        EXPECT_EQ(LoadLE16(d->data + kDefCounterLimitsOffset), limits);
        EXPECT_EQ(LoadLE16(d->data + kDefZeroWord), 0);
        EXPECT_EQ(LoadLE16(d->data + kDefTypeDataOffset), typeData);
        EXPECT_EQ(LoadLE16(d->data + kDefEditDataOffset), editAt);
        // Compares the whole flag word, so a load outside a frame must leave no other flag set.
        EXPECT_EQ(d->loadFlags, kDefinitionLoaded);
    }
}

TEST_F(DefinitionTest, FramesLoadWhatTheyUseOnce) {
    // A in frames 0 and 1, B reloaded at each frame, C in frame 0 only.
    const Bytes data = Active().bytes;
    ASSERT_NE(Open(Application({{.handle = 1, .data = data}, {.handle = 2, .data = data}, {.handle = 3, .data = data}},
                               {{{1, 2, 3}}, {{1, 2}}, {{}}})),
              nullptr);
    // These pointers are used across all the frame changes below. Definitions stay in place and
    // only their data comes and goes.
    ObjectDefinition* a = GetDefinitionByHandle(app_, 1);
    ObjectDefinition* b = GetDefinitionByHandle(app_, 2);
    ObjectDefinition* c = GetDefinitionByHandle(app_, 3);
    ASSERT_TRUE(a && b && c);
    b->loadFlags |= kDefinitionReloadEachFrame;

    ASSERT_NE(LoadFrame(0), nullptr);
    for (ObjectDefinition* d : {a, b, c}) {
        // Of the three state flags only "loaded" may remain: the needed and unneeded marks serve
        // while the frame loads and must be gone afterwards.
        EXPECT_EQ(d->loadFlags & (kDefinitionLoaded | kDefinitionNeeded | kDefinitionUnneeded), kDefinitionLoaded);
        EXPECT_EQ(d->useCount, 1);
        // The media have been loaded, and the request to load them with the frame has been
        // cleared.
        EXPECT_EQ(d->loadFlags & (kDefinitionMediaLoaded | kDefinitionLoadMediaWithFrame), kDefinitionMediaLoaded);
        d->data[2] = 0x5A;   // a mark a reload would lose
    }
    // The reload at frame 1 depends on this flag. Setting it again means the test doesn't rely on
    // frame 0 having kept it.
    b->loadFlags |= kDefinitionReloadEachFrame;

    // The test frees the old frame itself before it loads the next. Definition data may outlive
    // the frame: A's mark is still there after this call and the next load.
    FreeFrame(app_->currentFrame);
    ASSERT_NE(LoadFrame(1), nullptr);
    // A is used by both frames and keeps its buffer with the mark. B was read anew, so byte 2 is
    // back to the stored 0. C has no item in frame 1, so its data is dropped and its use count
    // returns to 0.
    EXPECT_EQ(a->data[2], 0x5A);
    ASSERT_NE(b->data, nullptr);
    EXPECT_EQ(b->data[2], 0);
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(c->loadFlags & kDefinitionLoaded, 0u);
    EXPECT_EQ(c->useCount, 0);

    FreeFrame(app_->currentFrame);
    ASSERT_NE(LoadFrame(2), nullptr);
    // Frame 2 has no items, so nothing is kept, not even B with its reload flag.
    for (ObjectDefinition* d : {a, b, c}) EXPECT_EQ(d->data, nullptr);
}

TEST_F(DefinitionTest, TransitionsAndQuestionsDrawThroughTheIntermediateSurface) {
    DefinitionData fading = Active();
    // A non-zero offset is what says that there is a transition. 20 lies inside the 62-byte common
    // part, so the data still loads, unlike the 0x10000 tried in DamagedDataIsRefusedWhenItLoads.
    fading.Long(kDefAppearing, 20);
    DefinitionData question;
    question.Block(kDefTypeDataOffset, quillwriters::StringTypeData(std::vector<uint16_t>{1, 2}, true));
    struct Case {
        DefinitionFields definition;
        uint8_t expected;
    } cases[] = {
        {{.handle = 1, .data = Active().bytes}, 0},
        {{.handle = 1, .data = fading.bytes}, 1},
        {{.handle = 1, .type = kObjectQuestion, .data = question.bytes}, 1},
    };
    for (const Case& c : cases) {
        // The single frame item uses handle 1, the handle of all three definitions. Without that
        // item the definition would not be loaded with the frame and could not affect it.
        ASSERT_NE(Open(Application({c.definition}, {{{1}}})), nullptr);
        FrameRecord* frame = LoadFrame(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->alwaysIntermediate, c.expected);
    }
}

// Bank references given to a recording routine, as "type:number".
std::vector<std::string>* recorded = nullptr;
// Called once for each bank reference. Type 0 stands for an image and 1 for a font, as the
// expected lists below show. Answering 0 lets the walk go on. The list is reached through a
// global, which must be set before the call because it is used unchecked.
intptr_t Record(uint16_t* slot, intptr_t type, const uint32_t*, uint32_t* const*) {
    recorded->push_back(std::to_string(type) + ":" + std::to_string(*slot));
    return 0;
}

// Backdrop data holds its fields whole: the shape to byte 38, the image word
// to byte 18; shorter data is refused as damaged.
TEST_F(DefinitionTest, BackdropDataTooShortForItsFieldsIsRefused) {
    struct Case {
        uint16_t type;
        size_t size;
        int error;
    } cases[] = {{0, 38, 0}, {0, 37, 9}, {0, 18, 9}, {1, 18, 0}, {1, 17, 9}, {1, 4, 9}};
    // 18 bytes are enough for type 1 but not for type 0, so the check has to depend on the type
    // and not just on a common minimum.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " of " + std::to_string(c.size));
        ASSERT_NE(Open(Application({{.handle = 0, .type = c.type, .data = Bytes(c.size, 0)}})), nullptr);
        ObjectDefinition* d = GetDefinitionByHandle(app_, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(LoadObjectDefinition(app_, d), c.error);
        // The data pointer must agree with the answer: set after success, null after a refusal.
        EXPECT_EQ(d->data == nullptr, c.error != 0);
        Close();
    }
}

TEST_F(DefinitionTest, EachTypeGivesItsBankReferences) {
    // Word 26 counts as an image only when word 24 is 3. The copy below keeps the 7 in word 26 but
    // sets word 24 to 2, and must give no reference.
    DefinitionData quick;
    quick.bytes.assign(38, 0);
    quick.Word(24, 3);
    quick.Word(26, 7);
    DefinitionData quickOther = quick;
    quickOther.Word(24, 2);
    DefinitionData backdrop;
    backdrop.bytes.assign(18, 0);
    backdrop.Word(16, 9);
    // Wraps type data in an otherwise default definition and sets the offset that leads to it.
    auto typed = [](const Bytes& typeData) {
        DefinitionData d;
        d.Block(kDefTypeDataOffset, typeData);
        return d.bytes;
    };
    // Three fonts tell the text types apart: type 3 gives only the first, 4, while type 4 gives
    // the first two, 4 and 5. The 6 is given by neither.
    const std::vector<uint16_t> fonts{4, 5, 6};
    // The repeated 2 shows that references are reported as stored, without merging duplicates.
    const std::vector<uint16_t> images{1, 2, 2};
    quillwriters::Animation walk(32, quillwriters::Direction{1, 2, 1});
    // Has all 32 directions but frames in only one of them, so the walk must pass over the empty
    // ones.
    quillwriters::Animation sparse(32);
    sparse[8] = {3};
    // The counter rows pass the same images and the same font 8, and the kind decides what counts:
    // 1 and 4 give the images, 5 gives the font, 2 gives nothing.
    struct Case {
        uint16_t type;
        Bytes data;
        std::vector<std::string> expected;
    } cases[] = {
        {0, quick.bytes, {"0:7"}},
        {0, quickOther.bytes, {}},
        {1, backdrop.bytes, {"0:9"}},
        {3, typed(quillwriters::StringTypeData(fonts, true)), {"1:4"}},
        {4, typed(quillwriters::StringTypeData(fonts, true)), {"1:4", "1:5"}},
        {7, typed(quillwriters::CounterTypeData(1, images, 8)), {"0:1", "0:2", "0:2"}},
        {5, typed(quillwriters::CounterTypeData(4, images, 8)), {"0:1", "0:2", "0:2"}},
        {6, typed(quillwriters::CounterTypeData(5, images, 8)), {"1:8"}},
        {7, typed(quillwriters::CounterTypeData(2, images, 8)), {}},
        {2, Active({walk, {}, sparse}).bytes, {}},
    };
    // 3 animations: 32 directions of frames 1, 2, 1 (repeats included), none, one direction.
    for (int d = 0; d < 32; ++d) cases[9].expected.insert(cases[9].expected.end(), {"0:1", "0:2", "0:1"});
    // Row 9 now expects 32 x 3 = 96 references from the first animation, none from the empty
    // second and one from the third, 97 in all. The index must follow if rows are added before it.
    cases[9].expected.push_back("0:3");
    for (Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NE(Open(Application({{.handle = 0, .type = c.type, .data = c.data}})), nullptr);
        ObjectDefinition* d = Loaded(0);
        ASSERT_NE(d, nullptr);
        std::vector<std::string> got;
        // Set only around the call, since it points to a local of this loop.
        recorded = &got;
        EnumDefinitionMedia(app_, d, Record, nullptr, nullptr);
        recorded = nullptr;
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(DefinitionTest, DamagedListsAreRefused) {
    const DefinitionFields one{.handle = 1, .data = Active().bytes};
    std::vector<quillwriters::ChunkSpan> spans;
    const Bytes body = quillwriters::DefinitionListBody(true, std::vector{one, one}, {}, &spans);
    // The definitions themselves are sound here. Only the stored count disagrees with them, so a
    // refusal can come from nothing else.
    struct Case {
        const char* what;
        std::vector<DefinitionFields> definitions;
        quillwriters::DefinitionListFields list;
    } cases[] = {
        {"fewer definitions than the count", {one}, {.storedCount = 2}},
        {"more definitions than the count", {one, one}, {.storedCount = 1}},
        {"a count past the chunk", {one}, {.storedCount = 0x40000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Open(Application(c.definitions, {{}}, c.list)), nullptr);
    }
    // A name before its header.
    AppDataWriter w;
    quillwriters::AppHeaderFields h;
    w.AppHeader(h);
    w.FrameWindow();
    // The list is put together by hand: a zero u32, then a name chunk and the list's end, with no
    // header chunk for the name to belong to.
    quillwriters::ChunkList list(true);
    list.String(0x4445, u"Early");
    list.End();
    quillwriters::ByteSink early;
    early.U32(0);
    early.Append(list.bytes());
    w.StoredChunk(0x2229, 0, early.bytes());
    w.End();
    EXPECT_EQ(Open(w.bytes()), nullptr);
}

// Counter data of a type: display data of a kind and (counters) the limits;
// damaged: the limits' offset past the data, the limits one byte short (they
// end the data), or the display data one byte short (it ends the data).
enum class CounterDamage { kNone, kLimitsOutside, kLimitsShort, kDisplayShort };
// Block appends at the end, so the block that is to lose a byte must be added last. That is why
// the two steps are lambdas: their order depends on the damage asked for.
Bytes CounterData(uint16_t type, uint16_t kind, CounterDamage damage) {
    DefinitionData d;
    quillwriters::CounterDisplayFields fields{.width = 8, .height = 8, .kind = kind};
    if (kind == 1) fields.images.assign(14, 0xFFFF);
    if (kind == 4) fields.images.assign(2, 0xFFFF);
    const auto display = [&] {
        d.Block(kDefTypeDataOffset, quillwriters::CounterDisplayData(fields));
        if (damage == CounterDamage::kDisplayShort) d.bytes.pop_back();
    };
    const auto limits = [&] {
        // Types 5 and 6 get no limits, so the two kinds of limits damage change nothing for them
        // and are only of use with type 7.
        if (type != kObjectCounter) return;
        d.Block(kDefCounterLimitsOffset, quillwriters::CounterLimitsData(1, 0, 9));
        if (damage == CounterDamage::kLimitsShort) d.bytes.pop_back();
        // The limits themselves stay whole. Only their offset is overwritten, with 0xFFF0 = 65520,
        // far beyond the end of this data.
        if (damage == CounterDamage::kLimitsOutside) d.Word(kDefCounterLimitsOffset, 0xFFF0);
    };
    // A short display block must end the data, so the limits go in first here. In the other order
    // pop_back would cut the limits instead.
    if (damage == CounterDamage::kDisplayShort) {
        limits();
        display();
    } else {
        display();
        limits();
    }
    return d.bytes;
}

// The counterpart to the counter rows of the next test: the same builder without damage must load
// for all 18 pairs of type and kind, so the refusals there come from the missing byte or the moved
// offset.
TEST_F(DefinitionTest, CounterDataLoadsWhole) {
    for (uint16_t type : {uint16_t{5}, uint16_t{6}, uint16_t{7}})
        for (uint16_t kind : {1, 2, 3, 4, 5, 9}) {
            SCOPED_TRACE(std::to_string(type) + " kind " + std::to_string(kind));
            ASSERT_NE(Open(Application({{.handle = 0, .type = type, .data = CounterData(type, kind, CounterDamage::kNone)}})),
                      nullptr);
            ObjectDefinition* d = GetDefinitionByHandle(app_, 0);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(LoadObjectDefinition(app_, d), 0);
        }
}

TEST_F(DefinitionTest, DamagedDataIsRefusedWhenItLoads) {
    // Starts from data with animations and type data, then overwrites one field. Width 2 writes a
    // word and other widths a 32-bit value, which the appearing transition needs because 0x10000
    // doesn't fit in a word.
    auto patched = [](size_t at, uint32_t value, int width) {
        DefinitionData d = Active({quillwriters::Animation(32, quillwriters::Direction{1})});
        d.Block(kDefTypeDataOffset, quillwriters::CounterTypeData(1, std::vector<uint16_t>{1}, 0));
        if (width == 2) d.Word(at, static_cast<uint16_t>(value)); else d.Long(at, value);
        return d.bytes;
    };
    // Rows that cut the data stop just short of a limit: 61 bytes against the common part's 62,
    // and 17 against the 18 a type 1 backdrop needs.
    struct Case {
        const char* what;
        uint16_t type;
        Bytes data;
    } cases[] = {
        {"common part cut short", 2, Bytes(61, 0)},
        {"movements block outside", 2, patched(kDefMovementsOffset, 0xFFF0, 2)},
        {"animations block outside", 2, patched(kDefAnimationsOffset, 0xFFF0, 2)},
        {"type data outside", 2, patched(kDefTypeDataOffset, 0xFFF0, 2)},
        {"edit data outside", 32, patched(kDefEditDataOffset, 0xFFF0, 2)},
        {"appearing transition outside", 2, patched(kDefAppearing, 0x10000, 4)},
        {"counter image list outside", 7, [] {
             DefinitionData d;
             const size_t at = d.Block(kDefTypeDataOffset, quillwriters::CounterTypeData(1, std::vector<uint16_t>{1}, 0));
             d.Word(at + 20, 0x100);
             return d.bytes;
         }()},
        {"backdrop cut short", 1, Bytes(17, 0)},
        {"text without its terminator", 3, [] {
             DefinitionData d;
             d.Block(kDefTypeDataOffset, quillwriters::StringTypeData(std::vector<quillwriters::ParagraphFields>{{0, 0, 0, u"Cut"}}, true));
             // Takes off one UTF-16 unit, the terminator, since the text ends the data. "Cut" then
             // runs up to the last byte with no zero after it.
             d.bytes.resize(d.bytes.size() - 2);
             return d.bytes;
         }()},
        {"answer paragraph outside", 4, [] {
             DefinitionData d;
             const size_t at = d.Block(kDefTypeDataOffset, quillwriters::StringTypeData(std::vector<uint16_t>{0, 0}, true));
             // The paragraph count is at byte 12 of the type data and the paragraph offsets follow
             // from byte 16, so byte 20 is the second one, the first answer.
             d.Long(at + 20, 0xFFF0);
             return d.bytes;
         }()},
        {"answer head cut short", 4, [] {
             DefinitionData d;
             const size_t at = d.Block(kDefTypeDataOffset, quillwriters::StringTypeData(std::vector<uint16_t>{0, 0}, true));
             // Offsets count from the start of the type data, so this one points 4 bytes before
             // the end. The paragraph begins inside the data, but its head doesn't fit.
             d.Long(at + 20, static_cast<uint32_t>(d.bytes.size() - at - 4));
             return d.bytes;
         }()},
        {"paragraph count past the data", 3, [] {
             DefinitionData d;
             const size_t at = d.Block(kDefTypeDataOffset, quillwriters::StringTypeData(std::vector<uint16_t>{0}, true));
             // 0x4000 paragraphs would need 65536 bytes of offsets alone, at 4 bytes each.
             d.Long(at + 12, 0x4000);
             return d.bytes;
         }()},
        {"formatted text's RTF past the data", 8, [] {
             DefinitionData d;
             quillwriters::FormattedTextFields fields;
             fields.rtf = {'{', '}'};
             const size_t at = d.Block(kDefTypeDataOffset, quillwriters::FormattedTextData(fields));
             // Byte 28 holds the length of the RTF. It claims 3 bytes where 2 are stored, so being
             // off by one is enough to be refused.
             d.Long(at + 28, 3);
             return d.bytes;
         }()},
        {"formatted text's block cut short", 8, [] {
             DefinitionData d;
             // With 20 bytes the block ends before the length at byte 28, so that field must not
             // be read.
             d.Block(kDefTypeDataOffset, Bytes(20, 0));
             return d.bytes;
         }()},
        {"counter limits outside", 7, CounterData(7, 3, CounterDamage::kLimitsOutside)},
        {"counter limits cut short", 7, CounterData(7, 3, CounterDamage::kLimitsShort)},
        {"bar's shape cut short", 7, CounterData(7, 3, CounterDamage::kDisplayShort)},
        {"vertical bar's shape cut short", 5, CounterData(5, 2, CounterDamage::kDisplayShort)},
        {"display head cut short", 6, CounterData(6, 9, CounterDamage::kDisplayShort)},
        {"text colour cut short", 6, CounterData(6, 5, CounterDamage::kDisplayShort)},
        {"digit images cut short", 5, CounterData(5, 1, CounterDamage::kDisplayShort)},
        {"image list cut short", 7, CounterData(7, 4, CounterDamage::kDisplayShort)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening succeeds even though the data is damaged. The definition list is sound, and the
        // data is checked only when the definition is loaded.
        ASSERT_NE(Open(Application({{.handle = 0, .type = c.type, .data = c.data}})), nullptr);
        ObjectDefinition* d = GetDefinitionByHandle(app_, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(LoadObjectDefinition(app_, d), kErrorFile);
        // After a refusal no half-read data may stay attached to the definition.
        EXPECT_EQ(d->data, nullptr);
    }
}

} // namespace
