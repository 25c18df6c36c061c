// The banks of applications written by the fixture writers: the records of
// each type read back in both forms, sounds left in the file, music files,
// the offset rule, frames in sequence with the definitions' images and the
// events' samples, one definition's set, damaged records, and the sounds
// stopped at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/utf.h"
#include "platform/draw/fonts.h"
#include "platform/midi/midi.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/library_main.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/sound/sound_bank.h"
#include "quillcore/media/sound/sound_channels.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_program.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/pack/command_line.h"
#include "tests/support/object_stand_in.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/run/shown_error.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/bank_writer.h"
#include "quillrun/app/writers/definition_writer.h"
#include "quillrun/app/writers/event_writer.h"

namespace {

using namespace quillrun;
using quillwriters::AppDataWriter;
using quillwriters::Bytes;
using quillwriters::FontRecord;
using quillwriters::ImageRecord;
using quillwriters::MusicRecord;
using quillwriters::RecordForm;
using quillwriters::SoundRecord;

using Records = std::vector<std::optional<Bytes>>;

// What one frame uses: active objects showing images (one definition each,
// its animation's frames), and the samples its events play.
struct FrameMedia {
    // Each inner vector becomes one definition with one animation, so {{5, 5}, {2}} is two
    // objects, the first showing image 5 in both its frames. The numbers are the file's bank
    // numbers, which loading a frame replaces with handles.
    std::vector<std::vector<uint16_t>> objects;
    // All of a frame's samples become parameters of a single event action, in this order, so a
    // test can read them back by position.
    std::vector<uint16_t> samples;
};

// The description that Application() turns into the bytes of a file. The defaults give an unpacked
// application of one empty frame and no banks, so a test fills in just the part it is about.
struct AppShape {
    RecordForm form{};
    // 290 is above 283, so a shape with packed records falls under the rule that moves offsets by
    // 256, which has its own test below.
    uint32_t build = 290;
    uint32_t frames = 1;
    // Pairs of an id and an image number. 0xFFFF as the number stands for no image and becomes
    // handle 0 once the list is mapped.
    std::vector<std::pair<uint16_t, uint16_t>> imageList{};
    // Indexed by bank type. A record's place in its vector is the number that LoadBankItem takes,
    // and a type left empty gets no bank chunk at all.
    Records banks[kBankTypeCount]{};
    std::vector<FrameMedia> media{};   // per frame (none: the frame uses nothing)
};

// An event group whose action plays each sample.
quillwriters::EventGroupFields PlaySamples(const std::vector<uint16_t>& samples) {
    // The group holds one condition and one action. The samples are gathered as several parameters
    // of that one action, not as an action each.
    quillwriters::EventGroupFields group;
    quillwriters::EventItemFields always;
    always.type = -1;
    always.number = -1;
    group.conditions.push_back(always);
    quillwriters::EventItemFields play;
    play.type = -2;
    play.number = 0;
    for (uint16_t sample : samples) {
        // The parameter's data starts with the sample number, low byte first, then two zero bytes,
        // then the stored name. Sample 7 gives 7, 0, 0, 0 and the text. The samples lambda of the
        // frame test reads the first two bytes back with LoadLE16.
        Bytes data = {uint8_t(sample), uint8_t(sample >> 8), 0, 0};
        const Bytes name = quillwriters::StoredText(u"Sample", true);
        data.insert(data.end(), name.begin(), name.end());
        play.parameters.push_back({kParamSample, data});
    }
    group.actions.push_back(play);
    return group;
}

// Writes the chunks in a fixed order: header, name, window, menu images, definitions, frames,
// banks, end. The records in shape.banks are copied as they are, so the caller must have built
// them with the same form as shape.form.
Bytes Application(const AppShape& shape) {
    quillwriters::AppDataHeader header;
    // The header's own magic serves UTF-16 data; 8-bit data is marked by replacing it with this
    // one.
    if (!shape.form.utf16) header.magic = {'P', 'A', 'M', 'E'};
    header.build = shape.build;
    AppDataWriter w(header);
    quillwriters::AppHeaderFields h;
    h.frameCount = shape.frames;
    // Tells the reader that bank records are packed. It has to agree with the form the records
    // were made in, since nothing here converts them.
    h.flags1 = shape.form.packed ? kAppFlags1PackedBanks : 0;
    w.AppHeader(h);
    w.Name(u"Banks");
    w.FrameWindow();
    if (!shape.imageList.empty()) w.MenuImages(shape.imageList);
    // One active definition per object of any frame, handles in order.
    std::vector<quillwriters::DefinitionFields> definitions;
    // Definitions are collected over all frames before a frame is written. With two objects in
    // frame 0 and one in frame 1, frame 0 gets handles 0 and 1 and frame 1 gets handle 2.
    for (const FrameMedia& media : shape.media)
        for (const std::vector<uint16_t>& images : media.objects) {
            quillwriters::DefinitionData data;
            const std::vector<quillwriters::Animation> animations = {{images}};
            data.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(animations));
            // The handle is the vector's size before the push, so handles run from 0 without gaps
            // and equal the definition's place in the vector.
            definitions.push_back({.handle = static_cast<uint16_t>(definitions.size()), .data = data.bytes});
        }
    if (!definitions.empty()) quillwriters::WriteDefinitions(w, definitions);
    // Runs on through all frames without a reset. The items below must be visited in the same
    // order as the definitions above, or an item would point at another object's definition.
    uint16_t handle = 0;
    for (uint32_t i = 0; i < shape.frames; ++i) {
        quillwriters::FrameWriter f = w.NewFrame();
        f.Header({320, 240, 0, 0});
        quillwriters::LayerFields layer{u"Layer 1"};
        std::vector<quillwriters::FrameItemFields> items;
        // A frame past the end of shape.media gets an empty FrameMedia, so shape.frames may be
        // larger than the media given.
        const FrameMedia media = i < shape.media.size() ? shape.media[i] : FrameMedia{};
        for (size_t o = 0; o < media.objects.size(); ++o) {
            quillwriters::FrameItemFields item;
            // Item numbers start again at 1 in each frame, unlike the definition handle in the
            // next field, which is unique over the application.
            item.number = static_cast<uint16_t>(items.size() + 1);
            item.definition = handle++;
            items.push_back(item);
        }
        // The count has to be set before Layers writes the layer, because the items themselves
        // follow in a later chunk.
        layer.itemCount = static_cast<uint32_t>(items.size());
        f.Layers({&layer, 1});
        if (!items.empty()) f.Items(items);
        if (!media.samples.empty()) {
            quillwriters::EventHeaderFields header;
            // The event header states how many objects the frame has, so it is taken from the
            // items just built.
            header.objectInfos = static_cast<uint16_t>(items.size());
            const std::vector<quillwriters::EventGroupFields> groups = {PlaySamples(media.samples)};
            f.EventProgram(quillwriters::EventProgramBlock(header, groups));
        }
        // The frame is closed before it is handed to the application's writer, which takes it as a
        // whole.
        f.End();
        w.Frame(f);
    }
    // Banks come after the frames, in order of their type number.
    for (int32_t type = 0; type < kBankTypeCount; ++type)
        if (!shape.banks[type].empty()) w.Bank(type, shape.banks[type]);
    w.End();
    return w.bytes();
}

