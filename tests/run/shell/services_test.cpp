// The services modules reach through the runtime services record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/window/dialog_box.h"
#include "quillcore/core/surfaces/effects.h"
#include "quillrun/app/base/event_services.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/run/modal_services.h"
#include "quillrun/app/run/run_header.h"
#include "quillrun/app/shell/services.h"
#include "tests/run/shell/shell_fixture.h"

namespace {

using namespace quillwriters;

using namespace quillrun;
using quillwriters::AppDataWriter;
using quillwriters::Bytes;
using quillwriters::EmbeddedFileEntry;

// What a test can vary in the small application it builds. The defaults give no embedded files,
// read encoding 0, write encoding 3 and 50 frames per second. ModalPauseTest sets bit 0x8000 in
// flags2 to make the run go on during a modal pause; the default 0x0004 leaves that bit clear, so
// the run pauses.
struct ServicesAppOptions {
    std::vector<EmbeddedFileEntry> embedded;
    uint32_t readEncoding = 0, writeEncoding = 3;
    uint16_t flags2 = 0x0004;
    uint32_t frameRate = 50;
};

// Writes the chunks in file order: header, name, embedded files, encodings, window, one plain
// frame, end. The embedded-file chunk is left out when the list is empty, and the bytes are taken
// only after End.
Bytes ServicesApplication(const ServicesAppOptions& o) {
    AppDataWriter app;
    quillwriters::AppHeaderFields header;
    header.flags2 = o.flags2;
    header.frameRate = o.frameRate;
    app.AppHeader(header);
    app.Name(u"Services");
    if (!o.embedded.empty()) app.EmbeddedFiles(o.embedded);
    app.Values224D(o.readEncoding, o.writeEncoding);
    app.FrameWindow();
    quilltest::AddPlainFrame(app, u"Frame 1");
    app.End();
    return app.bytes();
}

// Reads in binary so that line ends and zero bytes survive. A file that cannot be opened also
// gives an empty result, so a comparison with empty bytes does not prove that the file exists.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Base of the service tests: the shell fixture first, then the service routines, so that tests can
// call through the pointers in Services(). Path and WidePath name the same file in the program's
// folder, in the 8-bit form for the C++ library and in the UTF-16 form for the services.
class ServicesTest : public quilltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetRuntimeServiceRoutines();
    }
    std::string Path(const char* name) const { return programDir_.File(name); }
    std::u16string WidePath(const char* name) const { return plat::Utf8ToUtf16(Path(name)); }
};

