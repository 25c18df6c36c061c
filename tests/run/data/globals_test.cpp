// Global values and strings, their accessors and their sharing with parent
// applications, and the players' set-up from application data.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/window/joystick.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/data/globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "tests/support/object_stand_in.h"
#include "tests/run/recording_shell.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"

namespace {

using namespace quillrun;
using quillwriters::AppDataWriter;
using quillwriters::StoredGlobalValue;

// A null pointer becomes the visible text "(null)", so a comparison with u"" fails for a null
// string instead of building a string from a null pointer.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : u"(null)"; }

// A zero-filled application record made by hand; its run globals freed with it.
struct HandApp {
    // The zero fill stands in for loading: the tests rely on null array pointers, zero counts, a
    // null parent and cleared sharing flags until they set them.
    HandApp() { app = static_cast<ApplicationRecord*>(std::calloc(1, sizeof(ApplicationRecord))); }
    ~HandApp() {
        // The global data has to go before the record, because the record holds the only pointers
        // to it.
        FreeSharedGlobalData(app, 1);
        std::free(app);
    }
    // Lets a test read fields as a->field, while a.app is what the functions under test take.
    ApplicationRecord* operator->() const { return app; }
    ApplicationRecord* app;
};

TEST(GlobalValues, ScratchValueForWhatCannotBeStored) {
    HandApp a;
    ASSERT_EQ(EnsureGlobalValueCount(a.app, 3), 1);
    GetGlobalValue(a.app, 1)->integer = 41;
    // Kept to show later that the refused calls did not replace the array.
    ValueRecord* before = a->globalValues;

    ValueRecord* scratch = GetGlobalValue(a.app, -1);
    EXPECT_EQ(scratch->type, kValueInteger);
    EXPECT_EQ(scratch->integer, 0);
    // Dirties both the type and the value, so the first refused call below has to reset the two of
    // them and not just the integer.
    scratch->type = kValueDouble;
    scratch->real = 9.5;
    // What was written into the scratch is gone at the next such call.
    const struct {
        // Negative indexes, a null application and indexes from kGlobalEntryLimit upwards are
        // refused. The limit is a count, so the limit itself is already one past the last usable
        // index.
        ApplicationRecord* app;
        int32_t index;
    } refused[] = {{a.app, -1}, {a.app, INT32_MIN}, {nullptr, 0}, {a.app, kGlobalEntryLimit}, {a.app, INT32_MAX}};
    for (const auto& c : refused) {
        ValueRecord* v = GetGlobalValue(c.app, c.index);
        EXPECT_EQ(v, scratch) << c.index;
        EXPECT_EQ(v->type, kValueInteger) << c.index;
        EXPECT_EQ(v->integer, 0) << c.index;
        // Leaves a 5 behind, so the next row passes only if the scratch value is cleared on every
        // such call and not just the first time.
        v->integer = 5;
        ValueRecord value{};
        value.integer = 77;
        SetGlobalValue(c.app, c.index, &value);
        SetGlobalString(c.app, c.index, u"kept out");
    }
    // Nothing was stored or allocated.
    EXPECT_EQ(a->globalValueCount, 3);
    EXPECT_EQ(a->globalValues, before);
    EXPECT_EQ(a->globalValues[1].integer, 41);
    EXPECT_EQ(a->globalStringCount, 0);
    EXPECT_EQ(a->globalStrings, nullptr);
    EXPECT_EQ(EnsureGlobalValueCount(nullptr, 1), 0);
    EXPECT_EQ(EnsureGlobalValueCount(a.app, kGlobalEntryLimit + 1), 0);
    // The full limit is accepted, one more is not. This comes last because it really grows the
    // array, after which the checks for a count of 3 would no longer hold.
    EXPECT_EQ(EnsureGlobalValueCount(a.app, kGlobalEntryLimit), 1);
    EXPECT_EQ(a->globalValueCount, kGlobalEntryLimit);
}

TEST(GlobalValues, GrowthAndTypes) {
    HandApp a;
    ASSERT_EQ(EnsureGlobalValueCount(a.app, 3), 1);
    for (int i = 0; i < 3; ++i) GetGlobalValue(a.app, i)->integer = 100 + i;
    // Asking for a value past the end grows the array, even for a read: index 10 with 3 entries
    // gives 11 entries. The earlier entries keep their values and the new ones are integer zero.
    ValueRecord* v = GetGlobalValue(a.app, 10);
    EXPECT_EQ(a->globalValueCount, 11);
    // The result points at the element itself and not at a copy, which is why tests can assign
    // through it.
    EXPECT_EQ(v, &a->globalValues[10]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a->globalValues[i].integer, 100 + i);
    for (int i = 3; i < 11; ++i) {
        EXPECT_EQ(a->globalValues[i].type, kValueInteger) << i;
        EXPECT_EQ(a->globalValues[i].real, 0.0) << i;  // all 8 value bytes zero
    }

    // Each type copies its own width; a string becomes a copy the value owns.
    char16_t target[] = u"text";
    ValueRecord pointer{};
    pointer.type = kValuePointer;
    pointer.pointer = target;
    ValueRecord real{};
    real.type = kValueDouble;
    real.real = -2.75;
    ValueRecord integer{};
    integer.type = kValueInteger;
    integer.integer = -7;
    // The highest index goes first: 12 takes the count from 11 to 13, and the writes to 1 and 11
    // then fit without further growth.
    SetGlobalValue(a.app, 12, &pointer);
    SetGlobalValue(a.app, 1, &real);
    SetGlobalValue(a.app, 11, &integer);
    EXPECT_EQ(a->globalValueCount, 13);
    EXPECT_EQ(a->globalValues[12].type, kValuePointer);
    EXPECT_NE(a->globalValues[12].pointer, target);
    // Changing the source after the store turns it into "next". The stored value must still read
    // "text", which a kept pointer would not.
    target[0] = u'n';
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(a->globalValues[12].pointer)), u"text");
    EXPECT_EQ(a->globalValues[1].type, kValueDouble);
    EXPECT_EQ(a->globalValues[1].real, -2.75);
    EXPECT_EQ(a->globalValues[11].integer, -7);
    SetGlobalValue(a.app, 1, nullptr);  // nothing to copy
    EXPECT_EQ(a->globalValues[1].real, -2.75);
}

