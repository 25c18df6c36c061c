// The online-platform client's static form, reset for each test: its root in
// a scratch folder, the current folder another scratch folder (where
// steam_appid.txt is looked for), the platform's fake clock at 0.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/online_client/online_client_control.h"
#include "platform/base/folders.h"
#include "platform/base/time.h"
#include "tests/support/scratch_dir.h"

namespace quilltest {

class OnlineClientFixture : public ::testing::Test {
protected:
    void SetUp() override {
        OnlineClientReset();
        ASSERT_TRUE(OnlineClientSetRoot(root_.path().c_str()));
        folderBefore_ = plat::CurrentFolder();
        ASSERT_TRUE(plat::SetCurrentFolder(work_.path()));
    }
    void TearDown() override {
        plat::SetCurrentFolder(folderBefore_);
        OnlineClientReset();
    }

    void Start() { ASSERT_TRUE(SteamAPI_Init()); }
    void WriteAppIdFile(const std::string& text) {
        WriteWholeFile(work_.File("steam_appid.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The log's lines that contain the text.
    static std::vector<std::string> LogLines(const std::string& containing) {
        std::vector<std::string> lines;
        const std::string log = OnlineClientLog();
        size_t begin = 0;
        while (begin < log.size()) {
            size_t end = log.find('\n', begin);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(begin, end - begin);
            if (line.find(containing) != std::string::npos) lines.push_back(line);
            begin = end + 1;
        }
        return lines;
    }

    plat::FakeClock clock_{0};
    plat::ScopedClock scopedClock_{&clock_};
    ScratchDir root_;
    ScratchDir work_;
    std::string folderBefore_;
};

// An outcome with only the named parts set.
inline OnlineClientOutcome Outcome() {
    OnlineClientOutcome o;
    std::memset(&o, 0, sizeof o);
    return o;
}

} // namespace quilltest
