// The fixture of the feature routines' tests: the module initialised with
// its own description on the fake host, the client library's static form
// started, one object of the extension, and helpers that call routines by
// number and tick the object.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/startup.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

extern "C" intptr_t Initialize(quillrun::RuntimeServices* services, intptr_t reserved);

namespace vaporhubtest {

class FeatureTest : public VaporhubTest {
protected:
    void SetUp() override {
        VaporhubTest::SetUp();
        host.child.aboutText = settings_.data();
        ASSERT_EQ(Initialize(&host.services, 0), 0);
        ASSERT_NE(vaporhub::Kit(), nullptr);
        vaporhub::Module().steam = vaporhub::SteamState{};
    }
    void StartClient() {
        OnlineClientSetInitResult(true);
        vaporhub::StartSteam(0, 0);
        ASSERT_TRUE(vaporhub::Module().steam.ready);
    }
    // One pass of the object: what it raised at once during it.
    std::vector<int32_t> Tick() {
        Object();
        host.raised.clear();
        HandleRunObject(object_);
        return host.raised;
    }
    intptr_t C(int n, std::vector<intptr_t> values = {}) {
        vaporhub::Extension& ext = Object();
        return vaporhub::Kit()->conditionRoutines.at(n)(ext, values.data());
    }
    intptr_t A(int n, std::vector<intptr_t> values = {}) {
        vaporhub::Extension& ext = Object();
        return vaporhub::Kit()->actionRoutines.at(n)(ext, values.data());
    }
    intptr_t E(int n, std::vector<intptr_t> values = {}) {
        vaporhub::Extension& ext = Object();
        return vaporhub::Kit()->expressionRoutines.at(n)(ext, values.data());
    }
    std::u16string EText(int n, std::vector<intptr_t> values = {}) {
        const auto* text = reinterpret_cast<const char16_t*>(E(n, std::move(values)));
        return text ? std::u16string(text) : u"<null>";
    }
    static intptr_t T(const char16_t* text) { return reinterpret_cast<intptr_t>(text); }
    static intptr_t T(const std::u16string& text) { return reinterpret_cast<intptr_t>(text.c_str()); }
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
    static size_t Count(const std::string& containing) { return LogLines(containing).size(); }


private:
    std::u16string settings_ = u"0,0";
};

// An outcome with only the named parts set.
inline OnlineClientOutcome NoOutcome() {
    OnlineClientOutcome o;
    std::memset(&o, 0, sizeof o);
    return o;
}

} // namespace vaporhubtest
