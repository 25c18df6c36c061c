#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/window/dialogs.h"

namespace {

struct Dialogs : ::testing::Test {
    void SetUp() override { plat::ResetDialogs(); }
    void TearDown() override { plat::ResetDialogs(); }
};

TEST_F(Dialogs, ItemTexts) {
    // The int is never read here: its address alone serves as the dialog's handle.
    int dialog = 0;
    EXPECT_TRUE(plat::SetDialogItemText(&dialog, 1001, u"Frame 3"));
    EXPECT_EQ(plat::GetDialogItemText(&dialog, 1001), u"Frame 3");
    EXPECT_TRUE(plat::SetDialogItemText(&dialog, 1001, nullptr));
    EXPECT_EQ(plat::GetDialogItemText(&dialog, 1001), u"");
    EXPECT_FALSE(plat::SetDialogItemText(nullptr, 1001, u"x"));
}

TEST_F(Dialogs, FileDialogRecordsTheRequestAndAnswersCancelOrTheScript) {
    char16_t file[260] = u"start";
    char16_t title[64] = {};
    plat::FileDialogRecord record;
    // Each NUL ends one string and the literal's own terminator closes the list, giving the four
    // strings checked below.
    record.filter = u"Application Position\0*.qls\0All\0*.*\0";
    record.filterIndex = 1;
    record.file = file;
    record.fileCapacity = 260;
    record.fileTitle = title;
    record.fileTitleCapacity = 64;
    record.title = u"Save position";
    record.flags = 0x802;
    record.defaultExtension = u"qlp";

    EXPECT_FALSE(plat::ShowFileDialog(&record, false)); // nothing scripted: cancel
    EXPECT_EQ(std::u16string(file), u"start");

    // The folder must exist (0x800): one that does.
    const std::string base = std::filesystem::temp_directory_path().string();
    const std::u16string folder = std::u16string(base.begin(), base.end()) + u"/";
    plat::ScriptFileDialogAnswer({folder + u"game", 2});
    ASSERT_TRUE(plat::ShowFileDialog(&record, false));
    EXPECT_EQ(std::u16string(file), folder + u"game.qlp"); // the default extension is added
    EXPECT_EQ(std::u16string(title), u"game.qlp");
    EXPECT_EQ(record.fileOffset, folder.size());
    // Counted in characters from the start of the path: four for "game" and one for the dot, so it
    // points at "qlp".
    EXPECT_EQ(record.fileExtension, folder.size() + 5);
    EXPECT_EQ(record.filterIndex, 2u);

    plat::ScriptFileDialogAnswer({folder + u"other.qls"});
    record.fileCapacity = 10; // too small for the answer
    EXPECT_FALSE(plat::ShowFileDialog(&record, true));

    auto requests = plat::RecordedFileDialogs();
    // Cancelled and failed calls are recorded too, so all three shows count.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].open);
    EXPECT_EQ(requests[0].filter, (std::vector<std::u16string>{u"Application Position", u"*.qls", u"All", u"*.*"}));
    EXPECT_EQ(requests[0].file, u"start");
    EXPECT_EQ(requests[0].title, u"Save position");
    EXPECT_EQ(requests[0].flags, 0x802u);
    EXPECT_EQ(requests[0].defaultExtension, u"qlp");
    EXPECT_TRUE(requests[2].open);
}

} // namespace
