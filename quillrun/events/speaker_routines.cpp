/*
 * Carries out the sound actions, conditions and expressions of events by turning their parameters
 * into calls on the sound library. The calls go through one changeable table of entries, reached
 * by Table() here and by Speaker() from outside. Play actions read a bank handle or a file name
 * and meet in PlaySampleByName or PlayMusicByName, which check the sound options, add flags and
 * keep a copy of a played name in the application record. The sound player is made on the first
 * sample played and kept in the runtime services, while the last music request is noted in the run
 * header. InstallSpeakerRoutines has to run before events can reach the routines by number, and
 * the position of a routine in its array is that number.
 */
#include "quillrun/events/speaker_routines.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/sound/sound.h"
#include "quillcore/media/sound/sound_bank.h"
#include "quillcore/media/sound/sound_channels.h"
#include "quillcore/media/sound/sound_exports.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/events/dispatch.h"
#include "quillrun/events/evaluator.h"
#include "quillrun/events/item_parameters.h"
#include "quillrun/events/module_parameters.h"
#include "quillrun/events/values.h"

namespace quillrun {

namespace {

constexpr int16_t kTypeSpeaker = -2;
constexpr uint8_t kNegated = 0x01;
constexpr int32_t kSamples = SOUND_TYPE_SAMPLES;
constexpr int32_t kMusic = SOUND_TYPE_MUSIC;
// Stands in wherever no name can be read, so that callers may look at the first character without
// a null test.
constexpr char16_t kNoName[] = u"";

// --- the library's own entries ---

CSoundManager* CreatePlayer(plat::WindowHandle window) { return SoundAPI_CreateManager(window); }
void ActivatePlayer(CSoundManager* player) { player->Activate(nullptr); }
void ReleasePlayer(CSoundManager* player) { player->ReleaseObject(); }
// The filters are freed while the object still exists; after ReleaseObject the pointer must not be
// used.
void ReleaseSoundSystem(CSoundFilterMgr* system) {
    system->FreeFilters();
    system->ReleaseObject();
}

// The entries are matched to the fields of SpeakerLibrary by position alone. Two neighbours with
// the same signature, such as the volume and pan setters, could be swapped without a compile
// error, so the order here must follow the struct exactly.
constexpr SpeakerLibrary kLibrary = {
    Sound_PlayW,         Sound_Stop,          Sound_Pause,         Sound_Resume,         Sound_IsPlaying,
    Sound_GetPausedState, Sound_SetMainVolume, Sound_SetMainPan,    Sound_GetMainVolume,  Sound_GetMainPan,
    Sample_SetPosition,  Sample_SetVolume,    Sample_SetPan,       Sample_SetFrequency,  Sample_GetVolume,
    Sample_GetPan,       Sample_GetPosition,  Sample_GetLength,    Sample_GetFrequency,  Channel_Pause,
    Channel_Resume,      Channel_Stop,        Channel_SetPosition, Channel_SetVolume,    Channel_SetPan,
    Channel_SetFrequency, Channel_SetReserved, Channel_IsPlaying,  Channel_IsPaused,     Channel_GetVolume,
    Channel_GetPan,      Channel_GetPosition, Channel_GetLength,   Channel_GetFrequency, Bank_FindSoundW,
    CreatePlayer,        ActivatePlayer,      CSoundManager_StopSounds, ReleasePlayer,   ReleaseSoundSystem,
};

// The working copy starts equal to kLibrary and is what the routines call through, so an entry
// replaced in it takes effect at the next call. kLibrary itself stays constant and can be used to
// put entries back.
SpeakerLibrary& Table() {
    static SpeakerLibrary table = kLibrary;
    return table;
}

// --- switches and context ---

bool SamplesOn() { return (Services().soundOptions & kSoundOptionSamples) != 0; }
bool MusicOn() { return (Services().soundOptions & kSoundOptionMusic) != 0; }
AppContext* Context() { return LibraryContext(); }
plat::WindowHandle PlayWindow() { return Services().mainWindow; }
// Channels count from 1. The play routines take 0 for a play that names no channel, so 0 must fail
// this test.
bool ValidChannel(int32_t channel) { return channel >= 1 && channel <= kSpeakerChannels; }
bool Negated(const EventItem& item) { return (item.flags2() & kNegated) != 0; }
// An exclusive or: a true result on a negated condition gives false, and a false one gives true.
// Conditions compute the plain truth and pass it through here last.
bool Answer(const EventItem& item, bool truth) { return truth != Negated(item); }

// --- parameters ---

// A sample or music parameter: its bank handle (a value the library takes as
// a handle, never as a name's address) and its flags; fields past a short
// record read as 0.
struct SoundParameter {
    // 0 means no sound. The play routines ignore it and the playing tests count it as not playing,
    // but stop, pause and resume hand it on, which is the same library call the "all samples"
    // actions make.
    uintptr_t handle = 0;
    uint16_t flags = 0;
};
SoundParameter SoundOf(const EventItem& item, int n) {
    SoundParameter s;
    EventParameter p;
    if (!ParameterOf(item, n, &p)) return s;
    // Each field has its own size test, so a record of 2 or 3 bytes gives a handle with flags 0,
    // and one of 4 bytes or more gives both.
    if (p.dataSize() >= 2) s.handle = LoadLE16(p.data());
    if (p.dataSize() >= 4) s.flags = LoadLE16(p.data() + 2);
    return s;
}

// Play flag 2 from the parameter's flag bit 0, with `flags` added.
uint32_t PlayFlags(const SoundParameter& s, uint32_t flags) { return flags | ((s.flags & 1) ? kPlayReplace : 0); }

// An expression parameter's integer (0 for a parameter that holds none).
int32_t IntegerOf(const EventItem& item, int n) {
    EventParameter p;
    // A missing parameter ends the test before HoldsExpression sees a record that was not filled
    // in.
    if (!ParameterOf(item, n, &p) || !HoldsExpression(p)) return 0;
    return ValueToInt(EvaluateParameterValue(p.at));
}

// A file-name parameter: the inline name of code 40 (none without a
// terminator inside the record), or an expression's string ("" for any other
// value).
const char16_t* FileNameOf(const EventItem& item, int n) {
    EventParameter p;
    if (!ParameterOf(item, n, &p)) return kNoName;
    if (p.code() == kParamFileName) {
        const uint8_t* data = p.data();
        // Looks for the terminator one 16-bit unit at a time and stays inside the record: with 5
        // bytes the units at 0 and 2 are read and the odd last byte is not. The pointer returned
        // leads into the event data itself, so the caller must neither free it nor write through
        // it.
        for (size_t at = 0; at + 2 <= p.dataSize(); at += 2)
            if (LoadLE16(data + at) == 0) return reinterpret_cast<const char16_t*>(data);
        return kNoName;
    }
    if (!HoldsExpression(p)) return kNoName;
    return EvaluateParameterString(p.at);
}

uintptr_t NameValue(const char16_t* name) { return reinterpret_cast<uintptr_t>(name); }
// The flag alone is not enough. Small values remain handles even when it is set, and only a value
// above SOUND_MAX_HANDLE is read as an address.
bool IsName(uintptr_t value, uint32_t flags) { return (flags & kPlayWideName) != 0 && value > SOUND_MAX_HANDLE; }

// Replaces a remembered name by a copy of `name`: the old one is freed first,
// and a copy that cannot be made leaves none.
void Remember(char16_t*& slot, const char16_t* name) {
    // Since the old copy is freed before the new name is read, `name` must not point into the
    // slot's own text.
    std::free(slot);
    slot = nullptr;
    const size_t length = std::char_traits<char16_t>::length(name);
    // The extra unit holds the terminator: a name of 3 characters takes 4 units, 8 bytes.
    auto* copy = static_cast<char16_t*>(EngineAlloc(sizeof(char16_t) * (length + 1)));
    if (!copy) return;
    std::memcpy(copy, name, sizeof(char16_t) * (length + 1));
    slot = copy;
}

// Called by the music actions before they play, so the request is on record even when the music
// option is off and nothing sounds.
void NoteMusic(int32_t handle, uint32_t flags, int32_t loops) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    rh->musicHandle = handle;
    rh->musicFlags = flags;
    rh->musicLoops = loops;
}

// --- expressions with an argument ---

// The argument of the expression routine being called: its value, or null
// when the token has none. The token pointer is left on the list's closing
// token, past any further argument.
const ValueRecord* Argument() {
    RunHeader* rh = CurrentRunHeader();
    uint8_t* token = CurrentToken();
    // Arguments, if there are some, begin right after the routine's own token, whose size gives
    // the distance.
    uint8_t* after = token + ExpressionToken{token}.size();
    if (!BeginsArguments(after)) return nullptr;
    // EvaluateExpression reads from the run header's token pointer, so the pointer has to be moved
    // onto the argument list first. It is left unmoved when there is no list.
    rh->expressionToken = after;
    const ValueRecord* v = EvaluateExpression();
    const uint8_t* at = rh->expressionToken;
    // A separator is a token with 0 in its first word and kTokenSeparator in its second. For a
    // list of a, b and c, only a is evaluated; the loop then steps over the separator and b, then
    // the separator and c, and stops at the closing token. Skipped arguments are not evaluated, so
    // they have no effects.
    while (LoadLE16(at) == 0 && static_cast<int16_t>(LoadLE16(at + 2)) == kTokenSeparator)
        at = ExpressionEnd(at + kSeparatorTokenSize);
    rh->expressionToken = const_cast<uint8_t*>(at);
    return v;
}

using SampleGetter = int32_t (*)(AppContext*, int32_t, uintptr_t);
using ChannelGetter = int32_t (*)(AppContext*, int32_t);
using ChannelSetter = int32_t (*)(AppContext*, int32_t, int32_t);
using SampleSetter = int32_t (*)(AppContext*, int32_t, uintptr_t, int32_t);

// A sample found by the argument's name (a value that is not a string is the
// empty name): the getter's answer, 0 when no sample has that name.
void SampleExpression(SampleGetter SpeakerLibrary::*getter) {
    const ValueRecord* v = Argument();
    // The type is tested before the string is fetched, so a number given as the argument is never
    // read as a pointer.
    const char16_t* name = v && v->type == kValuePointer ? GetValueString(v) : kNoName;
    const SpeakerLibrary& library = Table();
    const uint32_t handle = library.Bank_FindSoundW(Context(), kSamples, name);
    // The getter runs only for a sample that was found; handle 0 would otherwise reach the library
    // as if it were a sample.
    SetInteger(CurrentValue(), handle ? (library.*getter)(Context(), kSamples, handle) : 0);
}

void ChannelExpression(ChannelGetter SpeakerLibrary::*getter) {
    const ValueRecord* v = Argument();
    // A missing argument becomes channel 0, which fails the range test, so the expression gives 0
    // without calling the library.
    const int32_t channel = v ? ValueToInt(v) : 0;
    SetInteger(CurrentValue(), ValidChannel(channel) ? (Table().*getter)(Context(), channel) : 0);
}

} // namespace

