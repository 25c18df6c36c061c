// The speaker's routines (type -2) on writers' programs, with the library's
// table swapped for a recorder: each action row's call and flags, the
// switches, the channel range, the play flags the application adds, the
// remembered file names and the music record; the conditions and the
// expressions. Then the sound player on the real library and the headless
// mixer.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/sound/audio.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/library_main.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_exports.h"
#include "quillrun/app/base/event_services.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/shell/services.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/speaker_routines.h"
#include "tests/run/events/engine_fixture.h"

namespace enginetest {
namespace {

using quillwriters::EventGroupFields;
using quillwriters::EventItemFields;
using quillwriters::EventParameterFields;

constexpr int16_t kSpeaker = -2;

// One list shared by the recorder's entries and the tests. SetUp, Act and the condition and
// expression loops clear it, so what Joined returns covers the calls since the last clear.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
// The entries in call order with "; " between them, e.g. "CreatePlayer; Activate;
// PlayW(P,3,0x100,0,0)". An empty log gives "", which is how the tables below say that the library
// was not called.
std::string Joined() {
    std::string s;
    for (const std::string& line : Log()) s += (s.empty() ? "" : "; ") + line;
    return s;
}

// A sound value as the recorder shows it: a handle, or a name's text.
std::string V(uintptr_t value) {
    // Handles and names travel in the same argument, so size tells them apart: up to 0xFFFF the
    // value prints as a number (3 gives "3"), above that it is read as a pointer to
    // zero-terminated UTF-16. Each unit is cut to one char, so the names in these tests have to be
    // ASCII.
    if (value <= 0xFFFF) return std::to_string(value);
    std::string s;
    for (const char16_t* c = reinterpret_cast<const char16_t*>(value); *c; ++c) s += static_cast<char>(*c);
    return s;
}
// Upper-case digits without padding, so 0x101A0 prints as "0x101A0" and zero as "0x0". The
// expected strings must be written the same way.
std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}
std::string N(int32_t v) { return std::to_string(v); }
void Note(std::string line) { Log().push_back(std::move(line)); }

// What the recorded library answers.
struct Answers {
    int32_t isPlaying = 0;        // Sound_IsPlaying with a handle
    int32_t isPlayingAll = 0;     // ... with 0
    int32_t pausedState = 0;
    int32_t channelPlaying = 0;
    int32_t channelPaused = 0;
    uint32_t found = 0;           // Bank_FindSoundW
    int32_t value = 0;            // every getter
};
// Global because the recorder's lambdas capture nothing. Tests set it before a dispatch, and SetUp
// clears it so that no answer carries over from the test before.
Answers answers;

// Made-up addresses for the player and the sound system. The recorder tests the player for null
// and hands it back from CreatePlayer, but dereferences neither.
CSoundManager* const kPlayer = reinterpret_cast<CSoundManager*>(uintptr_t{0x5000});
CSoundFilterMgr* const kSoundSystem = reinterpret_cast<CSoundFilterMgr*>(uintptr_t{0x6000});

// Builds the table that SetUp puts in place of the real one. An entry notes its own name and the
// arguments that matter, then gives back a fixed number or a field of answers, so a test sees both
// what was asked and how the routine used the reply.
SpeakerLibrary Recorder() {
    SpeakerLibrary r{};
    // The player shows as P, or as - when null, followed by the sound, the flags, the loop count
    // and the channel. Action 12 with sample 3, channel 5 and 3 loops thus reads
    // "PlayW(P,3,0x112,3,5)". The context and the window are left out of the line.
    r.Sound_PlayW = [](CSoundManager* p, AppContext*, uintptr_t v, plat::WindowHandle, uint32_t f, int32_t l, int32_t c) {
        Note("PlayW(" + std::string(p ? "P" : "-") + "," + V(v) + "," + Hex(f) + "," + N(l) + "," + N(c) + ")");
        return 0;
    };
    // Note returns nothing, so the comma operator lets one return statement both log the call and
    // give the result. The first number separates the kinds: 1 in the sample rows, 2 in the music
    // rows.
    r.Sound_Stop = [](AppContext*, int32_t t, uintptr_t v) { return Note("Stop(" + N(t) + "," + V(v) + ")"), 0; };
    r.Sound_Pause = [](AppContext*, int32_t t, uintptr_t v) { return Note("Pause(" + N(t) + "," + V(v) + ")"), 0; };
    r.Sound_Resume = [](AppContext*, int32_t t, uintptr_t v) { return Note("Resume(" + N(t) + "," + V(v) + ")"), 0; };
    // Value 0 asks about no particular sound and has its own answer. A condition that passes 0
    // where it should pass a handle, or the reverse, then gets the wrong field and fails its row.
    r.Sound_IsPlaying = [](AppContext*, uintptr_t v) {
        Note("IsPlaying(" + V(v) + ")");
        return v ? answers.isPlaying : answers.isPlayingAll;
    };
    r.Sound_GetPausedState = [](AppContext*, uintptr_t v) { return Note("PausedState(" + V(v) + ")"), answers.pausedState; };
    r.Sound_SetMainVolume = [](AppContext*, int32_t t, int32_t x) { return Note("MainVolume(" + N(t) + "," + N(x) + ")"), 1; };
    r.Sound_SetMainPan = [](AppContext*, int32_t t, int32_t x) { return Note("MainPan(" + N(t) + "," + N(x) + ")"), 1; };
    r.Sound_GetMainVolume = [](AppContext*, int32_t t) { return Note("GetMainVolume(" + N(t) + ")"), answers.value; };
    r.Sound_GetMainPan = [](AppContext*, int32_t t) { return Note("GetMainPan(" + N(t) + ")"), answers.value; };
// #entry turns the field's name into text, so the noted line matches the table entry that was
// called: SAMPLE_SET(Sample_SetPan) notes "Sample_SetPan(1,3,40)". Two entries wired the wrong way
// round would show up by name.
#define SAMPLE_SET(entry)                                                                           \
    r.entry = [](AppContext*, int32_t t, uintptr_t v, int32_t x) {                                  \
        return Note(#entry "(" + N(t) + "," + V(v) + "," + N(x) + ")"), 1;                          \
    }
    SAMPLE_SET(Sample_SetPosition);
    SAMPLE_SET(Sample_SetVolume);
    SAMPLE_SET(Sample_SetPan);
    SAMPLE_SET(Sample_SetFrequency);
// The getters share answers.value, so the noted name, and not the result, tells which getter a
// routine used.
#define SAMPLE_GET(entry)                                                                           \
    r.entry = [](AppContext*, int32_t t, uintptr_t v) { return Note(#entry "(" + N(t) + "," + V(v) + ")"), answers.value; }
    SAMPLE_GET(Sample_GetVolume);
    SAMPLE_GET(Sample_GetPan);
    SAMPLE_GET(Sample_GetPosition);
    SAMPLE_GET(Sample_GetLength);
    SAMPLE_GET(Sample_GetFrequency);
// Covers the entries whose one argument is a channel, both commands and getters. Pause, resume and
// stop therefore return answers.value too, which the action tests do not look at, since Act
// returns the log alone.
#define CHANNEL(entry) r.entry = [](AppContext*, int32_t c) { return Note(#entry "(" + N(c) + ")"), answers.value; }
    CHANNEL(Channel_Pause);
    CHANNEL(Channel_Resume);
    CHANNEL(Channel_Stop);
    CHANNEL(Channel_GetVolume);
    CHANNEL(Channel_GetPan);
    CHANNEL(Channel_GetPosition);
    CHANNEL(Channel_GetLength);
    CHANNEL(Channel_GetFrequency);
#define CHANNEL_SET(entry)                                                                          \
    r.entry = [](AppContext*, int32_t c, int32_t x) { return Note(#entry "(" + N(c) + "," + N(x) + ")"), 1; }
    CHANNEL_SET(Channel_SetPosition);
    CHANNEL_SET(Channel_SetVolume);
    CHANNEL_SET(Channel_SetPan);
    CHANNEL_SET(Channel_SetFrequency);
    // Reached by actions 30 and 31, which pass 1 and 0 as the second argument.
    CHANNEL_SET(Channel_SetReserved);
#undef SAMPLE_SET
#undef SAMPLE_GET
#undef CHANNEL
#undef CHANNEL_SET
    // These two are written out because they answer from fields of their own, which lets a
    // condition test set them apart from the getters' value.
    r.Channel_IsPlaying = [](AppContext*, int32_t c) { return Note("Channel_IsPlaying(" + N(c) + ")"), answers.channelPlaying; };
    r.Channel_IsPaused = [](AppContext*, int32_t c) { return Note("Channel_IsPaused(" + N(c) + ")"), answers.channelPaused; };
    // The name is put in quotes so that an empty one still shows, as in Find(1,""). The pointer
    // goes through V, so it has to be a real address and not null.
    r.Bank_FindSoundW = [](AppContext*, uint32_t t, const char16_t* name) {
        return Note("Find(" + N(static_cast<int32_t>(t)) + ",\"" + V(reinterpret_cast<uintptr_t>(name)) + "\")"), answers.found;
    };
    // Hands back the same pointer that SetUp installs, so a play shows P whether the player was
    // there before or has just been made.
    r.CreatePlayer = [](plat::WindowHandle) { return Note("CreatePlayer"), kPlayer; };
    r.ActivatePlayer = [](CSoundManager*) { Note("Activate"); };
    r.StopPlayerSounds = [](CSoundManager*, int32_t all) { Note("StopSounds(" + N(all) + ")"); };
    r.ReleasePlayer = [](CSoundManager*) { Note("ReleasePlayer"); };
    r.ReleaseSoundSystem = [](CSoundFilterMgr*) { Note("ReleaseSoundSystem"); };
    return r;
}

// --- parameters ---

EventParameterFields Param(int16_t code, Bytes data) { return {code, std::move(data), {}}; }
// A sample (6) or music (7) parameter: handle, flags, the name's field.
EventParameterFields Sound(int16_t code, int16_t handle, uint16_t flags) {
    // The handle is stored at offset 0 and the flags at offset 2, both little-endian, with the
    // name's field following. Sample(3, 1) therefore starts with the bytes 03 00 01 00.
    Bytes d(4);
    StoreLE16(d.data(), static_cast<uint16_t>(handle));
    StoreLE16(d.data() + 2, flags);
    const Bytes name = quillwriters::StoredField(u"", true, 64);
    d.insert(d.end(), name.begin(), name.end());
    return Param(code, d);
}
EventParameterFields Sample(int16_t handle, uint16_t flags = 0) { return Sound(6, handle, flags); }
EventParameterFields Music(int16_t handle, uint16_t flags = 0) { return Sound(7, handle, flags); }
// Code 22 is what the numeric arguments use. The tests pass 45 for an expression standing in a
// file name's place, such as "ping" + ".wav" in action 29.
EventParameterFields Expr(const std::string& text, int16_t code = 22) { return Param(code, quillwriters::InfixExpression(text)); }
EventParameterFields File(std::u16string_view name) { return Param(kParamFileName, quillwriters::StoredText(name, true)); }

// Runs single speaker items against the recorder. The library table, the sound services and the
// command-line switch are globals, so SetUp saves and replaces them and TearDown puts them back. A
// test builds an item with Item, sends it through Act or a condition dispatcher, and compares the
// log along with what the routine left in app_ and rh_.
class SpeakerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Saved before anything is overwritten. Saving after the next lines would make TearDown
        // restore the recorder and the made-up pointers, and later tests would then run on them.
        savedTable_ = Speaker();
        savedServices_ = Services();
        savedNods_ = Switches().samplesWithoutFlag100;
        Speaker() = Recorder();
        Services().soundOptions = kSoundOptionSamples | kSoundOptionMusic;
        Services().soundManager = kPlayer;
        Services().soundFilters = kSoundSystem;
        // With the switch at 0, sample plays carry 0x100, which the expected flags of most tests
        // rely on. ApplicationFlagsOfSamplePlays is the one that changes it.
        Switches().samplesWithoutFlag100 = 0;
        answers = {};
        Log().clear();
    }
    void TearDown() override {
        // The play actions leave their copies of file names in app_, and the test has to free them
        // before the base fixture tears down. Names that were never set are null, which free
        // accepts.
        std::free(app_.musicName);
        for (char16_t* name : app_.sampleNames) std::free(name);
        Speaker() = savedTable_;
        // Just the three fields that SetUp replaced are put back, so the rest of the services is
        // not overwritten with the saved copy.
        Services().soundOptions = savedServices_.soundOptions;
        Services().soundManager = savedServices_.soundManager;
        Services().soundFilters = savedServices_.soundFilters;
        Switches().samplesWithoutFlag100 = savedNods_;
        // Ends the allocation failure that RememberedFileNames asks for, so that it cannot reach a
        // later test.
        FailEngineAllocations(0);
        EngineTest::TearDown();
    }

    // One group of the writer holding the item; the item's view.
    EventItem Item(int16_t number, std::vector<EventParameterFields> parameters, bool negated = false) {
        // The view points into bytes that the fixture holds, and it stays usable after further
        // items are made: SampleFinishedIsTrueOnceAfterItStops goes back to its first item after
        // building a second one.
        return HeldItem(kSpeaker, number, std::move(parameters), negated);
    }
    // Clears the log first, so the returned text is the work of this one action. "" means that the
    // action ended without calling the library.
    std::string Act(const EventItem& item) {
        Log().clear();
        DispatchAction(item);
        return Joined();
    }
    // Replaces the whole option word, so a kind that is not asked for is switched off even if an
    // earlier call had turned it on.
    void Switch(bool samples, bool music) {
        Services().soundOptions = (samples ? kSoundOptionSamples : 0) | (music ? kSoundOptionMusic : 0);
    }
    // The music record as handle, flags and loops: music 4 played once with parameter flag 1 gives
    // "4,0x2,0".
    std::string Record() { return N(rh_.musicHandle) + "," + Hex(rh_.musicFlags) + "," + N(rh_.musicLoops); }

    SpeakerLibrary savedTable_{};
    RuntimeServices savedServices_{};
    uint16_t savedNods_ = 0;
};

// Every action row, with the switches on and off: the call it makes and its
// flags. "C" stands for the row's channel, given as 5, then 0 and 33 (which
// do nothing).
TEST_F(SpeakerTest, ActionRowsCallTheLibrary) {
    // The parameters come from a function because the same row is run with several channel texts.
    // The off column is not always empty: stopping all samples or the music, and setting a
    // position, volume, frequency or the main pan, still reach the library with the switches off,
    // while plays, pauses, resumes and the pan of a sample or channel do not.
    struct Row {
        int16_t number;
        std::function<std::vector<EventParameterFields>(const std::string& channel)> parameters;
        const char* on;    // switches on (channel 5)
        const char* off;   // switches off
        bool channel;      // the row takes a channel
    };
    const auto none = [](const std::string&) { return std::vector<EventParameterFields>{}; };
    // The expected flags add up from parts. Parameter flag 1 becomes 0x2, a loop count adds 0x10,
    // samples add 0x100, and a file name adds 0x80 plus 0x10000 for a sample or 0x20000 for music.
    // Action 29 is thus 0x10000 + 0x100 + 0x80 + 0x10 = 0x10190. Handle 0 plays nothing in action
    // 0, but in action 6 it goes through as Stop(1,0), the same call that action 1 makes.
    const Row rows[] = {
        {0, [](auto&) { return std::vector{Sample(3)}; }, "PlayW(P,3,0x100,0,0)", "", false},
        {0, [](auto&) { return std::vector{Sample(3, 1)}; }, "PlayW(P,3,0x102,0,0)", "", false},
        {0, [](auto&) { return std::vector{Sample(0)}; }, "", "", false},
        {1, none, "Stop(1,0)", "Stop(1,0)", false},
        {2, [](auto&) { return std::vector{Music(4, 1)}; }, "PlayW(-,4,0x2,0,0)", "", false},
        {3, none, "Stop(2,0)", "Stop(2,0)", false},
        {4, [](auto&) { return std::vector{Sample(3, 1), Expr("2 + 3")}; }, "PlayW(P,3,0x112,5,0)", "", false},
        {4, [](auto&) { return std::vector{Sample(3), Expr("5")}; }, "PlayW(P,3,0x110,5,0)", "", false},
        {5, [](auto&) { return std::vector{Music(4), Expr("2")}; }, "PlayW(-,4,0x10,2,0)", "", false},
        {6, [](auto&) { return std::vector{Sample(3)}; }, "Stop(1,3)", "", false},
        {6, [](auto&) { return std::vector{Sample(0)}; }, "Stop(1,0)", "Stop(1,0)", false},
        {7, [](auto&) { return std::vector{Sample(3)}; }, "Pause(1,3)", "", false},
        {8, [](auto&) { return std::vector{Sample(3)}; }, "Resume(1,3)", "", false},
        {9, none, "Pause(2,0)", "", false},
        {10, none, "Resume(2,0)", "", false},
        {11, [](auto& c) { return std::vector{Sample(3), Expr(c)}; }, "PlayW(P,3,0x100,0,5)", "", true},
        {12, [](auto& c) { return std::vector{Sample(3, 1), Expr(c), Expr("3")}; }, "PlayW(P,3,0x112,3,5)", "", true},
        {13, [](auto& c) { return std::vector{Expr(c)}; }, "Channel_Pause(5)", "", true},
        {14, [](auto& c) { return std::vector{Expr(c)}; }, "Channel_Resume(5)", "", true},
        {15, [](auto& c) { return std::vector{Expr(c)}; }, "Channel_Stop(5)", "", true},
        {16, [](auto& c) { return std::vector{Expr(c), Expr("250")}; }, "Channel_SetPosition(5,250)",
         "Channel_SetPosition(5,250)", true},
        {17, [](auto& c) { return std::vector{Expr(c), Expr("80")}; }, "Channel_SetVolume(5,80)", "Channel_SetVolume(5,80)",
         true},
        {18, [](auto& c) { return std::vector{Expr(c), Expr("-20")}; }, "Channel_SetPan(5,-20)", "", true},
        {19, [](auto&) { return std::vector{Sample(3), Expr("250")}; }, "Sample_SetPosition(1,3,250)",
         "Sample_SetPosition(1,3,250)", false},
        {20, [](auto&) { return std::vector{Expr("70")}; }, "MainVolume(1,70)", "MainVolume(1,70)", false},
        {21, [](auto&) { return std::vector{Sample(3), Expr("60")}; }, "Sample_SetVolume(1,3,60)", "Sample_SetVolume(1,3,60)",
         false},
        {22, [](auto&) { return std::vector{Expr("-10")}; }, "MainPan(1,-10)", "MainPan(1,-10)", false},
        {23, [](auto&) { return std::vector{Sample(3), Expr("40")}; }, "Sample_SetPan(1,3,40)", "", false},
        {24, none, "Pause(1,0)", "", false},
        {25, none, "Resume(1,0)", "", false},
        {26, [](auto&) { return std::vector{File(u"tune.mid")}; }, "PlayW(-,tune.mid,0x20080,0,0)", "", false},
        {27, [](auto&) { return std::vector{File(u"tune.mid"), Expr("3")}; }, "PlayW(-,tune.mid,0x20090,3,0)", "", false},
        {28, [](auto& c) { return std::vector{File(u"ping.wav"), Expr(c)}; }, "PlayW(P,ping.wav,0x10180,0,5)", "", true},
        {29, [](auto& c) { return std::vector{Expr("\"ping\" + \".wav\"", 45), Expr(c), Expr("2")}; },
         "PlayW(P,ping.wav,0x10190,2,5)", "", true},
        {30, [](auto& c) { return std::vector{Expr(c)}; }, "Channel_SetReserved(5,1)", "Channel_SetReserved(5,1)", true},
        {31, [](auto& c) { return std::vector{Expr(c)}; }, "Channel_SetReserved(5,0)", "Channel_SetReserved(5,0)", true},
        {32, [](auto& c) { return std::vector{Expr(c), Expr("22050")}; }, "Channel_SetFrequency(5,22050)",
         "Channel_SetFrequency(5,22050)", true},
        {33, [](auto&) { return std::vector{Sample(3), Expr("11025")}; }, "Sample_SetFrequency(1,3,11025)",
         "Sample_SetFrequency(1,3,11025)", false},
    };
    // Marks which of the actions 0 to 33 the table covers. The row's number is the index, so an
    // action above 33 needs a larger array and a higher bound in the last loop.
    bool seen[34] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE("action " + std::to_string(row.number));
        seen[row.number] = true;
        Switch(true, true);
        // The parameters are built afresh for each dispatch, so nothing that a routine may write
        // into its item carries over from the run with the switches on to the run with them off.
        EXPECT_EQ(Act(Item(row.number, row.parameters("5"))), row.on);
        Switch(false, false);
        EXPECT_EQ(Act(Item(row.number, row.parameters("5"))), row.off);
        if (!row.channel) continue;
        // The switches go back on before the range check. Left off, many rows would give "" for
        // that reason alone and the channel test would prove nothing.
        Switch(true, true);
        for (const char* outside : {"0", "33", "-1"}) EXPECT_EQ(Act(Item(row.number, row.parameters(outside))), "") << outside;
    }
    // A row dropped from the table fails here by number, where otherwise its action would silently
    // go untested.
    for (int n = 0; n < 34; ++n) EXPECT_TRUE(seen[n]) << "action " << n << " has no row";
}

// Samples get 0x100 unless -NODS was given, and 0x20 when the header's second
// flags word has 0x8; music gets neither.
TEST_F(SpeakerTest, ApplicationFlagsOfSamplePlays) {
    // The two inputs are independent, so the four cases are their combinations. With both set,
    // 0x100 is missing and 0x20 is present: the sample gives 0x2 + 0x20 = 0x22 and the file
    // 0x10000 + 0x80 + 0x20 = 0x100A0.
    const struct {
        uint16_t flags2;
        uint16_t nods;
        const char* sample;
        const char* file;
    } cases[] = {
        {0, 0, "PlayW(P,3,0x102,0,0)", "PlayW(P,a.wav,0x10180,0,7)"},
        {0x8, 0, "PlayW(P,3,0x122,0,0)", "PlayW(P,a.wav,0x101A0,0,7)"},
        {0, 1, "PlayW(P,3,0x2,0,0)", "PlayW(P,a.wav,0x10080,0,7)"},
        {0x8, 1, "PlayW(P,3,0x22,0,0)", "PlayW(P,a.wav,0x100A0,0,7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags2) + " " + std::to_string(c.nods));
        app_.header.flags2 = c.flags2;
        Switches().samplesWithoutFlag100 = c.nods;
        EXPECT_EQ(Act(Item(0, {Sample(3, 1)})), c.sample);
        EXPECT_EQ(Act(Item(28, {File(u"a.wav"), Expr("7")})), c.file);
        // The music lines expect the same text in all four cases, which shows that neither the
        // header flag nor the switch reaches music plays.
        EXPECT_EQ(Act(Item(2, {Music(4, 1)})), "PlayW(-,4,0x2,0,0)");
        EXPECT_EQ(Act(Item(26, {File(u"m.mid")})), "PlayW(-,m.mid,0x20080,0,0)");
    }
}

// The first play makes the player (when the sound system exists) and
// activates it; later plays use it. Without the sound system nothing plays.
TEST_F(SpeakerTest, FirstSamplePlayMakesThePlayer) {
    // SetUp installs a player, so it is removed here to make the next play create one.
    Services().soundManager = nullptr;
    EXPECT_EQ(Act(Item(0, {Sample(3)})), "CreatePlayer; Activate; PlayW(P,3,0x100,0,0)");
    EXPECT_EQ(Services().soundManager, kPlayer);
    EXPECT_EQ(Act(Item(0, {Sample(3)})), "PlayW(P,3,0x100,0,0)");
    // Both pointers are cleared because a player that is already held would be used without a look
    // at the sound system.
    Services().soundManager = nullptr;
    Services().soundFilters = nullptr;
    EXPECT_EQ(Act(Item(0, {Sample(3)})), "");
    EXPECT_EQ(GetSoundPlayer(), nullptr);
    // Music never goes through the player.
    EXPECT_EQ(Act(Item(2, {Music(4)})), "PlayW(-,4,0x0,0,0)");
}

// The music record: written by every music play, with music on or off; file
// plays keep -1 and the flags without the name flag.
TEST_F(SpeakerTest, MusicRecordOfTheMusicActions) {
    // Samples stay on throughout and just the music switch varies. What Act returns is ignored,
    // since with music off no call is made and the record is still written.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "music on" : "music off");
        Switch(true, on);
        Act(Item(2, {Music(4, 1)}));
        EXPECT_EQ(Record(), "4,0x2,0");
        Act(Item(5, {Music(6), Expr("3")}));
        EXPECT_EQ(Record(), "6,0x10,3");
        Act(Item(26, {File(u"m.mid")}));
        // A file has no handle, hence -1. The call itself carries 0x20080, and the record keeps it
        // without 0x80, which leaves 0x20000.
        EXPECT_EQ(Record(), "-1,0x20000,0");
        Act(Item(27, {File(u"m.mid"), Expr("4")}));
        EXPECT_EQ(Record(), "-1,0x20010,4");
    }
}

// File names played are remembered: per channel the last one, the music's
// only while music is on; "" (an expression that is not a string, or a
// name without its terminator) plays and keeps nothing; a copy that cannot
// be made leaves none.
TEST_F(SpeakerTest, RememberedFileNames) {
    // Two plays on one channel, so the second name has to replace the first. Channels count from 1
    // and the array from 0, which puts channel 5 at index 4.
    Act(Item(28, {File(u"one.wav"), Expr("5")}));
    Act(Item(28, {File(u"two.wav"), Expr("5")}));
    ASSERT_NE(app_.sampleNames[4], nullptr);
    EXPECT_EQ(std::u16string(app_.sampleNames[4]), u"two.wav");
    // The kept pointer must differ from the place of the name inside the held item: the routine
    // stores a copy, not a pointer into the program's bytes.
    EXPECT_NE(app_.sampleNames[4], reinterpret_cast<char16_t*>(held_.back().data() + kGroupHeadSize + 18));
    // Channel 32, the highest one allowed, lands at index 31. This also covers the play with
    // loops, action 29.
    Act(Item(29, {File(u"six.wav"), Expr("32"), Expr("1")}));
    EXPECT_EQ(std::u16string(app_.sampleNames[31]), u"six.wav");

    // With music off the name is not kept, unlike the music record, which
    // MusicRecordOfTheMusicActions shows being written either way.
    Switch(true, false);
    EXPECT_EQ(Act(Item(26, {File(u"m.mid")})), "");
    EXPECT_EQ(app_.musicName, nullptr);
    Switch(true, true);
    EXPECT_EQ(Act(Item(26, {File(u"m.mid")})), "PlayW(-,m.mid,0x20080,0,0)");
    ASSERT_NE(app_.musicName, nullptr);
    EXPECT_EQ(std::u16string(app_.musicName), u"m.mid");

    // Names that are "": nothing plays, nothing changes.
    EXPECT_EQ(Act(Item(28, {Expr("3", 45), Expr("5")})), "");
    EXPECT_EQ(Act(Item(28, {Expr("3 + 4"), Expr("5")})), "");
    EXPECT_EQ(Act(Item(26, {Expr("\"\"", 45)})), "");
    // Eight bytes of 'a' make four UTF-16 units with no zero among them. Reading this as ordinary
    // text would run past the end of the parameter, so the routine must treat it as "".
    Bytes unterminated(8, 'a');
    EXPECT_EQ(Act(Item(28, {Param(kParamFileName, unterminated), Expr("5")})), "");
    // After the four plays with empty names, the names from the earlier good plays must still be
    // there.
    EXPECT_EQ(std::u16string(app_.sampleNames[4]), u"two.wav");
    EXPECT_EQ(std::u16string(app_.musicName), u"m.mid");

    // A copy that cannot be made: the old name is freed and none is kept.
    FailEngineAllocations(1);
    // The call still shows the full name, so the play does not depend on the copy that failed.
    EXPECT_EQ(Act(Item(28, {File(u"three.wav"), Expr("5")})), "PlayW(P,three.wav,0x10180,0,5)");
    // Null, and not the earlier "two.wav": a stale name would claim that the channel last played a
    // different file.
    EXPECT_EQ(app_.sampleNames[4], nullptr);
    // Samples off: nothing plays and the names stay.
    Switch(false, true);
    EXPECT_EQ(Act(Item(28, {File(u"four.wav"), Expr("32")})), "");
    EXPECT_EQ(std::u16string(app_.sampleNames[31]), u"six.wav");
}

// Each condition row: the library's answer, the switches, and the negated
// form.
TEST_F(SpeakerTest, ConditionRows) {
    // A row sets the switches and the library's answers, then gives the expected truth and the
    // calls made. Empty calls mean that the condition was settled by a switch, a zero handle or
    // the channel range without asking the library.
    struct Row {
        const char* what;
        int16_t number;
        std::vector<EventParameterFields> parameters;
        bool samples, music;
        Answers answer;
        bool truth;
        const char* calls;
    };
    // Each answer set fills just the fields that its rows should read. Condition -3 given playing
    // would see 0 for "anything playing", so passing a handle by mistake changes the result. The
    // 3s check that an answer other than 1 also counts as true.
    Answers playing;
    playing.isPlaying = 1;
    Answers all;
    all.isPlayingAll = 3;
    Answers paused;
    paused.pausedState = 3;
    Answers channel;
    channel.channelPlaying = 1;
    channel.channelPaused = 1;
    // Conditions -1 to -4 and -8 are true when nothing plays, so a disabled switch or a bad
    // channel makes them true. Conditions -7 and -9 are true when paused, so music off or a bad
    // channel, respectively, makes them false. Conditions -6 and -9 ask the library even with both
    // switches off.
    const Row rows[] = {
        {"-1 plays", -1, {Sample(3)}, true, true, playing, false, "IsPlaying(3)"},
        {"-1 stopped", -1, {Sample(3)}, true, true, {}, true, "IsPlaying(3)"},
        {"-1 handle 0", -1, {Sample(0)}, true, true, playing, true, ""},
        {"-1 samples off", -1, {Sample(3)}, false, true, playing, true, ""},
        {"-2 plays", -2, {Music(4)}, true, true, playing, false, "IsPlaying(4)"},
        {"-2 music off", -2, {Music(4)}, true, false, playing, true, ""},
        {"-3 a sample plays", -3, {}, true, true, all, false, "IsPlaying(0)"},
        {"-3 none", -3, {}, true, true, {}, true, "IsPlaying(0)"},
        {"-3 samples off", -3, {}, false, true, all, true, ""},
        {"-4 music loaded", -4, {}, true, true, all, false, "IsPlaying(0)"},
        {"-4 music off", -4, {}, true, false, all, true, ""},
        {"-6 paused", -6, {Sample(3)}, true, true, paused, true, "PausedState(3)"},
        {"-6 handle 0", -6, {Sample(0)}, false, false, paused, true, "PausedState(0)"},
        {"-6 not paused", -6, {Sample(0)}, true, true, {}, false, "PausedState(0)"},
        {"-7 paused", -7, {}, true, true, paused, true, "PausedState(0)"},
        {"-7 music off", -7, {}, true, false, paused, false, ""},
        {"-8 plays", -8, {Expr("5")}, true, true, channel, false, "Channel_IsPlaying(5)"},
        {"-8 stopped", -8, {Expr("5")}, true, true, {}, true, "Channel_IsPlaying(5)"},
        {"-8 channel 0", -8, {Expr("0")}, true, true, channel, true, ""},
        {"-8 channel 33", -8, {Expr("33")}, true, true, channel, true, ""},
        {"-8 samples off", -8, {Expr("5")}, false, true, channel, true, ""},
        {"-9 paused", -9, {Expr("5")}, false, false, channel, true, "Channel_IsPaused(5)"},
        {"-9 channel 0", -9, {Expr("0")}, true, true, channel, false, ""},
        {"-9 channel 33", -9, {Expr("33")}, true, true, channel, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Switch(row.samples, row.music);
        answers = row.answer;
        Log().clear();
        EXPECT_EQ(DispatchPolledCondition(Item(row.number, row.parameters)), row.truth);
        // Compared before the negated dispatch below, which would add its own calls to the same
        // log.
        EXPECT_EQ(Joined(), row.calls);
        // The negated form goes through the trigger dispatcher, so each row covers both ways of
        // reaching a condition. The truth must be inverted even where the library was not asked.
        EXPECT_EQ(DispatchTriggerCondition(Item(row.number, row.parameters, true), nullptr), !row.truth);
    }
}

// -5 over a sample that plays three ticks: false three times, true once,
// then false; the state word lives in the program. With samples off it is
// set and the condition stays false.
TEST_F(SpeakerTest, SampleFinishedIsTrueOnceAfterItStops) {
    const EventItem item = Item(-5, {Sample(3), Param(25, Bytes(4, 0))});
    // Points at the data of the second parameter, where the condition keeps its state: past the
    // condition's head, two parameter heads of 4 bytes each, and the sample's data.
    uint8_t* state = item.at + kConditionHeadSize + 2 * 4 + Sample(3).data.size();
    std::string seen;
    // Ticks 0 to 2 find the sample playing and set the state, answering false. Tick 3 finds it
    // stopped with the state set, answers true and clears the state. Ticks 4 and 5 find nothing to
    // report, which gives "ffftff".
    for (int tick = 0; tick < 6; ++tick) {
        answers.isPlaying = tick < 3 ? 1 : 0;
        seen += DispatchPolledCondition(item) ? "t" : "f";
    }
    EXPECT_EQ(seen, "ffftff");
    EXPECT_EQ(LoadLE16(state), 0);
    // Negated: the same state, the answer inverted.
    const EventItem negated = Item(-5, {Sample(3), Param(25, Bytes(4, 0))}, true);
    // This item has its own state word, starting at 0. Playing gives false, inverted to true; the
    // stop gives the one true, inverted to false; after that the plain answer is false again, so
    // the last dispatch is true.
    answers.isPlaying = 1;
    EXPECT_TRUE(DispatchPolledCondition(negated));
    answers.isPlaying = 0;
    EXPECT_FALSE(DispatchPolledCondition(negated));
    EXPECT_TRUE(DispatchPolledCondition(negated));
    // Samples off.
    Switch(false, true);
    // The state was 0 after the first run and becomes 1 here although nothing is playing. The
    // second dispatch starts from 1 and still answers false, so a finish is not reported while
    // samples are off.
    EXPECT_FALSE(DispatchPolledCondition(item));
    EXPECT_EQ(LoadLE16(state), 1);
    EXPECT_FALSE(DispatchPolledCondition(item));
    // Handle 0 never plays: the state stays 0.
    Switch(true, true);
    // A new item, because the state of the first one was left at 1. The library is set to answer
    // "playing" so that a call with handle 0 would set the state and be noticed.
    const EventItem zero = Item(-5, {Sample(0), Param(25, Bytes(4, 0))});
    answers.isPlaying = 1;
    EXPECT_FALSE(DispatchPolledCondition(zero));
    EXPECT_FALSE(DispatchPolledCondition(zero));
}

// The expressions: main values, samples by name (case as the library finds
// it; a name of no sample, or an argument that is not a string, answers 0),
// channels 1 to 32 (others 0).
TEST_F(SpeakerTest, ExpressionRows) {
    using quillwriters::CloseToken;
    using quillwriters::IntegerToken;
    using quillwriters::StringToken;
    using quillwriters::Token;
    // Builds the tokens of one routine call. A routine with an argument needs the argument and
    // then a closing token; the main volume and main pan take none and stand as a single token.
    const auto call = [](int16_t number, const Bytes& argument) {
        Bytes t = Token(kSpeaker, number);
        if (argument.empty()) return t;
        t.insert(t.end(), argument.begin(), argument.end());
        const Bytes close = CloseToken();
        t.insert(t.end(), close.begin(), close.end());
        return t;
    };
    const Bytes ping = StringToken(u"Ping", true);
    // The found column is what the name lookup answers, and 0 means no such sample. The value
    // column is both the getter's answer and the expected result, except where it is 0.
    const struct {
        int16_t number;
        Bytes argument;
        uint32_t found;
        int32_t value;
        const char* calls;
    } rows[] = {
        {0, {}, 0, 90, "GetMainVolume(1)"},
        {3, {}, 0, -40, "GetMainPan(1)"},
        {1, ping, 7, 55, "Find(1,\"Ping\"); Sample_GetVolume(1,7)"},
        {1, ping, 0, 0, "Find(1,\"Ping\")"},
        {1, IntegerToken(7), 0, 0, "Find(1,\"\")"},
        {4, ping, 7, -30, "Find(1,\"Ping\"); Sample_GetPan(1,7)"},
        {6, ping, 7, 1200, "Find(1,\"Ping\"); Sample_GetPosition(1,7)"},
        {8, ping, 7, 3000, "Find(1,\"Ping\"); Sample_GetLength(1,7)"},
        {10, ping, 7, 22050, "Find(1,\"Ping\"); Sample_GetFrequency(1,7)"},
        {2, IntegerToken(5), 0, 80, "Channel_GetVolume(5)"},
        {2, IntegerToken(0), 0, 0, ""},
        {2, IntegerToken(33), 0, 0, ""},
        {5, IntegerToken(32), 0, 10, "Channel_GetPan(32)"},
        {7, IntegerToken(1), 0, 500, "Channel_GetPosition(1)"},
        {9, IntegerToken(1), 0, 700, "Channel_GetLength(1)"},
        {11, IntegerToken(1), 0, 44100, "Channel_GetFrequency(1)"},
        {11, ping, 0, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("expression " + std::to_string(row.number) + " " + row.calls);
        answers = {};
        answers.found = row.found;
        // Where the expected result is 0 the getters would answer 99, so a routine that asks a
        // getter when it should not gives 100 in the sum below instead of 1.
        answers.value = row.value == 0 ? 99 : row.value;
        Log().clear();
        // In an expression: the routine's value plus 1.
        const Bytes one = IntegerToken(1);
        // Adding 1 after the call checks that evaluation resumes at the right token. A main pan of
        // -40 must give -39; a routine that leaves its closing token unread, or reads too far,
        // would spoil the sum.
        Bytes tokens = call(row.number, row.argument);
        const Bytes plus = quillwriters::OperatorToken(2);
        tokens.insert(tokens.end(), plus.begin(), plus.end());
        tokens.insert(tokens.end(), one.begin(), one.end());
        // The bytes are put in held_ before Evaluate reads them, so they outlive the local token
        // list.
        held_.push_back(ExpressionParameter(tokens));
        const ValueRecord v = Evaluate(held_.back());
        EXPECT_EQ(v.type, kValueInteger);
        EXPECT_EQ(v.integer, row.value + 1);
        EXPECT_EQ(Joined(), row.calls);
    }
}

// --- the sound player on the library ---

class SpeakerPlayerTest : public ::testing::Test {
protected:
    // Order matters here: the library is attached and the mixer made headless before the filter
    // manager is created, and the globals are saved before they are replaced.
    void SetUp() override {
        GetLibraryServices() = {};
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        plat::AudioForceHeadless(true);
        saved_ = Services();
        savedEvents_ = Events();
        InstallEvents();
        Services().soundOptions = kSoundOptionSamples | kSoundOptionMusic;
        // Starts without a player, so that the test can watch the first play create it.
        Services().soundManager = nullptr;
        Services().soundFilters = CreateSoundFilterMgr();
        ASSERT_NE(Services().soundFilters, nullptr);
        Services().soundFilters->LoadSoundFilters(u"", 0);  // the sound start-up, without modules
    }
    // The sound objects are freed while the library is still attached, and before the saved
    // pointers go back, since FreeSoundObjects works on the ones now in the services. The test has
    // usually freed them already, so it must also cope with null pointers.
    void TearDown() override {
        FreeSoundObjects();
        Services().soundOptions = saved_.soundOptions;
        Services().soundManager = saved_.soundManager;
        Services().soundFilters = saved_.soundFilters;
        Events() = savedEvents_;
        ClearRoutines();
        plat::AudioForceHeadless(false);
        LibraryMain(LIBRARY_PROCESS_DETACH);
        GetLibraryServices() = {};
    }
    RuntimeServices saved_{};
    EventServices savedEvents_{};
};

// Made once by the first play, reached through codes 104 and 105, released
// with the sound system at exit.
TEST_F(SpeakerPlayerTest, MadeByTheFirstPlayAndReleased) {
    RuntimeServices& services = Services();
    PlaySampleByName(1, 0, 0, 0);   // no such sample: the player is made all the same
    CSoundManager* player = services.soundManager;
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(GetSoundPlayer(), player);
    // The call returns an integer wide enough for a pointer, so the answer is cast back before it
    // is compared.
    EXPECT_EQ(reinterpret_cast<CSoundManager*>(RuntimeCallFunction(&services, 104, 0, 0, 0)), player);
    // Code 105 answers 1 and leaves the services without a player, while the sound system stays.
    // That is why code 104 can make a new player below.
    EXPECT_EQ(RuntimeCallFunction(&services, 105, 0, 0, 0), 1);
    EXPECT_EQ(services.soundManager, nullptr);
    ReleaseSoundPlayer();  // nothing held: nothing happens
    CSoundManager* again = reinterpret_cast<CSoundManager*>(RuntimeCallFunction(&services, 104, 0, 0, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(services.soundManager, again);
    // Called through the table that InstallEvents filled, which checks that the entry is wired up.
    // It must release the player as well as the filter manager.
    Events().FreeSoundObjects();
    EXPECT_EQ(services.soundManager, nullptr);
    EXPECT_EQ(services.soundFilters, nullptr);
    EXPECT_EQ(GetSoundAPI(), nullptr);  // the sound start-up ended with its last filter manager
    // No sound system: no player.
    EXPECT_EQ(GetSoundPlayer(), nullptr);
    // Same call as at the start, but with the sound system gone it has to return without making a
    // player.
    PlaySampleByName(1, 0, 0, 0);
    EXPECT_EQ(services.soundManager, nullptr);
}

} // namespace
} // namespace enginetest