TEST_F(ServicesTest, CallFunctionCodes) {
    RuntimeServices& s = Services();
    EXPECT_EQ(s.getVersion(), 0x02054123u);
    struct Case {
        int32_t code;
        intptr_t answer;
    };
    // These calls pass no record. 114 then answers 1 and 115 answers 0, while both read the record
    // when one is given, as further down. 999 stands for a code the services do not know, which
    // answers 0.
    for (const Case c : {Case{7, 0}, Case{10, 0}, Case{112, 1}, Case{113, 1}, Case{114, 1}, Case{115, 0}, Case{999, 0}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(s.callFunction(&s, c.code, 0, 0, 0), c.answer);
    }

    // 24: both pairs written, null addresses skipped.
    int32_t a[2] = {-1, -1}, b[2] = {-1, -1};
    // Both pairs start at -1, so a written 0 can be told from a value left alone. The 291 is
    // 0x123, the low twelve bits of the version 0x02054123 checked above.
    EXPECT_EQ(s.callFunction(&s, 24, reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b), 0), 1);
    EXPECT_EQ(a[0], 291);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(s.callFunction(&s, 24, 0, 0, 0), 1);

    // 100 to 103 on the one heap (the sanitizer sees a mismatch or a leak).
    auto* block = reinterpret_cast<uint8_t*>(s.callFunction(&s, 100, 16, 0, 0));
    ASSERT_NE(block, nullptr);
    std::memset(block, 7, 16);
    // A resize may move the block, so the old pointer is replaced at once. Byte 15 is the last of
    // the first 16, which shows that the whole old content came along.
    block = reinterpret_cast<uint8_t*>(s.callFunction(&s, 102, reinterpret_cast<intptr_t>(block), 64, 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[15], 7);
    EXPECT_EQ(s.callFunction(&s, 103, reinterpret_cast<intptr_t>(block), 0, 0), 1);
    // A resize to 0 bytes keeps a block of the module's: the module frees it
    // with 103 as any other (a freed block would be freed twice here).
    auto* emptied = reinterpret_cast<uint8_t*>(s.callFunction(&s, 100, 8, 0, 0));
    ASSERT_NE(emptied, nullptr);
    emptied = reinterpret_cast<uint8_t*>(s.callFunction(&s, 102, reinterpret_cast<intptr_t>(emptied), 0, 0));
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(s.callFunction(&s, 103, reinterpret_cast<intptr_t>(emptied), 0, 0), 1);
    // A resize of no block makes one.
    emptied = reinterpret_cast<uint8_t*>(s.callFunction(&s, 102, 0, 0, 0));
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(s.callFunction(&s, 103, reinterpret_cast<intptr_t>(emptied), 0, 0), 1);
    auto* zeroed = reinterpret_cast<uint8_t*>(s.callFunction(&s, 101, 32, 0, 0));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(std::count(zeroed, zeroed + 32, 0), 32);
    s.callFunction(&s, 103, reinterpret_cast<intptr_t>(zeroed), 0, 0);

    // 109 deletes the effect only for ink 13 (any other ink leaves it to its owner).
    auto* kept = new CEffectEx;
    // The ink is judged by its low bits: 0x1002 is ink 2 with a higher bit set, so the effect
    // stays and the test deletes it, while 0x200D is ink 13 with a higher bit set, so the call
    // deletes it. A wrong choice shows as a double delete or a leak.
    EXPECT_EQ(s.callFunction(&s, 109, 0, 0x1002, reinterpret_cast<intptr_t>(kept)), 1);
    delete kept;
    EXPECT_EQ(s.callFunction(&s, 109, 0, 0x200D, reinterpret_cast<intptr_t>(new CEffectEx)), 1);
    // Ink 13 with no effect is accepted and still answers 1.
    EXPECT_EQ(s.callFunction(&s, 109, 0, 13, 0), 1);

    // 114 and 115 on a record: UTF-16 flag and code page.
    ApplicationRecord record{};
    record.codePage = 1251;
    // With a record at hand the answer follows its utf16 field, here 0 and then 1, instead of the
    // fixed 1 given for no record.
    EXPECT_EQ(s.callFunction(&s, 114, reinterpret_cast<intptr_t>(&record), 0, 0), 0);
    EXPECT_EQ(s.callFunction(&s, 115, reinterpret_cast<intptr_t>(&record), 0, 0), 1251);
    record.utf16 = 1;
    EXPECT_EQ(s.callFunction(&s, 114, reinterpret_cast<intptr_t>(&record), 0, 0), 1);

    // 108 answers as the effect lookup: an empty name is ink 0.
    uint32_t ink = 99;
    // Neither start value is a result the lookup gives here, so ink 0 and a null effect below
    // prove that it wrote both outputs.
    CEffectEx* effect = reinterpret_cast<CEffectEx*>(1);
    EXPECT_EQ(s.callFunction(&s, 108, reinterpret_cast<intptr_t>(u""), reinterpret_cast<intptr_t>(&ink),
                             reinterpret_cast<intptr_t>(&effect)),
              1);
    EXPECT_EQ(ink, 0u);
    EXPECT_EQ(effect, nullptr);
    // A built-in name gives its ink code; an unknown one answers 0.
    EXPECT_EQ(s.callFunction(&s, 108, reinterpret_cast<intptr_t>(u"xor"), reinterpret_cast<intptr_t>(&ink),
                             reinterpret_cast<intptr_t>(&effect)),
              1);
    EXPECT_EQ(ink, 3u);
    EXPECT_EQ(s.callFunction(&s, 108, reinterpret_cast<intptr_t>(u"NoSuchEffect"),
                             reinterpret_cast<intptr_t>(&ink), reinterpret_cast<intptr_t>(&effect)),
              0);
}

TEST_F(ServicesTest, FrameCodesAndSoundPlayer) {
    ASSERT_TRUE(Open());
    RuntimeServices& s = Services();
    FrameRecord* frame = CurrentFrame();
    ASSERT_NE(frame, nullptr);
    // The answer is 0 for turning the setting off and for turning it on, so the frame's field is
    // what shows the effect.
    EXPECT_EQ(s.callFunction(&s, 111, reinterpret_cast<intptr_t>(frame), 0, 0), 0);
    EXPECT_EQ(frame->alwaysIntermediate, 0);
    EXPECT_EQ(s.callFunction(&s, 111, reinterpret_cast<intptr_t>(frame), 1, 0), 0);
    EXPECT_EQ(frame->alwaysIntermediate, 1);

    // 19 lays the frame window out inside the main window.
    plat::MoveWindow(s.frameWindow, 50, 50, 10, 10, false);
    EXPECT_EQ(s.callFunction(&s, 19, 0, 0, 0), 1);
    plat::Rect r{};
    plat::GetClientRect(s.frameWindow, &r);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 240);

    // 104 answers the event engine's sound player, made once; 105 releases
    // it, and the next 104 makes another.
    static int made;
    // The two replacement routines are plain function pointers and their lambdas cannot capture,
    // so their state has to be static. It is reset by hand because statics outlive one run of the
    // test.
    static CSoundManager* player;
    made = 0;
    player = nullptr;
    EventServices& events = Events();
    // Events() gives a reference to the shared record, so the whole record is copied here and put
    // back at the end; otherwise later tests would call these lambdas.
    const EventServices saved = events;
    events.GetSoundPlayer = [] {
        // The players are made-up addresses, 0x101 and then 0x102, which are compared but not used
        // as objects. The counter in the address makes a second player differ from the first.
        if (!player) player = reinterpret_cast<CSoundManager*>(static_cast<intptr_t>(0x100 + ++made));
        return player;
    };
    events.ReleaseSoundPlayer = [] { player = nullptr; };
    auto* first = reinterpret_cast<CSoundManager*>(s.callFunction(&s, 104, 0, 0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<CSoundManager*>(s.callFunction(&s, 104, 0, 0, 0)), first);
    EXPECT_EQ(s.callFunction(&s, 105, 0, 0, 0), 1);
    EXPECT_EQ(player, nullptr);
    EXPECT_NE(reinterpret_cast<CSoundManager*>(s.callFunction(&s, 104, 0, 0, 0)), first);
    // Three calls of 104 with one release between them make two players: the second call reuses
    // the first player.
    EXPECT_EQ(made, 2);
    events = saved;
}

TEST_F(ServicesTest, ModuleUserWords) {
    void* const moduleA = reinterpret_cast<void*>(0x1000);
    void* const moduleB = reinterpret_cast<void*>(0x2000);
    // The user word lives in the application's own module table, in the entry whose instance
    // matches the handle. Module A is in both tables here, so a word kept per module alone would
    // leak from one application to the other.
    ExtensionModuleRecord modules1[2]{}, modules2[1]{};
    modules1[0].instance = moduleA;
    modules1[1].instance = moduleB;
    modules2[0].instance = moduleA;
    ApplicationRecord app1{}, app2{};
    app1.extensionCount = 2;
    app1.extensionModules = modules1;
    app2.extensionCount = 1;
    app2.extensionModules = modules2;
    RuntimeServices& s = Services();
    // Setting answers the word that was there before: 0 at first, then 5 when 6 replaces it.
    EXPECT_EQ(s.setModuleUserWord(&app1, moduleB, 5), 0);
    EXPECT_EQ(s.setModuleUserWord(&app1, moduleB, 6), 5);
    EXPECT_EQ(s.setModuleUserWord(&app2, moduleA, 9), 0);
    EXPECT_EQ(s.getModuleUserWord(&app1, moduleB), 6);
    // Module A holds 9 in the second application but still 0 in this one.
    EXPECT_EQ(s.getModuleUserWord(&app1, moduleA), 0);
    EXPECT_EQ(s.getModuleUserWord(&app2, moduleA), 9);
    // Unknown module, an application without modules, no application.
    EXPECT_EQ(s.setModuleUserWord(&app2, moduleB, 3), 0);
    EXPECT_EQ(s.getModuleUserWord(&app2, moduleB), 0);
    ApplicationRecord none{};
    EXPECT_EQ(s.getModuleUserWord(&none, moduleA), 0);
    EXPECT_EQ(s.getModuleUserWord(nullptr, moduleA), 0);
    // A null handle is no module, not the first empty slot: nothing is stored.
    ExtensionModuleRecord modules3[3]{};
    // Slots 0 and 2 keep a null instance, so a search that compared handles without refusing null
    // would stop at slot 0.
    modules3[1].instance = moduleA;
    ApplicationRecord app3{};
    app3.extensionCount = 3;
    app3.extensionModules = modules3;
    EXPECT_EQ(s.setModuleUserWord(&app3, nullptr, 4), 0);
    // Had the call before stored its 4 in an empty slot, this one would answer 4.
    EXPECT_EQ(s.setModuleUserWord(&app3, nullptr, 8), 0);
    EXPECT_EQ(s.getModuleUserWord(&app3, nullptr), 0);
    for (const ExtensionModuleRecord& m : modules3) EXPECT_EQ(m.userWord, 0);
}

TEST_F(ServicesTest, ModelessDialogList) {
    // The handles are made up: the list only has to store and compare them here, and no window
    // stands behind them.
    auto* d1 = reinterpret_cast<plat::WindowHandle>(0x10);
    auto* d2 = reinterpret_cast<plat::WindowHandle>(0x20);
    RuntimeServices& s = Services();
    // A successful add answers a value for the list itself, the same for every dialog added here,
    // and not the dialog's handle.
    const intptr_t list = s.addModelessDialog(d1);
    EXPECT_NE(list, 0);
    EXPECT_NE(list, reinterpret_cast<intptr_t>(d1));
    // Adding a dialog twice answers its own handle and adds nothing, which is why the count below
    // is 2 after three adds.
    EXPECT_EQ(s.addModelessDialog(d1), reinterpret_cast<intptr_t>(d1));
    EXPECT_EQ(s.addModelessDialog(d2), list);
    EXPECT_EQ(ModelessDialogCount(), 2);
    s.removeModelessDialog(d1);
    EXPECT_EQ(ModelessDialogCount(), 1);
    s.removeModelessDialog(d2);
    EXPECT_EQ(ModelessDialogCount(), 0);
    // Removing a dialog that is no longer listed is allowed and changes nothing.
    s.removeModelessDialog(d2);
}

// A box a module registers takes its keys in the player's pump: Tab moves the
// focus to its next button. Unregistered, the key goes the ordinary way.
TEST_F(ServicesTest, RegisteredModelessBoxTakesTabInThePump) {
    static const plat::DialogItemTemplate items[] = {
        {1, plat::DialogItemKind::DefaultButton, u"OK", 10, 10, 50, 14, true},
        {2, plat::DialogItemKind::Button, u"Cancel", 70, 10, 50, 14, true},
    };
    static const plat::DialogTemplate box{600, u"Helv", 8, 140, 40, items, std::size(items), u"Module box"};
    // Answering 1 to InitDialog lets the dialog place the first focus itself, on OK, which the
    // later steps start from.
    auto proc = [](plat::WindowHandle, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        return message == plat::msg::InitDialog ? 1 : 0;
    };
    plat::WindowHandle dialog = plat::CreateDialogIndirectParam(&box, nullptr, proc, 0);
    ASSERT_NE(dialog, nullptr);
    const plat::WindowHandle ok = plat::GetDialogItem(dialog, 1), cancel = plat::GetDialogItem(dialog, 2);
    ASSERT_EQ(plat::GetFocus(), ok);
    // PostMessage only queues the key, so the pump has to run before the focus is looked at. The
    // key goes to whichever control has the focus at that moment.
    auto pressTab = [] {
        plat::PostMessage(plat::GetFocus(), plat::msg::KeyDown, plat::vk::Tab, 0);
        PumpMessages(nullptr, 0);
    };

    pressTab();
    // Creating the box does not register it: the same key leaves the focus where it was.
    EXPECT_EQ(plat::GetFocus(), ok);
    Services().addModelessDialog(dialog);
    pressTab();
    EXPECT_EQ(plat::GetFocus(), cancel);
    // The box leaves the list before it is destroyed, so the list does not keep the handle of a
    // dead window. The next Tab must then leave the focus on Cancel.
    Services().removeModelessDialog(dialog);
    pressTab();
    EXPECT_EQ(plat::GetFocus(), cancel);
    EXPECT_EQ(ModelessDialogCount(), 0);
    plat::DestroyWindow(dialog);
}

// Opens an application with three embedded files: a large one, an empty one and one with a letter
// outside ASCII in its name. The size 70000 does not fit in 16 bits, so a length cut to 16 bits
// would show.
class EmbeddedFilesTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        ServicesAppOptions o;
        o.embedded = {{u"Data.bin", quilltest::PatternBytes(70000, 3)},
                      {u"empty.txt", {}},
                      {u"caf\u00e9.txt", Bytes{'x', 'y'}}};
        ASSERT_TRUE(Open(ServicesApplication(o)));
    }
    // Reads n bytes from where the file stands, so the caller sees whether the service left it at
    // the entry's first byte. It does not check what follows them. File_Read answers 0 when it
    // succeeds.
    static Bytes FileBytes(intptr_t file, uint32_t n) {
        Bytes data(n);
        EXPECT_EQ(File_Read(static_cast<int>(file), data.data(), n), 0u);
        return data;
    }
};