SpeakerLibrary& Speaker() { return Table(); }
const SpeakerLibrary& SpeakerLibraryEntries() { return kLibrary; }

// --- the sound player ---

CSoundManager* GetSoundPlayer() {
    RuntimeServices& services = Services();
    // One player serves all later calls until ReleaseSoundPlayer clears the field, after which the
    // next call makes a new one.
    if (services.soundManager) return services.soundManager;
    // The player depends on the sound system object. Without it null is returned, and
    // PlaySampleByName then skips the play.
    if (!services.soundFilters) return nullptr;
    CSoundManager* player = Table().CreatePlayer(services.mainWindow);
    if (!player) return nullptr;
    services.soundManager = player;
    Table().ActivatePlayer(player);
    return player;
}

// The order matters: samples are stopped through the library, then the player's own sounds, and
// only then is the player released. The field is cleared last so that a later GetSoundPlayer
// doesn't return the released object. A second call finds null and does nothing.
void ReleaseSoundPlayer() {
    RuntimeServices& services = Services();
    CSoundManager* player = services.soundManager;
    if (!player) return;
    const SpeakerLibrary& library = Table();
    library.Sound_Stop(Context(), kSamples, 0);
    library.StopPlayerSounds(player, 1);
    library.ReleasePlayer(player);
    services.soundManager = nullptr;
}

