// Opening and closing applications written by the fixture writers: the data
// header, the chunk table, the integrity test, the frame scan, embedded files
// and a table of damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/base/utf.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/errors.h"
#include "quillcore/core/streams/files.h"
#include "platform/draw/icons.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/data/app_icon.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "tests/support/object_stand_in.h"
#include "tests/run/recording_shell.h"
#include "tests/run/shown_error.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"

namespace {

using namespace quillrun;
using quillwriters::AppDataWriter;
using quillwriters::BodyForm;
using quillwriters::Bytes;

std::u16string Wide(const std::string& s) { return plat::Utf8ToUtf16(s); }

// Counts exact matches in the shared call log, which keeps growing until it is cleared. SetUp and
// OpenError clear it, so a count covers what was recorded since then.
int Count(const std::string& call) {
    const auto& calls = SeamCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// The error the box showed (file-stream codes show as 9); 0 when none.
int ShownError() { return quilltest::ShownErrorId(); }

// Yields 256 consecutive values, so Grey(0x10) runs from 0x10 to 0x10F. Different bases give
// palettes that can be told apart.
std::vector<uint32_t> Grey(uint32_t base) {
    std::vector<uint32_t> colours(256);
    for (uint32_t i = 0; i < 256; ++i) colours[i] = base + i;
    return colours;
}

// A header of n frames with passwords asked for.
quillwriters::AppHeaderFields Header(uint32_t frames, uint16_t flags2 = 0) {
    // The tests that write frame passwords leave flags2 at 0; the others in this file pass 0x4.
    quillwriters::AppHeaderFields h;
    h.frameCount = frames;
    h.flags2 = flags2;
    return h;
}

// A frame whose header says (or not) that it has a password.
void AddFrame(AppDataWriter& w, bool password, const std::u16string& text, const std::vector<uint32_t>* palette) {
    // The forms of the bodies follow whether the application writer has a key at this moment, so a
    // frame added before the key folder is written raw and one added after it enciphered.
    quillwriters::FrameWriter f = w.NewFrame();
    quillwriters::FrameHeaderFields h;
    // The flag comes from the password argument and the password chunk from the text, so the
    // caller has to keep the two in step.
    h.flags = password ? 0x40 : 0;
    f.Header(h, w.key() ? BodyForm::Enciphered : BodyForm::Raw);
    f.Name(u"Frame");
    if (!text.empty()) f.Password(text, w.key() ? BodyForm::Enciphered : BodyForm::Raw);
    if (palette) f.Palette(*palette, w.key() ? BodyForm::CompressedEnciphered : BodyForm::Raw);
    f.End();
    // The frame goes into the application's data only once it has been ended.
    w.Frame(f);
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        SeamCalls().clear();
        plat::ClearMessageBoxLog();
        InstallObjectStandIn();
        quilltest::InstallRecordingShell();
        // ShownError reads what the box showed, so the expected error numbers depend on the boxes
        // being on.
        Switches().errorBoxes = 1;
        savedTempFolder_ = ThePack().TempFolder();
        ThePack().SetTempFolder(u"");
    }
    void TearDown() override {
        // A test has to close whatever it opened, or otherwise leave no current application,
        // before it ends.
        EXPECT_EQ(CurrentApplication(), nullptr);
        Objects() = {};
        WindowShell() = {};
        // MissingFilesAndProgramsWithoutData turns the boxes off; without this line that setting
        // would stay on for later tests.
        Switches().errorBoxes = 1;
        ThePack().SetTempFolder(savedTempFolder_);
    }

    // With the default name a second Write replaces the contents of the same path, even while an
    // application opened from it is still open. Open uses that default.
    std::u16string Write(const Bytes& bytes, const std::string& name = "app.qla") {
        quilltest::WriteWholeFile(dir_.File(name), bytes);
        return Wide(dir_.File(name));
    }
    // Answers null when the file is refused. Otherwise the caller owns an open application and
    // must pass it to CloseApplication, a sub-application before its parent.
    ApplicationRecord* Open(const Bytes& bytes, ApplicationRecord* parent = nullptr, uint32_t style = kTopLevelFrameWindowStyle) {
        const std::u16string path = Write(bytes);
        return OpenApplication(path.c_str(), 0, parent, nullptr, style, kTopLevelFrameWindowOption);
    }
    // Opens and closes; answers the error shown, or -1 for a silent failure.
    int OpenError(const Bytes& bytes) {
        // Both logs are emptied first, so neither the error read below nor a later Count can come
        // from an earlier open.
        SeamCalls().clear();
        plat::ClearMessageBoxLog();
        ApplicationRecord* app = Open(bytes);
        if (app) {
            CloseApplication(app);
            return 0;
        }
        // A refusal without a box must not look like success: a wrong checksum shows nothing,
        // ShownError answers 0, and the result becomes -1.
        const int shown = ShownError();
        return shown ? shown : -1;
    }

    quilltest::ScratchDir dir_;
    std::u16string savedTempFolder_;
};

// The smallest application these tests open: header chunk, name, frame window and one raw frame,
// with no key folder. Only the data header can be varied, so a refusal is owed to that header.
AppDataWriter Minimal(const quillwriters::AppDataHeader& header = {}) {
    AppDataWriter w(header);
    w.AppHeader(Header(1, 0x4));
    w.Name(u"Mini");
    w.FrameWindow();
    AddFrame(w, false, u"", nullptr);
    w.End();
    return w;
}

// A bad magic gives error 20, while an unknown version and a refused kind share 19. The last part
// shows that the kind counts only for an application without a parent.
TEST_F(ApplicationTest, DataHeaders) {
    struct Case {
        const char* what;
        quillwriters::AppDataHeader header;
        int expected;
    } cases[] = {
        {"PAMU 770 kind 3", {}, 0},
        {"PAME", {.magic = {'P', 'A', 'M', 'E'}}, 0},
        {"bad magic", {.magic = {'P', 'A', 'M', 'X'}}, 20},
        {"version 771", {.version = 771}, 19},
        {"kind 2", {.kind = 2}, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OpenError(Minimal(c.header).bytes()), c.expected);
    }

    // A sub-application may be of any kind.
    ApplicationRecord* top = Open(Minimal().bytes());
    ASSERT_NE(top, nullptr);
    // The same header with kind 2 was refused with 19 in the table above; here the parent makes
    // the difference.
    ApplicationRecord* sub = Open(Minimal({.kind = 2}).bytes(), top);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->parent, top);
    EXPECT_EQ(CurrentApplication(), sub);
    CloseApplication(sub);
    // Closing the sub-application leaves no current application; the parent does not become
    // current again by itself.
    EXPECT_EQ(CurrentApplication(), nullptr);
    CloseApplication(top);
}

