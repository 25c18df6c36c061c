/*
 * Fills an ObjectServices table with routines for a run that has no objects, and installs it in
 * Objects(). Entries that would act on an object do nothing or give a fixed answer. The others
 * look up the current run header or frame window through CurrentApplication() on each call and do
 * without it when there is none. Redraws take two steps: RequestBackgroundRedraw sets bits in the
 * run header, and ProcessRedrawRequests later clears them, marks the window and presents it.
 * Pushed events pair up the same way: SetPushedEventBit sets them and RaisePushedEvents clears
 * them.
 */
#include "tests/support/object_stand_in.h"

#include <bit>
#include <cstdlib>

#include "quillcore/core/streams/files.h"
#include "quillcore/core/windows/update_rects.h"
#include "quillcore/core/windows/window.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/chunk_reader.h"

namespace quillrun {

namespace {

// The two kinds of redraw that ProcessRedrawRequests passes on. RedrawBackground below takes no
// notice of which one it gets and marks the whole screen for both.
constexpr uint32_t kRedrawWhole = 6;
constexpr uint32_t kRedrawChanged = 134;
constexpr uint16_t kMovementListChunk = 0x223E;

// Null without an application, without a current frame, or when that frame has no run header, so
// each caller tests the result before using it.
RunHeader* CurrentRunHeader() {
    ApplicationRecord* app = CurrentApplication();
    return app && app->currentFrame ? app->currentFrame->runHeader : nullptr;
}

WindowContext* CurrentFrameWindow() {
    ApplicationRecord* app = CurrentApplication();
    return app ? app->frameWindowRecord : nullptr;
}

// One step of a 16-bit linear congruential generator. The new seed is stored and is also the
// random number: seed 1 gives 31416, and 31416 gives 27017. The same starting seed therefore gives
// the same row of numbers, and each call moves the row on by one.
uint16_t NextSeed(RunHeader* rh) {
    rh->randomSeed = static_cast<uint16_t>(rh->randomSeed * 31415u + 1u);
    return rh->randomSeed;
}

void NoObject(ObjectRecord*) {}

// Only notes the request. Nothing reaches the screen until ProcessRedrawRequests takes these bits.
intptr_t RequestBackgroundRedraw(ObjectRecord*, intptr_t, intptr_t) {
    if (RunHeader* rh = CurrentRunHeader()) rh->redrawRequests |= kRedrawBackground | kRedrawBackgroundFull;
    return 0;
}

intptr_t NoAnswer3(ObjectRecord*, intptr_t, intptr_t) { return 0; }
intptr_t NoAnswer2(ObjectRecord*, intptr_t) { return 0; }
intptr_t NoAnswer1(ObjectRecord*) { return 0; }

intptr_t RandomBelow(ObjectRecord*, intptr_t n, intptr_t) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return 0;
    const uint32_t seed = NextSeed(rh);
    // Scales the 16-bit seed to 0..n-1 by multiplying and keeping the high half: n 10 with seed
    // 31416 is 314160 >> 16, which is 4. Only the low 16 bits of n count, so the product fits 32
    // bits, and n 0 gives 0.
    return static_cast<intptr_t>((static_cast<uint16_t>(n) * seed) >> 16);
}

intptr_t RandomDirectionService(ObjectRecord*, intptr_t directionMask) {
    const auto mask = static_cast<uint32_t>(directionMask);
    RunHeader* rh = CurrentRunHeader();
    if (mask == 0 || !rh) return 0;
    // Picks the k-th set bit of the mask, k from 0 to the number of set bits less one. For mask
    // 0x11 (two bits) and seed 40000, k is 80000 >> 16, which is 1, so the loop passes bit 0 and
    // returns direction 4. An empty mask has returned above without using up a random number.
    const uint32_t k = (static_cast<uint32_t>(std::popcount(mask)) * NextSeed(rh)) >> 16;
    uint32_t seen = 0;
    for (int bit = 0; bit < 32; ++bit)
        if ((mask >> bit) & 1u) {
            if (seen == k) return bit;
            ++seen;
        }
    return 0;
}

intptr_t FindFreePosition(ObjectRecord*, int32_t, int32_t, int32_t, int32_t, intptr_t, intptr_t, int32_t*, int32_t*) {
    return 0;
}

// Nothing stands anywhere: no background obstacles, no other objects.
intptr_t TestObstacleAt(ObjectRecord*, int32_t, int32_t, intptr_t, intptr_t, intptr_t) { return 1; }
intptr_t TestRect(ObjectRecord*, int32_t, int32_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 1; }
intptr_t TestMask(ObjectRecord*, int32_t, int32_t, intptr_t, intptr_t) { return 1; }

intptr_t GetPlayerInputBits(ObjectRecord*, intptr_t player) {
    RunHeader* rh = CurrentRunHeader();
    // Only the low byte names the player and is replaced by that player's inputs; the higher bits
    // pass through. 0x101 becomes 0x100 with the inputs of player 1 in the low byte. A player of 4
    // or more comes back unchanged, which also keeps the index within the array.
    const auto index = static_cast<uint8_t>(player);
    if (!rh || index >= 4) return player;
    return (player & ~intptr_t{0xFF}) | rh->playerInputs[index];
}

void ForEachObjectCall(const ObjectTypeTable*, int32_t, const ObjectMaskEntry*) {}
void Nothing() {}

void RaisePushedEvents() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || !rh->pushedEventsPending) return;
    rh->pushedEventsPending = 0;
    // No object exists whose event could be raised.
    for (int32_t i = 0; rh->pushedEventBits && i < rh->pushedEventWords; ++i) rh->pushedEventBits[i] = 0;
}