TEST_F(EmbeddedFilesTest, OpenGivesTheFilesFirstByteAndSize) {
    RuntimeServices& s = Services();
    uint32_t size = 0;
    // Names of embedded files match without regard to case: the entry is Data.bin.
    const intptr_t file = s.openFileW(u"DATA.BIN", &size, 0);
    ASSERT_NE(file, -1);
    EXPECT_EQ(size, 70000u);
    EXPECT_EQ(FileBytes(file, 70000), quilltest::PatternBytes(70000, 3));
    s.closeFile(file);

    // The 99 makes sure that the size 0 of an empty file is really written. An empty entry opens
    // normally, so 0 bytes is not a failure.
    size = 99;
    const intptr_t empty = s.openFileA("empty.txt", &size, 0);
    ASSERT_NE(empty, -1);
    EXPECT_EQ(size, 0u);
    s.closeFile(empty);

    // Another name opens that path.
    quilltest::WriteWholeFile(Path("plain.txt"), Bytes{1, 2, 3});
    // The size address may be null, for a caller that does not want the size.
    const intptr_t plain = s.openFileW(WidePath("plain.txt").c_str(), nullptr, 0);
    ASSERT_NE(plain, -1);
    EXPECT_EQ(FileBytes(plain, 3), (Bytes{1, 2, 3}));
    s.closeFile(plain);
    EXPECT_EQ(s.openFileW(u"", &size, 0), -1);
    EXPECT_EQ(s.openFileW(nullptr, &size, 0), -1);
    EXPECT_EQ(s.openFileW(WidePath("missing").c_str(), &size, 0), -1);

    // Closing spares -1 and the application's own file.
    s.closeFile(-1);
    // The module may hand back the handle the application itself reads from. The size query
    // afterwards must still work, as 0xFFFFFFFF is its failure answer.
    s.closeFile(app_->file);
    EXPECT_NE(File_GetSize(app_->file), 0xFFFFFFFFu);
}

