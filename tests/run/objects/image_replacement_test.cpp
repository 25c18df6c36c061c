// Images replaced while the frame runs, with the BMP and PNG filter modules:
// picture files loaded into image slots (centre and last-pixel coordinates,
// the corner's colour, the same picture twice, files that do not give a
// picture, a file embedded in the application, the runtime's call codes),
// colours replaced in every image of a definition shown by two instances, and
// an animation frame replaced from a file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/base/containers.h"
#include "quillcore/core/surfaces/surface_prototypes.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/images/image_surface.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/pictures/picture_files.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/shell/services.h"
#include "quillrun/objects/animations.h"
#include "quillrun/objects/image_replacement.h"
#include "tests/media/pictures/filter_folder.h"
#include "tests/support/scratch_dir.h"
#include "tests/run/objects/object_fixture.h"

namespace {

using namespace objtest;
using quillwriters::AnimationFields;
using quillwriters::DirectionFields;

// Checks that replacing pictures at run time swaps image numbers in the right places and keeps the
// bank's reference counts level. The fixture saves small pictures through a real filter manager,
// loads them into 16-bit image slots, and reads the result back as pixels, image information and
// reference counts. A second fixture adds a definition with two instances, where a new image
// number has to reach the definition's data, the instances and their sprites. The filter manager,
// the replacement hooks and the runtime image lists outlive a single call, so they have to be put
// back or freed after a test.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kGrey = 0x808080;

// Widens char by char without decoding UTF-8, so the result is right for ASCII names alone.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ImageReplacement : public ObjectsTest {
public:
    void SetUp() override {
        ObjectsTest::SetUp();
        // The run header and the application record get the same library context that the helpers
        // below ask, so an image added by the code under test can be found by its number.
        rh_.libraryContext = app;
        app_->libraryContext = app;
        // The shared services keep their filter manager across tests; it is remembered before this
        // test's own manager takes its place.
        savedFilters_ = Services().imageFilters;
        manager_ = CreateImageFilterMgr();
        manager_->LoadImageFilters(folder_.widePath().c_str(), 0);
        Services().imageFilters = manager_;
        // A copy, not a reference: a test may overwrite a hook, and TearDown needs the values from
        // before.
        savedSeams_ = ImageReplacementHooks();
    }
    void TearDown() override {
        ImageReplacementHooks() = savedSeams_;
        // The base tear-down still runs with this test's filter manager installed. The services
        // get the old pointer back before the manager is released, so they do not point at a
        // released object in between.
        ObjectsTest::TearDown();
        Services().imageFilters = savedFilters_;
        manager_->FreeFilters();
        manager_->ReleaseObject();
    }
    // ObjectsTest frees the record; its lists go first.
    void FreeLists() {
        // Emptying a list after freeing its handles leaves no stale pointer in the record, so a
        // second call frees nothing twice.
        for (RuntimeImageList& list : app_->runtimeImages) {
            std::free(list.handles);
            list = RuntimeImageList{};
        }
    }

