// Object display: the end-of-tick requests, the sprite parameters, the redraw
// chain on a patterned screen, owner-drawn sprites, flashing and the activity
// area on a virtual clock of fixed tick lengths.
#include "quillcore/core/base/coordinates.h"
#include "platform/window/window.h"
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/objects/backdrops.h"
#include "tests/support/seam_log.h"
#include "tests/run/objects/object_fixture.h"

namespace {

using namespace objtest;

TEST_F(ObjectsTest, RedrawRequestsChooseTheBackgroundUpdate) {
    OpenWindow();
    struct Case {
        uint32_t request;
        uint32_t frameFlags;
        bool moved;  // the frame's scroll position differs from the pending one
        std::vector<std::string> log;
        bool adopted;  // the frame took the pending position (-1, -1)
        int32_t pending; // the pending position after the update
    };
    // The scroll goes through ScrollBackground: the frame's layer 0 has a
    // coefficient of 0, so nothing of layer 0 moves and layers 1 and above
    // are placed again (0x252); the window takes the pending position.
    const Case cases[] = {
        {0x4, 0, false, {"redraw 6"}, false, 7},
        {0x4, 0x20, true, {"redraw 22"}, true, 7},
        {0x4 | 0x8, 0x20, false, {"redraw 6"}, false, 7},
        {0x1, 0, false, {"redraw 6"}, false, 7},
        {0x1, 0, true, {"redraw 594"}, true, -1},
        {0x2, 0, true, {"redraw 134"}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EventLog().clear();
        rh_.redrawRequests = c.request;
        frame_.flags = c.frameFlags;
        frame_.scrollX = c.moved ? 5 : 0;
        frame_.scrollY = 0;
        rh_.pendingScrollX = rh_.pendingScrollY = -1;
        if (!c.moved) rh_.pendingScrollX = 0, rh_.pendingScrollY = 0;
        rh_.scrollX = 7;
        rh_.scrollY = 3;
        ProcessRedrawRequests();
        EXPECT_EQ(rh_.redrawRequests, 0u);
        EXPECT_EQ(EventLog(), c.log);
        EXPECT_EQ(frame_.scrollX == -1, c.adopted);
        // The pending position follows the window, except for a layer's redraw.
        EXPECT_EQ(rh_.pendingScrollX, c.pending);
    }
    // No request: the sprites' passes; the first update only notes itself.
    EventLog().clear();
    EXPECT_EQ(rh_.firstDisplayDone, 0);
    ProcessRedrawRequests();
    EXPECT_EQ(rh_.firstDisplayDone, 1);
    EXPECT_TRUE(EventLog().empty());
}

TEST_F(ObjectsTest, SpriteParametersFollowTheInfoAndTheFlags) {
    struct Case {
        const char* what;
        uint16_t preferences;
        uint16_t options;
        uint32_t flags;
        int32_t creation;
        uint32_t spriteFlags;
        uint16_t state;
    };
    const Case cases[] = {
        {"tested, saves", 0x100, 0, 0x4, 0, SPRITE_COLLIDES, kSpriteStateShown},
        {"not saving", 0, 0, 0, 0, SPRITE_NEVER_ERASED, kSpriteStateShown},
        {"info forbids saving, fills", 0, 0x1 | 0x2, 0x4, 0, SPRITE_NEVER_ERASED | SPRITE_FILL_ERASE, kSpriteStateShown},
        {"own background, box", 0, 0x4, 0x4 | 0x400, 0, SPRITE_OWNER_SAVES | SPRITE_BOX_ONLY, kSpriteStateShown},
        {"hidden", 0, 0, 0x4, kCreateHidden, SPRITE_INACTIVE, kSpriteStateHidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        infos_[kActive].eventFlags = c.preferences;
        infos_[kActive].spriteOptions = c.options;
        infos_[kActive].backgroundColour = 0x123456;
        infos_[kActive].inkEffect = 0x10000001;
        infos_[kActive].inkParameter = 64;
        app_->definitions[kActive]->data[kDefDataFlags] = static_cast<uint8_t>(0x20 | c.flags);
        app_->definitions[kActive]->data[kDefDataFlags + 1] = static_cast<uint8_t>(0x3 | (c.flags >> 8));
        const int32_t n = Create(kActive, -1, c.creation);
        ASSERT_GE(n, 0);
        const SpriteBlock* s = SpriteBlockOf(At(n));
        EXPECT_EQ(s->spriteFlags, c.spriteFlags);
        EXPECT_EQ(s->state, c.state);
        EXPECT_EQ(s->initialFlags, static_cast<uint16_t>(c.spriteFlags));
        EXPECT_EQ(s->backgroundColour, (c.options & 0x2) ? 0x123456u : 0u);
        EXPECT_EQ(s->inkEffect, 0x10000001u);
        EXPECT_EQ(s->inkParameter, 64u);
        EXPECT_EQ(s->layer, 0);
        EXPECT_EQ((At(n)->header.flags & kObjectSavesBackground) != 0, (c.flags & 0x4) && !(c.options & 0x1));
        DestroyObjectInstance(n, 1);
    }
}

// A quick-display object saves what lies under it, draws itself, and puts
// the screen back byte for byte when it moves or goes.
TEST_F(ObjectsTest, TheRedrawChainRestoresTheBackgroundAndFreesDestroyedObjects) {
    OpenWindow();
    Script().size = 4096;
    const int32_t n = Create(kQuick);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    ASSERT_EQ(o->header.displayRoutine, &QueueRedraw);
    o->header.x = 5;
    o->header.y = 4;
    o->header.width = 8;
    o->header.height = 6;
    o->header.displayRoutine(o);
    EXPECT_EQ(rh_.redrawChainHead, n);
    ProcessRedrawRequests();
    EXPECT_EQ(rh_.redrawChainHead, kRedrawChainEmpty);
    EXPECT_EQ(o->header.chainLink, -1);
    EXPECT_EQ(ScreenPixel(5, 4), 0x00FF00u);
    EXPECT_EQ(ScreenPixel(12, 9), 0x00FF00u);
    EXPECT_EQ(ScreenPixel(13, 9), Pattern(13, 9));
    EXPECT_EQ(ScreenPixel(4, 4), Pattern(4, 4));

    // Moved: the old place comes back, the box is drawn at the new one.
    o->header.x = 30;
    o->header.y = 20;
    Script().boxColour = 0xFF0000;
    o->header.displayRoutine(o);
    ProcessRedrawRequests();
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(ScreenPixel(x, y), Pattern(x, y)) << x << "," << y;
    EXPECT_EQ(ScreenPixel(30, 20), 0xFF0000u);

    // Destroyed: kept, unseen, until the next update erases and frees it.
    DestroyObjectInstance(n, 0);
    EXPECT_EQ(At(n), o);
    EXPECT_EQ(o->header.creationId, 0);
    EXPECT_EQ(list_[n].tick, nullptr);
    EXPECT_EQ(rh_.objectCount, 1);
    ProcessRedrawRequests();
    EXPECT_EQ(At(n), nullptr);
    EXPECT_EQ(rh_.objectCount, 0);
    for (int32_t y = 18; y < 28; ++y)
        for (int32_t x = 28; x < 40; ++x) ASSERT_EQ(ScreenPixel(x, y), Pattern(x, y)) << x << "," << y;
}

// An owner-drawn sprite draws through the callback; its deferred deletion
// frees the destroyed record once (the leak and address checks see it).
TEST_F(ObjectsTest, OwnerDrawnSpritesDrawAndFreeTheirObjectOnce) {
    OpenWindow();
    Script().size = 4096;
    const int32_t n = Create(kOwnerDrawn);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    ASSERT_NE(SpriteOf(o), nullptr);
    EXPECT_TRUE(o->header.flags2 & kObject2OwnerDrawn);
    EXPECT_EQ(o->header.displayRoutine, &UpdateSpriteRect);
    EXPECT_EQ(Sprite_GetUserData(window_, SpriteOf(o)), reinterpret_cast<uintptr_t>(o));
    o->header.x = 2;
    o->header.y = 2;
    o->header.width = 4;
    o->header.height = 4;
    o->header.displayRoutine(o);
    Script().calls.clear();
    ProcessRedrawRequests();
    EXPECT_EQ(Script().calls, (std::vector<std::string>{"display " + std::to_string(n)}));
    EXPECT_EQ(ScreenPixel(3, 3), 0x00FF00u);

    DestroyObjectInstance(n, 0);
    EXPECT_EQ(At(n), o);  // the sprite's deletion frees it
    ProcessRedrawRequests();
    EXPECT_EQ(At(n), nullptr);
    EXPECT_EQ(rh_.objectCount, 0);
    ProcessRedrawRequests();
}

// A destroyed owner-drawn object waits for its sprite's deletion at the next
// erase; a frame taken down before that erase (a background rebuild draws
// without one) frees the record, and its sprite goes with it.
TEST_F(ObjectsTest, TakingTheFrameDownBeforeTheEraseTakesTheWaitingSpriteAlong) {
    OpenWindow();
    Script().size = 4096;
    const int32_t n = Create(kOwnerDrawn);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    o->header.x = 2;
    o->header.y = 2;
    o->header.width = 4;
    o->header.height = 4;
    o->header.displayRoutine(o);
    ProcessRedrawRequests();
    ASSERT_EQ(ScreenPixel(3, 3), 0x00FF00u);

    QueueObjectDestruction(n);
    RunDestroyQueue();
    ASSERT_EQ(At(n), o);  // waiting for its sprite
    rh_.redrawRequests = kRedrawBackground;
    ProcessRedrawRequests();
    ASSERT_EQ(At(n), o);

    DestroyObjectInstance(n, 1);  // the frame is taken down
    EXPECT_EQ(At(n), nullptr);
    EXPECT_EQ(rh_.objectCount, 0);
    for (Sprite* s = Sprite_GetFirstInLayer(window_, -1, 0); s; s = s->next)
        EXPECT_NE(s->userData, reinterpret_cast<uintptr_t>(o)) << "a sprite still holds the freed record";
    Script().calls.clear();
    ProcessRedrawRequests();  // the erase pass: no callback reaches the record
    EXPECT_EQ(Script().calls, std::vector<std::string>{});
}

// Position files carry positions anywhere in 32 bits: an active object at
// the right end, an owner-drawn one and one showing a surface just short of
// it go through the display passes (the sanitizers watch the sums) and draw
// nothing on the screen.
TEST_F(ObjectsTest, ObjectsAtTheEndOfTheRangeDisplayWithoutOverflow) {
    OpenWindow();
    Script().size = 4096;
    cSurfaceHandle* shown = MakeScreen(8, 8);
    shown->Fill(0x0000FF);
    Script().surface = shown;
    const int32_t active = Create(kActive);
    const int32_t drawn = Create(kOwnerDrawn);
    ext_.GetRunObjectSurface = ExtSurface;
    const int32_t quick = Create(kQuick);
    ASSERT_GE(active, 0);
    ASSERT_GE(drawn, 0);
    ASSERT_GE(quick, 0);
    ASSERT_NE(SpriteOf(At(active)), nullptr);
    ASSERT_NE(SpriteOf(At(drawn)), nullptr);
    const struct {
        int32_t n, x, y;
    } places[] = {{active, INT32_MAX, INT32_MIN}, {drawn, INT32_MAX - 2, 4}, {quick, INT32_MAX - 2, INT32_MAX - 2}};
    for (const auto& p : places) {
        ObjectHeader& h = At(p.n)->header;
        h.x = p.x;
        h.y = p.y;
        h.width = 8;
        h.height = 6;
        h.displayRoutine(At(p.n));
    }
    ProcessRedrawRequests();
    ProcessRedrawRequests();
    SurfaceRect r{};
    Sprite_GetNewRect(window_, SpriteOf(At(drawn)), &r);
    EXPECT_EQ(r.left, INT32_MAX - 2);
    EXPECT_EQ(WrapSub(r.right, r.left), 8);
    for (int32_t y = 0; y < kScreenH; y += 7)
        for (int32_t x = 0; x < kScreenW; x += 7) ASSERT_EQ(ScreenPixel(x, y), Pattern(x, y)) << x << "," << y;
    for (const auto& p : places) DestroyObjectInstance(p.n, 1);
    FreeSurfaceHandle(shown);
}

// Flashing from a full countdown on 30 ms ticks: hidden at 120 ms, shown at 240 ms.
TEST_F(ObjectsTest, FlashingTogglesWhenTheIntervalHasPassed) {
    OpenWindow();
    Script().size = 4096;
    const int32_t n = Create(kOwnerDrawn);
    ObjectRecord* o = At(n);
    SpriteBlock* s = SpriteBlockOf(o);
    s->flashInterval = s->flashCountdown = 100;
    rh_.tickDelta = 30;
    std::vector<int32_t> toggles;
    bool hidden = false;
    for (int32_t t = 30; t <= 300; t += 30) {
        HandleObjectVisibility(o);
        const bool now = (s->state & kSpriteStateHidden) != 0;
        if (now != hidden) toggles.push_back(t);
        hidden = now;
    }
    EXPECT_EQ(toggles, (std::vector<int32_t>{120, 240}));
    EXPECT_FALSE(s->spriteFlags & SPRITE_INACTIVE);
}

TEST_F(ObjectsTest, TheActivityAreaDeactivatesAndDestroysFarObjects) {
    OpenWindow();
    Script().size = 4096;
    infos_[kOwnerDrawn].eventFlags = 0;  // not kept active
    struct Case {
        const char* what;
        int32_t x;
        uint32_t extraFlags;
        int32_t player;
        bool deactivated;
        bool queued;
    };
    const Case cases[] = {
        {"inside the window", 10, 0, 0, false, false},
        {"outside, within the destroy area", 400, 0, 0, true, false},
        {"outside the destroy area", 5000, 0, 0, false, true},
        {"never destroyed", 5000, kObjectNeverDestroyed, 0, true, false},
        {"a player's", 5000, 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        queue_[0] = 0;
        const int32_t n = Create(kOwnerDrawn);
        ObjectRecord* o = At(n);
        o->header.flags |= c.extraFlags;
        o->extended.player = c.player;
        o->header.x = c.x;
        HandleObjectVisibility(o);
        SpriteBlock* s = SpriteBlockOf(o);
        EXPECT_EQ((s->state & kSpriteStateDeactivated) != 0, c.deactivated && c.x < 1000);
        EXPECT_EQ(queue_[0] != 0, c.queued);
        if (c.deactivated && c.x < 1000) {
            EXPECT_EQ(SpriteOf(o), nullptr);
            EXPECT_EQ(At(n), o);
            // Back inside: the sprite returns.
            o->header.x = 10;
            HandleObjectVisibility(o);
            EXPECT_FALSE(s->state & kSpriteStateDeactivated);
            EXPECT_NE(SpriteOf(o), nullptr);
        }
        DestroyObjectInstance(n, 1);
    }
    // Kept active: outside the destroy area it goes only when the application asks.
    infos_[kOwnerDrawn].eventFlags = kEventFlagOverlap;
    uint32_t options = 0x4000000;
    app_->options = reinterpret_cast<uint8_t*>(&options);
    app_->optionsSize = 4;
    queue_[0] = 0;
    const int32_t n = Create(kOwnerDrawn);
    At(n)->header.x = 400;
    HandleObjectVisibility(At(n));
    EXPECT_EQ(queue_[0], 0u);
    EXPECT_NE(SpriteOf(At(n)), nullptr);
    At(n)->header.x = 5000;
    HandleObjectVisibility(At(n));
    EXPECT_EQ(queue_[0], 1u << n);
    app_->options = nullptr;
}

TEST_F(ObjectsTest, HidingAndShowing) {
    OpenWindow();
    Script().size = 4096;
    const int32_t n = Create(kOwnerDrawn);
    ObjectRecord* o = At(n);
    SpriteBlock* s = SpriteBlockOf(o);
    HideObjectSprite(o);
    EXPECT_TRUE(s->state & kSpriteStateHidden);
    EXPECT_TRUE(s->spriteFlags & SPRITE_INACTIVE);
    EXPECT_TRUE(s->initialFlags & SPRITE_INACTIVE);
    EXPECT_TRUE(SpriteOf(o)->flags & SPRITE_INACTIVE || SpriteOf(o)->flags & SPRITE_INACTIVE_AFTER_ERASE);
    // A hidden layer keeps it hidden.
    layer_.values.flags = 0x10 | 0x20000;
    ShowObjectSprite(o);
    EXPECT_TRUE(s->state & kSpriteStateHidden);
    layer_.values.flags = 0x10;
    o->extended.changed = 0;
    ShowObjectSprite(o);
    EXPECT_FALSE(s->state & kSpriteStateHidden);
    EXPECT_FALSE(s->spriteFlags & SPRITE_INACTIVE);
    EXPECT_EQ(o->extended.changed, 1);

    // A quick-display object hidden is queued, skipped by the display and not drawable.
    const int32_t q = Create(kQuick);
    ObjectRecord* quick = At(q);
    HideObjectSprite(quick);
    EXPECT_EQ(rh_.redrawChainHead, q);
    ProcessRedrawRequests();
    EXPECT_EQ(quick->header.chainLink, -2);
    ShowObjectSprite(quick);
    EXPECT_EQ(rh_.redrawChainHead, q);
}

// Ticks run while the main window is minimised keep every object's
// bookkeeping and draw nothing: objects move, come and go (the destroyed
// ones are freed), and their sprites' committed places meet for the
// collision search; no display routine draws and no draw pass runs. Shown
// again, the first update draws the whole frame: the picture is a fresh
// drawing of the same objects on the frame's background.
TEST_F(ObjectsTest, AMinimisedFrameDrawsNothingAndIsDrawnWholeWhenShown) {
    OpenWindow();
    Objects().RedrawBackground = RedrawBackground;
    frame_.background = 0x203040;
    Script().size = 4096;
    Script().boxColour = 0x00FF00;
    // The owner-drawn objects save what lies under them (and so are erased).
    app_->definitions[kOwnerDrawn]->data[kDefDataFlags] |= 0x4;
    auto place = [&](int32_t n, int32_t x, int32_t y, int32_t width, int32_t height) {
        ObjectHeader& h = At(n)->header;
        h.x = x;
        h.y = y;
        h.width = width;
        h.height = height;
        h.displayRoutine(At(n));
    };
    // The background and a box for every shown object.
    auto fresh = [&] {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x) {
                uint32_t c = frame_.background;
                for (const ObjectListEntry& e : list_) {
                    if (!e.object || !e.object->header.creationId) continue;
                    const ObjectHeader& h = e.object->header;
                    if (x >= h.rectX1 && x < h.rectX2 && y >= h.rectY1 && y < h.rectY2) c = Script().boxColour;
                }
                out.push_back(c);
            }
        return out;
    };
    auto picture = [&] {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < kScreenH; ++y)
            for (int32_t x = 0; x < kScreenW; ++x) out.push_back(ScreenPixel(x, y));
        return out;
    };
    const int32_t mover = Create(kOwnerDrawn), leaving = Create(kOwnerDrawn), quick = Create(kQuick),
                  quickLeaving = Create(kQuick);
    ASSERT_GE(quickLeaving, 0);
    place(mover, 2, 2, 6, 5);
    place(leaving, 30, 4, 8, 8);
    place(quick, 4, 30, 5, 5);
    place(quickLeaving, 50, 30, 6, 6);
    rh_.redrawRequests = kRedrawBackground;
    ProcessRedrawRequests();
    ProcessRedrawRequests();
    ASSERT_EQ(picture(), fresh());

    const plat::WindowHandle top = Window_GetHWND(window_);
    plat::ShowWindow(top, plat::show::Minimize);
    const std::vector<uint32_t> held = picture();
    const uint32_t passes = app->drawPassCount;
    Script().calls.clear();
    int32_t arriving = -1, quickArriving = -1;
    for (int32_t tick = 0; tick < 6; ++tick) {
        place(mover, 2 + 4 * (tick + 1), 2 + 3 * (tick + 1), 6, 5);
        place(quick, 4 + 3 * (tick + 1), 30, 5, 5);
        if (tick == 1) DestroyObjectInstance(leaving, 0);
        if (tick == 2) DestroyObjectInstance(quickLeaving, 0);
        if (tick == 3) {
            arriving = Create(kOwnerDrawn);
            quickArriving = Create(kQuick);
            ASSERT_GE(quickArriving, 0);
            place(arriving, 30, 22, 7, 7);
            place(quickArriving, 40, 2, 9, 4);
        }
        ProcessRedrawRequests();
        ASSERT_EQ(picture(), held) << "tick " << tick;
        if (tick == 2) {
            // The destroyed records are freed by the sprite's deletion and the chain.
            EXPECT_EQ(At(leaving), nullptr);
            EXPECT_EQ(At(quickLeaving), nullptr);
            EXPECT_EQ(rh_.objectCount, 2);
        }
    }
    for (const std::string& call : Script().calls) EXPECT_NE(call.rfind("display", 0), 0u) << call;
    EXPECT_EQ(app->drawPassCount, passes);
    EXPECT_EQ(rh_.objectCount, 4);
    // The mover, at (26, 20) now, meets the object that came at (30, 22).
    SurfaceRect r{};
    Sprite_GetRect(window_, SpriteOf(At(mover)), &r);
    EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{26, 20, 32, 25}));
    EXPECT_EQ(Sprite_FindCollision(window_, SpriteOf(At(mover)), 0, r.left, r.top, 0, 1.0f, 1.0f, 0, 0),
              SpriteOf(At(arriving)));

    plat::ShowWindow(top, plat::show::Restore);
    ProcessRedrawRequests();
    EXPECT_EQ(picture(), fresh());
    EXPECT_GT(app->drawPassCount, passes);
    // And the ticks draw as before.
    place(mover, 10, 36, 6, 5);
    ProcessRedrawRequests();
    EXPECT_EQ(picture(), fresh());
}

TEST_F(ObjectsTest, BackgroundObjectsAskForARedraw) {
    OpenWindow();
    const int32_t n = Create(kBackdrop);
    ASSERT_GE(n, 0);
    ObjectRecord* o = At(n);
    EXPECT_EQ(o->header.displayRoutine, &RequestRedrawRoutine);
    o->header.displayRoutine(o);
    EXPECT_EQ(rh_.redrawRequests, kRedrawBackground);
    rh_.redrawRequests = 0;
    EXPECT_EQ(RequestBackgroundRedraw(o, 0, 0), 0);
    EXPECT_EQ(rh_.redrawRequests, kRedrawBackground | kRedrawBackgroundFull);
}

} // namespace
