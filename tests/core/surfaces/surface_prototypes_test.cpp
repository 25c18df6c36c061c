#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/base/modules.h"
#include "platform/window/window.h"
#include "platform/window/window_display.h"
#include "quillcore/core/quillcore.h"
#include "tests/core/surfaces/surface_fixture.h"
#include "tests/platform/draw/draw_canvas.h"
#include "tests/support/exports_check.h"
#include "tests/support/library_fixture.h"

namespace {

using drawtest::Canvas;
using surfacetest::MakeSurface;

// The display modules: a loader that answers the stand-ins (the newer one for
// "quilld3d9.so", the older one for "quilld3d8.so") while modulesPresent.
bool modulesPresent;
// Module file names requested through StubLoader, in order and without their directory. SetUp
// empties it, so a test sees its own requests alone.
std::vector<std::string> askedFor;

plat::ModuleHandle StubLoader(const char* path) {
    std::string name = path;
    // When the path has no slash, rfind answers npos and adding 1 wraps it to 0, so the whole name
    // is kept.
    name = name.substr(name.rfind('/') + 1);
    // Recorded before the early return, so that failed lookups can be counted too.
    askedFor.push_back(name);
    if (!modulesPresent) return nullptr;
    const char* file = name == "quilld3d9.so" ? "display_stub.so" : "display_stub_older.so";
    return plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/" + file).c_str());
}

// Looks a function up in the module the library itself has loaded, so the module must be loaded
// first. The caller names the function type, and nothing checks it against the symbol.
template <class F> F StubFunction(int which, const char* name) {
    return reinterpret_cast<F>(plat::GetModuleSymbol(GetDisplayModuleRecord(which)->module, name));
}
int32_t LiveStubSurfaces(int which) { return StubFunction<int32_t (*)()>(which, "DisplayStub_LiveSurfaces")(); }
void SetStubDepth(int which, int32_t depth) { StubFunction<void (*)(int32_t)>(which, "DisplayStub_SetDepth")(depth); }

class Prototypes : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        // The base class goes first so that the library is running before the factories are saved
        // and the loader is replaced.
        LibraryFixture::SetUp();
        saved = GetSurfaceClassFactories();
        SetDisplayModuleLoader(StubLoader);
        modulesPresent = false;
        askedFor.clear();
    }
    void TearDown() override {
        // One test clears a factory. The full set is put back after the base teardown, ready for
        // the next start of the library.
        LibraryFixture::TearDown();
        GetSurfaceClassFactories() = saved;
    }

    static SurfacePrototypeTable& T() { return SurfacePrototypes(); }
    // Wraps GetSurfacePrototype so that the chosen handle is the result. The answer, 1 for an
    // exact depth and 0 otherwise, is stored only if the caller wants it.
    static cSurfaceHandle* Prototype(int32_t depth, int32_t type, int32_t kind, int32_t* answer = nullptr) {
        cSurfaceHandle* out = nullptr;
        int32_t a = GetSurfacePrototype(&out, depth, type, kind);
        if (answer) *answer = a;
        return out;
    }
    SurfaceClassFactories saved{};
};

// What a surface of the depth gives back for a colour it stored.
uint32_t Stored(int32_t depth, uint32_t colour) {
    // Narrow depths cannot hold a full 24-bit colour. Drawn pixels are therefore compared with
    // what a plain software surface of the same depth gives back, not with the colour requested.
    auto reference = MakeSurface(depth, 1, 1);
    reference->SetPixel(0, 0, colour);
    uint32_t out = 0;
    reference->GetPixel(0, 0, &out);
    return out;
}

// --- the choice of a prototype ---

