// The application data read as the player reads it: the application opened
// from a file with the real window shell on the headless display (the chunk
// list in every body form, the frame scan), then each frame the scan recorded
// loaded and freed, then the application closed and the main window taken
// down as at the player's exit.
//
// The first byte chooses the road: bit 0 opens the data as a pop-up
// sub-application of the smallest application (which also reads the icon
// chunk); the rest is the application data.
//
// Beyond "no crash": a refused application leaves nothing open (no window of
// its own, no file, no temporary file, no allocation: LeakSanitizer) and the
// previous application current; an accepted one has frame tables of the
// header's frame count, its frames recorded in file order, its passwords only
// for recorded frames; a loaded frame is current until it is freed, an
// unrecorded frame is refused without a box, and at most one box is shown
// per refusal.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/utf.h"
#include "platform/sound/audio.h"
#include "platform/window/display.h"
#include "platform/window/window.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/app/app_record.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/shell_services.h"
#include "tests/support/seam_log.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/application.h"
#include "quillrun/app/data/frame_loader.h"
#include "quillrun/app/pack/command_line.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/pack/temp_folders.h"
#include "quillrun/app/shell/shell.h"
#include "quillrun/app/startup/startup.h"
#include "tests/support/stand_in_events.h"
#include "tests/support/object_stand_in.h"
#include "tests/fuzz/fuzz_support.h"
#include "quillrun/app/writers/app_data_writer.h"
#include "quillrun/app/writers/menu_writer.h"
#include "quillrun/app/writers/minimal_app.h"

namespace fs = std::filesystem;
using namespace quillrun;

namespace quillfuzz {

namespace {

constexpr uint8_t kAsSubApplication = 0x1;

using quillwriters::AppDataWriter;
using quillwriters::BodyForm;
using quillwriters::FrameWriter;

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + 37 * i);
    return bytes;
}