// The player goes first because it was made while the sound system existed. Clearing soundFilters
// also keeps GetSoundPlayer from making another player afterwards.
void FreeSoundObjects() {
    ReleaseSoundPlayer();
    RuntimeServices& services = Services();
    if (CSoundFilterMgr* system = services.soundFilters) {
        services.soundFilters = nullptr;
        Table().ReleaseSoundSystem(system);
    }
}

// --- the shared play routines ---

void PlaySampleByName(uintptr_t value, uint32_t flags, int32_t loops, int32_t channel) {
    // Decided once, before flags are added, and used twice: to reject an empty name, and to choose
    // whether the value may be copied as text at the end. A plain handle is never dereferenced.
    const bool name = IsName(value, flags);
    if (!SamplesOn() || value == 0 || (name && *reinterpret_cast<const char16_t*>(value) == 0)) return;
    // The switch works in reverse: the flag is added unless samplesWithoutFlag100 is set.
    if (!Switches().samplesWithoutFlag100) flags |= kPlayHardwareMixed;
    ApplicationRecord* app = CurrentApplication();
    if (app && (app->header.flags2 & kAppFlags2GlobalSounds)) flags |= kPlayGlobalFocus;
    if (CSoundManager* player = GetSoundPlayer())
        Table().Sound_PlayW(player, Context(), value, PlayWindow(), flags, loops, channel);
    // Channels 1 and up map to array places 0 and up, so channel 1 uses sampleNames[0]. A play
    // with channel 0 leaves the remembered names alone. The name is kept even when no player could
    // be had.
    if (name && ValidChannel(channel) && app)
        Remember(app->sampleNames[channel - 1], reinterpret_cast<const char16_t*>(value));
}