TEST_F(Prototypes, BuiltInChoiceByDepthAndType) {
    SurfacePrototypeTable& t = T();
    // Depths round up to the next class: up to 8 gives index 0, 9 to 15 index 1, 16 index 2, 17 to
    // 24 index 3 and anything above index 4. Depth 12 thus gets the 15-bit prototype with answer
    // 0, and 40 gets the 32-bit one, also with 0.
    struct {
        int32_t depth, type, kind;
        cSurfaceHandle* expected;
        int32_t answer;
    } const cases[] = {
        // Depths: the class of the normalised depth; exact only when equal.
        {8, 0, 0, &t.MemoryPrototypes[0], 1},   {0, 0, 0, &t.MemoryPrototypes[0], 0},
        {-3, 0, 0, &t.MemoryPrototypes[0], 0},  {4, 0, 0, &t.MemoryPrototypes[0], 0},
        {9, 0, 0, &t.MemoryPrototypes[1], 0},   {12, 0, 0, &t.MemoryPrototypes[1], 0},
        {15, 0, 0, &t.MemoryPrototypes[1], 1},  {16, 0, 0, &t.MemoryPrototypes[2], 1},
        {17, 0, 0, &t.MemoryPrototypes[3], 0},  {20, 0, 0, &t.MemoryPrototypes[3], 0},
        {24, 0, 0, &t.MemoryPrototypes[3], 1},  {25, 0, 0, &t.MemoryPrototypes[4], 0},
        {32, 0, 0, &t.MemoryPrototypes[4], 1},  {40, 0, 0, &t.MemoryPrototypes[4], 0},
        // Types without a display module.
        {16, 1, 0, &t.DIBSectionPrototypes[2], 1}, {16, 2, 0, &t.DIBDCPrototypes[2], 1},
        {16, 3, 0, &t.DIBSectionPrototypes[2], 1}, {16, 4, 0, &t.DIBSectionPrototypes[2], 1},
        {16, 5, 0, &t.DIBSectionPrototypes[2], 1}, {16, 6, 0, &t.DIBSectionPrototypes[2], 1},
        {16, 7, 0, &t.DIBSectionPrototypes[2], 1}, {16, 8, 0, &t.DIBSectionPrototypes[2], 1},
        {16, 100, 0, &t.DIBSectionPrototypes[2], 1}, {16, -1, 0, &t.DIBSectionPrototypes[2], 1},
        {12, 2, 0, &t.DIBDCPrototypes[1], 0},
        // Kinds other than 5 and 6 are no module.
        {24, 2, 1, &t.DIBDCPrototypes[3], 1},   {24, 4, 7, &t.DIBSectionPrototypes[3], 1},
        // Types 0 and 3 never ask for a module.
        {32, 0, 5, &t.MemoryPrototypes[4], 1},  {32, 3, 6, &t.DIBSectionPrototypes[4], 1},
    };
    for (auto c : cases) {
        // Starting at -1 catches a call that leaves the answer unset.
        int32_t answer = -1;
        EXPECT_EQ(Prototype(c.depth, c.type, c.kind, &answer), c.expected)
            << "depth " << c.depth << " type " << c.type << " kind " << c.kind;
        EXPECT_EQ(answer, c.answer) << "depth " << c.depth << " type " << c.type << " kind " << c.kind;
    }
    // Two of the cases name a module kind, 5 or 6, with type 0 or 3, and even those must not reach
    // the loader.
    EXPECT_TRUE(askedFor.empty());
    // Without a place to store the handle the call answers 0 and does nothing else visible.
    EXPECT_EQ(GetSurfacePrototype(nullptr, 8, 0, 0), 0);
}

TEST_F(Prototypes, ModuleThatCannotBeLoadedFallsBackToTheBuiltInOnes) {
    SurfacePrototypeTable& t = T();
    for (int32_t kind : {5, 6}) {
        for (int32_t type = 1; type <= 7; ++type) {
            // A request that names a module falls back by type: 2 and 4 to the DIB on a device
            // context, the others to the DIB section. This differs from kind 0 above, where type 4
            // gives the DIB section.
            cSurfaceHandle* expected = type == 2 || type == 4 ? &t.DIBDCPrototypes[4] : &t.DIBSectionPrototypes[4];
            int32_t answer = -1;
            EXPECT_EQ(Prototype(32, type, kind, &answer), expected) << "kind " << kind << " type " << type;
            EXPECT_EQ(answer, 1);
        }
    }
    // Each module was looked for once.
    EXPECT_EQ(askedFor, (std::vector<std::string>{"quilld3d9.so", "quilld3d8.so"}));
    // No module: its prototypes of types 4 to 7 are none.
    LibraryServices& services = GetLibraryServices();
    for (int module : {DISPLAY_MODULE_OLDER, DISPLAY_MODULE_NEWER}) {
        // The loop goes one type past either end of the range 4 to 7, so the bounds are covered as
        // well.
        for (int type = 3; type <= 8; ++type) EXPECT_EQ(services.getModulePrototype(module, type), nullptr);
        EXPECT_FALSE(t.ModulePrototypes[module][0].IsValid());
    }
    // The two modules have the indices 0 and 1, so 2 is out of range and must give null, not a
    // read past the table.
    EXPECT_EQ(services.getModulePrototype(2, 4), nullptr);
}