std::vector<uint32_t> Greys() {
    std::vector<uint32_t> colours(256);
    for (uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x010101;
    return colours;
}

// A frame with a chunk of every kind the frame reader reads, in the form given.
void FullFrame(AppDataWriter& w, BodyForm form, bool password) {
    FrameWriter f = w.NewFrame();
    quillwriters::FrameHeaderFields h{640, 480, 0x00336699, 0x1};
    if (password) h.flags |= 0x40;
    f.Header(h, form);
    f.Name(u"Hall");
    if (password) f.Password(u"secret", form);
    f.Palette(Greys(), form);
    const quillwriters::LayerFields layers[] = {{u"Back", 0x80, 0.5f, 1.0f, 1, 0}, {u"Front"}};
    f.Layers(layers, form);
    const quillwriters::FrameItemFields items[] = {{7, 3, 10, 20, 0, 0, 0}, {2, 4, -5, 6, 1, 9, 1}};
    f.Items(items, std::nullopt, std::nullopt, form);
    f.VirtualRect(0, 0, 800, 600);
    f.FrameString(u"text");
    f.Value16(0x1234);
    f.Value32(0xCAFEBABE);
    const uint8_t fade[32] = {1, 2, 3};
    f.FadeIn(fade);
    f.FadeOut(fade);
    f.EventProgram(Pattern(24, 3), form);
    const quillwriters::InkEffectFields layerEffects[] = {{1, 0, 0, {5, 6}}, {0, 0, -1, {}}};
    f.LayerEffects(layerEffects);
    f.FrameEffect({1, 0, 0, {7}});
    f.End();
    w.Frame(f);
}

void PlainFrame(AppDataWriter& w, const char16_t* name) {
    FrameWriter f = w.NewFrame();
    f.Header({320, 240, 0, 0});
    f.Name(name);
    const quillwriters::LayerFields layer{u"Layer 1"};
    f.Layers({&layer, 1});
    f.End();
    w.Frame(f);
}

// Keyed data with the application chunks in every body form.
Bytes Keyed(const quillwriters::AppDataHeader& dataHeader) {
    AppDataWriter w(dataHeader);
    w.AppHeader({.flags2 = 0, .frameCount = 3}, BodyForm::Compressed); // frame passwords asked for
    w.RegionFolder(u"C:\\Build\\");
    w.Name(u"Keyed");
    w.AboutLine(u"About");
    w.KeyFolder(u"C:\\Src\\");
    w.Integrity(true, BodyForm::Enciphered);
    w.FrameWindow();
    w.HelpFile(u"help.txt", BodyForm::Enciphered);
    w.AboutText(u"About text", BodyForm::CompressedEnciphered);
    const uint16_t handles[] = {0, 1, 2};
    w.FrameHandles(handles, BodyForm::Compressed);
    const quillwriters::StoredGlobalValue values[] = {{7, 0}, {8, 1}};
    w.GlobalValues(values, BodyForm::Enciphered);
    const std::u16string strings[] = {u"one", u"\u00e9t\u00e9", u""};
    w.GlobalStrings(strings, BodyForm::CompressedEnciphered);
    w.CodePage(1252);
    w.Values224D(5, 6);
    w.Locale(0x409);
    w.Options(std::array<uint32_t, 2>{0x10000000, 0});
    quillwriters::EffectRecord effect;
    effect.name = "fx";
    effect.options = 0x101;
    effect.hasParameters = true;
    effect.parameterTypes = {0, 1, 3};
    effect.parameterNames = {"a", "b", "c"};
    w.Effects({&effect, 1});
    FullFrame(w, BodyForm::Enciphered, false);
    FullFrame(w, BodyForm::CompressedEnciphered, true);
    FullFrame(w, BodyForm::Compressed, true);
    w.End();
    return w.bytes();
}

// The chunks of the application record that the other seeds lack.
Bytes Extras() {
    AppDataWriter w;
    w.AppHeader({.flags2 = 0, .frameCount = 2});
    w.Name(u"Extras");
    w.TempFolder(u"C:\\Temp\\");
    w.FrameWindow();
    const std::vector<quillwriters::MenuItem> bar = {quillwriters::MenuItem::Popup(
        u"&File", {quillwriters::MenuItem::Command(u"&Password", 1011), quillwriters::MenuItem::Separator(),
                   quillwriters::MenuItem::Command(u"Full screen", 1025), quillwriters::MenuItem::Command(u"E&xit", 1008)})};
    w.Menu(quillwriters::BuildMenuBlock(quillwriters::BuildMenuTemplate(bar), quillwriters::BuildAcceleratorTable({{0x08, 'Q', 1008}})));
    const std::pair<uint16_t, uint16_t> images[] = {{1008, 3}};
    w.MenuImages(images);
    const quillwriters::EmbeddedFileEntry files[] = {{u"a.txt", Pattern(10, 1)},
                                                  {u"sub\\b.dat", Pattern(40, 2)}};
    w.EmbeddedFiles(files);
    w.Icon(quillwriters::IconBitmapBlock(8));
    w.Chunk(0x223E, Pattern(64, 5), BodyForm::Compressed);
    w.StoredChunk(0x1234, 0, std::array<uint8_t, 3>{1, 2, 3});
    PlainFrame(w, u"One");
    FrameWriter f = w.NewFrame();
    f.Header({320, 240, 0, 0x40});
    f.Password(u"pw");
    f.Palette(Greys(), BodyForm::Compressed);
    f.End();
    w.Frame(f);
    w.End();
    return w.bytes();
}

// 8-bit data: the strings widened at chunk 0x222E, or kept 8-bit after it.
Bytes EightBit() {
    AppDataWriter w({.magic = {'P', 'A', 'M', 'E'}});
    w.AppHeader({.flags2 = 0, .frameCount = 2});
    w.CodePage(1252);
    w.Name(u"Caf\u00e9");
    w.KeyFolder(u"F");
    w.AboutLine(u"Late");
    const std::u16string strings[] = {u"\u00e9t\u00e9", u""};
    w.GlobalStrings(strings, BodyForm::Enciphered);
    const quillwriters::EmbeddedFileEntry files[] = {{u"caf\u00e9.txt", Pattern(5, 7)}};
    w.EmbeddedFiles(files);
    w.FrameWindow();
    FullFrame(w, BodyForm::Enciphered, true);
    PlainFrame(w, u"Two");
    w.End();
    return w.bytes();
}

// What one input leaves behind: descriptors, windows, files in the system's
// folder for temporary files.
struct Snapshot {
    int descriptors = 0;
    size_t topWindows = 0;
    size_t tempEntries = 0;
};

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

fs::path& TempRoot() {
    static fs::path root;
    return root;
}

size_t TempEntries() {
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(TempRoot()); it != fs::recursive_directory_iterator(); ++it)
        if (it->path().filename() != fs::path(quillrun::InstanceLockPath()).filename()) ++n;
    return n;
}