TEST(GlobalStrings, GrowthNullsAndEmptyText) {
    HandApp a;
    EXPECT_EQ(Text(GetGlobalString(a.app, 0)), u"");
    EXPECT_EQ(Text(GetGlobalString(nullptr, 0)), u"");
    // Storing at index 5 makes six slots. The five before it stay null pointers, and the accessor
    // turns those into empty text, so callers never see the null.
    SetGlobalString(a.app, 5, u"five");
    ASSERT_EQ(a->globalStringCount, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a->globalStrings[i], nullptr) << i;
        EXPECT_EQ(Text(GetGlobalString(a.app, i)), u"") << i;
    }
    EXPECT_EQ(Text(GetGlobalString(a.app, 5)), u"five");
    // Unlike a value, a string read past the end does not grow the array: the count is still 6
    // when it is checked at the end of the test.
    EXPECT_EQ(Text(GetGlobalString(a.app, 6)), u"");
    EXPECT_EQ(Text(GetGlobalString(a.app, -1)), u"");
    // Null text stores an empty string; a new text replaces (and frees) the old.
    SetGlobalString(a.app, 2, nullptr);
    ASSERT_NE(a->globalStrings[2], nullptr);
    EXPECT_EQ(Text(a->globalStrings[2]), u"");
    SetGlobalString(a.app, 5, u"FIVE");
    EXPECT_EQ(Text(GetGlobalString(a.app, 5)), u"FIVE");
    SetGlobalString(a.app, 1, u"one");
    EXPECT_EQ(a->globalStringCount, 6);
}