TEST_F(Prototypes, ModulePrototypesOfTypes4To7) {
    modulesPresent = true;
    SurfacePrototypeTable& t = T();
    struct {
        int32_t kind;
        int which;
        // Driver codes follow the type: the newer module's types 4 to 7 are codes 9 to 12, the
        // older one's 13 to 16.
        int32_t firstCode;
    } const modules[] = {{5, DISPLAY_MODULE_NEWER, 9}, {6, DISPLAY_MODULE_OLDER, 13}};
    for (auto m : modules) {
        for (int32_t type = 4; type <= 7; ++type) {
            int32_t answer = -1;
            cSurfaceHandle* chosen = Prototype(32, type, m.kind, &answer);
            ASSERT_EQ(chosen, &t.ModulePrototypes[m.which][type - 4]) << "kind " << m.kind << " type " << type;
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(chosen->implementation->GetDriverCode(), m.firstCode + type - 4);
            EXPECT_EQ(chosen->GetType(), type);
            EXPECT_EQ(chosen->GetDisplayModuleKind(), m.kind);
            // The module's depth decides the answer, not the request's class.
            EXPECT_EQ(Prototype(24, type, m.kind, &answer), chosen);
            EXPECT_EQ(answer, 0);
        }
        // Types 1 and 2 take the DIB section, even type 2.
        int32_t answer = -1;
        EXPECT_EQ(Prototype(16, 1, m.kind, &answer), &t.DIBSectionPrototypes[2]);
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(Prototype(16, 2, m.kind, &answer), &t.DIBSectionPrototypes[2]);
        EXPECT_EQ(answer, 1);
        // The four live surfaces are the module's prototypes. Choosing among them created nothing
        // new.
        EXPECT_EQ(LiveStubSurfaces(m.which), 4);
    }
    // A module prototype handle left empty gives the DIB section.
    SetSurfacePrototype(&t.ModulePrototypes[DISPLAY_MODULE_NEWER][2], nullptr);
    int32_t answer = -1;
    EXPECT_EQ(Prototype(32, 6, 5, &answer), &t.DIBSectionPrototypes[4]);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Prototype(32, 7, 5), &t.ModulePrototypes[DISPLAY_MODULE_NEWER][3]);
}

TEST_F(Prototypes, ModulePrototypeOfDepthZeroFallsBack) {
    modulesPresent = true;
    // Loaded up front, because SetStubDepth needs the module in place.
    ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 1);
    SetStubDepth(DISPLAY_MODULE_NEWER, 0);
    SurfacePrototypeTable& t = T();
    // A prototype that reports depth 0 counts as unusable. The built-in replacement is picked by
    // type and by the requested depth of 32, with type 4 again going to the device context class.
    const struct {
        int32_t type;
        cSurfaceHandle* expected;
    } cases[] = {{4, &t.DIBDCPrototypes[4]},
                 {5, &t.DIBSectionPrototypes[4]},
                 {6, &t.DIBSectionPrototypes[4]},
                 {7, &t.DIBSectionPrototypes[4]}};
    for (auto c : cases) {
        int32_t answer = -1;
        EXPECT_EQ(Prototype(32, c.type, 5, &answer), c.expected) << c.type;
        EXPECT_EQ(answer, 0) << "a fallback from a module is never exact";
    }
    // The fixture's own SetUp does not reset this value, so a 0 left behind could upset a later
    // test that uses the module.
    SetStubDepth(DISPLAY_MODULE_NEWER, 32);
}

// --- creation ---

TEST_F(Prototypes, CreateFromEveryBuiltInPrototypeAndDepth) {
    const uint32_t background = 0x00336699, ink = 0x0000FF80;
    for (int32_t type : {SURFACE_TYPE_MEMORY, SURFACE_TYPE_DIB_SECTION, SURFACE_TYPE_DIB_DC}) {
        for (int32_t depth : kSurfaceClassDepths) {
            SCOPED_TRACE("type " + std::to_string(type) + " depth " + std::to_string(depth));
            cSurfaceHandle* prototype = nullptr;
            // These are the exact class depths, so the answer must be 1 for all of them.
            ASSERT_EQ(GetSurfacePrototype(&prototype, depth, type, 0), 1);
            cSurfaceHandle handle;
            cSurfaceImplementation* made = handle.Create(5, 3, prototype);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(handle.implementation, made);
            // Create must make a separate surface, since the prototype's implementation goes on
            // serving later requests.
            EXPECT_NE(made, prototype->implementation);
            EXPECT_EQ(handle.GetError(), 0u);
            EXPECT_EQ(handle.GetWidth(), 5);
            EXPECT_EQ(handle.GetHeight(), 3);
            EXPECT_EQ(handle.GetDepth(), depth);
            EXPECT_EQ(handle.GetType(), type);
            EXPECT_EQ(handle.GetDisplayModuleKind(), 0);

            // With the origin at (1, 1) the 5 by 3 surface covers x 1 to 5 and y 1 to 3. The ink
            // fills x 2 and 3 of row 2, so (4, 2) is the first background pixel after it and (6,
            // 1) is just outside.
            handle.SetOrigin(1, 1); // the members work in the handle's coordinates
            EXPECT_EQ(handle.Fill(background), 1);
            EXPECT_EQ(handle.FillRect(2, 2, 2, 1, ink), 1);
            uint32_t colour = 0;
            ASSERT_EQ(handle.GetPixel(2, 2, &colour), 1);
            EXPECT_EQ(colour, Stored(depth, ink));
            ASSERT_EQ(handle.GetPixel(3, 2, &colour), 1);
            EXPECT_EQ(colour, Stored(depth, ink));
            ASSERT_EQ(handle.GetPixel(4, 2, &colour), 1);
            EXPECT_EQ(colour, Stored(depth, background));
            ASSERT_EQ(handle.GetPixel(1, 1, &colour), 1);
            EXPECT_EQ(colour, Stored(depth, background));
            EXPECT_EQ(handle.GetPixel(6, 1, &colour), 0); // outside
        }
    }
}