    // A picture file of a colour with another at (0, 0): its path.
    std::string Picture(const std::string& name, uint32_t id, int32_t width, int32_t height, uint32_t colour,
                        uint32_t corner) {
        // The prototype gives the picture its format, 24 bits in memory; Create takes the size
        // from the arguments.
        cSurfaceHandle* prototype = nullptr;
        GetSurfacePrototype(&prototype, 24, SURFACE_TYPE_MEMORY, 0);
        cSurfaceHandle picture;
        picture.Create(width, height, prototype);
        picture.Fill(colour);
        // Set after Fill, which would otherwise paint over it. Passing the same value for colour
        // and corner gives a solid picture.
        picture.SetPixel(0, 0, corner);
        const std::string path = folder_.File(name);
        // An expectation rather than an assertion, because a function that returns a value cannot
        // use ASSERT; the path is returned even when the save fails.
        EXPECT_EQ(Picture_SaveFileW(manager_, Wide(path).c_str(), &picture, id), 1);
        return path;
    }
    // A solid image of the bank, with a pixel of a second colour at (1, 1).
    uint16_t Image(int32_t width, uint32_t colour, uint32_t spot) {
        // Four rows of 32-bit pixels, matching the fixed height of 4 passed to the bank. Index
        // width + 1 is row 1, column 1: for a width of 6 it is pixel 7. The width must therefore
        // be at least 2.
        std::vector<uint32_t> px(static_cast<size_t>(width) * 4, plat::PixelOfColour(colour));
        px[static_cast<size_t>(width) + 1] = plat::PixelOfColour(spot);
        return static_cast<uint16_t>(
            Bank_AddImage(app, width, 4, 0, 0, 0, 0, 0, 8, reinterpret_cast<const uint8_t*>(px.data()), nullptr));
    }
    // Starts from a value that the mask turns into white, which is none of the test colours, so a
    // surface that cannot be made fails the comparison instead of passing by chance. The mask
    // drops the byte above the three colour components.
    uint32_t PixelOf(uint32_t image, int32_t x, int32_t y) {
        cSurfaceHandle surface;
        uint32_t colour = 0xFFFFFFFF;
        if (Bank_MakeSurface(app, image, &surface, 1)) surface.GetPixel(x, y, &colour);
        surface.Release();
        return colour & 0xFFFFFF;
    }
    // The list is indexed by image number and may be shorter than the number asked for, hence the
    // length test before the entry is read.
    bool Loaded(uint32_t image) {
        const RuntimeImageList& list = app_->runtimeImages[kRuntimeImagesLoaded];
        return image < list.length && list.handles[image];
    }
    // Locking adds a reference and answers the new count, so one less is the count before the
    // call. An image with one reference locks to 2, is given back by the delete, and yields 1.
    // When the lock fails there is nothing to give back, and a 0 from it yields -1.
    int32_t References(uint32_t image) {
        const int32_t n = Bank_LockImage(app, image);
        if (n > 0) Bank_DeleteImage(app, image);
        return n - 1;
    }

    // Holds the filter modules as well as the pictures the tests write. As a member it outlives
    // TearDown, so the module files are still there while the manager frees its filters.
    quilltest::FilterFolder folder_{"bmp.ift", "png.ift"};
    CImageFilterMgr* manager_ = nullptr;
    CImageFilterMgr* savedFilters_ = nullptr;
    ImageReplacementSeams savedSeams_{};
};