// Applications sharing with their parents: the accessors reach the owner.
TEST(GlobalSharing, ChildrenReachTheirOwners) {
    // Destroyed in reverse order, so each child's global data is released while its parent's
    // record still exists.
    HandApp top, middle, bottom;
    middle->parent = top.app;
    bottom->parent = middle.app;
    middle->sharesValues = middle->sharesStrings = 1;
    bottom->sharesValues = 1;  // its strings are its own
    // The owner is found by climbing to the parent for as long as the flag for that kind of data
    // is set. Values climb from bottom through middle to top, while strings stop at bottom at
    // once, since its own string flag is 0.
    EXPECT_EQ(FindGlobalDataOwner(bottom.app), top.app);
    EXPECT_EQ(FindGlobalStringOwner(bottom.app), bottom.app);
    EXPECT_EQ(FindGlobalStringOwner(middle.app), top.app);
    EXPECT_EQ(FindGlobalDataOwner(nullptr), nullptr);

    ValueRecord v{};
    v.integer = 12;
    // The write passes through two sharing levels, so it is top's array that grows to 5 entries,
    // and the children's array pointers stay null.
    SetGlobalValue(bottom.app, 4, &v);
    EXPECT_EQ(top->globalValueCount, 5);
    EXPECT_EQ(top->globalValues[4].integer, 12);
    EXPECT_EQ(GetGlobalValue(middle.app, 4)->integer, 12);
    EXPECT_EQ(middle->globalValues, nullptr);
    EXPECT_EQ(bottom->globalValues, nullptr);
    EXPECT_EQ(EnsureGlobalValueCount(middle.app, 20), 1);
    EXPECT_EQ(top->globalValueCount, 20);

    SetGlobalString(middle.app, 0, u"shared");
    SetGlobalString(bottom.app, 0, u"own");
    EXPECT_EQ(Text(GetGlobalString(top.app, 0)), u"shared");
    EXPECT_EQ(Text(GetGlobalString(bottom.app, 0)), u"own");
    EXPECT_EQ(middle->globalStrings, nullptr);

    // Sharing stops with the flag: middle's own array from now on.
    middle->sharesValues = 0;
    // Bottom still shares, but the climb now ends at middle, which has no array yet. Reading index
    // 4 makes five zeroed entries there, hence 0 and not the 12 that top still holds.
    EXPECT_EQ(GetGlobalValue(bottom.app, 4)->integer, 0);
    EXPECT_EQ(middle->globalValueCount, 5);
    EXPECT_EQ(top->globalValues[4].integer, 12);
}

