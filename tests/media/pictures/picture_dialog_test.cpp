/*
 * Checks the picture open and save dialogs at three levels: the filter list as text, the rectangle
 * of the preview, and whole dialog runs. The runs show no window: a test queues an answer, calls
 * the dialog, and then reads the returned path and filter ID together with what the platform layer
 * recorded. Answers must be queued before the run, and the panel's contents must be read while the
 * dialog is open. The records are shared by the whole process, so the fixture clears them around
 * each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/dialogs.h"
#include "platform/window/window_msgbox.h"
#include "quillcore/core/quillcore.h"
#include "tests/media/pictures/filter_folder.h"
#include "tests/support/exports_check.h"
#include "tests/support/library_fixture.h"

namespace {

using quilltest::FilterFolder;

// Widens byte by byte, which is right for ASCII text only; the paths passed in have to be plain
// ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The list with its zeros shown as '|'.
std::u16string Shown(std::u16string list) {
    // The parameter is a copy, so the list under test keeps its zeros.
    std::replace(list.begin(), list.end(), u'\0', u'|');
    return list;
}

// A listed filter with a single extension; tests that need a variation change a copy.
const PictureDialogFilter kBmp{FILTER_ID_BMP, u"BMP", {u"bmp"}, true};
const PictureDialogFilter kPng{FILTER_ID_PNG, u"PNG", {u"png"}, true};

TEST(PictureDialogList, OpenListsTheCombinedEntryTheFiltersAndAllFiles) {
    // No caller's filter is given (ID 0), which is why initialIndex stays 0 below.
    PictureDialogList list = BuildPictureDialogList({kBmp, kPng}, true, PICTURE_TYPES_STILL, 0, {});
    EXPECT_EQ(Shown(list.filter),
              u"Image files|*.bmp;*.png|BMP files (*.bmp)|*.bmp|PNG files (*.png)|*.png|All files (*.*)|*.*||");
    EXPECT_EQ(list.initialIndex, 0u);
    // One ID for each label and pattern pair, in the same order. The combined entry and "All
    // files" belong to no single filter and hold 0.
    EXPECT_EQ(list.entryIds, (std::vector<uint32_t>{0, FILTER_ID_BMP, FILTER_ID_PNG, 0}));

    PictureDialogFilter twoExtensions{FILTER_ID_BMP, u"BMP", {u"bmp", u"dib"}, true};
    PictureDialogFilter noExtensions{7, u"Bare", {}, true};
    // The filter without extensions gets no entry of its own and adds nothing to the combined
    // pattern.
    list = BuildPictureDialogList({noExtensions, twoExtensions}, true, PICTURE_TYPES_ANIMATED, FILTER_ID_BMP, {});
    EXPECT_EQ(Shown(list.filter),
              u"Animation files|*.bmp;*.dib|BMP files (*.bmp, *.dib)|*.bmp;*.dib|All files (*.*)|*.*||");
    // Entries count from 1: the combined entry is 1 and BMP is 2.
    EXPECT_EQ(list.initialIndex, 2u); // the caller's filter is selected first
    EXPECT_EQ(list.defaultExtensions, std::vector<std::u16string>{u"bmp"});

    list = BuildPictureDialogList({}, true, PICTURE_TYPES_STILL | PICTURE_TYPES_ANIMATED, 0, {});
    // Without filters the combined entry remains, with an empty pattern between its two
    // separators. Asking for both kinds of picture changes its label to "Graphic files".
    EXPECT_EQ(Shown(list.filter), u"Graphic files||All files (*.*)|*.*||");
}

TEST(PictureDialogList, SaveListsOnlyTheWritersAndTheirFirstExtension) {
    PictureDialogFilter reader = kBmp;
    reader.listed = false; // reads but does not write the asked kind
    PictureDialogList list = BuildPictureDialogList({reader, kPng}, false, PICTURE_TYPES_STILL, FILTER_ID_PNG, {});
    // A save list has neither the combined entry nor "All files", so the only writer left is entry
    // 1.
    EXPECT_EQ(Shown(list.filter), u"PNG files (*.png)|*.png|");
    EXPECT_EQ(list.defaultExtensions, std::vector<std::u16string>{u"png"});
    EXPECT_EQ(list.initialIndex, 1u);
}

TEST(PictureDialogPreview, FitsThePictureCentredKeepingItsProportions) {
    struct Case {
        int32_t width, height;
        // Left, top, right and bottom inside a 100 x 80 area. 1000 x 500 shrinks to 100 x 50 and
        // leaves (80 - 50) / 2 = 15 above it. 50 x 160 shrinks to 25 x 80, and the left margin of
        // 37.5 is cut to 37, so the right edge is 62.
        plat::Rect expected;
    } cases[] = {
        {1000, 500, {0, 15, 100, 65}}, // larger both ways, wider in proportion: to the width
        {50, 40, {25, 20, 75, 60}},    // fits: its own size
        {200, 40, {0, 30, 100, 50}},   // wider only
        {50, 160, {37, 0, 62, 80}},    // taller only
        {200, 400, {30, 0, 70, 80}},   // larger both ways, taller in proportion: to the height
    };
    for (const Case& c : cases) EXPECT_EQ(FitPreview(c.width, c.height, 100, 80), c.expected) << c.width << "x" << c.height;
}

// Gives each test a manager with three modules loaded, one readable BMP and one file in no known
// format.
class PictureDialogs : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // The queued answers, recorded requests and logged messages belong to the process, so
        // leftovers of an earlier test would spoil the counts and the calls to back().
        plat::ResetDialogs();
        plat::ClearMessageBoxLog();
        manager = CreateImageFilterMgr();
        manager->LoadImageFilters(folder.widePath().c_str(), 0);
        cSurfaceHandle* prototype = nullptr;
        GetSurfacePrototype(&prototype, 24, SURFACE_TYPE_MEMORY, DISPLAY_MODULE_KIND_NONE);
        cSurfaceHandle picture;
        // 3 x 2 pixels at 24 bits are the numbers the panel test expects to see as text.
        picture.Create(3, 2, prototype);
        picture.Fill(0x0000FF);
        good = folder.File("good.bmp");
        // With ID 0 the picture is saved as BMP.
        ASSERT_EQ(Picture_SaveFileW(manager, Wide(good).c_str(), &picture, 0), 1);
        junk = folder.File("junk.bmp");
        quilltest::WriteWholeFile(junk, {'n', 'o', 'p', 'e'});
    }
    void TearDown() override {
        manager->FreeFilters();
        manager->ReleaseObject();
        plat::ResetDialogs();
        LibraryFixture::TearDown();
    }

    // Runs the UTF-16 dialog on the fixture's request. The ID goes both ways: on entry it names
    // the filter to select first, on return it holds the filter of the accepted file. The path is
    // left in the member file.
    int32_t Run(bool open, uint32_t* id, uint32_t typeFlags = PICTURE_TYPES_STILL) {
        request.file = file;
        request.fileCapacity = 512;
        request.initialFolder = folderPath.c_str();
        return PictureDialogW(&request, open, manager, id, typeFlags);
    }

    FilterFolder folder{"bmp.ift", "png.ift", "anim.ift"};
    // Has to be declared after folder, because members are initialised in the order of their
    // declaration and this one reads folder.
    std::u16string folderPath = folder.widePath();
    CImageFilterMgr* manager = nullptr;
    std::string good, junk;
    char16_t file[512] = {};
    plat::FileDialogRecord request;
};

// The panel as the dialog shows it (what it keeps goes when it closes).
struct Panel {
    std::u16string texts[4];
    // Both flags start at the value the picture test does not expect, so a callback that never ran
    // makes the test fail.
    bool frameCountShown = true, previewPlaced = false;
    std::u16string frameCount;
};
// Answers with a path and lets the callback copy the panel while the dialog is still open. The
// callback keeps only the pointer, so the Panel must live until the dialog has returned.
plat::FileDialogAnswer Looking(const std::u16string& path, bool confirm, Panel* panel) {
    plat::FileDialogAnswer answer{path, 0, confirm};
    answer.act = [panel](plat::WindowHandle dialog) {
        // Items 100 to 103 hold the format, width, height and bit depth, in that order.
        for (int i = 0; i < 4; ++i) panel->texts[i] = plat::GetDialogItemText(dialog, 100 + i);
        panel->frameCountShown = plat::IsDialogItemVisible(dialog, 106);
        panel->frameCount = plat::GetDialogItemText(dialog, 106);
        plat::Rect preview;
        panel->previewPlaced = plat::GetDialogItemRect(dialog, 104, &preview);
    };
    return answer;
}

TEST_F(PictureDialogs, AReadablePictureFillsThePanelAndIsAccepted) {
    Panel panel;
    plat::ScriptFileDialogAnswer(Looking(Wide(good), true, &panel));
    uint32_t id = 0;
    ASSERT_EQ(Run(true, &id), 1);
    EXPECT_EQ(id, FILTER_ID_BMP);
    EXPECT_EQ(std::u16string(file), Wide(good));
    const plat::FileDialogRequest asked = plat::RecordedFileDialogs().back();
    // The recorded list alternates labels and patterns, so the front is the first label and the
    // back is the last pattern.
    EXPECT_EQ(asked.filter.front(), u"Image files");
    EXPECT_EQ(asked.filter.back(), u"*.*");
    EXPECT_EQ(panel.texts[0], u"BMP");
    EXPECT_EQ(panel.texts[1], u"3");
    EXPECT_EQ(panel.texts[2], u"2");
    EXPECT_EQ(panel.texts[3], u"24");
    EXPECT_FALSE(panel.frameCountShown); // still pictures: no frame count
    EXPECT_TRUE(panel.previewPlaced);
}

TEST_F(PictureDialogs, AnUnknownFormatIsShownAndRefused) {
    Panel panel;
    // Selecting the file is enough to fill the panel, even though the dialog is then cancelled and
    // answers 0.
    plat::ScriptFileDialogAnswer(Looking(Wide(junk), false, &panel)); // selected, then cancelled
    uint32_t id = 0;
    EXPECT_EQ(Run(true, &id), 0);
    EXPECT_EQ(panel.texts[0], u"Unknown format");

    // Two answers for a single run: the dialog stays open after refusing the first file and then
    // takes the second.
    plat::ScriptFileDialogAnswer({Wide(junk), 0, true});
    plat::ScriptFileDialogAnswer({Wide(good), 0, true}); // taken after the refusal
    ASSERT_EQ(Run(true, &id), 1);
    const plat::FileDialogRequest refused = plat::RecordedFileDialogs().back();
    EXPECT_EQ(refused.refused, std::vector<std::u16string>{Wide(junk)});
    // Exactly one message: the good file that follows must not add another.
    ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
    EXPECT_EQ(plat::MessageBoxLog()[0].text, u"Unknown format");
    EXPECT_EQ(std::u16string(file), Wide(good));
}

TEST_F(PictureDialogs, SaveAcceptsANewPathAndAnswersTheChosenEntrysFilter) {
    const std::u16string path = folderPath + u"/new";
    plat::ScriptFileDialogAnswer({path, 1, true}); // the PNG entry (equal priorities: the later-loaded first)
    // Asks for BMP, the second entry of the save list, to be selected first. The scripted answer
    // picks entry 1 instead, so the ID has to change to PNG.
    uint32_t id = FILTER_ID_BMP;
    ASSERT_EQ(Run(false, &id), 1);
    EXPECT_EQ(id, FILTER_ID_PNG);
    EXPECT_EQ(std::u16string(file), path + u".png"); // the type's default extension
    const plat::FileDialogRequest asked = plat::RecordedFileDialogs().back();
    EXPECT_EQ(asked.filter, (std::vector<std::u16string>{u"PNG files (*.png)", u"*.png", u"BMP files (*.bmp, *.dib)",
                                                           u"*.bmp;*.dib"}));
    EXPECT_EQ(asked.defaultExtension, u"png");
    EXPECT_EQ(asked.filterIndex, 2u); // the caller's filter first
}

TEST_F(PictureDialogs, AnimationsShowTheirFrameCount) {
    CImageFilter writer(manager);
    ASSERT_TRUE(writer.SelectByID(MakeFilterId('T', 'A', 'N', 'I')));
    cSurfaceHandle* prototype = nullptr;
    GetSurfacePrototype(&prototype, 24, SURFACE_TYPE_MEMORY, DISPLAY_MODULE_KIND_NONE);
    cSurfaceHandle frame;
    frame.Create(4, 4, prototype);
    const std::u16string animation = Wide(folder.File("two.tan"));
    // Creating the sequence already writes the first frame, so a single Sequence_WriteNext makes
    // the two frames the panel reports.
    ASSERT_EQ(Sequence_CreateW(nullptr, animation.c_str(), &frame, &writer, 0, 0, 0, 0), 1);
    ASSERT_EQ(Sequence_WriteNext(nullptr, &frame, &writer, 0), 1);
    // The file has to be finished before the dialog opens it to count its frames.
    Sequence_Close(nullptr, &writer);

    Panel panel;
    plat::ScriptFileDialogAnswer(Looking(animation, true, &panel));
    uint32_t id = 0;
    ASSERT_EQ(Run(true, &id, PICTURE_TYPES_ANIMATED), 1);
    EXPECT_EQ(id, MakeFilterId('T', 'A', 'N', 'I'));
    const plat::FileDialogRequest asked = plat::RecordedFileDialogs().back();
    EXPECT_EQ(asked.filter.front(), u"Animation files");
    EXPECT_TRUE(panel.frameCountShown);
    EXPECT_EQ(panel.frameCount, u"2");
}

TEST_F(PictureDialogs, TheEightBitFormConvertsTheRequestAndTheChosenFile) {
    plat::ScriptFileDialogAnswer({Wide(good), 0, true});
    char chosen[256] = {};
    FileDialogRecordA narrow;
    narrow.file = chosen;
    narrow.fileCapacity = sizeof chosen;
    // A named string, because the request holds only a pointer into it and needs it until the
    // dialog returns.
    std::string folderA = folder.path();
    narrow.initialFolder = folderA.c_str();
    uint32_t id = 0;
    ASSERT_EQ(PictureDialogA(&narrow, 1, manager, &id, PICTURE_TYPES_STILL), 1);
    EXPECT_EQ(std::string(chosen), good);
    EXPECT_EQ(id, FILTER_ID_BMP);
    quilltest::ExpectExports({{1023, "PictureDialogW"}, {148, "PictureDialogA"}, {149, "ImageDialogHookProc"}});
}

} // namespace