Snapshot Take() { return {OpenDescriptors(), plat::GetTopLevelWindows().size(), TempEntries()}; }

size_t BoxesShown() { return plat::MessageBoxLog().size(); }

size_t AllWindows() {
    size_t n = 0;
    for (plat::WindowHandle w : plat::GetTopLevelWindows()) n += 1 + plat::GetChildWindows(w, true).size();
    return n;
}

size_t FrameWindows() {
    size_t n = 0;
    for (plat::WindowHandle top : plat::GetTopLevelWindows()) {
        std::vector<plat::WindowHandle> all = plat::GetChildWindows(top, true);
        all.push_back(top);
        for (plat::WindowHandle w : all) n += plat::GetWindowClassName(w) == kFrameWindowClass;
    }
    return n;
}

// The record of an accepted application against its header.
void CheckAccepted(const ApplicationRecord* app, uint32_t fileSize) {
    const uint32_t frames = app->header.frameCount;
    FUZZ_CHECK(app->frameChunkCount <= frames);
    FUZZ_CHECK(frames == 0 || app->frameOffsets);
    uint32_t last = 0;
    uint32_t passwords = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        // Each read also proves the table holds the header's frame count.
        const uint32_t at = app->frameOffsets[i];
        if (i < app->frameChunkCount) {
            FUZZ_CHECK(at > last && at >= 16 + 8 && at < fileSize);
            last = at;
        } else {
            FUZZ_CHECK(at == 0);
        }
        if (app->framePasswords && app->framePasswords[i]) {
            FUZZ_CHECK(i < app->frameChunkCount);
            ++passwords;
        }
    }
    FUZZ_CHECK(passwords == app->framePasswordCount);
    FUZZ_CHECK((app->framePasswords != nullptr) == (app->framePasswordCount != 0));
}

// Each frame the scan recorded loaded and freed; the next one is refused
// without a box.
void LoadFrames(ApplicationRecord* app) {
    for (uint32_t i = 0; i <= app->frameChunkCount && i < app->header.frameCount; ++i) {
        const size_t boxes = BoxesShown();
        FrameRecord* frame = LoadFrame(static_cast<int32_t>(i));
        FUZZ_CHECK(CurrentApplication() == app);
        if (i == app->frameChunkCount) {
            FUZZ_CHECK(!frame && BoxesShown() == boxes);
            break;
        }
        if (!frame) {
            FUZZ_CHECK(!app->currentFrame && BoxesShown() <= boxes + 1);
            continue;
        }
        FUZZ_CHECK(app->currentFrame == frame && BoxesShown() == boxes);
        FUZZ_CHECK(frame->layerCount >= 0 && frame->itemCount >= 0);
        for (int32_t k = 0; k < frame->itemCount; ++k) FUZZ_CHECK(frame->items[k].layer < frame->layerCount);
        FreeFrame(frame);
        FUZZ_CHECK(!app->currentFrame);
    }
}

// The player's state of a fresh start: the library's application record, no
// screen mode chosen, no temporary folder (so chunk 0x2227 is read).
void FreshStart() {
    Shell() = {};
    Shell().classesRegistered = true;
    UpdateScreenSize();
    plat::UseHeadlessDisplay(320, 240, 60);
    Switches() = {};
    Services().screenModeWord = 0;
    Startup().mainWindowClosing = false;
    ThePack().SetTempFolder(u"");
    SetLibraryContext(App_Create(Services().instance, nullptr));
    plat::ClearMessageBoxLog();
}