// The player set-up shares each part by its own flag.
TEST(GlobalSharing, PlayersShareByTheirOwnFlags) {
    plat::ClearScriptedJoysticks();
    HandApp parent, child;
    // Lives and scores sit in the header complemented and reach the run arrays unchanged, so the
    // checks below compare complemented values too. Parent and child differ in each, which shows
    // whose header was used.
    parent->header.initialLives = ~3u;
    parent->header.initialScore = ~0u;
    parent->header.controlTypes[0] = kControlKeyboard;
    child->header.initialLives = ~9u;
    child->header.initialScore = ~100u;
    child->header.controlTypes[0] = kControlKeyboard;
    // Set for the child only. The parent's key at this place is 0, so reading it back tells the
    // two control blocks apart.
    child->header.keys[0][4] = 'X';
    // The parent has to be set up first, since a sharing child takes over the parent's pointers.
    ResetRunGlobals(parent.app);
    child->parent = parent.app;
    const struct {
        int controls, lives, scores;
    } cases[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
    // The same child runs through every row, so each reset must also undo the row before. Going
    // from the first row to the second, the controls become its own again while the lives become
    // the parent's.
    for (const auto& c : cases) {
        child->sharesControls = c.controls;
        child->sharesLives = c.lives;
        child->sharesScores = c.scores;
        ResetRunGlobals(child.app);
        // These compare pointers, not contents: sharing means the very same block, and a cleared
        // flag must give a different one.
        EXPECT_EQ(child->playerControls == parent->playerControls, c.controls != 0);
        EXPECT_EQ(child->keyStates == parent->keyStates, c.controls != 0);
        EXPECT_EQ(child->lives == parent->lives, c.lives != 0);
        EXPECT_EQ(child->scores == parent->scores, c.scores != 0);
        EXPECT_EQ(static_cast<uint32_t>(child->lives[2]), c.lives ? ~3u : ~9u);
        EXPECT_EQ(static_cast<uint32_t>(child->scores[3]), c.scores ? ~0u : ~100u);
        EXPECT_EQ(child->playerControls->keys[0][4], c.controls ? 0 : 'X');
    }
    // When the flags are cleared after the sharing began, what was taken
    // stays the parent's: the child makes its own.
    child->sharesControls = child->sharesLives = child->sharesScores = 1;
    ResetRunGlobals(child.app);
    child->sharesControls = child->sharesLives = child->sharesScores = 0;
    ResetRunGlobals(child.app);
    EXPECT_NE(child->lives, parent->lives);
    EXPECT_NE(child->playerControls, parent->playerControls);
    // Read through the parent's own pointers, to show that the child's second reset neither
    // released nor overwrote them.
    EXPECT_EQ(static_cast<uint32_t>(parent->lives[0]), ~3u);
    EXPECT_EQ(parent->playerControls->controlTypes[0], kControlKeyboard);
}

std::vector<StoredGlobalValue> StoredValues() {
    // 1.5 is exact in float and in double, so the loaded value can be compared for equality after
    // widening.
    return {StoredGlobalValue::Integer(7), StoredGlobalValue::Integer(-1), StoredGlobalValue::Real(1.5f),
            StoredGlobalValue::Integer(0x7FFFFFFF)};
}

class GlobalsFromDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        SeamCalls().clear();
        InstallObjectStandIn();
        quilltest::InstallRecordingShell();
        Switches().errorBoxes = 1;
        // The pack's settings outlive a single test, so the folder is kept here and put back in
        // TearDown.
        savedTempFolder_ = ThePack().TempFolder();
        ThePack().SetTempFolder(u"");
        plat::ClearScriptedJoysticks();
    }
    void TearDown() override {
        // The child goes first because it may still point at blocks its parent owns. Null entries
        // are skipped, which also covers a test that stopped because Open failed.
        for (ApplicationRecord* app : {child_, app_}) {
            if (!app) continue;
            // FreeFrame is given only the frame, so the application it belongs to is made current
            // beforehand.
            SetCurrentApplication(app);
            if (app->currentFrame) FreeFrame(app->currentFrame);
            // Cuts the link before closing, so that closing the child cannot reach the parent
            // through it.
            app->parent = nullptr;
            CloseApplication(app);
        }
        EXPECT_EQ(CurrentApplication(), nullptr);
        Objects() = {};
        WindowShell() = {};
        ThePack().SetTempFolder(savedTempFolder_);
        plat::ClearScriptedJoysticks();
    }

    // An application whose header has the given control types, 3 lives and a
    // score of 250, with the stored values and the strings.
    ApplicationRecord* Open(const std::string& name, std::array<uint16_t, 4> controls, bool utf16 = true,
                            uint32_t frameFlags = 0) {
        quillwriters::AppDataHeader header;
        // Swaps the header's default magic for the other one, so the same content can be loaded in
        // both text forms.
        if (!utf16) header.magic = {'P', 'A', 'M', 'E'};
        AppDataWriter w(header);
        quillwriters::AppHeaderFields h;
        h.controls = controls;
        h.initialLives = 3;
        h.initialScore = 250;
        // Only the second player gets keys. Entry 4 of the eight is 'A', which a test looks up
        // after loading.
        h.keys[1] = {38, 40, 37, 39, 'A', 'S', 'D', 'F'};
        w.AppHeader(h);
        w.Name(u"Globals");
        w.FrameWindow();
        const std::vector<StoredGlobalValue> values = StoredValues();
        w.GlobalValues(values);
        // An empty string in the middle shows that later entries keep their places, and the
        // accented letter must survive in both text forms.
        const std::vector<std::u16string> strings = {u"one", u"", u"three \u00e9"};
        w.GlobalStrings(strings);
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({64, 48, 0, frameFlags});
        f.End();
        w.Frame(f);
        w.End();
        quilltest::WriteWholeFile(dir_.File(name), w.bytes());
        const std::u16string path = plat::Utf8ToUtf16(dir_.File(name));
        ApplicationRecord* app =
            OpenApplication(path.c_str(), 0, nullptr, nullptr, kTopLevelFrameWindowStyle, kTopLevelFrameWindowOption);
        // Opened applications are never left current. A test that loads a frame has to choose the
        // application itself first.
        SetCurrentApplication(nullptr);
        return app;
    }

    quilltest::ScratchDir dir_;
    std::u16string savedTempFolder_;
    ApplicationRecord* app_ = nullptr;
    ApplicationRecord* child_ = nullptr;
};