TEST_F(ImageReplacement, PicturesLoadWithCentredAndLastPixelPointsAndTheCornersColour) {
    for (uint32_t id : {FILTER_ID_BMP, FILTER_ID_PNG}) {
        SCOPED_TRACE(id == FILTER_ID_BMP ? "BMP" : "PNG");
        const std::string path = Picture(id == FILTER_ID_BMP ? "p.bmp" : "p.png", id, 31, 9, kRed, kBlue);
        // Stands in the slot as the image to be replaced. Its single reference is the one the load
        // has to give up.
        const uint16_t old = Image(5, kGrey, kGrey);
        ASSERT_NE(old, 0);
        uint16_t slot = old;
        // After the depth come hot spot x and y, action point x and y, and the transparent colour.
        // For 31 x 9 the centre is 31 / 2 = 15 and 9 / 2 = 4, rounded down, and the last pixel is
        // 30 and 8. A colour of -1 asks for that of pixel (0, 0).
        const ImageFileParams params{24, kImageCentre, kImageLastPixel, kImageLastPixel, kImageCentre, -1};
        ASSERT_EQ(LoadImageFileIntoObject(&slot, Wide(path).c_str(), &params), 1);
        ASSERT_NE(slot, old);
        ImageInfo info{};
        ASSERT_EQ(Bank_GetImageInfo(app, slot, &info), 1);
        EXPECT_EQ(info.width, 31);
        EXPECT_EQ(info.height, 9);
        EXPECT_EQ(info.hotX, 15);
        EXPECT_EQ(info.hotY, 8);
        EXPECT_EQ(info.actionX, 30);
        EXPECT_EQ(info.actionY, 4);
        EXPECT_EQ(PixelOf(slot, 3, 3), kRed);
        // Pixel (0, 0)'s colour is the transparent one.
        cSurfaceHandle shown;
        // PixelOf gives no access to the transparent colour, so the surface is made here and has
        // to be released by hand.
        ASSERT_EQ(Bank_MakeSurface(app, slot, &shown, 1), 1);
        uint32_t corner = 0;
        shown.GetPixel(0, 0, &corner);
        EXPECT_EQ(shown.GetTransparentColor() & 0xFFFFFF, corner & 0xFFFFFF);
        EXPECT_EQ(corner & 0xFFFFFF, kBlue);
        shown.Release();
        EXPECT_TRUE(Loaded(slot));
        // The replaced image had one reference: it is gone.
        EXPECT_EQ(Bank_GetImageInfo(app, old, &info), 0);

        // The same picture again: nothing changes, no reference is left behind.
        const int32_t references = References(slot);
        const uint16_t first = slot;
        // The answer 0 stands for "nothing replaced" here as well as for a failed load; the
        // unchanged slot and count tell that this is the harmless case.
        EXPECT_EQ(LoadImageFileIntoObject(&slot, Wide(path).c_str(), &params), 0);
        EXPECT_EQ(slot, first);
        EXPECT_EQ(References(slot), references);
        // Given coordinates and colour stand as they are.
        const ImageFileParams plain{24, 2, 3, 4, 5, static_cast<int32_t>(kGreen)};
        // A slot of 0 holds no image, so this load has nothing to replace.
        uint16_t other = 0;
        // The filter's number in the name keeps the two rounds from writing the same file; both
        // save it as a BMP.
        const std::string green = Picture("g" + std::to_string(id) + ".bmp", FILTER_ID_BMP, 6, 6, kGreen, kGreen);
        ASSERT_EQ(LoadImageFileIntoObject(&other, Wide(green).c_str(), &plain), 1);
        ASSERT_EQ(Bank_GetImageInfo(app, other, &info), 1);
        EXPECT_EQ(info.hotX, 2);
        EXPECT_EQ(info.actionY, 5);
    }
    FreeLists();
}