void PlayMusicByName(uintptr_t value, uint32_t flags, int32_t loops) {
    const bool name = IsName(value, flags);
    if (!MusicOn() || value == 0 || (name && *reinterpret_cast<const char16_t*>(value) == 0)) return;
    // Music is played without a player object and with channel 0, so this path never creates the
    // sound player.
    Table().Sound_PlayW(nullptr, Context(), value, PlayWindow(), flags, loops, 0);
    if (name)
        if (ApplicationRecord* app = CurrentApplication()) Remember(app->musicName, reinterpret_cast<const char16_t*>(value));
}

// --- actions ---

void ActPlaySample(EventItem action) {
    const SoundParameter s = SoundOf(action, 0);
    PlaySampleByName(s.handle, PlayFlags(s, 0), 0, 0);
}

// Not held back by the samples option, so sounds already running can still be stopped after it is
// switched off.
void ActStopAllSamples(EventItem) { Table().Sound_Stop(Context(), kSamples, 0); }

void ActPlayMusic(EventItem action) {
    const SoundParameter s = SoundOf(action, 0);
    const uint32_t flags = PlayFlags(s, 0);
    // The flags are noted exactly as they are passed to the play call, with loops 0 because
    // kPlayLoopCount is not among them.
    NoteMusic(static_cast<int32_t>(s.handle), flags, 0);
    PlayMusicByName(s.handle, flags, 0);
}

void ActStopMusic(EventItem) { Table().Sound_Stop(Context(), kMusic, 0); }

void ActPlaySampleLoop(EventItem action) {
    const SoundParameter s = SoundOf(action, 0);
    const int32_t loops = IntegerOf(action, 1);
    // kPlayLoopCount goes along with the count; the actions that play without a count pass 0 and
    // leave the flag out.
    PlaySampleByName(s.handle, PlayFlags(s, kPlayLoopCount), loops, 0);
}