TEST_F(Prototypes, CreateSizesErrorsAndReplacement) {
    cSurfaceHandle* prototype = Prototype(32, 0, 0);
    cSurfaceHandle handle;
    // Sizes below 1 are raised to 1 and not refused.
    ASSERT_NE(handle.Create(0, -5, prototype), nullptr);
    EXPECT_EQ(handle.GetWidth(), 1);
    EXPECT_EQ(handle.GetHeight(), 1);

    // A failed creation reports no memory and leaves the handle empty.
    cSurfaceHandle empty;
    // The last case asks for 70000 by 70000 pixels of 4 bytes, nearly 20 billion bytes, which
    // 32-bit sizes cannot express.
    struct {
        const char* what;
        const cSurfaceHandle* prototype;
        int32_t width, height;
    } const failing[] = {
        {"no prototype", nullptr, 4, 4},
        {"an empty prototype", &empty, 4, 4},
        {"too large", prototype, 70000, 70000},
    };
    for (auto c : failing) {
        // Each round starts with a valid surface, so the empty handle afterwards shows that a
        // failed Create also drops what was there before.
        ASSERT_NE(handle.Create(2, 2, prototype), nullptr);
        EXPECT_EQ(handle.Create(c.width, c.height, c.prototype), nullptr) << c.what;
        EXPECT_FALSE(handle.IsValid()) << c.what;
        EXPECT_EQ(handle.GetError(), uint32_t{QERR_MEMORY}) << c.what;
    }
    // The next creation clears the error and replaces the surface.
    ASSERT_NE(handle.Create(3, 2, Prototype(8, 0, 0)), nullptr);
    EXPECT_EQ(handle.GetError(), 0u);
    EXPECT_EQ(handle.GetDepth(), 8);
    ASSERT_NE(handle.GetPalette(), nullptr); // 8 bits: the prototype's palette
    // Comparing pointers shows that the new surface refers to the prototype's palette itself, not
    // to a copy.
    EXPECT_EQ(handle.GetPalette(), T().MemoryPrototypes[0].implementation->palette);
}

TEST_F(Prototypes, SmallSurfacesOfTheModulesScreenKindsAreDIBSections) {
    modulesPresent = true;
    SurfacePrototypeTable& t = T();
    ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 1);
    ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_OLDER), 1);
    // Surfaces made from the type-5 prototypes, which are not the prototypes
    // themselves.
    cSurfaceHandle newerFive, olderFive;
    // At 20 by 20 these are above the small size limit, so they are module surfaces themselves.
    ASSERT_NE(newerFive.Create(20, 20, &t.ModulePrototypes[DISPLAY_MODULE_NEWER][1]), nullptr);
    ASSERT_NE(olderFive.Create(20, 20, &t.ModulePrototypes[DISPLAY_MODULE_OLDER][1]), nullptr);
    // Type 4 prototypes give a DIB section, code 3, when both sides are at most 8: 8 by 8 does, 9
    // by 8 and 8 by 9 do not. For type 5 the same limit holds for surfaces made from the
    // prototype, but not for the prototype itself, which gives code 10 even at 4 by 4. Types 6 and
    // 7 stay with the module at any size tried here.
    struct {
        const cSurfaceHandle* prototype;
        int32_t width, height, code;
    } const cases[] = {
        {&t.ModulePrototypes[1][0], 8, 8, 3},  {&t.ModulePrototypes[1][0], 0, 0, 3},
        {&t.ModulePrototypes[1][0], 9, 8, 9},  {&t.ModulePrototypes[1][0], 8, 9, 9},
        {&t.ModulePrototypes[1][1], 4, 4, 10}, {&newerFive, 4, 4, 3}, {&newerFive, 9, 4, 10},
        {&t.ModulePrototypes[1][2], 1, 1, 11}, {&t.ModulePrototypes[1][3], 1, 1, 12},
        {&t.ModulePrototypes[0][0], 8, 8, 3},  {&t.ModulePrototypes[0][0], 9, 8, 13},
        {&t.ModulePrototypes[0][1], 4, 4, 14}, {&olderFive, 4, 4, 3},
        {&t.ModulePrototypes[0][2], 1, 1, 15}, {&t.ModulePrototypes[0][3], 1, 1, 16},
    };
    for (auto c : cases) {
        cSurfaceHandle handle;
        ASSERT_NE(handle.Create(c.width, c.height, c.prototype), nullptr);
        EXPECT_EQ(handle.implementation->GetDriverCode(), c.code)
            << "from code " << c.prototype->implementation->GetDriverCode() << " at " << c.width << "x" << c.height;
        EXPECT_EQ(handle.GetDepth(), 32);
    }
    // The DIB section takes the class of the module prototype's depth.
    SetStubDepth(DISPLAY_MODULE_NEWER, 16);
    // The depth was changed after the prototypes were installed, so Create must ask the prototype
    // for it at this moment.
    cSurfaceHandle small;
    ASSERT_NE(small.Create(2, 2, &t.ModulePrototypes[1][0]), nullptr);
    EXPECT_EQ(small.GetType(), 1);
    EXPECT_EQ(small.GetDepth(), 16);
    SetStubDepth(DISPLAY_MODULE_NEWER, 32);
}