TEST_F(ImageReplacement, FilesThatGiveNoPictureAnswerZero) {
    const std::string empty = folder_.File("empty.bmp");
    const std::string junk = folder_.File("junk.png");
    quilltest::WriteWholeFile(empty, {});
    quilltest::WriteWholeFile(junk, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    // One set of plain parameters for the failing names, so that the name or the file's content is
    // what makes the load fail.
    const ImageFileParams params{24, 0, 0, 0, 0, 0};
    for (const std::u16string& name : {std::u16string(), Wide(empty), Wide(junk), Wide(folder_.File("missing.bmp"))}) {
        // The value 7 is a marker: a failed load must leave the caller's slot as it was, not clear
        // it.
        uint16_t slot = 7;
        EXPECT_EQ(LoadImageFileIntoObject(&slot, name.c_str(), &params), 0);
        EXPECT_EQ(slot, 7);
    }
    uint16_t slot = 7;
    // A null name needs its own call, as a std::u16string cannot be built from null.
    EXPECT_EQ(LoadImageFileIntoObject(&slot, nullptr, &params), 0);
    // None of the failures recorded an image, which is also why this test has no list to free.
    EXPECT_EQ(app_->runtimeImages[kRuntimeImagesLoaded].length, 0u);
}

TEST_F(ImageReplacement, AnEmbeddedFileAndTheRuntimesCallCodes) {
    // The application file holds the picture after other bytes.
    const std::string picture = Picture("inside.png", FILTER_ID_PNG, 4, 3, kGreen, kGreen);
    // 100 filler bytes before the picture and 50 after it make the entry's offset and size matter:
    // reading from the start of the file would meet 0xEE instead of a PNG head.
    std::vector<uint8_t> bytes(100, 0xEE);
    const std::vector<uint8_t> png = quilltest::ReadWholeFile(picture);
    bytes.insert(bytes.end(), png.begin(), png.end());
    bytes.resize(bytes.size() + 50, 0xEE);
    const std::string appPath = folder_.File("application.qla");
    quilltest::WriteWholeFile(appPath, bytes);
    const std::u16string appName = Wide(appPath);
    // The record takes a writable, zero-terminated path and is given a pointer into this vector,
    // which therefore has to stay alive and unchanged until filePath is reset at the end.
    std::vector<char16_t> pathCopy(appName.begin(), appName.end());
    pathCopy.push_back(0);
    app_->filePath = pathCopy.data();
    // Zeroed first, so the name copied below without its terminator still ends in a zero.
    EmbeddedFile entry{};
    const std::u16string name = u"pictures\\logo.png";
    std::copy(name.begin(), name.end(), entry.name);
    entry.offset = 100;
    entry.size = static_cast<uint32_t>(png.size());
    HandleList_Init(&app_->embeddedFiles);
    // The list stores the address of the local entry, so it must be freed before this function
    // returns.
    HandleList_AddLast(&app_->embeddedFiles, reinterpret_cast<intptr_t>(&entry));

    const ImageFileParams params{24, 0, 0, 0, 0, 0};
    uint16_t slot = 0;
    // No such file is written to disk; the picture can come from the embedded entry alone.
    EXPECT_EQ(LoadImageFileIntoObject(&slot, u"pictures\\logo.png", &params), 1);
    ASSERT_NE(slot, 0);
    EXPECT_EQ(PixelOf(slot, 2, 2), kGreen);

    // Code 116 (UTF-16 name) and 110 (8-bit name) reach the same routine.
    const std::string blue = Picture("blue.bmp", FILTER_ID_BMP, 5, 5, kBlue, kBlue);
    const std::u16string blueName = Wide(blue);
    uint16_t byCode = 0;
    EXPECT_EQ(RuntimeCallFunction(&Services(), 116, reinterpret_cast<intptr_t>(&byCode),
                                  reinterpret_cast<intptr_t>(blueName.c_str()), reinterpret_cast<intptr_t>(&params)),
              1);
    EXPECT_EQ(PixelOf(byCode, 1, 1), kBlue);
    const std::string red = Picture("red.bmp", FILTER_ID_BMP, 5, 5, kRed, kRed);
    // The slot still holds the blue image, so this call also replaces one picture by another
    // through the 8-bit name.
    EXPECT_EQ(RuntimeCallFunction(&Services(), 110, reinterpret_cast<intptr_t>(&byCode),
                                  reinterpret_cast<intptr_t>(red.c_str()), reinterpret_cast<intptr_t>(&params)),
              1);
    EXPECT_EQ(PixelOf(byCode, 1, 1), kRed);
    // A null 8-bit name answers 0 rather than being widened.
    EXPECT_EQ(RuntimeCallFunction(&Services(), 110, reinterpret_cast<intptr_t>(&byCode), 0,
                                  reinterpret_cast<intptr_t>(&params)),
              0);

    HandleList_Free(&app_->embeddedFiles);
    // The record outlives pathCopy, so the borrowed pointer is taken out before the vector goes.
    app_->filePath = nullptr;
    FreeLists();
}

// The active definition shows animation 0, direction 0, frames A and B; two
// instances show one frame each.
class ReplacedDefinition : public ImageReplacement {
public:
    void SetUp() override {
        ImageReplacement::SetUp();
        OpenWindow();
        // Both frames share red, the colour to be replaced, and differ in width and in the spot
        // that must survive.
        a_ = Image(6, kRed, kGreen);
        b_ = Image(7, kRed, kBlue);
        ASSERT_TRUE(a_ && b_);
        std::vector<AnimationFields> animations{{DirectionFields{0, 0, 0, 0, {a_, b_}}}};
        quillwriters::DefinitionData data;
        data.Long(kDefDataFlags, 0x20 | 0x200);
        data.Word(kDefObstacleWord, 0x8);
        data.Block(kDefAnimationsOffset, quillwriters::AnimationsBlock(std::span<const AnimationFields>(animations)));
        def_ = app_->definitions[kActive];
        // The definition's data is a malloc block: the old one is freed and the new one allocated
        // the same way, so whoever frees the definition can treat it alike. The bytes are copied
        // because the writer's buffer ends with SetUp.
        std::free(def_->data);
        def_->dataSize = static_cast<uint32_t>(data.bytes.size());
        def_->data = static_cast<uint8_t*>(std::malloc(def_->dataSize));
        std::memcpy(def_->data, data.bytes.data(), def_->dataSize);
        def_->loadFlags |= kDefinitionMediaLoaded;
        // Comes after the data is in place, since the table is prepared from it.
        PrepareAnimationTable(def_);
        // One reference per use in the definition, as the media loader leaves them.
        Bank_LockImage(app, a_);
        Bank_LockImage(app, b_);
        first_ = At(Create(kActive));
        second_ = At(Create(kActive));
        ASSERT_TRUE(first_ && second_);
        // The forced frame counts from one: 2 selects frame index 1, which is image B, once the
        // animation step has run.
        AnimationBlockOf(second_)->forcedFrame = 2;
        AnimateObject(second_, 0);
        // Set by hand to an image other than the shown one, so that a replacement which forgets
        // previousImage is noticed.
        second_->extended.previousImage = a_;
        ASSERT_EQ(first_->extended.image, a_);
        ASSERT_EQ(second_->extended.image, b_);
    }
    void TearDown() override {
        FreeLists();
        ImageReplacement::TearDown();
    }
    // Follows the 16-bit offsets down to animation 0, direction 0. The table's offset counts from
    // the data's start, the animation's from the table, the direction's from the animation. Frame
    // numbers begin 8 bytes into the direction, two bytes each, so frame 1 is at direction + 10.
    uint16_t Frame(int f) {
        const uint8_t* d = def_->data;
        const uint32_t table = LoadLE16(d + kDefAnimationsOffset);
        const uint32_t animation = table + LoadLE16(d + table + 4);
        const uint32_t direction = animation + LoadLE16(d + animation);
        return LoadLE16(d + direction + 8 + 2 * f);
    }

    ObjectDefinition* def_ = nullptr;
    ObjectRecord* first_ = nullptr;
    ObjectRecord* second_ = nullptr;
    uint16_t a_ = 0, b_ = 0;
};

TEST_F(ReplacedDefinition, AColourIsReplacedInEveryImageOfTheDefinitionAndItsInstances) {
    EXPECT_EQ(PixelOf(a_, 3, 2), kRed);
    EXPECT_EQ(PixelOf(a_, 1, 1), kGreen);
    // Asked through the first instance alone; the second one changes because it shares the
    // definition.
    ReplaceObjectColor(first_, kRed, kGrey);
    const uint16_t newA = Frame(0), newB = Frame(1);
    EXPECT_NE(newA, a_);
    EXPECT_NE(newB, b_);
    EXPECT_EQ(first_->extended.image, newA);
    EXPECT_EQ(second_->extended.image, newB);
    EXPECT_EQ(second_->extended.previousImage, newA);
    // The sprite keeps its own copy of the image number, which has to follow the instance.
    EXPECT_EQ(first_->extended.sprite->newImage.handle, newA);
    EXPECT_EQ(second_->extended.sprite->newImage.handle, newB);
    // Red became grey; the other colours stay.
    EXPECT_EQ(PixelOf(newA, 3, 2), kGrey);
    EXPECT_EQ(PixelOf(newA, 1, 1), kGreen);
    EXPECT_EQ(PixelOf(newB, 1, 1), kBlue);
    // The old image still has its red: the colour is replaced in a new image, not in the shared
    // one.
    EXPECT_EQ(PixelOf(a_, 3, 2), kRed);
    EXPECT_TRUE(Loaded(newA));
    EXPECT_TRUE(Loaded(newB));
    EXPECT_TRUE(def_->loadFlags & kDefinitionReloadEachFrame);
    // The definition's references to the old images went.
    EXPECT_EQ(References(a_), 1);
}

TEST_F(ReplacedDefinition, AnImageWhoseSurfaceFailsKeepsItsNumber) {
    // Static because the hook below is a lambda without captures.
    static uint16_t failing = 0;
    failing = b_;
    ImageReplacementHooks().makeSurface = [](AppContext* context, uint32_t image, cSurfaceHandle* out, int32_t kind) {
        return image == failing ? 0 : Bank_MakeSurface(context, image, out, kind);
    };
    // Frame A is still replaced although frame B fails, so one bad image does not stop the rest.
    ReplaceObjectColor(second_, kRed, kGrey);
    EXPECT_NE(Frame(0), a_);
    EXPECT_EQ(Frame(1), b_);
    EXPECT_EQ(second_->extended.image, b_);
    EXPECT_EQ(first_->extended.image, Frame(0));
    // Without loaded media nothing happens.
    def_->loadFlags &= ~kDefinitionMediaLoaded;
    const uint16_t before = Frame(0);
    // Grey is now present in frame 0, so only the missing media flag can account for the unchanged
    // number.
    ReplaceObjectColor(first_, kGrey, kRed);
    EXPECT_EQ(Frame(0), before);
}

TEST_F(ReplacedDefinition, AnAnimationFrameIsReplacedFromAFile) {
    const std::string path = Picture("frame.png", FILTER_ID_PNG, 8, 8, kGreen, kGreen);
    const std::vector<uint8_t> before(def_->data, def_->data + def_->dataSize);
    struct Bad {
        int32_t a, d, f;
    };
    // The definition has animation 0, direction 0 and frames 0 and 1. The triples step outside
    // that in turn: direction 32, 5 or below zero, animation 1 or below zero, frame 2 or below
    // zero. A refused call may not touch a byte of the data.
    for (const Bad& bad : {Bad{0, 32, 0}, Bad{0, 0, -1}, Bad{-1, 0, 0}, Bad{0, -1, 0}, Bad{1, 0, 0}, Bad{0, 0, 2},
                           Bad{0, 5, 0}}) {
        SCOPED_TRACE(std::to_string(bad.a) + " " + std::to_string(bad.d) + " " + std::to_string(bad.f));
        ReplaceAnimationFrameFromFile(first_, Wide(path).c_str(), bad.a, bad.d, bad.f, 0, 0, 0, 0, 0);
        EXPECT_EQ(std::vector<uint8_t>(def_->data, def_->data + def_->dataSize), before);
        EXPECT_FALSE(def_->loadFlags & kDefinitionReloadEachFrame);
    }
    // Replaces frame 1, with the hot spot centred across: 8 / 2 = 4.
    ReplaceAnimationFrameFromFile(first_, Wide(path).c_str(), 0, 0, 1, kImageCentre, 0, 0, 0, 0);
    const uint16_t frame = Frame(1);
    EXPECT_NE(frame, b_);
    EXPECT_EQ(Frame(0), a_);
    EXPECT_EQ(PixelOf(frame, 4, 4), kGreen);
    ImageInfo info{};
    ASSERT_EQ(Bank_GetImageInfo(app, frame, &info), 1);
    EXPECT_EQ(info.hotX, 4);
    // The second instance shows frame 1 and follows it; the first shows frame 0 and keeps its
    // image.
    EXPECT_EQ(second_->extended.image, frame);
    EXPECT_EQ(first_->extended.image, a_);
    EXPECT_EQ(second_->extended.sprite->newImage.handle, frame);
    EXPECT_TRUE(def_->loadFlags & kDefinitionReloadEachFrame);
}

} // namespace