// 32-bit pixels (the high byte 0) that differ from each other.
Bytes Pixels(int n) {
    // Four bytes a pixel, all zero at first. The loop sets three of them, which leaves the high
    // byte at 0.
    Bytes pixels(4 * static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        // Pixel 0 is 1, 2, 3 and pixel 5 is 51, 102, 153. Values stay below 256 up to pixel 8,
        // whose third byte is 243, so the six pixels used here do not wrap.
        pixels[4 * i] = uint8_t(10 * i + 1);
        pixels[4 * i + 1] = uint8_t(20 * i + 2);
        pixels[4 * i + 2] = uint8_t(30 * i + 3);
    }
    return pixels;
}

// A valid image of 2 by 3 pixels, 24 bytes of data, which the tests alter one field at a time.
// With flags 0x08 the writer stores the data as a zlib stream.
quillwriters::ImageRecordFields Image(uint8_t flags = 0) {
    quillwriters::ImageRecordFields image;
    image.width = 2;
    image.height = 3;
    image.format = 8;
    image.flags = flags;
    image.hotX = 1;
    // A negative hot spot shows that the sign survives the 16-bit or packed storage and the
    // reading back.
    image.hotY = -2;
    image.data = Pixels(6);
    return image;
}

// The 16 bytes that the tone filter of the sound tests reads.
Bytes Tone(uint32_t frames) {
    // Four tag bytes, four of the value 22050, four fixed bytes and four of the frame count make
    // the 16. Numbers go low byte first: 22050 is 0x5622, stored as 0x22, 0x56, 0, 0.
    Bytes bytes{'T', 'O', 'N', 'E'};
    for (uint32_t v : {22050u}) bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    bytes.insert(bytes.end(), {1, 0, 16, 0});
    bytes.insert(bytes.end(), {uint8_t(frames), uint8_t(frames >> 8), uint8_t(frames >> 16), uint8_t(frames >> 24)});
    return bytes;
}

// Gives each test a library context, a fake MIDI sequencer and a scratch folder. A test builds
// bytes, passes them to Open, then loads items and looks at them through the library's own calls
// with context_. The sound manager used by the playing tests comes from the base class.
class BankTest : public quilltest::SoundTest {
protected:
    void SetUp() override {
        // Services are process-wide, so they are emptied before the library attaches; otherwise
        // what an earlier test had set would still be there.
        GetLibraryServices() = {};
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        SoundTest::SetUp();
        context_ = App_Create(nullptr, nullptr);
        // A fatal failure here ends SetUp and keeps the test body from running, so the tests use
        // context_ without checking it.
        ASSERT_NE(context_, nullptr);
        SetLibraryContext(context_);
        // The earlier sequencer is kept for TearDown to put back. The fake one counts what is
        // open, which lets a test tell stopped music from playing music.
        previousSequencer_ = plat::SetMidiSequencer(&sequencer_);
        SeamCalls().clear();
        plat::ClearMessageBoxLog();
        InstallObjectStandIn();
        // Error boxes are on, so an empty message box log in a test means that nothing was
        // reported, not that reporting was off.
        Switches().errorBoxes = 1;
        Switches().imageFlagsWithout80 = 0;
        SetScreenModeWord(8);
        // The counter is global and outlives an application. Starting from 0 makes the first music
        // file of each test Mid0.mid.
        NextMusicFileNumber() = 0;
    }
    void TearDown() override {
        // The application goes first, while the library context that holds its bank entries still
        // exists.
        Close();
        Switches().imageFlagsWithout80 = 0;
        SetScreenModeWord(0);
        Objects() = {};
        // The global pointer is cleared before the context is destroyed, so it does not point at
        // freed memory in between.
        SetLibraryContext(nullptr);
        App_Destroy(context_);
        // The fake sequencer is a member of this object and dies with it, so the platform must
        // stop pointing at it here.
        plat::SetMidiSequencer(previousSequencer_);
        SoundTest::TearDown();
        LibraryMain(LIBRARY_PROCESS_DETACH);
        GetLibraryServices() = {};
    }

    // Replaces the open application with one read from the given bytes. Returns null, and leaves
    // app_ null, when the file is refused; a test of damaged data relies on that.
    ApplicationRecord* Open(const Bytes& bytes) {
        // Must come before the write: the same file name is used each time, and an open
        // application still holds its file for the sounds left in it.
        Close();
        quilltest::WriteWholeFile(dir_.File("banks.qla"), bytes);
        const std::u16string path = plat::Utf8ToUtf16(dir_.File("banks.qla"));
        app_ = OpenApplication(path.c_str(), 0, nullptr, nullptr, kTopLevelFrameWindowStyle, kTopLevelFrameWindowOption);
        if (app_) {
            EXPECT_EQ(App_SetDisplayMode(context_, 8), 8);
        }
        return app_;
    }
    // Does nothing without an application, so Open can call it first and TearDown can call it
    // after a test that has already closed or whose last Open failed.
    void Close() {
        if (!app_) return;
        // The frame goes before the application that owns it. Tests that load no frame come
        // through here as well.
        FreeFrame(app_->currentFrame);
        CloseApplication(app_);
        app_ = nullptr;
        // The run's global pointer must be cleared too, or the next OpenApplication would start
        // beside a stale one.
        EXPECT_EQ(CurrentApplication(), nullptr);
    }
    // Entries the library still holds in a table.
    int Entries(int32_t table) {
        int n = 0;
        // Handles start at 1, and the highest one may lie above gaps left by released entries. So
        // the entries found are counted instead of taking the highest handle as the number.
        for (uint32_t h = 1; h <= Bank_GetHighestHandle(context_, table); ++h) n += Bank_GetEntry(context_, table, h) != nullptr;
        return n;
    }
    // A music item's data in the library is the path of its extracted file as UTF-16, not the MIDI
    // bytes. The first call, with no buffer, gives the size in bytes, halved here to characters;
    // the second fills the string. Trailing zeros are dropped so that the result compares equal to
    // a plain path.
    std::u16string MusicPath(uint16_t handle) {
        std::u16string path(Bank_GetSoundData(context_, handle, nullptr) / 2, u'\0');
        Bank_GetSoundData(context_, handle, path.data());
        while (!path.empty() && path.back() == 0) path.pop_back();
        return path;
    }