TEST_F(Prototypes, ModuleSurfacesAreDrawnLikeAnyOther) {
    modulesPresent = true;
    cSurfaceHandle* prototype = Prototype(32, SURFACE_TYPE_SCREEN, DISPLAY_MODULE_KIND_NEWER);
    {
        // The inner scope ends the handle's life before the last count, which must drop from 5
        // back to the 4 prototypes.
        cSurfaceHandle handle;
        ASSERT_NE(handle.Create(20, 10, prototype), nullptr);
        EXPECT_EQ(LiveStubSurfaces(DISPLAY_MODULE_NEWER), 5);
        EXPECT_EQ(handle.GetType(), 4);
        EXPECT_EQ(handle.GetDisplayModuleKind(), 5);
        EXPECT_EQ(handle.Fill(0), 1);
        // The rectangle covers x 3 to 7 and y 4 to 5, so (7, 5) is its last pixel and (8, 5) the
        // first one beyond it.
        EXPECT_EQ(handle.FillRect(3, 4, 5, 2, 0x00123456), 1);
        uint32_t colour = 0;
        ASSERT_EQ(handle.GetPixel(7, 5, &colour), 1);
        EXPECT_EQ(colour, 0x00123456u);
        ASSERT_EQ(handle.GetPixel(8, 5, &colour), 1);
        EXPECT_EQ(colour, 0u);
    }
    EXPECT_EQ(LiveStubSurfaces(DISPLAY_MODULE_NEWER), 4);
}

TEST_F(Prototypes, SurfacesOnADeviceContextOrAWindow) {
    Canvas canvas(6, 4, 0);
    cSurfaceHandle handle;
    // A stale error is planted so that the check below proves a successful creation clears it.
    handle.error = QERR_PALETTE;
    handle.CreateOnWindow(canvas.dc());
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.GetError(), 0u);
    EXPECT_EQ(handle.implementation->GetDriverCode(), SURFACE_DRIVER_DC);
    EXPECT_EQ(handle.GetType(), 0);
    EXPECT_EQ(handle.GetDC(), canvas.dc());
    // Reading the canvas back shows that the surface draws on the device context it was given and
    // not on a copy.
    handle.SetPixel(2, 1, 0x00010203);
    EXPECT_EQ(canvas.At(2, 1), 0x00010203u);

    // No desktop DC here: nothing is made.
    handle.CreateOnWindow(nullptr);
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(handle.GetError(), uint32_t{QERR_MEMORY});

    // A window needs a display, and the headless one supplies it without a real screen.
    plat::UseHeadlessDisplay(640, 480, 60);
    plat::WindowClass windowClass;
    windowClass.name = u"PrototypeTestClass";
    windowClass.procedure = &plat::DefWindowProc;
    ASSERT_TRUE(plat::RegisterWindowClass(windowClass));
    plat::CreateWindowParams params;
    params.className = u"PrototypeTestClass";
    params.style = plat::style::Popup | plat::style::Visible;
    params.width = 30;
    params.height = 20;
    plat::WindowHandle window = plat::CreateWindow(params);
    ASSERT_NE(window, nullptr);
    for (intptr_t whole : {0, 1}) {
        handle.CreateOnWindowEx(window, whole);
        ASSERT_TRUE(handle.IsValid()) << whole;
        EXPECT_EQ(handle.GetError(), 0u);
        EXPECT_EQ(handle.implementation->GetDriverCode(), SURFACE_DRIVER_DC);
        EXPECT_NE(handle.GetDC(), nullptr);
    }
    // The loop ended with 1. The check below reads client pixels, so the handle is made again with
    // 0.
    handle.CreateOnWindowEx(window, 0);
    handle.SetPixel(4, 5, 0x00070809);
    // Surface colours have red in the low byte, so 0x00070809 is red 9, green 8, blue 7, and the
    // window stores it as 0x00090807.
    EXPECT_EQ(plat::GetClientPixels(window)->At(4, 5), 0x00090807u); // the window keeps 0x00RRGGBB
    handle.Release(); // gives the window's DC back
    plat::DestroyWindow(window);
    // The window handle is stale by now, and creation must fail on it just as it did with the null
    // device context.
    handle.CreateOnWindowEx(window, 0);
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(handle.GetError(), uint32_t{QERR_MEMORY});
    plat::UnregisterWindowClass(u"PrototypeTestClass");
}

