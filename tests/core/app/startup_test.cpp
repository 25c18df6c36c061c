/*
 * Exercises the start-up of the core library: the screen mode and processor tables, the life of an
 * application record, the counting of starts per thread, and the choice of a display module. The
 * table tests call their functions directly. Most of the others run on LibraryFixture and replace
 * entries of GetLibraryServices() with lambdas that note what the library asks of its
 * surroundings. Those lambdas capture nothing and reach the test bodies through file-level or
 * static variables, so these have to be reset before a test relies on them, and a replacement has
 * to be in place before the call it watches.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/display/display_stub.h"
#include "platform/base/resources.h"
#include "quillcore/core/quillcore.h"
#include "tests/support/exports_check.h"
#include "tests/support/library_fixture.h"

namespace {

// --- tables ---

TEST(ScreenModes, DepthOfEachModeCode) {
    // The index is the mode code. Codes 3 and 5 are easy to mix up: 3 means 8 bits, while 5 means
    // 4 bits, as code 2 does. Codes outside 0 to 8 answer depth 0, the same as code 0.
    const int depths[] = {0, 1, 4, 8, 24, 4, 15, 16, 32};
    for (int code = 0; code <= 8; ++code) EXPECT_EQ(DepthOfModeCode(code), depths[code]) << code;
    EXPECT_EQ(DepthOfModeCode(9), 0);
    EXPECT_EQ(DepthOfModeCode(-1), 0);
}

// A depth between the supported ones goes up to the next: 9 gives 6 (15 bits), 17 gives 4 (24
// bits), 25 gives 8 (32 bits). This is not the inverse of DepthOfModeCode: code 2 means 4 bits,
// yet depth 4 comes back as code 3.
TEST(ScreenModes, ModeCodeOfEachDepth) {
    struct {
        int depth, code;
    } const cases[] = {{0, 3}, {1, 3}, {4, 3}, {8, 3}, {9, 6}, {15, 6}, {16, 7}, {17, 4}, {24, 4}, {25, 8}, {32, 8}};
    for (auto c : cases) EXPECT_EQ(ModeCodeOfDepth(c.depth), c.code) << c.depth;
}

// A 16-bit desktop is the case that needs the other two inputs, as it may really have 15 bits. A
// settings value decides first: 15 gives 6, and 16 gives 7 even with probed set. With 0 there,
// probed gives 6 and its absence 7.
TEST(ScreenModes, DesktopModeCode) {
    struct {
        int bits, settingsBits;
        bool probed;
        int code;
    } const cases[] = {
        {0, 0, false, 8},  // no desktop
        {1, 0, false, 2},   {4, 0, false, 2},  {8, 0, false, 3},   {15, 0, false, 6},
        {16, 15, false, 6}, {16, 16, true, 7}, {16, 0, true, 6},   {16, 0, false, 7},
        {24, 0, false, 4},  {32, 0, false, 8},
    };
    for (auto c : cases) EXPECT_EQ(DesktopModeCode(c.bits, c.settingsBits, c.probed), c.code) << c.bits;
}

// The word adds 1 for MMX, 2 for SSE and 4 for SSE2, and each step needs the one before it: MMX
// and SSE2 without SSE stay at 1, and SSE and SSE2 without MMX give 0. Family 4 gives 0 even with
// the MMX bit set.
TEST(ProcessorFeatures, WordFromTheFeatureLeaf) {
    const uint32_t mmx = plat::CPU_EDX_MMX, sse = plat::CPU_EDX_SSE, sse2 = plat::CPU_EDX_SSE2;
    struct {
        const char* what;
        plat::CpuInfo cpu;
        uint32_t word;
    } const cases[] = {
        {"no identification", {false, 0, false, 0, 0}, 0},
        {"no feature leaf", {true, 6, false, 0, 0}, 0},
        {"486 with MMX bit", {true, 4, true, mmx, 0}, 0},
        {"no MMX", {true, 6, true, sse | sse2, 0}, 0},
        {"MMX", {true, 5, true, mmx, 0}, 1},
        {"MMX and SSE2 without SSE", {true, 6, true, mmx | sse2, 0}, 1},
        {"MMX and SSE", {true, 6, true, mmx | sse, 0}, 3},
        {"MMX, SSE and SSE2", {true, 6, true, mmx | sse | sse2, 0}, 7},
        // Bits 30 and 31 of this leaf mean something else: never 8 or 24.
        {"bits 30 and 31", {true, 6, true, mmx | 0xC0000000u, 0}, 1},
    };
    for (auto c : cases) EXPECT_EQ(ComputeProcessorFeatures(c.cpu), c.word) << c.what;
}

// --- the library and its applications ---

class Startup : public quilltest::LibraryFixture {};

TEST_F(Startup, LoadRecordsTheLibraryAndTheMachine) {
    EXPECT_NE(GetLibraryInstance(), nullptr);
    ASSERT_NE(GetLibraryPath()[0], 0);
    EXPECT_EQ(GetLibraryPath()[0], '/');
    // ModuleContaining looks a module up by an address inside it, so the recorded instance has to
    // be the module that holds LibraryMain, not just some valid handle.
    EXPECT_EQ(GetLibraryInstance(), plat::ModuleContaining(reinterpret_cast<const void*>(&LibraryMain)));
    EXPECT_EQ(GetPlatformFlag(), 1);
    EXPECT_EQ(GetProcessorFeatures(), ComputeProcessorFeatures(plat::GetCpuInfo()));
#if defined(__x86_64__)
    EXPECT_EQ(GetProcessorFeatures(), 7u); // so the packed roads run
#endif
    // DesktopModeCode gives 8 for a desktop of 0 bits, and that is the code a load without a
    // display records. With a display the code depends on the machine, so it is left unchecked.
    if (plat::IsHeadless()) {
        EXPECT_EQ(GetScreenModeCode(), 8);
    }
}

TEST_F(Startup, CreateFillsTheRecord) {
    // Static, so that the lambda can write them without a capture. The depth starts at -1, so a
    // service call that does not come shows up in the check for 8 below.
    static int prototypeDepth;
    static PaletteRecord* prototypePalette;
    prototypeDepth = -1;
    GetLibraryServices().createScreenPrototype = [](int depth, PaletteRecord* palette) {
        prototypeDepth = depth;
        prototypePalette = palette;
        // The address serves only as a recognisable handle; there is no surface behind it.
        return reinterpret_cast<cSurfaceHandle*>(&prototypeDepth);
    };
    int instance = 0;
    AppContext* app = App_Create(&instance, nullptr);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->instance, &instance);
    EXPECT_EQ(app->modeWord, 3);
    EXPECT_EQ(app->flags, 0);
    ASSERT_NE(app->palette, nullptr);
    // The reference obtained here is given back below. The application holds its own, so
    // app->palette can still be read after the release.
    PaletteRecord* defaults = Palette_GetThreadDefault();
    EXPECT_EQ(app->palette, defaults);
    Palette_Release(defaults);
    EXPECT_EQ(app->darkestIndex, app->palette->darkestIndex);
    for (BankTable* table : app->bankTables) EXPECT_EQ(table, nullptr);
    EXPECT_EQ(app->sampleVolume, 100);
    EXPECT_EQ(app->samplePan, 0);
    EXPECT_EQ(app->channelCount, 32);
    for (const SoundChannel& channel : app->channels) {
        EXPECT_EQ(channel.volume, 100);
        EXPECT_EQ(channel.sample, 0u);
        EXPECT_EQ(channel.name, nullptr);
        EXPECT_EQ(channel.flags, 0u);
        EXPECT_EQ(channel.sound, nullptr);
        EXPECT_EQ(channel.pan, 0);
        EXPECT_EQ(channel.frequency, 0);
    }
    EXPECT_EQ(app->music.mciDevice, -1);
    EXPECT_EQ(app->music.music, 0u);
    EXPECT_EQ(app->music.loopsLeft, 0);
    EXPECT_EQ(app->music.nameCopy, nullptr);
    EXPECT_EQ(app->windows.first, 0);
    EXPECT_EQ(app->windows.growth, 32);
    EXPECT_EQ(app->directDraw, nullptr);
    EXPECT_EQ(prototypeDepth, 8);
    EXPECT_EQ(prototypePalette, app->palette);
    EXPECT_EQ(app->screenPrototype, reinterpret_cast<cSurfaceHandle*>(&prototypeDepth));
    HandleList* list = App_GetThreadList();
    ASSERT_NE(list, nullptr);
    // The list stores application pointers as plain values. Find answers the handle of the item,
    // and 0 means that the value is not listed.
    EXPECT_NE(HandleList_Find(list, reinterpret_cast<intptr_t>(app)), 0);
    // The delete service is not replaced in this test, so App_Destroy must not come across the
    // made-up handle.
    app->screenPrototype = nullptr;
    App_Destroy(app);
    EXPECT_EQ(App_GetThreadList(), nullptr); // the last application took the list with it
}

TEST_F(Startup, CreateAnswersNullWhenOutOfMemory) {
    // With 2, both attempts at an allocation fail, and 0 ends the refusals. The list check shows
    // that a creation that fails halfway leaves no list behind on the thread.
    MemTest_FailAllocations(2);
    EXPECT_EQ(App_Create(nullptr, nullptr), nullptr);
    MemTest_FailAllocations(0);
    EXPECT_EQ(App_GetThreadList(), nullptr);
}

// The second call answers 1 and keeps the object that is there, so a caller may ask again before
// each use. A null application answers 0.
TEST_F(Startup, DirectDrawObjectIsMadeOnFirstNeed) {
    AppContext* app = App_Create(nullptr, nullptr);
    EXPECT_EQ(App_CreateDirectDraw(app), 1);
    plat::VBlank* device = app->directDraw;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(App_CreateDirectDraw(app), 1);
    EXPECT_EQ(app->directDraw, device);
    EXPECT_EQ(App_CreateDirectDraw(nullptr), 0);
    App_Destroy(app); // releases it
}

// What App_Destroy asks of the other areas, in order.
std::vector<std::string> destroyLog;
// File-level because the window service is given only the window, yet has to reach the application
// being destroyed.
AppContext* destroyedApp;

struct FakeWindow {
    int id;
    bool leavesList; // the window's destruction takes it off the list, as the real one does
};

// The exact log is the proof: the nested App_Destroy inside the window service adds no entry of
// its own, so each step appears once. Sounds stop before the windows go, and the bank tables are
// freed in the order 0, 5, 1, ahead of the screen prototype.
TEST_F(Startup, DestroyRunsInOrderAndIgnoresReentry) {
    destroyLog.clear();
    LibraryServices& services = GetLibraryServices();
    services.stopSound = [](AppContext*, int type) { destroyLog.push_back("sound " + std::to_string(type)); };
    services.freeBankTable = [](AppContext*, int table) { destroyLog.push_back("bank " + std::to_string(table)); };
    services.createScreenPrototype = [](int, PaletteRecord*) {
        return reinterpret_cast<cSurfaceHandle*>(&destroyLog);
    };
    services.deleteScreenPrototype = [](cSurfaceHandle*) { destroyLog.push_back("screen"); };
    services.destroyWindow = [](WindowContext* w) {
        auto* window = reinterpret_cast<FakeWindow*>(w);
        destroyLog.push_back("window " + std::to_string(window->id));
        App_Destroy(destroyedApp); // a window procedure destroying the application again
        // Both kinds have to work. The first window takes itself off the list while App_Destroy is
        // going through it; the second stays listed and must still be destroyed once, without
        // holding up the rest.
        if (window->leavesList) {
            int32_t handle = HandleList_Find(&destroyedApp->windows, reinterpret_cast<intptr_t>(w));
            HandleList_Remove(&destroyedApp->windows, handle);
        }
    };
    destroyedApp = App_Create(nullptr, nullptr);
    // This second application on the same thread keeps the thread's list and the shared default
    // palette in existence, so both can be inspected after the first application has gone.
    AppContext* other = App_Create(nullptr, nullptr);
    FakeWindow first{1, true}, second{2, false};
    HandleList_AddLast(&destroyedApp->windows, reinterpret_cast<intptr_t>(&first));
    HandleList_AddLast(&destroyedApp->windows, reinterpret_cast<intptr_t>(&second));
    PaletteRecord* palette = destroyedApp->palette;
    int references = palette->refCount;

    App_Destroy(destroyedApp);
    const std::vector<std::string> expected = {"sound 2", "sound 1", "window 1", "window 2", "bank 0",
                                               "bank 5",  "bank 1",  "screen"};
    EXPECT_EQ(destroyLog, expected);
    EXPECT_EQ(palette->refCount, references - 1);
    HandleList* list = App_GetThreadList();
    ASSERT_NE(list, nullptr); // still holds the other application
    // The pointer is only a value to search for here; the record behind it has been destroyed and
    // must not be read.
    EXPECT_EQ(HandleList_Find(list, reinterpret_cast<intptr_t>(destroyedApp)), 0);
    EXPECT_NE(HandleList_Find(list, reinterpret_cast<intptr_t>(other)), 0);
    // The lambda reaches through destroyedApp, which has been destroyed by now, so it is taken out
    // before the next destruction.
    services.destroyWindow = nullptr;
    App_Destroy(other);
    App_Destroy(nullptr);
}

TEST_F(Startup, ApplicationsAreListedPerThread) {
    AppContext* mine = App_Create(nullptr, nullptr);
    // The new thread starts with no list although mine exists, gets one with its first App_Create,
    // and loses it with its last App_Destroy.
    std::thread([mine] {
        EXPECT_EQ(App_GetThreadList(), nullptr);
        AppContext* theirs = App_Create(nullptr, nullptr);
        ASSERT_NE(theirs, nullptr);
        EXPECT_NE(theirs->palette, nullptr); // the thread's own palettes
        HandleList* list = App_GetThreadList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(HandleList_Find(list, reinterpret_cast<intptr_t>(mine)), 0);
        App_Destroy(theirs);
        EXPECT_EQ(App_GetThreadList(), nullptr);
        // A list still held when the thread ends is freed then (the leak
        // checker sees it): here it holds a record freed by hand.
        AppContext* leftover = App_Create(nullptr, nullptr);
        // Taking the record apart by hand, without App_Destroy, leaves its entry in the thread's
        // list. That entry now points at freed memory, so the cleanup at the end of the thread may
        // free the list but must not follow what it holds.
        Palette_Release(leftover->palette);
        FreeSurfaceHandle(leftover->screenPrototype);
        HandleList_Free(&leftover->windows);
        Mem_Free(&leftover);
        EXPECT_NE(App_GetThreadList(), nullptr);
    }).join();
    HandleList* list = App_GetThreadList();
    ASSERT_NE(list, nullptr);
    // Next answers the value under the cursor and then moves on, so a cursor of 0 afterwards shows
    // that mine is the only entry: nothing from the other thread got in.
    int32_t cursor = list->first;
    EXPECT_EQ(HandleList_Next(list, &cursor), reinterpret_cast<intptr_t>(mine));
    EXPECT_EQ(cursor, 0);
    App_Destroy(mine);
}

// The slot of the per-thread application lists is made by the load, not by a
// thread's first application, where two threads at once could each make one
// and one thread's list be lost. Seen through the thread keys: a key freed just
// before a thread's first application is the next one handed out after it.
TEST_F(Startup, FirstApplicationOfAThreadMakesNoSlot) {
    pthread_key_t probe;
    ASSERT_EQ(pthread_key_create(&probe, nullptr), 0);
    // Kept apart because the second pthread_key_create overwrites probe.
    const pthread_key_t freed = probe;
    ASSERT_EQ(pthread_key_delete(probe), 0);
    // A key made by App_Create in here would take the freed number and hold on to it, and the
    // create after the join would then answer a different one.
    std::thread([] {
        AppContext* app = App_Create(nullptr, nullptr);
        ASSERT_NE(App_GetThreadList(), nullptr);
        App_Destroy(app);
    }).join();
    ASSERT_EQ(pthread_key_create(&probe, nullptr), 0);
    EXPECT_EQ(probe, freed);
    pthread_key_delete(probe);
}

// --- start counting ---

// Counted forms of the surface area's services.
int registered, released;
// The counting lambdas call these, so the real registration and release still take place.
void (*realRegister)();
void (*realRelease)();

// Call this once per set of services. A second call with the lambdas still installed would save
// them as the real functions, and each would then call itself without end.
void CountPrototypeServices() {
    registered = released = 0;
    LibraryServices& services = GetLibraryServices();
    realRegister = services.registerBuiltinPrototypes;
    realRelease = services.releaseBuiltinPrototypes;
    services.registerBuiltinPrototypes = [] {
        ++registered;
        realRegister();
    };
    services.releaseBuiltinPrototypes = [] {
        ++released;
        realRelease();
    };
}

// Starts are counted per thread, and the prototypes follow the first and the last start of them
// all. The loading thread stands at 2 after the first call below. The worker goes up to 2 and back
// to 0, which releases nothing because the loading thread is still started. Its own two
// FreeThreadData calls then go from 2 to 1 and from 1 to 0, and only the second releases.
TEST_F(Startup, StartsAreCountedPerThreadAndInAll) {
    CountPrototypeServices();
    // The load started the surface library on this thread (before the
    // services were installed), so a second start registers nothing.
    InitSurfaceLibrary();
    std::thread([] {
        InitSurfaceLibrary();
        InitSurfaceLibrary();
        EXPECT_NE(Palette_GetThreadDefault(), nullptr);
        FreeThreadData();
        FreeThreadData();
        FreeThreadData(); // one more than started: nothing
        EXPECT_EQ(registered, 0);
        EXPECT_EQ(released, 0); // this thread ended, the loading thread has not
    }).join();
    FreeThreadData();
    EXPECT_EQ(released, 0);
    FreeThreadData(); // the load's start
    EXPECT_EQ(released, 1);
    EXPECT_EQ(Palette_GetThreadDefault(), nullptr); // the thread's palettes ended too
    // With no start left anywhere, this one counts as the first again and registers the prototypes
    // anew, so the surface library can end and begin again within one load.
    InitSurfaceLibrary();
    EXPECT_EQ(registered, 1);
    FreeThreadData();
    EXPECT_EQ(released, 2);
    InitSurfaceLibrary(); // the unload ends it
}

// Two starts are open at the detach, the load's and the one made here, yet the prototypes are
// released once and not once per start. The attach at the end leaves the library loaded, as the
// test found it.
TEST_F(Startup, UnloadReleasesWhatIsStillStarted) {
    CountPrototypeServices();
    InitSurfaceLibrary();
    LibraryMain(LIBRARY_PROCESS_DETACH);
    EXPECT_EQ(released, 1);
    LibraryMain(LIBRARY_PROCESS_ATTACH);
}

// A thread that used the shared library and outlives it ends cleanly: the
// unload leaves no thread-exit call behind that points into the unmapped code.
[[noreturn]] void ThreadOutlivesTheLibrary(const std::string& path) {
    // The child reports through its exit code: 1 to 5 tell which step failed, and 0 is success. A
    // thread-exit call into unmapped code would crash the worker, and the child would then not end
    // with 0.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) std::_Exit(1);
    auto exports = reinterpret_cast<const QuillExport* (*)(int*)>(dlsym(lib, "quillcore_exports"));
    if (!exports) std::_Exit(2);
    int count = 0;
    const QuillExport* table = exports(&count);
    void* create = nullptr;
    void* destroy = nullptr;
    // The addresses come from the loaded library's own table, because a plain call to App_Create
    // would go to whatever this test program is linked with.
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(table[i].name, "App_Create") == 0) create = table[i].address;
        if (std::strcmp(table[i].name, "App_Destroy") == 0) destroy = table[i].address;
    }
    if (!create || !destroy) std::_Exit(3);
    std::mutex m;
    std::condition_variable cv;
    int stage = 0; // 1: the thread made its application; 2: the library is gone
    std::thread worker([&] {
        // The table holds untyped addresses, so these casts have to follow the real signatures of
        // App_Create and App_Destroy by hand.
        auto* app = reinterpret_cast<AppContext* (*)(void*, plat::PaletteHandle)>(create)(nullptr, nullptr);
        if (!app) std::_Exit(4);
        reinterpret_cast<void (*)(AppContext*)>(destroy)(app);
        std::unique_lock<std::mutex> lock(m);
        stage = 1;
        cv.notify_all();
        // The thread stays alive here, outside library code, while the library is unloaded.
        // Waiting gives up the mutex, which lets the main thread see stage 1 and later set stage
        // 2.
        cv.wait(lock, [&] { return stage == 2; });
    });
    {
        // Unloading before stage 1 could take the code away while the worker is still inside
        // App_Create or App_Destroy.
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stage == 1; });
    }
    // From here on create, destroy and table must not be used.
    if (dlclose(lib) != 0) std::_Exit(5);
    {
        std::lock_guard<std::mutex> lock(m);
        stage = 2;
        cv.notify_all();
    }
    // The worker's thread-exit calls run before join returns, so this is the moment that the whole
    // test is about.
    worker.join();
    std::_Exit(0);
}

// In a child process that ends without the at-exit leak scan (see the export
// test of the shared library).
TEST(StartupShared, ThreadOutlivesTheLibrary) {
    // The child process keeps a crash away from the other tests, and asking for exit code 0 turns
    // a crash as well as the codes 1 to 5 into a failure.
    EXPECT_EXIT(ThreadOutlivesTheLibrary(std::string(QUILL_BUILD_DIR) + "/quillcore.so"), testing::ExitedWithCode(0),
                "");
}

// --- display mode ---

// Surface services that keep the display modules' prototypes.
cSurfaceImplementation* modulePrototypes[2][4];
std::vector<std::string> installed;
int screenDepth;

// Has to be called after the load and before App_Create. A test that loads the library again calls
// it again.
void InstallSurfaceServices() {
    // The first index is the module, 0 for the older and 1 for the newer; the second is the
    // surface type less 4, for types 4 to 7. The 8 is 2 times 4 and has to follow the size of the
    // array.
    std::fill(&modulePrototypes[0][0], &modulePrototypes[0][0] + 8, nullptr);
    installed.clear();
    screenDepth = -1;
    LibraryServices& services = GetLibraryServices();
    services.setModulePrototype = [](int module, int type, cSurfaceImplementation* implementation) {
        modulePrototypes[module][type - 4] = implementation;
        installed.push_back(std::to_string(module) + ":" + std::to_string(type));
    };
    services.getModulePrototype = [](int module, int type) { return modulePrototypes[module][type - 4]; };
    services.surfaceDepth = [](cSurfaceImplementation* implementation) {
        return static_cast<int>(implementation->depth);
    };
    // No handle comes back, so an application made under these services has no screen surface to
    // delete. The depth is noted for the tests to compare.
    services.createScreenPrototype = [](int depth, PaletteRecord*) {
        screenDepth = depth;
        return static_cast<cSurfaceHandle*>(nullptr);
    };
}

// A loader that records the file names it is asked for and answers with a
// stand-in module for the names that the test makes available.
std::vector<std::string> askedFor;
std::string newerModule, olderModule; // stand-in file per module, empty: none
std::string askedFolder;

// The path is split at its last slash, so /a/quilld3d8.so is noted as folder /a and name
// quilld3d8.so. The name is noted before the answer is chosen, so refused requests count too. A
// null answer plays a module that is not there.
plat::ModuleHandle RecordingLoader(const char* path) {
    std::string full = path;
    std::string name = full.substr(full.rfind('/') + 1);
    askedFolder = full.substr(0, full.rfind('/'));
    askedFor.push_back(name);
    const std::string& file = name == "quilld3d9.so" ? newerModule : name == "quilld3d8.so" ? olderModule : newerModule;
    if (file.empty()) return nullptr;
    return plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/" + file).c_str());
}

class DisplayMode : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        // The load comes first, then the services, then the application, so that even its first
        // screen prototype is asked of the recording service.
        LibraryFixture::SetUp();
        InstallSurfaceServices();
        SetDisplayModuleLoader(RecordingLoader);
        askedFor.clear();
        newerModule.clear();
        olderModule.clear();
        app = App_Create(nullptr, nullptr);
        ASSERT_NE(app, nullptr);
    }
    void TearDown() override {
        // The application goes before the unload, which would take its palette away. A test may
        // have set app to null, which App_Destroy accepts.
        App_Destroy(app);
        // The stand-ins' prototypes go with them at the unload.
        std::fill(&modulePrototypes[0][0], &modulePrototypes[0][0] + 8, nullptr);
        LibraryFixture::TearDown();
    }
    AppContext* app = nullptr;
};

// The low four bits are the depth code: 0 stands for the desktop's code, 3, 4, 6, 7 and 8 are
// kept, and the others become 3. In 0x24 the bit 0x20 is dropped and 4 remains.
TEST_F(DisplayMode, DepthCodesOfARequest) {
    struct {
        int request, word, depth;
    } const cases[] = {
        {0, GetScreenModeCode(), DepthOfModeCode(GetScreenModeCode())},
        {1, 3, 8}, {2, 3, 8}, {5, 3, 8}, {9, 3, 8}, {15, 3, 8},
        {3, 3, 8}, {4, 4, 24}, {6, 6, 15}, {7, 7, 16}, {8, 8, 32},
        {0x24, 4, 24}, {0x80 | 6, 6, 15}, // without 0x10 only the depth code stays
    };
    for (auto c : cases) {
        EXPECT_EQ(App_SetDisplayMode(app, c.request), c.word) << c.request;
        EXPECT_EQ(app->modeWord, c.word);
        EXPECT_EQ(screenDepth, c.depth) << c.request;
    }
    // None of the requests above carries 0x10, so no module may have been looked for.
    EXPECT_TRUE(askedFor.empty());
    EXPECT_EQ(App_SetDisplayMode(nullptr, 3), 0);
}

TEST_F(DisplayMode, WindowsReceiveTheWord) {
    static std::vector<int> words;
    words.clear();
    GetLibraryServices().setWindowModeWord = [](WindowContext*, uint16_t word) { words.push_back(word); };
    int a = 0, b = 0;
    HandleList_AddLast(&app->windows, reinterpret_cast<intptr_t>(&a));
    HandleList_AddLast(&app->windows, reinterpret_cast<intptr_t>(&b));
    App_SetDisplayMode(app, 7);
    EXPECT_EQ(words, (std::vector<int>{7, 7}));
    // The list is emptied while a and b still exist. Otherwise App_Destroy in TearDown would find
    // the addresses of ended locals listed as windows.
    HandleList_Free(&app->windows);
}

// The bit 0x10 asks for a display module. Both are tried, the newer first, and when neither loads
// the word is the plain desktop code without 0x10.
TEST_F(DisplayMode, NoModuleFallsBackToTheBuiltInSurfacesOnce) {
    EXPECT_EQ(App_SetDisplayMode(app, 0x10), GetScreenModeCode());
    EXPECT_EQ(askedFor, (std::vector<std::string>{"quilld3d9.so", "quilld3d8.so"}));
    // Modules are looked for beside the library itself, so the folder asked for has to be the one
    // in the recorded path.
    std::string folder = GetLibraryPath();
    folder = folder.substr(0, folder.rfind('/'));
    EXPECT_EQ(askedFolder, folder);
    EXPECT_EQ(GetDisplayModuleRecord(DISPLAY_MODULE_NEWER)->failed, 1);
    EXPECT_EQ(GetDisplayModuleRecord(DISPLAY_MODULE_OLDER)->failed, 1);
    // Never tried again.
    askedFor.clear();
    // A fallback keeps the depth code of the request: 0x17 becomes 7, and 0x90, with depth code 0,
    // becomes the desktop's code.
    EXPECT_EQ(App_SetDisplayMode(app, 0x17), 7);
    EXPECT_EQ(App_SetDisplayMode(app, 0x90), GetScreenModeCode());
    EXPECT_TRUE(askedFor.empty());
    EXPECT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 0);
    EXPECT_EQ(LoadDisplayModule(5), 0);
}

// The module's depth wins over the requested one: 0x13 asks for code 3, but the prototype has 32
// bits, which is code 8, so the word is 0x10 + 8 = 0x18. Either module could load here, and only
// the newer is asked for.
TEST_F(DisplayMode, NewerModuleSuppliesTheScreen) {
    newerModule = olderModule = "display_stub.so";
    EXPECT_EQ(App_SetDisplayMode(app, 0x13), 0x18); // depth code of its 32-bit prototype
    EXPECT_EQ(askedFor, (std::vector<std::string>{"quilld3d9.so"}));
    EXPECT_EQ(installed, (std::vector<std::string>{"1:4", "1:5", "1:6", "1:7"}));
    EXPECT_EQ(screenDepth, 32);
    DisplayModuleRecord* record = GetDisplayModuleRecord(DISPLAY_MODULE_NEWER);
    ASSERT_NE(record->module, nullptr);
    EXPECT_EQ(record->failed, 0);
    EXPECT_NE(record->SEFree, nullptr);
    auto initializeCalls =
        reinterpret_cast<int32_t (*)()>(plat::GetModuleSymbol(record->module, "DisplayStub_InitializeCalls"));
    auto freeCalls = reinterpret_cast<int32_t (*)()>(plat::GetModuleSymbol(record->module, "DisplayStub_FreeCalls"));
    auto setDepth = reinterpret_cast<void (*)(int32_t)>(plat::GetModuleSymbol(record->module, "DisplayStub_SetDepth"));
    EXPECT_EQ(initializeCalls(), 1);

    // Loaded once: the installed prototype answers from now on.
    askedFor.clear();
    installed.clear();
    // This shows that the depth is read from the installed prototype and not remembered from the
    // load: 16 bits is code 7, so the word becomes 0x17, where a remembered depth would give 0x18
    // again.
    setDepth(16);
    EXPECT_EQ(App_SetDisplayMode(app, 0x10), 0x17);
    EXPECT_TRUE(askedFor.empty());
    EXPECT_TRUE(installed.empty());
    EXPECT_EQ(initializeCalls(), 1);
    EXPECT_EQ(freeCalls(), 0); // bound, never called
    setDepth(32);
}

// The bit 0x80 marks the older module in the word: 0x80 + 0x10 + 8 = 0x98, although the request
// had only 0x10.
TEST_F(DisplayMode, OlderModuleIsTheSecondChoice) {
    olderModule = "display_stub.so";
    EXPECT_EQ(App_SetDisplayMode(app, 0x10), 0x98);
    EXPECT_EQ(askedFor, (std::vector<std::string>{"quilld3d9.so", "quilld3d8.so"}));
    EXPECT_EQ(installed, (std::vector<std::string>{"0:4", "0:5", "0:6", "0:7"}));
}

// With 0x80 in the request the newer module is left out, even though it could load here.
TEST_F(DisplayMode, RequestForTheOlderModuleTriesOnlyIt) {
    newerModule = olderModule = "display_stub.so";
    EXPECT_EQ(App_SetDisplayMode(app, 0x90), 0x98);
    EXPECT_EQ(askedFor, (std::vector<std::string>{"quilld3d8.so"}));
}

TEST_F(DisplayMode, ModulesThatFailAreUnloadedAndNeverRetried) {
    struct {
        const char* file;
    } const cases[] = {{"display_stub_refusing.so"}, {"display_stub_incomplete.so"}};
    App_Destroy(app); // its palette would not outlive the unload below
    // TearDown hands this to App_Destroy, so it must not keep the old address.
    app = nullptr;
    for (auto c : cases) {
        LibraryMain(LIBRARY_PROCESS_DETACH); // a fresh load per module
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        InstallSurfaceServices();
        AppContext* fresh = App_Create(nullptr, nullptr);
        askedFor.clear();
        newerModule = c.file;
        olderModule.clear();
        // The depth code survives the failed module: 0x18 loses 0x10 and comes back as 8, the
        // built-in 32-bit mode.
        EXPECT_EQ(App_SetDisplayMode(fresh, 0x18), 8) << c.file;
        DisplayModuleRecord* record = GetDisplayModuleRecord(DISPLAY_MODULE_NEWER);
        // The module had been opened, so its handle and the functions found in it have to be
        // cleared again; a pointer kept here would lead into unloaded code.
        EXPECT_EQ(record->module, nullptr) << c.file;
        EXPECT_EQ(record->SEInitialize, nullptr);
        EXPECT_EQ(record->failed, 1);
        EXPECT_TRUE(installed.empty());
        askedFor.clear();
        EXPECT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 0);
        EXPECT_TRUE(askedFor.empty());
        App_Destroy(fresh);
    }
}

// Each ordinal is tied to the name it has to carry, so giving one of these exports another number
// fails here.
TEST(StartupExports, EveryOrdinal) {
    quilltest::ExpectExports({
        {2, "App_Create"},
        {3, "App_SetDisplayMode"},
        {4, "App_Destroy"},
        {461, "FreeThreadData"},
        {594, "InitSurfaceLibrary"},
    });
}

} // namespace