TEST_F(GlobalsFromDataTest, RunGlobalsFromTheStoredBlocks) {
    for (bool utf16 : {true, false}) {
        SCOPED_TRACE(utf16 ? "PAMU" : "PAME");
        ApplicationRecord* app = Open("values.qla", {kControlKeyboard, kControlKeyboard, 0, 0}, utf16);
        ASSERT_NE(app, nullptr);
        ResetRunGlobals(app);
        // Lives and scores as stored: complemented.
        for (int i = 0; i < 4; ++i) {
            // All four players start from the one stored number: 3 lives read as 0xFFFFFFFC, and a
            // score of 250 as 0xFFFFFF05.
            EXPECT_EQ(static_cast<uint32_t>(app->lives[i]), ~3u);
            EXPECT_EQ(static_cast<uint32_t>(app->scores[i]), ~250u);
        }
        ASSERT_NE(app->playerControls, nullptr);
        EXPECT_EQ(app->playerControls->controlTypes[1], kControlKeyboard);
        EXPECT_EQ(app->playerControls->keys[1][4], 'A');
        ASSERT_NE(app->keyStates, nullptr);
        // Looks at the last entry, so the block must have its full length and be cleared to the
        // end.
        EXPECT_EQ(app->keyStates[kPlayerKeyStates - 1], 0);
        ASSERT_EQ(app->globalValueCount, 4);
        EXPECT_EQ(app->globalValues[0].type, kValueInteger);
        EXPECT_EQ(app->globalValues[0].integer, 7);
        EXPECT_EQ(app->globalValues[1].integer, -1);
        EXPECT_EQ(app->globalValues[2].type, kValueDouble);
        EXPECT_EQ(app->globalValues[2].real, 1.5);
        EXPECT_EQ(app->globalValues[3].integer, 0x7FFFFFFF);
        ASSERT_EQ(app->globalStringCount, 3);
        EXPECT_EQ(Text(GetGlobalString(app, 0)), u"one");
        EXPECT_EQ(Text(GetGlobalString(app, 1)), u"");
        EXPECT_EQ(Text(GetGlobalString(app, 2)), u"three \u00e9");
        // A new run starts again from the stored blocks, which stay.
        SetGlobalString(app, 0, u"changed");
        GetGlobalValue(app, 0)->integer = 99;
        app->lives[0] = 0;
        ResetRunGlobals(app);
        EXPECT_EQ(Text(GetGlobalString(app, 0)), u"one");
        EXPECT_EQ(app->globalValues[0].integer, 7);
        EXPECT_EQ(static_cast<uint32_t>(app->lives[0]), ~3u);
        // Closed here because the next pass writes the same file name again and TearDown does not
        // know this application.
        CloseApplication(app);
    }
}