// --- copies ---

TEST_F(Prototypes, ClonesCopyOrStretchPixelsAndAlpha) {
    const uint32_t a = 0x00FF0000, b = 0x000000FF;
    for (int32_t type : {SURFACE_TYPE_MEMORY, SURFACE_TYPE_DIB_SECTION, SURFACE_TYPE_DIB_DC}) {
        SCOPED_TRACE("type " + std::to_string(type));
        cSurfaceHandle source;
        ASSERT_NE(source.Create(2, 1, Prototype(32, type, 0)), nullptr);
        source.SetOrigin(5, 5); // plays no part
        // With the origin at (5, 5) these are the pixels 0 and 1 of the single row. The clones are
        // read from (0, 0), so they do not take the origin over.
        source.SetPixel(5, 5, a);
        source.SetPixel(6, 5, b);
        uint8_t* alpha = source.CreateAlpha();
        ASSERT_NE(alpha, nullptr);
        alpha[0] = 10;
        alpha[1] = 200;

        // A size of -1 keeps the source's size, and one -1 is enough: 100 by -1 still gives 2 by
        // 1. Only when both sides are given is the picture stretched, so 4 by 2 doubles each pixel
        // and its alpha value in both directions.
        const struct {
            int32_t width, height;
            std::vector<uint32_t> row;
            std::vector<uint8_t> alphaRow;
            int32_t rows;
        } cases[] = {
            {-1, -1, {a, b}, {10, 200}, 1},
            {100, -1, {a, b}, {10, 200}, 1},
            {-1, 50, {a, b}, {10, 200}, 1},
            {4, 2, {a, a, b, b}, {10, 10, 200, 200}, 2},
        };
        for (const auto& c : cases) {
            cSurfaceHandle copy;
            copy.CloneFrom(&source, c.width, c.height);
            ASSERT_TRUE(copy.IsValid()) << c.width << "x" << c.height;
            EXPECT_EQ(copy.GetType(), type);
            ASSERT_EQ(copy.GetWidth(), int32_t(c.row.size()));
            ASSERT_EQ(copy.GetHeight(), c.rows);
            ASSERT_NE(copy.GetAlphaBits(), nullptr);
            for (int32_t y = 0; y < c.rows; ++y) {
                for (int32_t x = 0; x < copy.GetWidth(); ++x) {
                    uint32_t colour = 0;
                    ASSERT_EQ(copy.GetPixel(x, y, &colour), 1);
                    EXPECT_EQ(colour, c.row[x]) << c.width << "x" << c.height << " at " << x << "," << y;
                    // Rows of the plane may be padded, so the index goes by the alpha pitch and
                    // not by the width.
                    EXPECT_EQ(copy.GetAlphaBits()[y * copy.GetAlphaPitch() + x], c.alphaRow[x]);
                }
            }
        }
        // Into itself: the pixels stay.
        source.CloneFrom(&source, -1, -1);
        uint32_t colour = 0;
        ASSERT_EQ(source.GetPixel(6, 5, &colour), 1);
        EXPECT_EQ(colour, b);
    }
}

// --- lifetime ---

TEST_F(Prototypes, RegistrationMakesOneOfEachKindAndReplacesTheOld) {
    SurfacePrototypeTable& t = T();
    cSurfaceImplementation* old = t.MemoryPrototypes[0].implementation;
    RegisterBuiltinPrototypes(); // the previous ones are deleted (the leak checker sees any left)
    // The old object has been deleted by now, so its address is compared but not followed.
    EXPECT_NE(t.MemoryPrototypes[0].implementation, old);
    // Pairs the three tables by class index. Prototypes have no size and no buffer; they serve as
    // patterns, and the width of 0 and null lock below confirm it.
    for (int c = 0; c < 5; ++c) {
        struct {
            cSurfaceHandle& handle;
            int32_t type;
        } const kinds[] = {{t.MemoryPrototypes[c], 0}, {t.DIBSectionPrototypes[c], 1}, {t.DIBDCPrototypes[c], 2}};
        for (auto k : kinds) {
            ASSERT_TRUE(k.handle.IsValid());
            EXPECT_EQ(k.handle.GetDepth(), kSurfaceClassDepths[c]);
            EXPECT_EQ(k.handle.GetType(), k.type);
            EXPECT_EQ(k.handle.GetWidth(), 0);
            EXPECT_EQ(k.handle.LockBuffer(), nullptr);
        }
    }
    ASSERT_TRUE(t.AlphaPrototype.IsValid());
    EXPECT_EQ(t.AlphaPrototype.GetDepth(), 8);
    // Index 100 is 0x64 in all three parts. The surface made from this prototype below inherits
    // the same grey palette, with 200 giving 0xC8.
    EXPECT_EQ(t.AlphaPrototype.GetPaletteColor(100), 0x00646464u); // grey levels
    cSurfaceHandle plane;
    ASSERT_NE(plane.Create(3, 3, &t.AlphaPrototype), nullptr);
    EXPECT_EQ(plane.GetPaletteColor(200), 0x00C8C8C8u);

    // A class without a factory leaves its prototypes empty, and nothing is
    // made from them.
    GetSurfaceClassFactories().dibDC = nullptr;
    RegisterBuiltinPrototypes();
    EXPECT_FALSE(t.DIBDCPrototypes[4].IsValid());
    EXPECT_TRUE(t.DIBSectionPrototypes[4].IsValid());
    // The plane held a valid surface until now, and the failed call has to report the memory error
    // through the same handle.
    EXPECT_EQ(plane.Create(3, 3, Prototype(32, 2, 0)), nullptr);
    EXPECT_EQ(plane.GetError(), uint32_t{QERR_MEMORY});
}