void ActPlayMusicLoop(EventItem action) {
    const SoundParameter s = SoundOf(action, 0);
    const int32_t loops = IntegerOf(action, 1);
    const uint32_t flags = PlayFlags(s, kPlayLoopCount);
    NoteMusic(static_cast<int32_t>(s.handle), flags, loops);
    PlayMusicByName(s.handle, flags, loops);
}

void ActStopSample(EventItem action) {
    const SoundParameter s = SoundOf(action, 0);
    // Handle 0 goes through whatever the samples option says, as in ActStopAllSamples, while
    // stopping one given sample needs the option on.
    if (s.handle == 0 || SamplesOn()) Table().Sound_Stop(Context(), kSamples, s.handle);
}

void ActPauseSample(EventItem action) {
    const SoundParameter s = SoundOf(action, 0);
    if (SamplesOn()) Table().Sound_Pause(Context(), kSamples, s.handle);
}

void ActResumeSample(EventItem action) {
    const SoundParameter s = SoundOf(action, 0);
    if (SamplesOn()) Table().Sound_Resume(Context(), kSamples, s.handle);
}

void ActPauseMusic(EventItem) {
    if (MusicOn()) Table().Sound_Pause(Context(), kMusic, 0);
}

void ActResumeMusic(EventItem) {
    if (MusicOn()) Table().Sound_Resume(Context(), kMusic, 0);
}

void ActPlaySampleOnChannel(EventItem action) {
    const SoundParameter s = SoundOf(action, 0);
    const int32_t channel = IntegerOf(action, 1);
    if (ValidChannel(channel)) PlaySampleByName(s.handle, PlayFlags(s, 0), 0, channel);
}

void ActPlaySampleOnChannelLoop(EventItem action) {
    const SoundParameter s = SoundOf(action, 0);
    const int32_t channel = IntegerOf(action, 1);
    // The loop count is evaluated before the channel is checked, so its expression runs even when
    // the channel is out of range and nothing plays.
    const int32_t loops = IntegerOf(action, 2);
    if (ValidChannel(channel)) PlaySampleByName(s.handle, PlayFlags(s, kPlayLoopCount), loops, channel);
}

namespace {

// A channel action: the channel and its value evaluated first, then the
// range and (when `switched`) the samples switch.
void OnChannel(const EventItem& action, bool switched, ChannelGetter SpeakerLibrary::*call) {
    const int32_t channel = IntegerOf(action, 0);
    // `call` picks a field of the table, and the entry is read from the table at the moment of the
    // call, so a replaced entry is honoured.
    if (ValidChannel(channel) && (!switched || SamplesOn())) (Table().*call)(Context(), channel);
}
void SetOnChannel(const EventItem& action, bool switched, ChannelSetter SpeakerLibrary::*call) {
    const int32_t channel = IntegerOf(action, 0);
    const int32_t value = IntegerOf(action, 1);
    if (ValidChannel(channel) && (!switched || SamplesOn())) (Table().*call)(Context(), channel, value);
}
// Unlike the channel forms there is no range test: a missing sample parameter sends handle 0 to
// the library.
void SetOnSample(const EventItem& action, bool switched, SampleSetter SpeakerLibrary::*call) {
    const SoundParameter s = SoundOf(action, 0);
    const int32_t value = IntegerOf(action, 1);
    if (!switched || SamplesOn()) (Table().*call)(Context(), kSamples, s.handle, value);
}

} // namespace

void ActPauseChannel(EventItem action) { OnChannel(action, true, &SpeakerLibrary::Channel_Pause); }
void ActResumeChannel(EventItem action) { OnChannel(action, true, &SpeakerLibrary::Channel_Resume); }
void ActStopChannel(EventItem action) { OnChannel(action, true, &SpeakerLibrary::Channel_Stop); }
// With `switched` false, position and volume are set even while samples are off; pan, pause,
// resume and stop on a channel need the option on.
void ActSetChannelPosition(EventItem action) { SetOnChannel(action, false, &SpeakerLibrary::Channel_SetPosition); }
void ActSetChannelVolume(EventItem action) { SetOnChannel(action, false, &SpeakerLibrary::Channel_SetVolume); }
void ActSetChannelPan(EventItem action) { SetOnChannel(action, true, &SpeakerLibrary::Channel_SetPan); }
void ActSetSamplePosition(EventItem action) { SetOnSample(action, false, &SpeakerLibrary::Sample_SetPosition); }