    quilltest::ScratchDir dir_;
    // Created in SetUp and destroyed in TearDown; it outlives each application that a test opens.
    AppContext* context_ = nullptr;
    // The application now open, or null. Open and Close are what change it.
    ApplicationRecord* app_ = nullptr;
    plat::FakeMidiSequencer sequencer_;
    plat::MidiSequencer* previousSequencer_ = nullptr;
};

// One item of each kind goes through the writer, the file and the loader, and must come out the
// same whichever way it was stored.
TEST_F(BankTest, RecordsReadBackInBothForms) {
    const Bytes midi = quillwriters::OneNoteMidiFile();
    // The first member of a form is UTF-16 text and the second is packed records, so the list
    // covers all four pairs.
    for (const RecordForm form : {RecordForm{true, false}, RecordForm{true, true}, RecordForm{false, false}, RecordForm{false, true}}) {
        SCOPED_TRACE(std::string(form.utf16 ? "UTF-16" : "8-bit") + (form.packed ? " packed" : " plain"));
        AppShape shape;
        shape.form = form;
        // The same picture twice, once as plain data and once as a zlib stream (0x08). Both have
        // to give the same pixels, also when the whole record is packed around them.
        shape.banks[kBankImages] = {ImageRecord(Image(), form), ImageRecord(Image(0x08), form)};
        quillwriters::FontRecordFields font;
        font.height = -13;
        font.weight = 700;
        font.italic = 1;
        font.face = u"Sans";
        shape.banks[kBankFonts] = {FontRecord(font, form)};
        // Name length 6 and size 1000: 988 bytes of data in UTF-16 data, 994 in 8-bit data.
        const Bytes sample = quilltest::PatternBytes(form.utf16 ? 988 : 994);
        // A sound's size counts its name and data together. "Splash" takes 12 bytes in UTF-16
        // data, and 12 + 988 = 1000; it takes 6 in 8-bit data, and 6 + 994 = 1000.
        shape.banks[kBankSounds] = {SoundRecord({u"Splash", 1, sample}, form)};
        // The music's size: the name's 8 bytes and the MIDI data, plain; the
        // 24-byte head, the name as UTF-16 and the data, packed (either data).
        const uint32_t musicSize = (form.packed ? 24 + 8 : 8) + static_cast<uint32_t>(midi.size());
        shape.banks[kBankMusic] = {MusicRecord({u"Tune", 2, midi, musicSize}, form)};
        ASSERT_NE(Open(Application(shape)), nullptr);

        for (uint16_t stored : {0, 1}) {
            // LoadBankItem turns a number of the file into a handle of the library. 0 means no
            // item, so it is checked before the handle is used.
            const uint16_t handle = LoadBankItem(kBankImages, stored);
            ASSERT_NE(handle, 0);
            ImageInfo info{};
            ASSERT_EQ(Bank_GetImageInfo(context_, handle, &info), 1);
            EXPECT_EQ(info.width, 2);
            EXPECT_EQ(info.height, 3);
            EXPECT_EQ(info.hotX, 1);
            EXPECT_EQ(info.hotY, -2);
            // Asking with no buffer gives the size, here 2 * 3 * 4 = 24 bytes, and the second call
            // copies into a vector of that size.
            Bytes back(static_cast<size_t>(Bank_GetImageData(context_, handle, 0, nullptr)));
            Bank_GetImageData(context_, handle, 0, back.data());
            EXPECT_EQ(back, Pixels(6)) << stored;
        }

        const uint16_t fontHandle = LoadBankItem(kBankFonts, 0);
        ASSERT_NE(fontHandle, 0);
        FontInfo info{};
        ASSERT_EQ(Bank_GetFontW(context_, fontHandle, &info, 0), 1);
        EXPECT_EQ(info.font.height, -13);
        EXPECT_EQ(info.font.weight, 700);
        EXPECT_EQ(info.font.italic, 1);
        EXPECT_EQ(std::u16string(info.font.faceName), u"Sans");

        const uint16_t sampleHandle = LoadBankItem(kBankSounds, 0);
        ASSERT_NE(sampleHandle, 0);
        char16_t name[16] = {};
        // The limit is one below the array's length, so the last element keeps its zero.
        Bank_GetSoundNameW(context_, sampleHandle, name, 15);
        EXPECT_EQ(std::u16string(name), u"Splash");
        Bytes data(Bank_GetSoundData(context_, sampleHandle, nullptr));
        Bank_GetSoundData(context_, sampleHandle, data.data());
        // The name has been split off: what comes back is the 988 or 994 bytes of the sample, not
        // the 1000 of the record.
        EXPECT_EQ(data, sample);

        const uint16_t musicHandle = LoadBankItem(kBankMusic, 0);
        ASSERT_NE(musicHandle, 0);
        // The buffer still holds "Splash", so this comparison also needs a zero written after
        // "Tune".
        Bank_GetSoundNameW(context_, musicHandle, name, 15);
        EXPECT_EQ(std::u16string(name), u"Tune");
        const std::u16string path = MusicPath(musicHandle);
        EXPECT_EQ(quilltest::ReadWholeFile(plat::NativePath(path.c_str())), midi);
        // A search limited to position 0 that finds the folder there means that the path begins
        // with the extraction folder.
        EXPECT_EQ(path.rfind(app_->extractionFolder, 0), 0u);
        // A second load of a loaded item is a reference more.
        EXPECT_EQ(LoadBankItem(kBankImages, 0), LoadBankItem(kBankImages, 0));
        // One reference comes from the loop above, two from the line before and one from the load
        // in this very argument, which runs before the count is read: 1 + 2 + 1 = 4.
        EXPECT_EQ(GetBankItemRefCount(kBankImages, LoadBankItem(kBankImages, 0)), 4);
    }
}

TEST_F(BankTest, ImagesKeepTheRunFormUnlessToldNotTo) {
    AppShape shape;
    shape.banks[kBankImages] = {ImageRecord(Image(), {})};
    // The same bytes are opened twice, with just the switch different. The application is opened
    // afresh because the flag is decided when an image is loaded, and an image already loaded
    // would merely gain a reference.
    for (uint16_t noRuns : {0, 1}) {
        Switches().imageFlagsWithout80 = noRuns;
        ASSERT_NE(Open(Application(shape)), nullptr);
        const auto* entry = reinterpret_cast<ImageEntry*>(Bank_GetEntry(context_, BANK_IMAGES, LoadBankItem(kBankImages, 0)));
        ASSERT_NE(entry, nullptr);
        // With the switch at 0 the entry carries the run flag; with 1 the flag must be gone.
        EXPECT_EQ(entry->flags & IMAGE_FLAG_RUN_IMAGE, noRuns ? 0u : IMAGE_FLAG_RUN_IMAGE);
    }
}