TEST_F(EmbeddedFilesTest, PathsExtractOnceAndTheLastReleaseDeletes) {
    RuntimeServices& s = Services();
    char16_t path[kServicePathLength];
    char16_t again[kServicePathLength];
    // A name that is not embedded comes back unchanged with answer 1, whether or not such a file
    // exists.
    EXPECT_EQ(s.getFilePathW(u"other/name.txt", path, 0), 1);
    EXPECT_EQ(std::u16string(path), u"other/name.txt");
    // An embedded file without data gives no path, although openFile does open it.
    EXPECT_EQ(s.getFilePathW(u"empty.txt", path, 0), 0);
    EXPECT_EQ(s.getFilePathW(u"", path, 0), 0);
    EXPECT_EQ(path[0], 0);
    // A name that fills the whole buffer leaves no room for the closing zero. It is refused and
    // the path left empty, not cut short.
    const std::u16string tooLong(kServicePathLength, u'a');
    EXPECT_EQ(s.getFilePathW(tooLong.c_str(), path, 0), 0);
    EXPECT_EQ(path[0], 0);

    ASSERT_EQ(s.getFilePathW(u"data.bin", path, 0), 1);
    // The second request, in another case, raises the use count of the one copy to 2 and answers
    // the same path.
    ASSERT_EQ(s.getFilePathW(u"Data.bin", again, 0), 1);
    EXPECT_EQ(std::u16string(path), std::u16string(again));
    const std::string native = plat::NativePath(path);
    EXPECT_EQ(ReadBytes(native), quilltest::PatternBytes(70000, 3));
    // The count goes from 2 to 1 here and the copy stays. The second release takes it to 0 and
    // deletes the file, so each successful request needs its own release.
    s.releaseFilePathW(u"data.bin");
    EXPECT_TRUE(std::filesystem::exists(native));
    s.releaseFilePathW(u"data.bin");
    EXPECT_FALSE(std::filesystem::exists(native));

    // The 8-bit form, with a name in the system code page.
    char narrow[kServicePathLength];
    // In this code page the byte 0xE9 is the accented letter of the embedded name, so the name
    // must be converted before the lookup.
    ASSERT_EQ(s.getFilePathA("caf\xe9.txt", narrow, 0), 1);
    std::u16string wide;
    // The path came back in 8 bits as well, so it is widened with the same code page (0, the
    // system's) before the file is read.
    plat::CodePageToWide(narrow, 0, wide);
    EXPECT_EQ(ReadBytes(plat::NativePath(wide.c_str())), (Bytes{'x', 'y'}));

    // A copy still referenced is deleted when the application closes.
    Close();
    EXPECT_FALSE(std::filesystem::exists(plat::NativePath(wide.c_str())));
}