void ActSetMainVolume(EventItem action) {
    const int32_t volume = IntegerOf(action, 0);
    Table().Sound_SetMainVolume(Context(), kSamples, volume);
}

void ActSetSampleVolume(EventItem action) { SetOnSample(action, false, &SpeakerLibrary::Sample_SetVolume); }

void ActSetMainPan(EventItem action) {
    const int32_t pan = IntegerOf(action, 0);
    Table().Sound_SetMainPan(Context(), kSamples, pan);
}

// Follows the channel actions: pan needs the samples option, while a sample's position, volume and
// frequency are set without it.
void ActSetSamplePan(EventItem action) { SetOnSample(action, true, &SpeakerLibrary::Sample_SetPan); }

void ActPauseAllSamples(EventItem) {
    if (SamplesOn()) Table().Sound_Pause(Context(), kSamples, 0);
}

void ActResumeAllSamples(EventItem) {
    if (SamplesOn()) Table().Sound_Resume(Context(), kSamples, 0);
}

void ActPlayMusicFile(EventItem action) {
    const char16_t* name = FileNameOf(action, 0);
    // File music has no bank handle, so -1 is noted in its place. The noted flags leave out
    // kPlayWideName, which only tells the play routine that its value is an address. The name
    // itself is kept by PlayMusicByName, and only if the music option is on.
    NoteMusic(-1, kPlayMusicName, 0);
    PlayMusicByName(NameValue(name), kPlayMusicName | kPlayWideName, 0);
}

void ActPlayMusicFileLoop(EventItem action) {
    const char16_t* name = FileNameOf(action, 0);
    const int32_t loops = IntegerOf(action, 1);
    NoteMusic(-1, kPlayMusicName | kPlayLoopCount, loops);
    PlayMusicByName(NameValue(name), kPlayMusicName | kPlayWideName | kPlayLoopCount, loops);
}

void ActPlaySampleFileOnChannel(EventItem action) {
    const char16_t* name = FileNameOf(action, 0);
    const int32_t channel = IntegerOf(action, 1);
    // The channel has to be valid before the play routine is called, so a name that gets through
    // is also remembered for that channel.
    if (ValidChannel(channel)) PlaySampleByName(NameValue(name), kPlaySampleName | kPlayWideName, 0, channel);
}

void ActPlaySampleFileOnChannelLoop(EventItem action) {
    const char16_t* name = FileNameOf(action, 0);
    const int32_t channel = IntegerOf(action, 1);
    const int32_t loops = IntegerOf(action, 2);
    if (ValidChannel(channel))
        PlaySampleByName(NameValue(name), kPlaySampleName | kPlayWideName | kPlayLoopCount, loops, channel);
}

// Locking and unlocking make the same call and differ only in the last argument, 1 here and 0 in
// ActUnlockChannel. Neither looks at the samples option.
void ActLockChannel(EventItem action) {
    const int32_t channel = IntegerOf(action, 0);
    if (ValidChannel(channel)) Table().Channel_SetReserved(Context(), channel, 1);
}

void ActUnlockChannel(EventItem action) {
    const int32_t channel = IntegerOf(action, 0);
    if (ValidChannel(channel)) Table().Channel_SetReserved(Context(), channel, 0);
}

void ActSetChannelFrequency(EventItem action) { SetOnChannel(action, false, &SpeakerLibrary::Channel_SetFrequency); }
void ActSetSampleFrequency(EventItem action) { SetOnSample(action, false, &SpeakerLibrary::Sample_SetFrequency); }

// --- conditions ---

bool CndSampleNotPlaying(EventItem condition, ObjectRecord*) {
    const SoundParameter s = SoundOf(condition, 0);
    // With samples off or no handle the answer is settled without asking the library. A library
    // result of 0 or below counts as not playing, so a negative one does too.
    return Answer(condition, !SamplesOn() || s.handle == 0 || Table().Sound_IsPlaying(Context(), s.handle) <= 0);
}