ApplicationRecord* OpenFile(int fd, ApplicationRecord* parent, uint32_t style) {
    const std::u16string path = plat::Utf8ToUtf16(DescriptorPath(fd));
    return OpenApplication(path.c_str(), 0, parent, nullptr, style, kTopLevelFrameWindowOption);
}

} // namespace

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    const Bytes minimal = quillwriters::MinimalApplication();
    const Bytes keyed = Keyed({});
    const Bytes extras = Extras();
    for (uint8_t road : {uint8_t{0}, kAsSubApplication}) {
        const std::string suffix = road ? "-sub" : "";
        seeds.push_back(ControlledSeed("minimal" + suffix, road, minimal));
        seeds.push_back(ControlledSeed("keyed" + suffix, road, keyed));
        seeds.push_back(ControlledSeed("extras" + suffix, road, extras));
    }
    seeds.push_back(ControlledSeed("keyed-8bit", 0, Keyed({.magic = {'P', 'A', 'M', 'E'}})));
    seeds.push_back(ControlledSeed("eight-bit", 0, EightBit()));
    seeds.push_back(ControlledSeed("kind-2-sub", kAsSubApplication, quillwriters::MinimalApplication({.header = {.kind = 2}})));
    return seeds;
}

void Setup() {
    StartLibrary();
    char pattern[] = "/tmp/quill-fuzz-app-XXXXXX";
    if (!mkdtemp(pattern)) Fail("scratch folder", __FILE__, __LINE__);
    TempRoot() = pattern;
    setenv("TMPDIR", pattern, 1);
    std::atexit([] { fs::remove_all(TempRoot()); });
    plat::AudioForceHeadless(true);
    // The composition root's services.
    InstallObjectStandIn();
    InstallStandInEvents();
    InstallShellServices();
    Services().instance = PlayerModule();
    if (RegisterWindowClasses() != 0) Fail("window classes", __FILE__, __LINE__);
}

} // namespace quillfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillfuzz;
    if (size < 1) return 0;
    const bool sub = data[0] & kAsSubApplication;
    ++data;
    --size;
    const Snapshot before = Take();
    FreshStart();

    ApplicationRecord* parent = nullptr;
    int parentFd = -1;
    if (sub) {
        const Bytes minimal = quillwriters::MinimalApplication();
        parentFd = MemoryFile(minimal.data(), minimal.size());
        parent = OpenFile(parentFd, nullptr, kTopLevelFrameWindowStyle);
        FUZZ_CHECK(parent && CurrentApplication() == parent);
    }
    const int fd = MemoryFile(data, size);
    const size_t windows = AllWindows();
    const int descriptors = OpenDescriptors();
    const size_t temp = TempEntries();

    ApplicationRecord* app = OpenFile(fd, parent, sub ? kPopupStyle : kTopLevelFrameWindowStyle);
    if (!app) {
        // Refused: the previous application current, no window of its own
        // (the top level's main window stays until the player's exit), no
        // file, at most one box.
        FUZZ_CHECK(CurrentApplication() == parent);
        if (sub) FUZZ_CHECK(AllWindows() == windows);
        else FUZZ_CHECK(FrameWindows() == 0);
        FUZZ_CHECK(OpenDescriptors() == descriptors);
        FUZZ_CHECK(TempEntries() == temp);
        FUZZ_CHECK(BoxesShown() <= 1);
    } else {
        FUZZ_CHECK(CurrentApplication() == app && app->parent == parent && BoxesShown() == 0);
        CheckAccepted(app, static_cast<uint32_t>(size));
        LoadFrames(app);
        CloseApplication(app);
        // The closed application was current: none is now.
        FUZZ_CHECK(CurrentApplication() == nullptr);
        FUZZ_CHECK(OpenDescriptors() == descriptors);
        FUZZ_CHECK(TempEntries() == temp);
        if (sub) FUZZ_CHECK(AllWindows() == windows);
    }
    close(fd);
    if (parent) {
        SetCurrentApplication(parent);
        LoadFrames(parent);
        CloseApplication(parent);
        close(parentFd);
    }
    FUZZ_CHECK(CurrentApplication() == nullptr);
    DestroyMainWindow();
    // As at the player's exit: nothing of the input is left.
    const Snapshot after = Take();
    FUZZ_CHECK(after.descriptors == before.descriptors);
    FUZZ_CHECK(after.topWindows == 0);
    FUZZ_CHECK(after.tempEntries == before.tempEntries);
    // The stand-ins' call log goes with the input.
    std::vector<std::string>().swap(SeamCalls());
    return 0;
}