TEST_F(Prototypes, LastEndOfTheLibraryReleasesThePrototypes) {
    modulesPresent = true;
    SurfacePrototypeTable& t = T();
    ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 1);
    // Kept to show at the end that a restart brings back the same object and not a new one.
    cSurfaceImplementation* modulePrototype = t.ModulePrototypes[1][0].implementation;
    cSurfaceHandle kept;
    ASSERT_NE(kept.Create(2, 2, Prototype(24, 0, 0)), nullptr);

    // Starts are counted: this makes two, so the first FreeThreadData must leave the prototypes
    // alone and the second empties them.
    InitSurfaceLibrary(); // a second start on this thread
    FreeThreadData();
    EXPECT_TRUE(t.MemoryPrototypes[3].IsValid()) << "one start is left";

    FreeThreadData(); // the load's start: the last
    const cSurfaceHandle* builtIn[] = {&t.MemoryPrototypes[0], &t.MemoryPrototypes[4], &t.DIBSectionPrototypes[1],
                                       &t.DIBDCPrototypes[2], &t.AlphaPrototype};
    for (const cSurfaceHandle* handle : builtIn) EXPECT_FALSE(handle->IsValid());
    for (auto& module : t.ModulePrototypes) {
        for (cSurfaceHandle& handle : module) EXPECT_FALSE(handle.IsValid());
    }
    // The library lets go of the module's prototypes without deleting them. They belong to the
    // module, which is still loaded and can install them again.
    EXPECT_EQ(LiveStubSurfaces(DISPLAY_MODULE_NEWER), 4) << "the module's prototypes were not deleted";
    // Surfaces made earlier do not depend on their prototype.
    EXPECT_EQ(kept.FillRect(0, 0, 2, 2, 0x00102030), 1);
    uint32_t colour = 0;
    ASSERT_EQ(kept.GetPixel(1, 1, &colour), 1);
    EXPECT_EQ(colour, 0x00102030u);

    // A new start brings the built-in prototypes back; the module installs
    // its prototypes again.
    InitSurfaceLibrary();
    EXPECT_TRUE(t.MemoryPrototypes[3].IsValid());
    // The module is already loaded, so this call must fill the emptied handles and not just report
    // success.
    EXPECT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 1);
    EXPECT_EQ(t.ModulePrototypes[1][0].implementation, modulePrototype);
}

TEST_F(Prototypes, UnloadingTheModulesDeletesTheirPrototypes) {
    // Unlike the end of the library in the test above, unloading a module does delete its
    // prototypes, so the live counts must fall to 0.
    modulesPresent = true;
    ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_NEWER), 1);
    ASSERT_EQ(LoadDisplayModule(DISPLAY_MODULE_OLDER), 1);
    // Our own hold on both files keeps them readable after the unload.
    plat::ModuleHandle newer = plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/display_stub.so").c_str());
    plat::ModuleHandle older =
        plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/display_stub_older.so").c_str());
    // The functions are looked up through our own handles, because the library's module record is
    // null after the unload and LiveStubSurfaces could not use it.
    auto newerLive = reinterpret_cast<int32_t (*)()>(plat::GetModuleSymbol(newer, "DisplayStub_LiveSurfaces"));
    auto olderLive = reinterpret_cast<int32_t (*)()>(plat::GetModuleSymbol(older, "DisplayStub_LiveSurfaces"));
    EXPECT_EQ(newerLive(), 4);
    EXPECT_EQ(olderLive(), 4);

    UnloadDisplayModules();
    EXPECT_EQ(newerLive(), 0);
    EXPECT_EQ(olderLive(), 0);
    for (int which : {DISPLAY_MODULE_OLDER, DISPLAY_MODULE_NEWER}) {
        for (cSurfaceHandle& handle : T().ModulePrototypes[which]) EXPECT_FALSE(handle.IsValid());
        EXPECT_EQ(GetDisplayModuleRecord(which)->module, nullptr);
        // A module marked as failed would not be tried again, so the mark must be clear for the
        // reload below to work.
        EXPECT_EQ(GetDisplayModuleRecord(which)->failed, 0);
    }
    // The next request loads the module again.
    EXPECT_EQ(Prototype(32, 6, 6), &T().ModulePrototypes[DISPLAY_MODULE_OLDER][2]);
    EXPECT_EQ(olderLive(), 4);
    // Gives back the extra holds taken above. The older module has meanwhile been loaded again by
    // the library, under its own hold.
    plat::FreeModule(newer);
    plat::FreeModule(older);
}