bool CndMusicNotPlaying(EventItem condition, ObjectRecord*) {
    const SoundParameter s = SoundOf(condition, 0);
    return Answer(condition, !MusicOn() || s.handle == 0 || Table().Sound_IsPlaying(Context(), s.handle) <= 0);
}

bool CndNoSamplePlaying(EventItem condition, ObjectRecord*) {
    // Asked about handle 0, the library answers with bits: 1 for samples and 2 for music. An
    // answer of 2 means only music is playing, so this condition holds while CndNoMusicPlaying
    // fails.
    return Answer(condition, !SamplesOn() || (Table().Sound_IsPlaying(Context(), 0) & 1) == 0);
}

bool CndNoMusicPlaying(EventItem condition, ObjectRecord*) {
    return Answer(condition, !MusicOn() || (Table().Sound_IsPlaying(Context(), 0) & 2) == 0);
}

// True once for each time the sample stops, not for as long as it is silent. Whether it was
// playing at the last check is kept in a word of the condition's own event data, so evaluating the
// condition changes it. Checks that find silent, playing, playing, silent, silent leave the word
// at 0, 1, 1, 0, 0 and give false, false, false, true, false. Negation turns the answer round but
// not the stored word.
bool CndSampleFinished(EventItem condition, ObjectRecord*) {
    const SoundParameter s = SoundOf(condition, 0);
    EventParameter stateParameter;
    uint8_t* state = nullptr;
    if (ParameterOf(condition, 1, &stateParameter) && stateParameter.dataSize() >= 2) state = stateParameter.data();
    uint8_t none[2] = {0, 0};   // a condition without its state word keeps none
    if (!state) state = none;
    // With samples off the sample counts as playing, so the condition does not report an end while
    // the option is off. Handle 0 with samples on never counts as playing.
    const auto plays = [&] { return !SamplesOn() || (s.handle != 0 && Table().Sound_IsPlaying(Context(), s.handle) > 0); };
    bool truth = false;
    if (LoadLE16(state) != 0) {
        if (!plays()) {
            // Clearing the word here is what makes the end count once; left at 1, each later check
            // would be true again.
            StoreLE16(state, 0);
            truth = true;
        }
    } else if (plays()) {
        StoreLE16(state, 1);
    }
    return Answer(condition, truth);
}

bool CndSamplePaused(EventItem condition, ObjectRecord*) {
    const SoundParameter s = SoundOf(condition, 0);
    return Answer(condition, (Table().Sound_GetPausedState(Context(), s.handle) & 1) != 0);
}

bool CndMusicPaused(EventItem condition, ObjectRecord*) {
    // Tests bit 2 of the paused state, where CndSamplePaused tests bit 1. Music must also be
    // switched on for this to hold, while the sample form does not look at its option.
    return Answer(condition, MusicOn() && (Table().Sound_GetPausedState(Context(), 0) & 2) != 0);
}

bool CndChannelNotPlaying(EventItem condition, ObjectRecord*) {
    const int32_t channel = IntegerOf(condition, 0);
    // The tests run from left to right, so the library is asked only about a valid channel. A
    // channel outside the range counts as not playing.
    return Answer(condition,
                  !ValidChannel(channel) || !SamplesOn() || Table().Channel_IsPlaying(Context(), channel) <= 0);
}

bool CndChannelPaused(EventItem condition, ObjectRecord*) {
    const int32_t channel = IntegerOf(condition, 0);
    // A channel outside the range counts as not paused, so the negated condition is true for it.
    return Answer(condition, ValidChannel(channel) && (Table().Channel_IsPaused(Context(), channel) & 1) != 0);
}

// --- expressions ---