TEST_F(BankTest, AnImageOfNoWidthIsEightByEight) {
    quillwriters::ImageRecordFields image = Image(0x01); // a run-length unit the size change clears
    // The height stays 3 in the record, yet the loaded image is 8 high too: no width replaces both
    // sides.
    image.width = 0;
    image.data = {1, 2, 3, 0, 5, 6, 7, 0};
    AppShape shape;
    shape.banks[kBankImages] = {ImageRecord(image, {})};
    ASSERT_NE(Open(Application(shape)), nullptr);
    const uint16_t handle = LoadBankItem(kBankImages, 0);
    ASSERT_NE(handle, 0);
    ImageInfo info{};
    ASSERT_EQ(Bank_GetImageInfo(context_, handle, &info), 1);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.height, 8);
    // Its pixels are the data as far as it holds them, the rest zero.
    Bytes back(static_cast<size_t>(Bank_GetImageData(context_, handle, 0, nullptr)));
    // Has to be fatal, because the copy of 8 bytes below needs a buffer of at least that size. 8 *
    // 8 pixels of 4 bytes are 256 bytes, of which the record supplies the first two pixels.
    ASSERT_EQ(back.size(), 8u * 8 * 4);
    Bank_GetImageData(context_, handle, 0, back.data());
    Bytes expected(back.size(), 0);
    std::memcpy(expected.data(), image.data.data(), 8);
    EXPECT_EQ(back, expected);
}

// A sound can stay in the application's file until it is needed. The library then holds a small
// SoundFileRef in place of the sample, and each row says which of the two to expect.
TEST_F(BankTest, SoundsLeftInTheFile) {
    struct Case {
        const char* what;
        RecordForm form;
        // The low digit 1 is the type, a sample. 0x10 asks for reading on first play and 0x20 for
        // playing from the file, so 0x31 has both.
        uint32_t flags;
        uint32_t expectedFlags;   // of the entry
        bool reference;           // a SoundFileRef, else the sample itself
        bool named;               // the file named instead of held
    } cases[] = {
        {"read on first play", {true, false}, 0x11, 0x11, true, false},
        {"played from the file", {true, false}, 0x21, 0x21, true, true},
        {"packed, read on first play", {true, true}, 0x11, 0x11, true, false},
        {"8-bit data clears both flags", {false, false}, 0x31, 0x01, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes sample = quilltest::PatternBytes(100);
        AppShape shape;
        shape.form = c.form;
        shape.banks[kBankSounds] = {SoundRecord({u"Drop", c.flags, sample}, c.form)};
        ASSERT_NE(Open(Application(shape)), nullptr);
        const uint16_t handle = LoadBankItem(kBankSounds, 0);
        ASSERT_NE(handle, 0);
        SoundInfo info{};
        ASSERT_EQ(Bank_GetSoundInfoW(context_, handle, &info), 1);
        EXPECT_EQ(info.typeAndFlags, c.expectedFlags);
        if (!c.reference) {
            // With both flags cleared the sample is loaded at once, and the entry holds its 100
            // bytes.
            EXPECT_EQ(Bank_GetSoundData(context_, handle, nullptr), 100u);
            continue;
        }
        ASSERT_EQ(Bank_GetSoundData(context_, handle, nullptr), sizeof(SoundFileRef));
        SoundFileRef ref{};
        Bank_GetSoundData(context_, handle, &ref);
        // A sound read on first play carries the application's open file handle and no path. One
        // played from the file carries -1 and the path, compared by address: it is the
        // application's own string, not a copy.
        EXPECT_EQ(ref.handle, c.named ? -1 : app_->file);
        EXPECT_EQ(ref.path, c.named ? app_->filePath : nullptr);
        // The position lies 24 bytes past the start of the record, in plain and packed data alike.
        EXPECT_EQ(ref.position, app_->banks[kBankSounds].offsets[0] + 24);
        // The name is part of the size: "Drop" is 4 characters, 8 bytes, ahead of the 100 of the
        // sample. Packed records give the same number, so it is the size after unpacking.
        EXPECT_EQ(ref.size, 8u + 100u);
        EXPECT_EQ(ref.nameLength, 4u);
        EXPECT_EQ(ref.compressed, c.form.packed ? 1u : 0u);
    }
}

// Music is played from a file, so loading an item writes one and dropping the last reference
// deletes it.
TEST_F(BankTest, MusicFilesAreNumberedAndGoWithTheirLastReference) {
    const Bytes midi = quillwriters::OneNoteMidiFile();
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        AppShape shape;
        shape.form.packed = packed;
        shape.banks[kBankMusic] = {MusicRecord({u"Tune", 2, midi}, shape.form)};
        ASSERT_NE(Open(Application(shape)), nullptr);
        const uint16_t handle = LoadBankItem(kBankMusic, 0);
        ASSERT_NE(handle, 0);
        const std::string path = plat::NativePath(MusicPath(handle).c_str());
        // The second round gives Mid1.mid although Mid0.mid has been deleted and the application
        // reopened: the counter moves on and is not taken from the files present.
        EXPECT_TRUE(path.ends_with(packed ? "/Mid1.mid" : "/Mid0.mid")) << path;
        EXPECT_EQ(quilltest::ReadWholeFile(path), midi);
        // The load made one reference and the lock makes two. The first release leaves one, so the
        // file stays; the second leaves none, and file and entry go.
        LockBankItem(kBankMusic, handle);
        ReleaseBankItem(kBankMusic, handle);
        EXPECT_TRUE(plat::FileExists(path));
        ReleaseBankItem(kBankMusic, handle);
        EXPECT_FALSE(plat::FileExists(path));
        EXPECT_EQ(GetBankItemRefCount(kBankMusic, handle), 0);
    }

    // A name that is taken moves on to the next number; the file stays as it was.
    AppShape shape;
    shape.banks[kBankMusic] = {MusicRecord({u"Tune", 2, midi}, {})};
    ASSERT_NE(Open(Application(shape)), nullptr);
    quilltest::ScratchDir folder;
    // The slash is needed because the file's name is joined straight onto the folder.
    const std::u16string folder16 = plat::Utf8ToUtf16(folder.path() + "/");
    // The extra element from calloc is the terminating zero; the copy below leaves it alone.
    app_->extractionFolder = static_cast<char16_t*>(std::calloc(folder16.size() + 1, sizeof(char16_t)));
    std::memcpy(app_->extractionFolder, folder16.c_str(), folder16.size() * sizeof(char16_t));
    NextMusicFileNumber() = 4;
    // Differs from Mid4.mid in letter case alone. The loader must treat it as taken, so that the
    // music does not overwrite it on a system where the two names are one file.
    quilltest::WriteWholeFile(folder.File("mid4.MID"), {'k', 'e', 'e', 'p'});
    const uint16_t handle = LoadBankItem(kBankMusic, 0);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(plat::NativePath(MusicPath(handle).c_str()), folder.File("Mid5.mid"));
    EXPECT_EQ(quilltest::ReadWholeFile(folder.File("mid4.MID")), (Bytes{'k', 'e', 'e', 'p'}));
    // The item still has its reference here. Closing the application has to delete the extracted
    // file all the same, and leave the other file in the folder.
    Close();
    EXPECT_FALSE(plat::FileExists(folder.File("Mid5.mid")));
    EXPECT_TRUE(plat::FileExists(folder.File("mid4.MID")));
}

