// The sprite passes on a display module's screen, over the display-module
// stand-in: layer passes with the layer effects.
#include <string>

#include "modules/display/display_stub.h"
#include "platform/base/modules.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/app/display_modules.h"
#include "tests/media/sprites/sprite_fixture.h"

namespace spritetest {
namespace {

// Only the file name after the last slash counts; a path with no slash is compared whole, since
// npos + 1 wraps to 0. Every name but the one matched gets null.
plat::ModuleHandle NewerStub(const char* path) {
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    if (name != "quilld3d9.so") return nullptr;
    return plat::LoadModule((std::string(QUILL_BUILD_DIR) + "/modules/display_stub.so").c_str());
}

class SpriteModule : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        // Set before the display mode, so that the module loaded for the mode comes through the
        // stub loader; the record read below then holds the handle whose log functions the tests
        // look up.
        SetDisplayModuleLoader(NewerStub);
        ASSERT_EQ(App_SetDisplayMode(app, 0x18), 0x18);
        module = GetDisplayModuleRecord(DISPLAY_MODULE_NEWER)->module;
        ASSERT_NE(module, nullptr);
        w.modeWord = app->modeWord;
        cSurfaceImplementation* prototype =
            SurfacePrototypes().ModulePrototypes[DISPLAY_MODULE_NEWER][0].implementation;
        Screen(32, 24, prototype->NewInstance(32, 24));
    }
    // The order matters: the surfaces come from the module's prototypes, so they are released
    // while its code is still loaded, and the app goes before the unload too. The handles are
    // nulled because the base TearDown frees the same fields again.
    void TearDown() override {
        Sprite_DeleteAll(&w);
        FreeSurfaceHandle(w.screen);
        FreeSurfaceHandle(w.layerSurface);
        w.screen = w.layerSurface = nullptr;
        App_Destroy(app);
        app = nullptr;
        UnloadDisplayModules();
        SpriteTest::TearDown();
    }
    // Calls the stub twice: with no buffer to learn the number of events, then with a vector of
    // that size to copy them.
    std::vector<DisplayStubEvent> Log() {
        auto log = reinterpret_cast<int32_t (*)(DisplayStubEvent*, int32_t)>(
            plat::GetModuleSymbol(module, "DisplayStub_Log"));
        std::vector<DisplayStubEvent> out(size_t(log(nullptr, 0)));
        log(out.data(), int32_t(out.size()));
        return out;
    }
    void ResetLog() {
        reinterpret_cast<void (*)()>(plat::GetModuleSymbol(module, "DisplayStub_ResetLog"))();
    }

    plat::ModuleHandle module = nullptr;
};

// kind, surface type, effect, parameter
using Event = std::tuple<int32_t, int32_t, uint32_t, uintptr_t>;

TEST_F(SpriteModule, LayerEffectsBracketOrHideTheirLayers) {
    const uint32_t img = Solid(4, 4, 0x0000FF);
    ASSERT_EQ(Window_AllocEffectParams(&w, 5), 1);
    Window_SetLayerEffect(&w, 1, 1, 128, 0);                // hidden
    Window_SetLayerEffect(&w, 2, 1, 64, 0);                 // a layer pass
    Window_SetLayerEffect(&w, 3, 1, 64, LAYER_EFFECT_DIRECT); // drawn directly
    Window_SetLayerEffect(&w, 4, 0x1000, 0x00FFFFFF, 0);    // a colour of alpha 0: hidden
    Sprite* a = Sprite_Create(&w, 1, 1, img, 1, 1, 0, 0, 0);
    Sprite_Create(&w, 2, 2, img, 1, 2, 0, 0, 0);
    Sprite_Create(&w, 3, 3, img, 2, 1, 0, 0, 0);
    Sprite_Create(&w, 4, 4, img, 2, 2, 0, 0, 0);
    Sprite_Create(&w, 5, 5, img, 3, 1, 0, 0, 0);
    Sprite_Create(&w, 6, 6, img, 4, 1, 0, 0, 0);
    Sprite_Create(&w, 7, 7, img, 0, 1, 0, 0, 0); // layer 0: a zero entry, drawn directly
    EXPECT_TRUE(Has(a, SPRITE_NO_OVERLAPS));
    Sprite_EraseAll(&w);
    Sprite_CommitAll(&w);
    // Drops what creation, erase and commit logged, so the expected list holds the draw's events
    // alone.
    ResetLog();
    Sprite_DrawAll(&w);
    std::vector<Event> events;
    for (const DisplayStubEvent& e : Log()) events.emplace_back(e.kind, e.surfaceType, e.inkEffect, e.inkParameter);
    // Seven sprites give four sprite blits: both of layer 1 and the one of layer 4 are missing.
    // Layer 2's two are drawn plain between begin and end, and its effect 1 with parameter 64
    // appears just once, on the blit of surface type 5 that follows. Layer 3 has the same
    // parameter but no bracket, and its blit carries no effect.
    const std::vector<Event> expected = {
        {DISPLAY_STUB_BLITTED, 7, 0, 0},                                           // layer 0
        {DISPLAY_STUB_BEGIN_RENDERING, 5, 0, 0},                                   // layer 2
        {DISPLAY_STUB_BLITTED, 7, 0, 0}, {DISPLAY_STUB_BLITTED, 7, 0, 0},
        {DISPLAY_STUB_END_RENDERING, 5, 0, 0}, {DISPLAY_STUB_BLITTED, 5, 1, 64},
        {DISPLAY_STUB_BLITTED, 7, 0, 0},                                           // layer 3
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(app->drawPassCount, 0u); // only software passes count
}

TEST_F(SpriteModule, EraseCarriesOutDeletionsAndDeactivations) {
    const uint32_t img = Solid(4, 4, 0x0000FF);
    Sprite* gone = Sprite_Create(&w, 1, 1, img, 1, 1, 0, 0, 0);
    Sprite* sleeping = Sprite_Create(&w, 9, 1, img, 1, 2, 0, 0, 0);
    // A saved position of (-1, -1) means nothing is saved, so without this the check for -1 after
    // the erase could pass with the erase resetting nothing.
    sleeping->savedLeft = sleeping->savedTop = 0; // as if something had been saved
    Sprite_SetActive(&w, sleeping, 0);
    Sprite_DeleteDeferred(&w, gone);
    Sprite_EraseAll(&w);
    EXPECT_EQ(List(), (std::vector<Sprite*>{sleeping}));
    EXPECT_TRUE(Has(sleeping, SPRITE_INACTIVE));
    EXPECT_EQ(sleeping->savedLeft, -1);
    ResetLog();
    Sprite_DrawAll(&w);
    // One sprite is deleted and the other inactive, so the draw must not reach the module at all,
    // not even to begin a pass.
    EXPECT_TRUE(Log().empty());
}

} // namespace
} // namespace spritetest