TEST_F(EmbeddedFilesTest, DataPastTheFileLeavesNoCopy) {
    // The entry claims more bytes than the file holds.
    EmbeddedFile* entry = FindEmbeddedFile(u"data.bin");
    ASSERT_NE(entry, nullptr);
    // The live entry is changed after loading: 0x7FFFFFF0 is still positive as a signed 32-bit
    // number but far beyond the file's end, so the copy has to fail while reading.
    entry->size = 0x7FFFFFF0;
    // Counted after the application is open, so that only what the failed extraction leaves behind
    // can change the result.
    const auto before = TempFilesLeft();
    char16_t path[kServicePathLength];
    EXPECT_EQ(Services().getFilePathW(u"data.bin", path, 0), 0);
    // The failed copy must not be remembered, or a later request would be given the path of a file
    // that is not there.
    EXPECT_EQ(entry->extractedPath, nullptr);
    EXPECT_EQ(TempFilesLeft(), before);
}

// ---- text files ----

// "Aé€" in each encoding, as written.
const Bytes kTextBytes[7] = {
    {0x41, 0xE9, 0x80},
    {0xEF, 0xBB, 0xBF, 0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC},
    {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC},
    {0xFF, 0xFE, 0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20},
    {0x41, 0x00, 0xE9, 0x00, 0xAC, 0x20},
    {0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC},
    {0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC},
};
// The encoding number is the row in kTextBytes. Rows 1, 3 and 5 are rows 2, 4 and 6 with a byte
// order mark in front.
const char16_t kText[] = u"A\u00e9\u20ac";