// Both conditions are needed for the shift, so the four rows pair each side of the build limit
// with packed and plain records.
TEST_F(BankTest, OffsetsMoveBy256OnlyAboveBuild283WithPackedRecords) {
    struct Case {
        uint32_t build;
        bool packed;
        bool shifted;
    } cases[] = {{283, true, false}, {284, true, true}, {284, false, false}, {283, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.build) + (c.packed ? " packed" : " plain"));
        quillwriters::AppDataHeader header;
        header.build = c.build;
        AppDataWriter w(header);
        quillwriters::AppHeaderFields h;
        h.flags1 = c.packed ? kAppFlags1PackedBanks : 0;
        // No frames are needed: the offsets are checked in the open application without loading an
        // item.
        h.frameCount = 0;
        w.AppHeader(h);
        const size_t bank = w.BankChunk(kBankImages, Bytes(64, 0));
        // Offsets in the file count from the chunk's body, while the loaded table holds positions
        // in the file. The 8 added here steps over the chunk's head.
        const uint32_t body = static_cast<uint32_t>(w.chunks()[bank].start + 8);
        // Chosen around a body of 64 bytes. Unshifted, 8 and 63 lie inside and 300 lies past the
        // end. Shifted by 256, 300 becomes 44, which is inside, while 8 and 63 fall before the
        // body. Each row thus keeps exactly the offsets that the other rule would drop.
        const uint32_t offsets[] = {0, 8, 300, 63};
        w.BankOffsets(kBankImages, offsets);
        w.End();
        ASSERT_NE(Open(w.bytes()), nullptr);
        const ApplicationBank& b = app_->banks[kBankImages];
        ASSERT_EQ(b.count, 4);
        // 0 is no record; an offset before or past the body leaves the item absent.
        const uint32_t expected[] = {0, c.shifted ? 0 : body + 8, c.shifted ? body + 44 : 0, c.shifted ? 0 : body + 63};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b.offsets[i], expected[i]) << i;
    }
}

TEST_F(BankTest, OffsetTablesThatCannotBeHeld) {
    // Before any bank chunk of its type: the items are absent.
    {
        AppDataWriter w;
        quillwriters::AppHeaderFields h;
        h.frameCount = 0;
        w.AppHeader(h);
        const uint32_t offsets[] = {4, 8};
        // Written ahead of the chunk it refers to. With no body known yet there is nothing to
        // measure the offsets from, and the chunk that follows does not revive them.
        w.BankOffsets(kBankSounds, offsets);
        w.BankChunk(kBankSounds, Bytes(64, 0));
        w.End();
        ASSERT_NE(Open(w.bytes()), nullptr);
        EXPECT_EQ(app_->banks[kBankSounds].offsets[0], 0u);
        EXPECT_EQ(app_->banks[kBankSounds].offsets[1], 0u);
        EXPECT_EQ(LoadBankItem(kBankSounds, 1), 0);
    }
    // 65,535 items are held; one more is a damaged file.
    for (uint32_t n : {65535u, 65536u}) {
        // The previous application is closed before the log is cleared, so the log holds just what
        // the next Open shows.
        Close();
        plat::ClearMessageBoxLog();
        AppDataWriter w;
        quillwriters::AppHeaderFields h;
        h.frameCount = 0;
        w.AppHeader(h);
        w.BankChunk(kBankFonts, Bytes(8, 0));
        // Each offset is 4, well inside the body of 8 bytes, so the number of items is all that
        // separates the two cases. 65,535 items use the numbers 0 to 65,534 and leave 0xFFFF free
        // to mean none.
        const std::vector<uint32_t> offsets(n, 4);
        w.BankOffsets(kBankFonts, offsets);
        w.End();
        ApplicationRecord* app = Open(w.bytes());
        if (n == 65535) {
            ASSERT_NE(app, nullptr);
            EXPECT_EQ(app->banks[kBankFonts].count, 65535);
        } else {
            // Here the whole file is refused with an error shown, unlike a single damaged record,
            // which costs just that item.
            EXPECT_EQ(app, nullptr);
            EXPECT_EQ(quilltest::ShownErrorId(), 9);
        }
    }
}