TEST_F(GlobalsFromDataTest, JoystickPlayers) {
    plat::JoystickCaps narrow;
    // Four different limits, so that a swapped axis or a swapped minimum and maximum would show.
    narrow.xMin = 10;
    narrow.xMax = 1000;
    narrow.yMin = 20;
    narrow.yMax = 2000;
    const struct {
        const char* name;
        bool plugged;
        bool capsFail;
        uint16_t control;
        JoystickRange range;
    } cases[] = {
        {"absent", false, false, kControlKeyboard, {-1, -1, -1, -1, {}}},
        {"present", true, false, 2, {10, 1000, 20, 2000, {}}},
        {"capabilities fail", true, true, 2, {0, 0xFFFF, 0, 0xFFFF, {}}},
    };
    app_ = Open("joysticks.qla", {2, 0, kControlKeyboard, 0});
    ASSERT_NE(app_, nullptr);
    // The absent case comes first on purpose for the same application: its fallback to the
    // keyboard must not last, as the next reset has to give type 2 again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ClearScriptedJoysticks();
        if (c.plugged) plat::SetScriptedJoystick(1, narrow, {});
        plat::FailScriptedJoystickCaps(1, c.capsFail);
        // -1 marks a range nobody has written, which a zero could not, since 0 is a valid minimum.
        Services().joysticks[1] = {-1, -1, -1, -1, {}};
        ResetRunGlobals(app_);
        EXPECT_EQ(app_->playerControls->controlTypes[0], c.control);
        EXPECT_EQ(app_->playerControls->controlTypes[2], kControlKeyboard);
        const JoystickRange& r = Services().joysticks[1];
        EXPECT_EQ(r.minimumX, c.range.minimumX);
        EXPECT_EQ(r.maximumX, c.range.maximumX);
        EXPECT_EQ(r.minimumY, c.range.minimumY);
        EXPECT_EQ(r.maximumY, c.range.maximumY);
        // The header keeps what the application asked for.
        EXPECT_EQ(app_->header.controlTypes[0], 2);
    }
}

// A sub-application sharing its parent's globals until one of its frames says
// it has its own (frame flag 0x1000).
TEST_F(GlobalsFromDataTest, FrameWithItsOwnGlobalsCutsTheSharing) {
    app_ = Open("parent.qla", {kControlKeyboard, 0, 0, 0});
    child_ = Open("child.qla", {kControlKeyboard, 0, 0, 0}, true, kFrameOwnGlobals);
    ASSERT_NE(app_, nullptr);
    ASSERT_NE(child_, nullptr);
    ResetRunGlobals(app_);
    child_->parent = app_;
    child_->sharesControls = child_->sharesLives = child_->sharesScores = 1;
    child_->sharesValues = child_->sharesStrings = 1;
    ResetRunGlobals(child_);
    EXPECT_EQ(child_->lives, app_->lives);
    ValueRecord v{};
    v.integer = 1234;
    // Goes through the child into the parent's array, giving the parent a value that differs from
    // the stored 7 both files start with.
    SetGlobalValue(child_, 0, &v);
    SetGlobalString(child_, 0, u"from the child");
    EXPECT_EQ(app_->globalValues[0].integer, 1234);

    // LoadFrame takes only a frame number and works on the current application, so the child must
    // be current around the call.
    SetCurrentApplication(child_);
    // Kept in the record so that TearDown frees the frame.
    child_->currentFrame = LoadFrame(0);
    SetCurrentApplication(nullptr);
    ASSERT_NE(child_->currentFrame, nullptr);
    EXPECT_EQ(child_->sharesValues, 0);
    EXPECT_EQ(child_->sharesStrings, 0);
    EXPECT_EQ(child_->sharesLives, 0);
    EXPECT_EQ(child_->sharesScores, 0);
    EXPECT_EQ(child_->sharesControls, 1);  // not one of the four
    // The child now has its own, made from its stored blocks; the parent's stay.
    EXPECT_NE(child_->lives, app_->lives);
    EXPECT_EQ(child_->playerControls, app_->playerControls);
    // 7 comes from the child's own file. A copy of the parent's values at the moment of the cut
    // would have given 1234.
    EXPECT_EQ(GetGlobalValue(child_, 0)->integer, 7);
    EXPECT_EQ(Text(GetGlobalString(child_, 0)), u"one");
    v.integer = 5;
    SetGlobalValue(child_, 0, &v);
    SetGlobalString(child_, 0, u"child only");
    EXPECT_EQ(app_->globalValues[0].integer, 1234);
    EXPECT_EQ(Text(GetGlobalString(app_, 0)), u"from the child");
    EXPECT_EQ(static_cast<uint32_t>(app_->lives[0]), ~3u);
}

} // namespace