TEST_F(ApplicationTest, MissingFilesAndProgramsWithoutData) {
    SeamCalls().clear();
    const std::u16string missing = Wide(dir_.File("none.qla"));
    EXPECT_EQ(OpenApplication(missing.c_str(), 0, nullptr, nullptr, kTopLevelFrameWindowStyle, 4), nullptr);
    EXPECT_EQ(ShownError(), 4);
    SeamCalls().clear();
    plat::ClearMessageBoxLog();
    // A null path also fails, but without a box, unlike a named file that does not exist, which
    // shows error 4.
    EXPECT_EQ(OpenApplication(nullptr, 0, nullptr, nullptr, kTopLevelFrameWindowStyle, 4), nullptr);
    EXPECT_EQ(ShownError(), 0);
    // Error boxes off: nothing shown.
    Switches().errorBoxes = 0;
    // With the boxes on, a wrong version shows 19. Here the open still fails, but nothing is
    // shown, so OpenError answers -1.
    EXPECT_EQ(OpenError(Minimal({.version = 1}).bytes()), -1);
}

TEST_F(ApplicationTest, RecordOfAKeyedApplication) {
    AppDataWriter w;
    quillwriters::AppHeaderFields h = Header(2);
    h.flags1 = 0x10;
    h.initialLives = 5;
    w.AppHeader(h);
    w.Name(u"Keyed");
    w.AboutLine(u"Line");
    w.StoredChunk(0x1234, 0, std::array<uint8_t, 3>{1, 2, 3}); // unknown: skipped
    w.StoredChunk(0x2236, 0, {});                                // size 0: skipped
    // The key folder has to precede the enciphered chunks below, since the reader can decipher
    // them only once it has the key.
    w.KeyFolder(u"C:\\Src\\");
    // From here the chunks vary between enciphered, compressed, and compressed and enciphered
    // bodies, so a single open takes the reader through these decodings.
    w.HelpFile(u"help.txt", BodyForm::Enciphered);
    w.AboutText(u"About text", BodyForm::CompressedEnciphered);
    const uint16_t handles[] = {0, 1};
    w.FrameHandles(handles, BodyForm::Compressed);
    const quillwriters::StoredGlobalValue values[] = {{7, 0}, {8, 0}};
    w.GlobalValues(values, BodyForm::Enciphered);
    const std::u16string strings[] = {u"one", u"two"};
    w.GlobalStrings(strings);
    w.CodePage(1252);
    w.Values224D(5, 6);
    w.Locale(0x409);
    w.Options(std::array<uint32_t, 1>{0x10000000});
    quillwriters::EffectRecord effect;
    effect.name = "fx";
    effect.options = 0x100;
    w.Effects({&effect, 1});
    const std::vector<uint32_t> first = Grey(0x10), second = Grey(0x20);
    AddFrame(w, false, u"", nullptr);
    AddFrame(w, true, u"secret", &first);
    w.End();

    ApplicationRecord* app = Open(w.bytes());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(std::u16string(app->name), u"Keyed");
    EXPECT_EQ(std::u16string(app->aboutLine), u"Line");
    EXPECT_EQ(std::u16string(app->helpFile), u"help.txt");
    EXPECT_EQ(std::u16string(app->aboutText), u"About text");
    // The record keeps the number of lives complemented: 5 is held as 0xFFFFFFFA.
    EXPECT_EQ(app->header.initialLives, ~5u);
    EXPECT_EQ(app->headerChecksum, w.headerChecksum());
    EXPECT_EQ(app->dataHeader.buildNumber, 290u);
    ASSERT_EQ(app->frameHandleCount, 2u);
    EXPECT_EQ(app->frameHandles[1], 1);
    // A 16-bit count followed by two values of five bytes each: 2 + 2 * 5 = 12.
    EXPECT_EQ(app->globalValuesBlockSize, 2u + 10u);
    // Unlike the values, the strings block starts with a 32-bit count.
    EXPECT_EQ(LoadLE32(app->globalStringsBlock), 2u);
    EXPECT_EQ(app->codePage, 1252u);
    EXPECT_EQ(app->values224D[0], 5u);
    EXPECT_EQ(app->values224D[1], 6u);
    EXPECT_EQ(app->localeId, 0x409u);
    EXPECT_EQ(app->effectsInUse, 1);
    EXPECT_EQ(app->shaderEffectInUse, 1);
    // Frames: both recorded, the second's password kept.
    EXPECT_EQ(app->frameChunkCount, 2u);
    EXPECT_EQ(app->frameOffsets[0], static_cast<uint32_t>(w.chunks()[w.chunks().size() - 3].start + 8));
    ASSERT_NE(app->framePasswords, nullptr);
    EXPECT_EQ(app->framePasswords[0], nullptr);
    EXPECT_EQ(std::u16string(app->framePasswords[1]), u"secret");
    // One open makes one window of each kind; SetUp emptied the log, so nothing earlier is
    // counted.
    EXPECT_EQ(Count("CreateMainWindow"), 1);
    EXPECT_EQ(Count("CreateFrameWindow"), 1);
    EXPECT_EQ(CurrentApplication(), app);
    CloseApplication(app);
}