class TextFilesTest : public ServicesTest {
protected:
    // Puts the bytes in a file and reads them through code 117. A null answer becomes the text
    // <null>, so that a failure cannot be taken for an empty file.
    std::u16string Read(const Bytes& bytes, int32_t encoding) {
        quilltest::WriteWholeFile(Path("in.txt"), bytes);
        // The temporary from WidePath lives to the end of the full expression, so its pointer is
        // good for the whole call. The last argument is 0 for a path on disk and 1 for a name
        // looked up among the embedded files.
        auto* text = reinterpret_cast<char16_t*>(
            Services().callFunction(&Services(), 117, reinterpret_cast<intptr_t>(WidePath("in.txt").c_str()), encoding, 0));
        if (!text) return u"<null>";
        std::u16string out(text);
        // The text belongs to the caller, who frees it with 103, so it is copied before that.
        Services().callFunction(&Services(), 103, reinterpret_cast<intptr_t>(text), 0, 0);
        return out;
    }
    // Answers the service's own result, 1 or 0. Code 118 takes the text before the encoding,
    // whereas 117 has the encoding straight after the path.
    intptr_t Write(const char16_t* text, int32_t encoding) {
        return Services().callFunction(&Services(), 118, reinterpret_cast<intptr_t>(WidePath("out.txt").c_str()),
                                       reinterpret_cast<intptr_t>(text), encoding);
    }
};

TEST_F(TextFilesTest, SevenEncodingsWrittenAndReadBack) {
    for (int32_t e = 0; e < 7; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(Write(kText, e), 1);
        // The written bytes are compared with the table, and the reading below starts from the
        // table too, so a mistake made alike in both directions cannot cancel out.
        EXPECT_EQ(ReadBytes(Path("out.txt")), kTextBytes[e]);
        EXPECT_EQ(Read(kTextBytes[e], e), kText);
    }
}