// Frames in sequence share the bank items both use: the definitions' images
// and the events' samples are counted, loaded and remapped by frame.
TEST_F(BankTest, FramesInSequenceKeepWhatTheyShareAndReleaseTheRest) {
    AppShape shape;
    shape.frames = 2;
    for (int i = 0; i < 6; ++i) shape.banks[kBankImages].push_back(ImageRecord(Image(), {}));
    // The first sample is long enough to be still playing when the frames change; the second is
    // left unplayed, so the two show both outcomes of the release.
    shape.banks[kBankSounds] = {SoundRecord({u"Long", 1, Tone(22050 * 20)}, {}), SoundRecord({u"Quiet", 1, Tone(100)}, {})};
    shape.imageList = {{1000, 5}, {1001, 0xFFFF}};
    // Frame 0: image 5 twice (and once in the image list), image 2, both
    // samples. Frame 1: image 5 once more (and through the image list),
    // nothing else; 0xFFFF and a number past the bank become 0.
    shape.media = {{{{5, 5}, {2}}, {0, 1}}, {{{5, 0xFFFF}}, {7}}};
    ASSERT_NE(Open(Application(shape)), nullptr);

    // The loaded frame's numbers: the images of definition d's animation, the
    // samples of its events.
    const auto images = [&](uint16_t d) {
        // The callback captures nothing, so it reaches the list through a static variable. That is
        // why the list is cleared on each call and returned as a copy.
        static std::vector<uint16_t> handles;
        handles.clear();
        EnumDefinitionMedia(app_, GetDefinitionByHandle(app_, d),
                            [](uint16_t* slot, intptr_t type, const uint32_t*, uint32_t* const*) -> intptr_t {
                                // The slot is read and left unchanged, so looking at the numbers
                                // does not remap them.
                                if (type == kBankImages) handles.push_back(*slot);
                                return 0;
                            },
                            nullptr, nullptr);
        return handles;
    };
    const auto samples = [&] {
        std::vector<uint16_t> handles;
        ForEachEventParameter(app_->currentFrame->eventProgram,
                              [&](const EventGroup&, const EventItem&, const EventParameter& p) {
                                  // Reads the number that PlaySamples put first in the data, after
                                  // the frame's loading has replaced it.
                                  if (p.code() == kParamSample) handles.push_back(LoadLE16(p.data()));
                              });
        return handles;
    };

    ASSERT_NE(LoadFrame(0), nullptr);
    const std::vector<uint16_t> first = images(0), second = images(1), played = samples();
    // These checks are fatal because the elements are indexed right after.
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(played.size(), 2u);
    const uint16_t image5 = first[0];
    const uint16_t image2 = second[0];
    const uint16_t playing = played[0];
    const uint16_t silent = played[1];
    ASSERT_NE(image5, 0);
    EXPECT_EQ(first[1], image5);
    // Two uses in the animation {5, 5} and one in the image list make 3.
    EXPECT_EQ(GetBankItemRefCount(kBankImages, image5), 3);
    EXPECT_EQ(GetBankItemRefCount(kBankImages, image2), 1);
    // Six images are in the file, yet two are held: an image that nothing uses is not loaded.
    EXPECT_EQ(Entries(BANK_IMAGES), 2);
    // The image list now holds handles (0xFFFF: 0), once and for all.
    EXPECT_TRUE(app_->runFlags & kAppRunImageListMapped);
    // The list has 4 bytes of head and then pairs of two 16-bit numbers, id and image. The first
    // image number is at 4 + 2 = 6 and the second at 6 + 4 = 10.
    EXPECT_EQ(LoadLE16(app_->menuItemImages + 6), image5);
    EXPECT_EQ(LoadLE16(app_->menuItemImages + 10), 0);
    // Started before the frame change, so that the release finds this sample in use.
    ASSERT_EQ(Sound_PlayW(manager, context_, playing, nullptr, 0, 1, 0), PLAY_STARTED);

    // The old frame is freed first, but items it shared with the next frame must keep their
    // handles, as the checks below compare with those of frame 0.
    FreeFrame(app_->currentFrame);
    ASSERT_NE(LoadFrame(1), nullptr);
    // Definition 2 is the one object of frame 1. Its second image number, 0xFFFF, has become 0.
    EXPECT_EQ(images(2), (std::vector<uint16_t>{image5, 0}));
    // The bank has two samples, so number 7 is past its end.
    EXPECT_EQ(samples(), (std::vector<uint16_t>{0}));
    // One use in frame 1 and one in the image list. The count is set anew for the frame instead of
    // growing from the 3 it had.
    EXPECT_EQ(GetBankItemRefCount(kBankImages, image5), 2);
    EXPECT_EQ(Bank_GetEntry(context_, BANK_IMAGES, image2), nullptr);
    // The map from file numbers to handles is cleared with the entry; otherwise a later load of
    // image 2 would return a dead handle.
    EXPECT_EQ(app_->banks[kBankImages].forwardMap[2], 0);
    EXPECT_EQ(Entries(BANK_IMAGES), 1);
    EXPECT_EQ(LoadLE16(app_->menuItemImages + 6), image5);
    // The playing sample stays; the silent one goes.
    EXPECT_EQ(GetBankItemRefCount(kBankSounds, playing), 1);
    // The map still knows the playing sample, so loading number 0 again would find this entry.
    EXPECT_EQ(app_->banks[kBankSounds].forwardMap[0], playing);
    EXPECT_EQ(Bank_GetEntry(context_, BANK_SOUNDS, silent), nullptr);

    // The application's end leaves no entry.
    Close();
    // The sample kept for its playing goes as well: closing the application overrides what the
    // frame change spared.
    EXPECT_EQ(Entries(BANK_IMAGES), 0);
    EXPECT_EQ(Entries(BANK_SOUNDS), 0);
}

// A set loads items for a definition on its own, outside a frame change. It must set the counts of
// what it uses and leave other loaded items alone.
TEST_F(BankTest, ADefinitionsSetLoadsWhatItUses) {
    AppShape shape;
    for (int i = 0; i < 6; ++i) shape.banks[kBankImages].push_back(ImageRecord(Image(), {}));
    ASSERT_NE(Open(Application(shape)), nullptr);
    const uint16_t five = LoadBankItem(kBankImages, 5);
    LoadBankItem(kBankImages, 5);
    const uint16_t one = LoadBankItem(kBankImages, 1);
    ASSERT_EQ(GetBankItemRefCount(kBankImages, five), 2);

    // The length of each type's table. Types with length 0 have no table, hence the null pointers
    // below.
    uint32_t counts[kBankTypeCount] = {6, 0, 0, 0};
    std::vector<uint32_t> images(7, 0);
    // Going in, a cell is the number of uses of that image; coming out, it is the handle. Image 5
    // is already loaded with two references, and image 3 is not loaded yet.
    images[5] = 1;
    images[3] = 2;
    uint32_t* tables[kBankTypeCount] = {images.data(), nullptr, nullptr, nullptr};
    LoadBankItemSet(counts, tables);
    EXPECT_EQ(images[5], five);
    // The use count of the set replaces the two references from before; adding would have given 3.
    EXPECT_EQ(GetBankItemRefCount(kBankImages, five), 1);
    ASSERT_NE(images[3], 0u);
    EXPECT_EQ(GetBankItemRefCount(kBankImages, static_cast<uint16_t>(images[3])), 2);
    // What the set does not use stays.
    EXPECT_EQ(GetBankItemRefCount(kBankImages, one), 1);
    // Image 1 is loaded, but the set gives it no uses, so its cell stays 0 and no handle is filled
    // in.
    EXPECT_EQ(images[1], 0u);
}

// A font's height past what a font can be is stored as the largest height
// of its sign; heights within it stay as written.
TEST_F(BankTest, FontHeightsAreBoundedWhereTheRecordIsRead) {
    // The pairs run in step with the array below. Both limits themselves must pass unchanged.
    // INT32_MIN has no positive counterpart in 32 bits, so it also tests a bound that cannot rest
    // on negating the height.
    const int32_t heights[] = {-13, 40, -plat::kMaxFontHeight, plat::kMaxFontHeight, 5000, -5000, INT32_MAX, INT32_MIN};
    const int32_t stored[] = {-13, 40, -plat::kMaxFontHeight, plat::kMaxFontHeight, plat::kMaxFontHeight,
                              -plat::kMaxFontHeight, plat::kMaxFontHeight, -plat::kMaxFontHeight};
    // Two forms are enough to cover both kinds of text and both plain and packed records.
    for (const RecordForm form : {RecordForm{true, false}, RecordForm{false, true}}) {
        SCOPED_TRACE(form.utf16 ? "UTF-16" : "8-bit packed");
        AppShape shape;
        shape.form = form;
        for (int32_t height : heights) {
            quillwriters::FontRecordFields font;
            font.height = height;
            font.face = u"Sans";
            shape.banks[kBankFonts].push_back(FontRecord(font, form));
        }
        ASSERT_NE(Open(Application(shape)), nullptr);
        for (uint16_t i = 0; i < std::size(heights); ++i) {
            const uint16_t handle = LoadBankItem(kBankFonts, i);
            ASSERT_NE(handle, 0) << heights[i];
            FontInfo info{};
            ASSERT_EQ(Bank_GetFontW(context_, handle, &info, 0), 1);
            EXPECT_EQ(info.font.height, stored[i]) << heights[i];
        }
        Close();
    }
}