// With the PAME magic strings are stored in 8 bits. Those read before the key folder chunk are
// widened when it comes, and their 8-bit copy is gone afterwards; an about line that comes later
// keeps only its 8-bit form.
TEST_F(ApplicationTest, EightBitStrings) {
    AppDataWriter w({.magic = {'P', 'A', 'M', 'E'}});
    w.AppHeader(Header(1, 0x4));
    w.CodePage(1252);
    w.Name(u"Caf\u00e9");
    w.KeyFolder(u"F");
    w.AboutLine(u"Late"); // after 0x222E: stays 8-bit
    const std::u16string strings[] = {u"\u00e9t\u00e9", u""};
    w.GlobalStrings(strings, BodyForm::Enciphered);
    w.End();
    ApplicationRecord* app = Open(w.bytes());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(std::u16string(app->name), u"Caf\u00e9");
    EXPECT_EQ(app->nameEightBit, nullptr);
    EXPECT_EQ(app->aboutLine, nullptr);
    EXPECT_STREQ(app->aboutLineEightBit, "Late");
    // The list widened: {2, "été", ""}.
    ASSERT_EQ(app->globalStringsBlockSize, 4u + 8u + 2u);
    // The count takes bytes 0 to 3, so the first letter is at 4 and the third, again U+00E9, at 4
    // + 2 * 2 = 8. The size is 4 for the count, 2 * (3 + 1) for the first string with its
    // terminator and 2 for the empty one, 14 in all.
    EXPECT_EQ(LoadLE16(app->globalStringsBlock + 4), 0xE9);
    EXPECT_EQ(LoadLE16(app->globalStringsBlock + 8), 0xE9);
    CloseApplication(app);
}