void RedrawBackground(uint32_t) {
    if (WindowContext* window = CurrentFrameWindow())
        Window_AddUpdateRect4(window, 0, 0, window->logicalWidth, window->logicalHeight);
}

void ProcessRedrawRequests() {
    if (RunHeader* rh = CurrentRunHeader(); rh && rh->redrawRequests) {
        const uint32_t bits = rh->redrawRequests;
        // Taken and cleared before the redraw, so that a request made from here on counts for the
        // next pass. The window is presented below even when nothing was requested.
        rh->redrawRequests = 0;
        RedrawBackground(bits & (kRedrawBackground | kRedrawScroll) ? kRedrawWhole : kRedrawChanged);
    }
    // The display update: no sprites to draw, the changed screen presented.
    if (WindowContext* window = CurrentFrameWindow()) Window_Present(window);
}

void FreeDeferredCalls() {
    RunHeader* rh = CurrentRunHeader();
    if (!rh) return;
    void* block = rh->deferredCalls;
    while (block) {
        // The blocks form a chain through their first pointer-sized field. The link must be read
        // before the block is freed, because the field goes with it.
        void* next = *static_cast<void**>(block);
        std::free(block);
        block = next;
    }
    rh->deferredCalls = nullptr;
    rh->deferredCallCount = 0;
}

// There is no object to number, so every creation is answered with -1.
int32_t CreateObjectInstance(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; }
void PrepareAnimationTable(void*) {}
ObjectRecord* FindPhysicsEngineObject(RunHeader*) { return nullptr; }
ObjectRecord* DetachEngineBodies(ObjectRecord* engine) { return engine; }

void SetPushedEventBit(int32_t number) {
    RunHeader* rh = CurrentRunHeader();
    if (!rh || number < 0) return;
    // Bit number % 32 of word number / 32: event 37 is bit 5 of word 1. A number past the last
    // word sets no bit, but the pending flag is set all the same.
    if (rh->pushedEventBits && number / 32 < rh->pushedEventWords)
        rh->pushedEventBits[number / 32] |= 1u << (number % 32);
    rh->pushedEventsPending = 1;
}

void SetupObjectMovement(int32_t, ObjectRecord*, void*, void*) {}