TEST_F(TextFilesTest, MarksAndOddInput) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t encoding;
        std::u16string expected;
    };
    // The number is the encoding asked for. In the first row the bytes begin with the UTF-16 mark
    // FF FE while 2, UTF-8, is asked for, and the mark wins. With no mark, the numbers 1, 3 and 5
    // still name the byte order to use.
    const Case cases[] = {
        {"a mark overrides the request", kTextBytes[3], 2, kText},
        {"big-endian mark", kTextBytes[5], 0, kText},
        {"UTF-8 mark", kTextBytes[1], 4, kText},
        {"1 without a mark is 2", kTextBytes[2], 1, kText},
        {"3 without a mark is 4", kTextBytes[4], 3, kText},
        {"5 without a mark is 6", kTextBytes[6], 5, kText},
        {"encoding 7", kTextBytes[2], 7, u"<null>"},
        {"invalid UTF-8", {0x41, 0xFF, 0x42}, 2, u"A\uFFFDB"},
        {"empty file, 8-bit", {}, 0, u""},
        {"empty file, UTF-16", {}, 4, u""},
        {"odd length drops the last byte", {0x41, 0x00, 0x42}, 4, u"A"},
        {"a mark alone", {0xFF, 0xFE}, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.bytes, c.encoding), c.expected);
    }
    auto* missing = reinterpret_cast<char16_t*>(Services().callFunction(
        &Services(), 117, reinterpret_cast<intptr_t>(WidePath("none.txt").c_str()), 0, 0));
    EXPECT_EQ(missing, nullptr);
    // A null path is refused with 0, just as a missing file is.
    EXPECT_EQ(Services().callFunction(&Services(), 117, 0, 0, 0), 0);
}