TEST_F(ApplicationTest, IntegrityRegion) {
    // The region folder is written in either case; the flag only moves it before or after the key
    // folder, which decides whether there is a region to check.
    auto build = [](bool region, bool integrity, bool correct) {
        AppDataWriter w;
        w.AppHeader(Header(1, 0x4));
        if (region) w.RegionFolder(u"C:\\Build\\");
        w.Name(u"Checked");
        w.KeyFolder(u"C:\\Src\\");
        if (!region) w.RegionFolder(u"C:\\Build\\"); // after 0x222E: no region
        w.FrameWindow();
        if (integrity) w.Integrity(correct, BodyForm::Enciphered);
        w.End();
        return w.bytes();
    };
    struct Case {
        const char* what;
        // A wrong checksum and a missing one are both refused without a box, hence -1 rather than
        // an error number.
        bool region, integrity, correct;
        int expected;
    } cases[] = {
        {"correct checksum", true, true, true, 0},
        {"wrong checksum", true, true, false, -1},
        {"region without its checksum", true, false, false, -1},
        {"0x222E before 0x222F", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OpenError(build(c.region, c.integrity, c.correct)), c.expected);
        // The frame window chunk stands before the checksum in the data, yet a refused file counts
        // no window: the window is made only once the check has passed.
        EXPECT_EQ(Count("CreateFrameWindow"), c.expected == 0 ? 1 : 0);
    }
}

TEST_F(ApplicationTest, EmbeddedFiles) {
    AppDataWriter w;
    w.AppHeader(Header(1, 0x4));
    const quillwriters::EmbeddedFileEntry files[] = {{u"a.txt", quilltest::PatternBytes(10, 1)},
                                                  {u"sub\\b.dat", quilltest::PatternBytes(300, 2)}};
    w.EmbeddedFiles(files);
    w.End();
    ApplicationRecord* app = Open(w.bytes());
    ASSERT_NE(app, nullptr);
    // The cursor starts at the list's first element and HandleList_Next moves it on; zero ends the
    // walk, so an empty list gives no turn at all.
    int32_t cursor = app->embeddedFiles.first;
    std::vector<const EmbeddedFile*> found;
    while (cursor) found.push_back(reinterpret_cast<const EmbeddedFile*>(HandleList_Next(&app->embeddedFiles, &cursor)));
    ASSERT_EQ(found.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::u16string(found[i]->name), files[i].name);
        ASSERT_EQ(found[i]->size, files[i].data.size());
        Bytes data(found[i]->size);
        // The recorded offset is a position in the application's own file, which stays open with
        // the application, so the contents can be read until it is closed.
        File_Seek(app->file, static_cast<int32_t>(found[i]->offset));
        ASSERT_EQ(File_Read(app->file, data.data(), found[i]->size), 0u);
        EXPECT_EQ(data, files[i].data);
    }
    CloseApplication(app);
}

TEST_F(ApplicationTest, EncipheredChunkBeforeTheKeyFailsSilently) {
    AppDataWriter keyed;
    keyed.AppHeader(Header(1, 0x4));
    keyed.Name(u"N");
    keyed.KeyFolder(u"K");
    keyed.HelpFile(u"h", BodyForm::Enciphered);
    keyed.End();
    // The same enciphered chunk placed before 0x222E.
    const Bytes swapped = keyed.WithChunksSwapped(2, 3);
    // Counting from 0, chunk 2 is the key folder and chunk 3 the help file. The unswapped file
    // opens, so the failure of the swapped one is due to the order alone.
    EXPECT_EQ(OpenError(keyed.bytes()), 0);
    EXPECT_EQ(OpenError(swapped), -1);

    // The key folder before any header chunk makes the key all the same.
    AppDataWriter early;
    early.KeyFolder(u"K");
    early.HelpFile(u"h", BodyForm::Enciphered);
    early.AppHeader(Header(1, 0x4));
    early.End();
    ApplicationRecord* app = Open(early.bytes());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(std::u16string(app->helpFile), u"h");
    CloseApplication(app);
}