// The list is read whole (so that a damaged one is refused as the real loader
// would) and no module is loaded.
int LoadMovementModules(uint32_t bodyPosition, uint16_t flags, uint32_t bodySize) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || app->file < 0) return 0;
    // The position comes from the caller, so a seek that ends anywhere else is a file error and
    // nothing is read.
    if (File_Seek(app->file, static_cast<int32_t>(bodyPosition)) != bodyPosition) return kErrorFile;
    // A key of length zero counts as no key.
    const ChunkKeyBuffer* key = app->chunkKey && app->chunkKey->length ? app->chunkKey : nullptr;
    uint8_t* list = nullptr;
    // The chunk header is put together again from the caller's flags and size, because the file
    // position is already at the body. The list is freed at once and only the result code goes
    // back.
    const int code = ReadChunkAlloc(app->file, ChunkHeader{kMovementListChunk, flags, bodySize}, &list, key);
    std::free(list);
    return code;
}

// No module is loaded: none is found.
MovementModuleRecord* FindMovementModule(const char16_t*) { return nullptr; }
intptr_t NoState(ObjectRecord*, int32_t) { return 0; }
intptr_t LoadImageFileIntoObject(void*, const char16_t*, const void*) { return 0; }
intptr_t PasteSurfaceToBackground(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return 0; }
intptr_t FormattedTextScrollHandler(RunHeader*, plat::WindowTag*, uint32_t, uintptr_t, intptr_t) { return 0; }

} // namespace

ObjectServices ObjectStandIn() {
    // Value-initialised, so that an entry left out below holds no stray pointer.
    ObjectServices s{};
    s.TickObjectMoving = s.TickObjectAnimated = s.TickObjectSprite = s.TickObjectNoHandler = s.TickObjectHandleOnly =
        NoObject;
    s.RequestBackgroundRedraw = RequestBackgroundRedraw;
    s.PushObjectEvent = NoAnswer3;
    s.MovementRequestService = NoAnswer3;
    s.SetObjectPositionService = NoAnswer3;
    s.RandomBelow = RandomBelow;
    s.SetAnimationService = NoAnswer2;
    s.RandomDirectionService = RandomDirectionService;
    s.MoveByCurrentSpeed = NoAnswer1;
    s.FindFreePositionService = FindFreePosition;
    s.TestObstacleAt = TestObstacleAt;
    s.GetPlayerInputBits = GetPlayerInputBits;
    s.TestRectAgainstBackgroundService = TestRect;
    s.TestMaskAgainstBackgroundService = TestMask;
    s.ForEachObjectCall = ForEachObjectCall;
    s.RunChangedObjectRoutines = Nothing;
    s.RaisePushedEvents = RaisePushedEvents;
    s.ProcessRedrawRequests = ProcessRedrawRequests;
    s.FreeDeferredCalls = FreeDeferredCalls;
    s.RedisplayAllObjects = Nothing;
    s.RedrawBackground = RedrawBackground;
    s.CreateObjectInstance = CreateObjectInstance;
    s.PrepareAnimationTable = PrepareAnimationTable;
    s.EraseObject = s.UnlinkFromRedrawList = s.FreeAlterableData = s.UnlinkObjectFromDefinitionList =
        s.FreeObjectMovement = s.FreeEngineMovement = s.DestroyObjectAnimated = NoObject;
    s.FindPhysicsEngineObject = FindPhysicsEngineObject;
    s.DetachEngineBodies = DetachEngineBodies;
    s.SetPushedEventBit = SetPushedEventBit;
    s.SetupObjectMovement = SetupObjectMovement;
    s.LoadMovementModules = LoadMovementModules;
    s.FreeMovementModules = Nothing;
    s.FindMovementModule = FindMovementModule;
    s.WriteSubApplicationState = s.ReadSubApplicationState = s.WriteFormattedTextState = s.ReadFormattedTextState =
        NoState;
    s.LoadImageFileIntoObject = LoadImageFileIntoObject;
    s.PasteSurfaceToBackground = PasteSurfaceToBackground;
    s.FormattedTextScrollHandler = FormattedTextScrollHandler;
    s.FreeFontCache = Nothing;
    return s;
}

// Replaces the whole table, including services set one by one before; a test that wants its own
// entry sets it after this call.
void InstallObjectStandIn() { Objects() = ObjectStandIn(); }

} // namespace quillrun