// These routines are called for each item number found in a definition or event. They get a slot
// to read or change, the table lengths and the tables, and must not touch a cell outside the
// length given.
TEST_F(BankTest, TheBankItemRoutinesKeepToTheirTables) {
    AppShape shape;
    for (int i = 0; i < 3; ++i) shape.banks[kBankFonts].push_back(FontRecord({}, {}));
    ASSERT_NE(Open(Application(shape)), nullptr);
    // Loading fills the map from handles back to file numbers, which CountMappedItemUse needs to
    // turn this handle into 2.
    const uint16_t loaded = LoadBankItem(kBankFonts, 2);
    ASSERT_NE(loaded, 0);
    uint32_t counts[kBankTypeCount] = {0, 3, 0, 0};
    // One cell more than the count of 3, so that a write just past the limit would show up in the
    // comparison.
    std::vector<uint32_t> uses(4, 0);
    uint32_t* tables[kBankTypeCount] = {nullptr, uses.data(), nullptr, nullptr};
    struct Case {
        BankItemRoutine routine;
        // What the slot holds going in. The counting routines must leave it as it is, while
        // RemapItemHandle replaces it, with 0 for a number outside the table.
        uint16_t slot;
        uint16_t after;
        std::vector<uint32_t> uses;
    } cases[] = {
        {CountItemUse, 1, 1, {0, 1, 0, 0}},
        {CountItemUse, 3, 3, {0, 0, 0, 0}},          // not below the count
        {CountItemUse, 0xFFFF, 0xFFFF, {0, 0, 0, 0}},
        {CountMappedItemUse, loaded, loaded, {0, 0, 1, 0}},
        {CountMappedItemUse, 0, 0, {0, 0, 0, 0}},
        {CountMappedItemUse, 0xFFFE, 0xFFFE, {0, 0, 0, 0}}, // past the reverse map
        {RemapItemHandle, 3, 0, {0, 0, 0, 0}},
        {RemapItemHandle, 0xFFFF, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each row starts from zero, so the expected uses are those of one call.
        std::fill(uses.begin(), uses.end(), 0);
        uint16_t slot = c.slot;
        EXPECT_EQ(c.routine(&slot, kBankFonts, counts, tables), 0);
        EXPECT_EQ(slot, c.after);
        EXPECT_EQ(uses, c.uses) << c.slot;
    }
    // The other half of remapping: a number inside the table is replaced by what its cell holds,
    // here 1 by 77.
    uses[1] = 77;
    uint16_t slot = 1;
    RemapItemHandle(&slot, kBankFonts, counts, tables);
    EXPECT_EQ(slot, 77);
}

// Each row is a valid record with one thing changed. Loading it must give handle 0 and leave
// nothing behind: no entry, no mapping, no message.
TEST_F(BankTest, DamagedRecordsGiveNoItem) {
    using quillwriters::ImageRecordFields;
    using quillwriters::SoundRecordFields;
    const RecordForm plain{true, false}, packed{true, true}, narrow{false, false};
    // Starts from the valid image and applies one change, so a row shows just what is wrong with
    // it. Its data is 24 bytes, which is why a stated unpacked size of 23 does not fit.
    auto image = [](auto change) {
        ImageRecordFields f = Image();
        change(f);
        return f;
    };
    auto sound = [](auto change) {
        // The name takes 8 bytes in UTF-16 data and the sample 40, 48 in all, so a name length of
        // 25, or 50 bytes, runs past it. In 8-bit data the total is 4 + 40 = 44, and 45 runs past
        // that.
        SoundRecordFields f{u"Name", 1, quilltest::PatternBytes(40)};
        change(f);
        return f;
    };
    auto music = [](auto change) {
        // The same fields with type 2. In a packed record the size also covers the 24-byte head,
        // so the smallest that could hold head and name is 24 + 8 = 32, and the row with one less
        // must fail.
        SoundRecordFields f{u"Name", 2, quillwriters::OneNoteMidiFile()};
        change(f);
        return f;
    };
    struct Case {
        const char* what;
        int32_t type;
        RecordForm form;
        Bytes record;
    } cases[] = {
        {"image of no data", kBankImages, plain, ImageRecord(image([](auto& f) { f.dataSize = 0; }), plain)},
        {"image data past the body", kBankImages, plain, ImageRecord(image([](auto& f) { f.dataSize = 5000; }), plain)},
        {"image cut short", kBankImages, plain, quillwriters::CutAt(ImageRecord(Image(), plain), 40)},
        {"zlib image of 3 bytes", kBankImages, plain, ImageRecord(image([](auto& f) { f.flags = 0x08, f.dataSize = 3; }), plain)},
        {"zlib image damaged", kBankImages, plain, ImageRecord(image([](auto& f) { f.flags = 0x08, f.damage.corruptZlib = true; }), plain)},
        {"zlib image of another size", kBankImages, plain, ImageRecord(image([](auto& f) { f.flags = 0x08, f.damage.unpackedSize = 23; }), plain)},
        {"zlib image of 4 GB", kBankImages, plain, ImageRecord(image([](auto& f) { f.flags = 0x08, f.damage.unpackedSize = 0xFFFFFFF0; }), plain)},
        {"run-length data that runs out", kBankImages, plain, ImageRecord(image([](auto& f) { f.flags = 0x01, f.data = {0x05}; }), plain)},
        {"packed image under its head", kBankImages, packed, ImageRecord(image([](auto& f) { f.damage.unpackedSize = 31; }), packed)},
        {"packed image larger than stated", kBankImages, packed, ImageRecord(image([](auto& f) { f.damage.unpackedSize = 40; }), packed)},
        {"packed image past the body", kBankImages, packed, ImageRecord(image([](auto& f) { f.damage.packedSize = 100000; }), packed)},
        {"packed image damaged", kBankImages, packed, ImageRecord(image([](auto& f) { f.damage.corruptZlib = true; }), packed)},
        {"font cut short", kBankFonts, plain, quillwriters::CutAt(FontRecord({}, plain), 100)},
        {"8-bit font cut short", kBankFonts, narrow, quillwriters::CutAt(FontRecord({}, narrow), 71)},
        {"packed font under its form", kBankFonts, packed, FontRecord({0, 0, 400, 0, 0, u"", {60, {}, false}}, packed)},
        {"sample name past its size", kBankSounds, plain, SoundRecord(sound([](auto& f) { f.nameLength = 25; }), plain)},
        {"8-bit sample name past its size", kBankSounds, narrow, SoundRecord(sound([](auto& f) { f.nameLength = 45; }), narrow)},
        {"sample past the body", kBankSounds, plain, SoundRecord(sound([](auto& f) { f.size = 5000; }), plain)},
        {"packed sample damaged", kBankSounds, packed, SoundRecord(sound([](auto& f) { f.damage.corruptZlib = true; }), packed)},
        {"packed sample past the body", kBankSounds, packed, SoundRecord(sound([](auto& f) { f.damage.packedSize = 5000; }), packed)},
        {"sound in the file past the body", kBankSounds, plain, SoundRecord(sound([](auto& f) { f.typeAndFlags = 0x11, f.size = 5000; }), plain)},
        {"music name past its size", kBankMusic, plain, MusicRecord(music([](auto& f) { f.nameLength = 40; }), plain)},
        {"music past the body", kBankMusic, plain, MusicRecord(music([](auto& f) { f.size = 5000; }), plain)},
        {"packed music damaged", kBankMusic, packed, MusicRecord(music([](auto& f) { f.damage.corruptZlib = true; }), packed)},
        {"packed music under its head", kBankMusic, packed, MusicRecord(music([](auto& f) { f.damage.unpackedSize = 20; }), packed)},
        {"packed music size past the stream", kBankMusic, packed, MusicRecord(music([](auto& f) { f.size = 500; }), packed)},
        {"packed music size under its head and name", kBankMusic, packed, MusicRecord(music([](auto& f) { f.size = 24 + 8 - 1; }), packed)},
        {"8-bit packed music a byte past the stream", kBankMusic, RecordForm{false, true},
         MusicRecord(music([](auto& f) { f.size = static_cast<uint32_t>(24 + 8 + f.data.size() + 1); }), RecordForm{false, true})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppShape shape;
        shape.form = c.form;
        shape.banks[c.type] = {c.record};
        plat::ClearMessageBoxLog();
        NextMusicFileNumber() = 0;
        // The application itself opens: a record is first read when its item is loaded, so damage
        // in one does not keep the others from use.
        ASSERT_NE(Open(Application(shape)), nullptr);
        EXPECT_EQ(LoadBankItem(c.type, 0), 0);
        EXPECT_EQ(app_->banks[c.type].forwardMap[0], 0);
        // Music has no count of its own here, since its entries are kept in the sounds' table.
        EXPECT_EQ(Entries(BANK_IMAGES) + Entries(BANK_SOUNDS) + Entries(BANK_FONTS), 0);
        EXPECT_TRUE(plat::MessageBoxLog().empty());
        if (app_->extractionFolder) {
            EXPECT_FALSE(plat::FileExists(plat::NativePath(app_->extractionFolder) + "Mid*.mid"));
        }
    }
}

// Covers the ways an application can play sound: a sample by handle, a sample by file name, music
// by file name and, in a second round, music by handle.
TEST_F(BankTest, StopApplicationSoundsStopsWhatTheApplicationPlays) {
    AppShape shape;
    // Long enough to be still playing when the stop comes, so silence afterwards is the work of
    // the stop.
    shape.banks[kBankSounds] = {SoundRecord({u"Long", 1, Tone(22050 * 20)}, {})};
    shape.banks[kBankMusic] = {MusicRecord({u"Tune", 2, quillwriters::OneNoteMidiFile()}, {})};
    ASSERT_NE(Open(Application(shape)), nullptr);
    const uint16_t sample = LoadBankItem(kBankSounds, 0);
    const uint16_t music = LoadBankItem(kBankMusic, 0);
    ASSERT_NE(sample, 0);
    ASSERT_NE(music, 0);
    quilltest::WriteWholeFile(dir_.File("named.tone"), Tone(22050 * 20));
    quilltest::WriteWholeFile(dir_.File("named.mid"), quillwriters::OneNoteMidiFile());
    const std::u16string named = plat::Utf8ToUtf16(dir_.File("named.tone"));
    const std::u16string namedMusic = plat::Utf8ToUtf16(dir_.File("named.mid"));
    // Makes a zero-terminated string on the heap, since the application's name fields are bare
    // pointers. The terminator comes from calloc.
    auto copy = [](const std::u16string& text) {
        auto* out = static_cast<char16_t*>(std::calloc(text.size() + 1, sizeof(char16_t)));
        std::memcpy(out, text.c_str(), text.size() * sizeof(char16_t));
        return out;
    };
    // A sample of the bank on channel 1, a named sample on channel 3 and named music.
    app_->sampleNames[2] = copy(named);
    app_->musicName = copy(namedMusic);
    // Says that the value played is a pointer to a UTF-16 name and that it names a sample, type 1;
    // music is type 2, the same numbers as in the sound records.
    const uint32_t byName = PLAY_NAME_WIDE | (1u << PLAY_TYPE_SHIFT);
    ASSERT_EQ(Sound_PlayW(manager, context_, sample, nullptr, 0, 1, 1), PLAY_STARTED);
    // The pointer from the application's own table is passed, not the local string, because a
    // named sound is looked up again by the value it was played with. The name at index 2 is
    // played on channel 3.
    ASSERT_EQ(Sound_PlayW(manager, context_, reinterpret_cast<uintptr_t>(app_->sampleNames[2]), nullptr, byName, 1, 3),
              PLAY_STARTED);
    ASSERT_EQ(Sound_PlayW(manager, context_, reinterpret_cast<uintptr_t>(app_->musicName), nullptr,
                          PLAY_NAME_WIDE | (2u << PLAY_TYPE_SHIFT), 1, 0),
              PLAY_STARTED);
    // Without these two checks a sample that had not started would pass for one that was stopped.
    ASSERT_EQ(Channel_IsPlaying(context_, 1), 1);
    ASSERT_EQ(Channel_IsPlaying(context_, 3), 1);
    StopApplicationSounds(app_);
    EXPECT_EQ(Channel_IsPlaying(context_, 1), 0);
    EXPECT_EQ(Channel_IsPlaying(context_, 3), 0);
    EXPECT_EQ(Sound_IsPlaying(context_, reinterpret_cast<uintptr_t>(app_->musicName)), 0);
    // The music's sequence must be closed, not just silent, so that the second round starts from a
    // count of 0.
    EXPECT_EQ(sequencer_.OpenCount(), 0);

    // Music of the bank, played by its handle.
    ASSERT_EQ(Sound_PlayW(manager, context_, music, nullptr, 0, 1, 0), PLAY_STARTED);
    ASSERT_EQ(sequencer_.OpenCount(), 1);
    // The same call again, now with music known by its bank handle instead of by musicName.
    StopApplicationSounds(app_);
    EXPECT_EQ(sequencer_.OpenCount(), 0);
    EXPECT_EQ(Sound_IsPlaying(context_, music), 0);
}

} // namespace
