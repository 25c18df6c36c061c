// online_client.so itself, copied into a scratch folder (as into the player's
// pack folder) with a description beside it, loaded in the process and driven
// through its entry points found by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/online_client/online_client_control.h"
#include "platform/base/time.h"
#include "tests/support/scratch_dir.h"

namespace {

struct TestResult_t {
    static constexpr int32_t kCallbackId = 9001;
    int32_t value;
};

// A call-result object of the test's own, so that registering it goes to
// the loaded library rather than to the static form linked in.
class Recorder final : public CCallbackBase {
public:
    void Run(void* record) override { Run(record, false, 0); }
    void Run(void* record, bool ioFailure, SteamCallHandle call) override {
        values.push_back(static_cast<TestResult_t*>(record)->value);
        failures.push_back(ioFailure);
        calls.push_back(call);
    }
    int GetCallbackSizeBytes() override { return sizeof(TestResult_t); }

    std::vector<int32_t> values;
    std::vector<bool> failures;
    std::vector<SteamCallHandle> calls;
};

class Loaded : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        library_ = pack_.File("online_client.so");
        fs::copy_file(QUILL_ONLINE_CLIENT_DIR "/online_client.so", library_);
        const std::string description = R"({"appId": 4242, "user": {"account": 77, "personaName": "Packed"}})";
        quilltest::WriteWholeFile(pack_.File("online_client.json"),
                                  std::vector<uint8_t>(description.begin(), description.end()));
        handle_ = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        Dl_info info{};
        void* init = dlsym(handle_, "SteamAPI_Init");
        ASSERT_TRUE(dladdr(init, &info));
        ASSERT_EQ(fs::weakly_canonical(info.dli_fname), fs::weakly_canonical(library_))
            << "the copy is the one loaded";
    }
    void TearDown() override {
        if (handle_) dlclose(handle_);
    }
    template <class F> F* Entry(const char* name) {
        void* f = dlsym(handle_, name);
        EXPECT_NE(f, nullptr) << name;
        return reinterpret_cast<F*>(f);
    }

    quilltest::ScratchDir pack_, root_;
    std::string library_;
    void* handle_ = nullptr;
    plat::FakeClock clock_{1000};
    plat::ScopedClock scoped_{&clock_};
};

TEST_F(Loaded, FromAScratchFolderItDrivesOneCallResult) {
    auto setRoot = Entry<decltype(OnlineClientSetRoot)>("OnlineClientSetRoot");
    auto init = Entry<decltype(SteamAPI_Init)>("SteamAPI_Init");
    auto utils = Entry<decltype(SteamUtils)>("SteamUtils");
    auto friends = Entry<decltype(SteamFriends)>("SteamFriends");
    auto queue = Entry<decltype(OnlineClientQueueOutcome)>("OnlineClientQueueOutcome");
    auto startCall = Entry<decltype(OnlineClientStartCall)>("OnlineClientStartCall");
    auto registerResult = Entry<decltype(SteamAPI_RegisterCallResult)>("SteamAPI_RegisterCallResult");
    auto run = Entry<decltype(SteamAPI_RunCallbacks)>("SteamAPI_RunCallbacks");
    auto log = Entry<decltype(OnlineClientLog)>("OnlineClientLog");
    ASSERT_FALSE(HasFailure());

    // Its root is never the pack folder.
    EXPECT_FALSE(setRoot(pack_.path().c_str()));
    ASSERT_TRUE(setRoot(root_.path().c_str()));
    ASSERT_TRUE(init());
    EXPECT_EQ(utils()->GetAppID(), 4242u) << "the description beside it was read\n" << log();
    EXPECT_STREQ(friends()->GetPersonaName(), "Packed");

    // A call whose result falls due 100 ms later on the platform's clock.
    OnlineClientOutcome outcome{};
    outcome.latencyMs = 100;
    queue("test", &outcome);
    TestResult_t record{31};
    const SteamCallHandle call = startCall("test", record.kCallbackId, &record, sizeof record);
    ASSERT_NE(call, 0u);
    Recorder recorder;
    registerResult(&recorder, call);
    EXPECT_EQ(recorder.flags & CCallbackBase::kRegistered, CCallbackBase::kRegistered);
    clock_.Set(1099);
    run();
    EXPECT_TRUE(recorder.values.empty());
    clock_.Set(1100);
    run();
    EXPECT_EQ(recorder.values, std::vector<int32_t>{31});
    EXPECT_EQ(recorder.failures, std::vector<bool>{false});
    EXPECT_EQ(recorder.calls, std::vector<SteamCallHandle>{call});
    EXPECT_EQ(recorder.flags & CCallbackBase::kRegistered, 0);
    run();
    EXPECT_EQ(recorder.values.size(), 1u);

    // Nothing was written beside the library.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(pack_.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"online_client.json", "online_client.so"}));
    // The static form linked into this program was not touched.
    EXPECT_EQ(SteamUtils(), nullptr);
}

} // namespace