// --- screen prototypes of applications ---

TEST_F(Prototypes, ScreenPrototypeFollowsTheDisplayMode) {
    AppContext* app = App_Create(nullptr, nullptr);
    ASSERT_NE(app, nullptr);
    ASSERT_NE(app->screenPrototype, nullptr);
    EXPECT_EQ(app->screenPrototype->GetDepth(), 8);
    EXPECT_EQ(app->screenPrototype->GetType(), 0);
    // The application's palette is shared by pointer, which is why a later palette change has to
    // be passed on to the prototype.
    EXPECT_EQ(app->screenPrototype->GetPalette(), app->palette);

    // Display mode codes with the depths they give. Mode 3 comes last on purpose for what follows:
    // the palette checks need an 8-bit screen prototype.
    const struct {
        int mode, depth;
    } modes[] = {{6, 15}, {7, 16}, {4, 24}, {8, 32}, {3, 8}};
    for (auto m : modes) {
        App_SetDisplayMode(app, m.mode);
        ASSERT_NE(app->screenPrototype, nullptr);
        EXPECT_EQ(app->screenPrototype->GetDepth(), m.depth) << m.mode;
    }
    // A new application palette reaches the 8-bit screen prototype, and
    // surfaces made from it.
    LogicalPalette entries{};
    entries.version = 0x300;
    entries.count = 256;
    // Entry i has red i, green 255 - i and blue 7, so no two entries are alike. Entry 1 reads back
    // as 0x0007FE01, with blue on top and red lowest.
    for (int i = 0; i < 256; ++i) entries.entries[i] = {uint8_t(i), uint8_t(255 - i), 7, 0};
    PaletteRecord* given = Palette_GetShared(&entries);
    App_SetPalette(app, nullptr, given);
    EXPECT_EQ(app->screenPrototype->GetPalette(), given);
    cSurfaceHandle screen;
    ASSERT_NE(screen.Create(4, 4, app->screenPrototype), nullptr);
    EXPECT_EQ(screen.GetPalette(), given);
    EXPECT_EQ(screen.GetPaletteColor(1), 0x0007FE01u);
    App_Destroy(app);
    // Gives up the reference that Palette_GetShared returned to the test, after the application
    // has been destroyed.
    Palette_Release(given);
}

TEST_F(Prototypes, ScreenPrototypeOfAModuleAndOfNarrowDepths) {
    modulesPresent = true;
    AppContext* app = App_Create(nullptr, nullptr);
    // The mode actually set differs from the one asked for: 0x18 is 0x10 combined with 8, the code
    // that gives 32 bits in the test above, and the depth below agrees.
    EXPECT_EQ(App_SetDisplayMode(app, 0x10), 0x18);
    EXPECT_EQ(app->screenPrototype->GetDepth(), 32);
    App_Destroy(app);

    // Depths below 8 bits (the 1- and 4-bit mode codes) make 8-bit surfaces.
    for (int depth : {0, 1, 4}) {
        // No palette is passed, so a missing one must not stop the creation. The caller owns the
        // result and hands it to DeleteScreenPrototype.
        cSurfaceHandle* prototype = CreateScreenPrototype(depth, nullptr);
        ASSERT_NE(prototype, nullptr);
        EXPECT_EQ(prototype->GetDepth(), 8) << depth;
        DeleteScreenPrototype(prototype);
    }
}

TEST(PrototypeExports, EveryOrdinal) {
    // Callers that link by number reach whatever sits at that ordinal, so a shifted entry would
    // call the wrong function without a link error. The test needs no running library and so does
    // without the fixture.
    quilltest::ExpectExports({
        {172, "GetSurfacePrototype"},
        {372, "cSurfaceHandle::Create"},
        {373, "cSurfaceHandle::CreateOnWindow"},
        {374, "cSurfaceHandle::CreateOnWindowEx"},
        {984, "UnloadDisplayModules"},
        {355, "cSurfaceHandle::CloneFrom"},
        {308, "cSurfaceHandle::cSurfaceHandle"},
        {751, "SetSurfacePrototype"},
        {573, "cSurfaceHandle::GetType"},
        {493, "cSurfaceHandle::GetDisplayModuleKind"},
        {461, "FreeThreadData"},
    });
}

} // namespace