TEST_F(ApplicationTest, IconFromData) {
    // Both depths describe the same picture, so the expectations below do not depend on the bit
    // count.
    for (uint16_t bitCount : {uint16_t{4}, uint16_t{8}}) {
        SCOPED_TRACE(bitCount);
        const Bytes block = quillwriters::IconBitmapBlock(bitCount);
        plat::Icon* icon = IconFromData(block.data(), static_cast<uint32_t>(block.size()));
        ASSERT_NE(icon, nullptr);
        plat::IconImage image;
        ASSERT_TRUE(plat::GetIconImage(icon, &image));
        EXPECT_EQ(image.hotSpot, (plat::Point{0, 0}));
        EXPECT_EQ(image.colours, (std::vector<plat::Colour>{0, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(image.mask[0], 0x40);
        EXPECT_EQ(image.mask[2], 0x00);
        plat::DeleteIcon(icon);
        // A block one byte short is refused as a whole; no partly read icon comes back.
        EXPECT_EQ(IconFromData(block.data(), static_cast<uint32_t>(block.size() - 1)), nullptr);
    }

    // Read for a pop-up sub-application only.
    AppDataWriter w;
    w.AppHeader(Header(1, 0x4));
    w.Icon(quillwriters::IconBitmapBlock(8));
    w.End();
    ApplicationRecord* top = Open(w.bytes());
    ASSERT_NE(top, nullptr);
    // The top-level application has the icon chunk in its data too, but its record stays without
    // an icon.
    EXPECT_EQ(top->icon, nullptr);
    ApplicationRecord* popup = Open(w.bytes(), top, kPopupStyle);
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup->icon, nullptr);
    CloseApplication(popup);
    // A damaged icon block refuses the file.
    AppDataWriter cut;
    cut.AppHeader(Header(1, 0x4));
    cut.Icon(quillwriters::CutAt(quillwriters::IconBitmapBlock(8), 1075));
    cut.End();
    SeamCalls().clear();
    // Opened as a pop-up with a parent, because only then is the icon block read and its damage
    // noticed.
    EXPECT_EQ(Open(cut.bytes(), top, kPopupStyle), nullptr);
    EXPECT_EQ(ShownError(), 9);
    // The failed open leaves no sub-application to close, so the state that closing one would
    // leave, no current application, is set by hand before the parent goes.
    SetCurrentApplication(nullptr);
    CloseApplication(top);
}

// --- damaged files ---

// An application with a chunk of every kind the reader checks.
struct RichApp {
    // Keeps the writer together with the places of the chunks, so that DamagedFiles can patch a
    // chosen field without computing file offsets itself.
    AppDataWriter w;
    // Indexes into the writer's chunk list, not file offsets; Body turns them into offsets.
    size_t header, values, strings, images, effects, embedded, code, d224D, locale, frame;
    // The initial value only fills the member until the constructor assigns the real frame. It is
    // kept because FrameBody needs the places of its sub-chunks.
    quillwriters::FrameWriter lastFrame{true, std::nullopt, 0};
    size_t frameHeader = 0, framePalette = 0;

    RichApp() {
        // Taken before the chunk is added, so it is the index the header chunk is about to get.
        // The region folder must follow directly, since DamagedFiles reaches it as header + 1.
        header = w.chunks().size();
        w.AppHeader(Header(2));
        w.RegionFolder(u"C:\\Build\\");
        w.Name(u"Rich");
        w.AboutLine(u"About");
        w.KeyFolder(u"C:\\Src\\");
        w.Integrity(true);
        w.FrameWindow();
        w.HelpFile(u"help", BodyForm::Enciphered);
        w.AboutText(u"text", BodyForm::CompressedEnciphered);
        const quillwriters::StoredGlobalValue v[] = {{1, 0}, {2, 0}};
        values = w.GlobalValues(v);
        const std::u16string s[] = {u"a", u"bc"};
        strings = w.GlobalStrings(s);
        const std::pair<uint16_t, uint16_t> im[] = {{1008, 3}};
        images = w.MenuImages(im);
        quillwriters::EffectRecord fx;
        fx.name = "fx";
        effects = w.Effects({&fx, 1});
        const quillwriters::EmbeddedFileEntry files[] = {{u"data.txt", quilltest::PatternBytes(40, 4)}};
        embedded = w.EmbeddedFiles(files);
        code = w.CodePage(1252);
        d224D = w.Values224D(1, 2);
        locale = w.Locale(0x409);
        w.Chunk(0x223E, quilltest::PatternBytes(64, 5), BodyForm::Compressed);
        const std::vector<uint32_t> palette = Grey(0);
        AddFrame(w, true, u"pw", nullptr); // the first palette comes with the last frame
        lastFrame = w.NewFrame();
        quillwriters::FrameHeaderFields fh;
        fh.flags = 0x40;
        frameHeader = lastFrame.Header(fh);
        lastFrame.Password(u"second");
        framePalette = lastFrame.Palette(palette);
        lastFrame.End();
        frame = w.Frame(lastFrame);
        w.End();
    }
    // A chunk starts with 8 bytes: its id at Body - 8 and its size at Body - 4. The patches below
    // count from here.
    size_t Body(size_t chunk) const { return w.chunks()[chunk].start + 8; }
    // Sub-chunk positions are relative to the frame's body, so the two offsets add up. That holds
    // only while the frame chunk itself is stored as it is, neither compressed nor enciphered.
    size_t FrameBody(size_t sub) const { return Body(frame) + lastFrame.chunks()[sub].start + 8; }
};

// The baseline for DamagedFiles: its cases prove something only while the undamaged file opens.
TEST_F(ApplicationTest, RichApplicationOpens) {
    RichApp rich;
    EXPECT_EQ(OpenError(rich.w.bytes()), 0);
}

TEST_F(ApplicationTest, DamagedFiles) {
    RichApp rich;
    const Bytes& good = rich.w.bytes();
    struct Case {
        std::string what;
        Bytes bytes;
        int expected;
    };
    std::vector<Case> cases;
    // Starts from a fresh copy of the good file for each case, so damages never add up and an
    // expected error belongs to one change.
    auto patched = [&](std::string what, const std::function<void(Bytes&)>& patch, int expected) {
        Bytes b = good;
        patch(b);
        cases.push_back({std::move(what), std::move(b), expected});
    };
    using quillwriters::PatchU16;
    using quillwriters::PatchU32;
    // Every chunk: the file cut at its header and inside its body, and its
    // size stated beyond the file.
    for (size_t i = 0; i < rich.w.chunks().size(); ++i) {
        const quillwriters::ChunkSpan& span = rich.w.chunks()[i];
        const std::string id = std::to_string(span.id);
        // The file ends just before the chunk. Even when only the last chunk is lost the open
        // fails, so data without its end is not accepted.
        cases.push_back({"cut at chunk " + id, quillwriters::CutAt(good, span.start), 9});
        // The body needs at least two bytes for the cut to fall inside it. With a chunk from 0 to
        // 10 the cut is at (8 + 10) / 2 = 9, which leaves one of the two body bytes.
        if (span.end - span.start > 9)
            cases.push_back({"cut inside chunk " + id, quillwriters::CutAt(good, (span.start + 8 + span.end) / 2), 9});
        // The size is far beyond the file but still positive as a signed 32-bit number, so a test
        // for negative sizes alone would not catch it.
        patched("size of chunk " + id, [&](Bytes& b) { PatchU32(b, span.start + 4, 0x7FFFFF00); }, 9);
    }
    cases.push_back({"cut in the data header", quillwriters::CutAt(good, 10), 9});
    patched("header chunk longer than 112", [&](Bytes& b) { PatchU32(b, rich.Body(rich.header) - 4, 113); }, 9);
    // The frame count is a 32-bit field 100 bytes into the header chunk; 0x10000 is the first
    // value above the limit.
    patched("frame count above 65535", [&](Bytes& b) { PatchU32(b, rich.Body(rich.header) + 100, 0x10000); }, 9);
    // The file holds two frames. The second one exceeds the patched count, which is refused with
    // 19 and not with the 9 of unreadable data.
    patched("more frames than the header's count", [&](Bytes& b) { PatchU32(b, rich.Body(rich.header) + 100, 1); }, 19);
    // The body holds two values, so a count of three asks for one beyond its end. The strings and
    // menu images below are treated the same way.
    patched("global values count", [&](Bytes& b) { PatchU16(b, rich.Body(rich.values), 3); }, 9);
    patched("global strings count", [&](Bytes& b) { PatchU32(b, rich.Body(rich.strings), 3); }, 9);
    patched("menu images count", [&](Bytes& b) { PatchU32(b, rich.Body(rich.images), 2); }, 9);
    patched("effects count", [&](Bytes& b) { PatchU32(b, rich.Body(rich.effects), 1000); }, 9);
    // Adding 8 to this offset wraps to 0 in 32 bits, so a bounds test that adds before it compares
    // would let it through.
    patched("effect offset", [&](Bytes& b) { PatchU32(b, rich.Body(rich.effects) + 4, 0xFFFFFFF8); }, 9);
    patched("embedded files count", [&](Bytes& b) { PatchU32(b, rich.Body(rich.embedded), 2); }, 9);
    // The stored name, data.txt, has 8 units; 200 would run past the end of the chunk.
    patched("embedded name length", [&](Bytes& b) { PatchU16(b, rich.Body(rich.embedded) + 4, 200); }, 9);
    patched("embedded name of 260 units", [&](Bytes& b) { PatchU16(b, rich.Body(rich.embedded) + 4, 260); }, 9);
    // After the 4-byte count come the 2-byte name length and 8 units of 2 bytes, so the file size
    // lies at 6 + 16 = 22. It states 41 where 40 bytes are stored.
    patched("embedded file size", [&](Bytes& b) { PatchU32(b, rich.Body(rich.embedded) + 6 + 16, 41); }, 9);
    patched("code page of 2 bytes", [&](Bytes& b) { PatchU32(b, rich.Body(rich.code) - 4, 2); }, 9);
    patched("0x224D of 4 bytes", [&](Bytes& b) { PatchU32(b, rich.Body(rich.d224D) - 4, 4); }, 9);
    patched("locale of 3 bytes", [&](Bytes& b) { PatchU32(b, rich.Body(rich.locale) - 4, 3); }, 9);
    // The id is replaced while the 4-byte body stays. The same id with an empty body is skipped in
    // RecordOfAKeyedApplication, so it is the content that gets the file refused.
    patched("0x2236", [&](Bytes& b) { PatchU16(b, rich.Body(rich.locale) - 8, 0x2236); }, 19);
    patched("frame sub-chunk size", [&](Bytes& b) { PatchU32(b, rich.FrameBody(rich.frameHeader) - 4, 0x100000); }, 9);
    patched("frame header of 12 bytes", [&](Bytes& b) { PatchU32(b, rich.FrameBody(rich.frameHeader) - 4, 12); }, 9);
    // The entry count lies 2 bytes into the palette; the writer stored 256 entries.
    patched("palette of 16 entries", [&](Bytes& b) { PatchU16(b, rich.FrameBody(rich.framePalette) + 2, 16); }, 9);
    // Flips one bit in the region folder's text. The chunk still reads well, so only the checksum
    // notices, and that refusal shows no box.
    patched("integrity region", [&](Bytes& b) { b[rich.Body(rich.header + 1)] ^= 1; }, -1);
    {
        // A frame before the header chunk.
        AppDataWriter w;
        AddFrame(w, false, u"", nullptr);
        w.AppHeader(Header(1, 0x4));
        w.End();
        cases.push_back({"frame before the header chunk", w.bytes(), 19});
    }
    {
        // A temporary folder path of 260 characters.
        AppDataWriter w;
        w.AppHeader(Header(1, 0x4));
        w.TempFolder(std::u16string(260, u'a'));
        w.End();
        cases.push_back({"temporary folder of 260 characters", w.bytes(), 9});
    }
    {
        // An 8-bit embedded name of 260 bytes.
        AppDataWriter w({.magic = {'P', 'A', 'M', 'E'}});
        w.AppHeader(Header(1, 0x4));
        const quillwriters::EmbeddedFileEntry files[] = {{std::u16string(260, u'n'), {}}};
        w.EmbeddedFiles(files);
        w.End();
        cases.push_back({"8-bit embedded name of 260 bytes", w.bytes(), 9});
    }
    // OpenError closes an application that opens against expectation, so one wrong case does not
    // disturb the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OpenError(c.bytes), c.expected);
    }
}

} // namespace