TEST_F(TextFilesTest, WritingEdges) {
    // An empty text still makes a file, and for the encodings with a mark that file holds the mark
    // alone: three bytes for 1, two for 5.
    EXPECT_EQ(Write(u"", 1), 1);
    EXPECT_EQ(ReadBytes(Path("out.txt")), (Bytes{0xEF, 0xBB, 0xBF}));
    EXPECT_EQ(Write(u"", 5), 1);
    EXPECT_EQ(ReadBytes(Path("out.txt")), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(Write(nullptr, 2), 0);
    // A refused call leaves the file as it was.
    EXPECT_EQ(Write(kText, 2), 1);
    // -1 is not in this list because it asks for the application's default. The encoding has to be
    // checked before the file is opened for writing, since opening would already empty it.
    for (const int32_t encoding : {7, 100, -2}) {
        SCOPED_TRACE(encoding);
        EXPECT_EQ(Write(u"other", encoding), 0);
        EXPECT_EQ(ReadBytes(Path("out.txt")), kTextBytes[2]);
    }
    // No file is made where none was.
    EXPECT_EQ(Services().callFunction(&Services(), 118, reinterpret_cast<intptr_t>(WidePath("new.txt").c_str()),
                                      reinterpret_cast<intptr_t>(kText), 7),
              0);
    EXPECT_FALSE(std::filesystem::exists(Path("new.txt")));
    // A folder on the way that does not exist makes the write fail with 0.
    EXPECT_EQ(Services().callFunction(&Services(), 118, reinterpret_cast<intptr_t>(WidePath("no/such/dir/x").c_str()),
                                      reinterpret_cast<intptr_t>(kText), 2),
              0);
}

TEST_F(TextFilesTest, DefaultsComeFromTheApplication) {
    ServicesAppOptions o;
    // The two defaults differ, so mixing up reading and writing would show: -1 must write row 1,
    // with its mark, and must read row 6, which has no mark to reveal its byte order.
    o.readEncoding = 6;
    o.writeEncoding = 1;
    o.embedded = {{u"inside.txt", kTextBytes[2]}};
    ASSERT_TRUE(Open(ServicesApplication(o)));
    EXPECT_EQ(Write(kText, -1), 1);
    EXPECT_EQ(ReadBytes(Path("out.txt")), kTextBytes[1]);
    EXPECT_EQ(Read(kTextBytes[6], -1), kText);
    // Through the embedded-file services.
    auto* text = reinterpret_cast<char16_t*>(
        Services().callFunction(&Services(), 117, reinterpret_cast<intptr_t>(u"inside.txt"), 2, 1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), kText);
    // Plain free does here what code 103 does elsewhere, which relies on the text coming from the
    // C heap.
    std::free(text);
}

// ---- modal pause ----

class ModalPauseTest : public ServicesTest {
protected:
    // Milliseconds until timer 11 of the main window falls due (0: it never
    // does within two seconds).
    uint32_t Timer11Period() {
        // The fake clock moves one millisecond at a time and due timers are taken after each step,
        // so the step count is the exact period. No real time passes.
        for (uint32_t ms = 1; ms <= 2000; ++ms) {
            clock_.Advance(1);
            plat::Message m;
            // Takes only timer messages and leaves the others queued. Timers with another number
            // are removed and dropped, so they cannot hide this one.
            while (plat::PeekMessage(&m, Services().mainWindow, plat::msg::Timer, plat::msg::Timer, plat::peek::Remove))
                if (m.wParam == kModalStepTimer) return ms;
        }
        return 0;
    }
    plat::FakeClock clock_{1000};
    // Declared after the clock it points to: members are destroyed in reverse order, so the real
    // clock is back before the fake one is gone.
    plat::ScopedClock useClock_{&clock_};

    bool OpenWith(uint16_t flags2, uint32_t rate) {
        ServicesAppOptions o;
        o.flags2 = flags2;
        o.frameRate = rate;
        return Open(ServicesApplication(o));
    }
    void TearDown() override {
        // Ends a pause that a failed test left open, while the application still exists. Without a
        // pause the call changes nothing.
        LeaveModalPause();
        ServicesTest::TearDown();
    }
};

TEST_F(ModalPauseTest, WithoutKeepRunningTheRunPauses) {
    ASSERT_TRUE(OpenWith(0x0004, 50));
    RunHeader* rh = CurrentRunHeader();
    ASSERT_NE(rh, nullptr);
    EnterModalPause();
    EXPECT_EQ(Services().modalPause, 1);
    EXPECT_GT(rh->pauseDepth, 0);
    EnterModalPause(); // nesting is ignored
    EXPECT_EQ(app_->modalDepth, 1);
    LeaveModalPause();
    // One leave undoes the pause however often it was entered, because the second enter did not
    // count. A further leave must not take the depth below 0.
    EXPECT_EQ(rh->pauseDepth, 0);
    EXPECT_EQ(app_->modalDepth, 0);
    LeaveModalPause();
    EXPECT_EQ(rh->pauseDepth, 0);

    // A run paused before stays paused.
    PauseRun();
    EnterModalPause();
    // Entering notes that the run was already paused. Leaving clears the note and keeps the depth
    // above 0, so the test itself has to match its PauseRun with ResumeRun.
    EXPECT_TRUE(app_->runFlags & kAppRunPausedBeforeModal);
    LeaveModalPause();
    EXPECT_FALSE(app_->runFlags & kAppRunPausedBeforeModal);
    EXPECT_GT(rh->pauseDepth, 0);
    ResumeRun();
}

TEST_F(ModalPauseTest, KeepRunningStartsTimer11) {
    struct Case {
        uint32_t rate;
        uint32_t period;
    };
    // The period is 1000 divided by the frame rate: 50 gives 20 ms. A rate of 200 would give 5,
    // but the period does not go below 10. A rate of 0 cannot be divided by and gives a full
    // second.
    for (const Case c : {Case{50, 20}, Case{200, 10}, Case{0, 1000}}) {
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(OpenWith(0x8004, c.rate));
        EnterModalPause();
        EXPECT_EQ(app_->timer11Running, 1);
        // In this mode the run is not paused: the timer stands in for the depth count, and leaving
        // must stop the timer without touching the depth.
        EXPECT_EQ(CurrentRunHeader()->pauseDepth, 0);
        EXPECT_EQ(Timer11Period(), c.period);
        // The in-pass flag changing meanwhile does not change what Leave undoes.
        app_->runFlags |= kAppRunInPass;
        LeaveModalPause();
        app_->runFlags &= static_cast<uint16_t>(~kAppRunInPass);
        EXPECT_EQ(app_->timer11Running, 0);
        EXPECT_EQ(CurrentRunHeader()->pauseDepth, 0);
        // A result of 0 means that two seconds of fake time passed without the timer, so it was
        // really stopped and not just marked so.
        EXPECT_EQ(Timer11Period(), 0u);
        // The next case opens an application with another rate and must not find this one still
        // open.
        CloseAll();
    }
}

TEST_F(ModalPauseTest, TheWindowHookPausesForAMoveLoop) {
    ASSERT_TRUE(OpenWith(0x0004, 50));
    // SendMessage returns after the window has handled the message, so the pause can be checked at
    // once without running the pump.
    plat::SendMessage(Services().mainWindow, plat::msg::EnterSizeMove, 0, 0);
    EXPECT_EQ(Services().modalPause, 1);
    EXPECT_GT(CurrentRunHeader()->pauseDepth, 0);
    plat::SendMessage(Services().mainWindow, plat::msg::ExitSizeMove, 0, 0);
    EXPECT_EQ(Services().modalPause, 0);
    EXPECT_EQ(CurrentRunHeader()->pauseDepth, 0);
}

} // namespace