void ExpMainVolume() { SetInteger(CurrentValue(), Table().Sound_GetMainVolume(Context(), kSamples)); }
void ExpSampleVolume() { SampleExpression(&SpeakerLibrary::Sample_GetVolume); }
void ExpChannelVolume() { ChannelExpression(&SpeakerLibrary::Channel_GetVolume); }
// Like the main volume, this reads no argument and leaves the token pointer where it is.
void ExpMainPan() { SetInteger(CurrentValue(), Table().Sound_GetMainPan(Context(), kSamples)); }
void ExpSamplePan() { SampleExpression(&SpeakerLibrary::Sample_GetPan); }
void ExpChannelPan() { ChannelExpression(&SpeakerLibrary::Channel_GetPan); }
void ExpSamplePosition() { SampleExpression(&SpeakerLibrary::Sample_GetPosition); }
void ExpChannelPosition() { ChannelExpression(&SpeakerLibrary::Channel_GetPosition); }
void ExpSampleLength() { SampleExpression(&SpeakerLibrary::Sample_GetLength); }
void ExpChannelLength() { ChannelExpression(&SpeakerLibrary::Channel_GetLength); }
void ExpSampleFrequency() { SampleExpression(&SpeakerLibrary::Sample_GetFrequency); }
void ExpChannelFrequency() { ChannelExpression(&SpeakerLibrary::Channel_GetFrequency); }

// The place in each array is the routine's number, so a routine inserted or moved changes the
// numbers of those after it, and events would then run the wrong ones. New routines belong at the
// end.
void InstallSpeakerRoutines() {
    static constexpr ActionRoutine kActions[] = {
        ActPlaySample,         ActStopAllSamples,      ActPlayMusic,
        ActStopMusic,          ActPlaySampleLoop,      ActPlayMusicLoop,
        ActStopSample,         ActPauseSample,         ActResumeSample,
        ActPauseMusic,         ActResumeMusic,         ActPlaySampleOnChannel,
        ActPlaySampleOnChannelLoop, ActPauseChannel,   ActResumeChannel,
        ActStopChannel,        ActSetChannelPosition,  ActSetChannelVolume,
        ActSetChannelPan,      ActSetSamplePosition,   ActSetMainVolume,
        ActSetSampleVolume,    ActSetMainPan,          ActSetSamplePan,
        ActPauseAllSamples,    ActResumeAllSamples,    ActPlayMusicFile,
        ActPlayMusicFileLoop,  ActPlaySampleFileOnChannel, ActPlaySampleFileOnChannelLoop,
        ActLockChannel,        ActUnlockChannel,       ActSetChannelFrequency,
        ActSetSampleFrequency,
    };
    static constexpr ConditionRoutine kConditions[] = {
        CndSampleNotPlaying, CndMusicNotPlaying, CndNoSamplePlaying, CndNoMusicPlaying, CndSampleFinished,
        CndSamplePaused,     CndMusicPaused,     CndChannelNotPlaying, CndChannelPaused,
    };
    static constexpr ExpressionRoutine kExpressions[] = {
        ExpMainVolume,   ExpSampleVolume,   ExpChannelVolume,   ExpMainPan,       ExpSamplePan,       ExpChannelPan,
        ExpSamplePosition, ExpChannelPosition, ExpSampleLength, ExpChannelLength, ExpSampleFrequency, ExpChannelFrequency,
    };
    for (int16_t n = 0; n < static_cast<int16_t>(std::size(kActions)); ++n) SetRoutine(kTypeSpeaker, n, kActions[n]);
    // Condition numbers run downwards from -1: place 0 becomes -1 and place 8 becomes -9. The same
    // routine is given for both arguments.
    for (int16_t n = 0; n < static_cast<int16_t>(std::size(kConditions)); ++n)
        SetRoutine(kTypeSpeaker, static_cast<int16_t>(-1 - n), kConditions[n], kConditions[n]);
    // Expressions count up from 0 just as actions do, 0 to 11 here and 0 to 33 there. The type of
    // the routine passed to SetRoutine is what tells the two apart.
    for (int16_t n = 0; n < static_cast<int16_t>(std::size(kExpressions)); ++n)
        SetRoutine(kTypeSpeaker, n, kExpressions[n]);
}

} // namespace quillrun
