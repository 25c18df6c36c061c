// The module as the player loads it (Vaporhub.qlx with online_client.so beside
// it): a text it saves to the cloud lies in the client's remote folder, where
// the client finds it, and a second load of the module reads it back.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/texts.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

namespace {

namespace fs = std::filesystem;
using vaporhubtest::VaporhubTest;

using InitializeFn = intptr_t(quillrun::RuntimeServices*, intptr_t);
using CreateFn = intptr_t(quillrun::ObjectRecord*, void*, void*);
using HandleFn = intptr_t(quillrun::ObjectRecord*);
using DestroyFn = intptr_t(quillrun::ObjectRecord*, intptr_t);
using InfosFn = intptr_t(quillrun::RuntimeServices*, quillrun::ExtensionRunInfos*);

class CloudRoundTrip : public VaporhubTest {
protected:
    void SetUp() override {
        VaporhubTest::SetUp();
        for (const std::string& file : {std::string(QUILL_EXTENSION_DIR) + "/Vaporhub.qlx",
                                        std::string(QUILL_ONLINE_CLIENT_DIR) + "/online_client.so"})
            fs::copy_file(file, modules.File(fs::path(file).filename().string()));
        setenv("QUILL_CLIENT_ROOT", clientRoot.path().c_str(), 1);
        host.child.aboutText = settings_.data();
    }
    void TearDown() override {
        unsetenv("QUILL_CLIENT_ROOT");
        VaporhubTest::TearDown();
    }
    // One load of the module in a process of its own (the file cannot be
    // unloaded from a process, and a process's end runs no destructor of
    // it here): an object made, the routine run through the type's jump
    // tables, a pass made. The routine's text answer and the conditions the
    // pass raised come back through a pipe.
    std::string WithModule(const std::function<std::string(const quillrun::ExtensionRunInfos&, quillrun::ObjectRecord*)>& run) {
        int fds[2];
        if (pipe(fds) != 0) return "<no pipe>";
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            std::string out = "<not loaded>";
            void* module = dlopen(modules.File("Vaporhub.qlx").c_str(), RTLD_NOW | RTLD_LOCAL);
            quillrun::ExtensionRunInfos infos{};
            if (module && reinterpret_cast<InitializeFn*>(dlsym(module, "Initialize"))(&host.services, 0) == 0) {
                reinterpret_cast<InfosFn*>(dlsym(module, "GetRunObjectInfos"))(&host.services, &infos);
                quillrun::ObjectRecord* object = host.AddObject(0, static_cast<uint32_t>(vaporhub::kRunObjectDataSize));
                if (infos.actions && infos.expressions &&
                    reinterpret_cast<CreateFn*>(dlsym(module, "CreateRunObject"))(object, nullptr, nullptr) == 0) {
                    out = run(infos, object);
                    host.raised.clear();
                    reinterpret_cast<HandleFn*>(dlsym(module, "HandleRunObject"))(object);
                    for (int32_t n : host.raised) out += "|" + std::to_string(n);
                }
            }
            (void)!write(fds[1], out.data(), out.size());
            _exit(0);
        }
        close(fds[1]);
        std::string answer;
        char buffer[256];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return answer;
    }

    quilltest::ScratchDir modules;

private:
    std::u16string settings_ = u"0,0";
};

TEST_F(CloudRoundTrip, ATextSavedByTheModuleIsReadBackByItsNextLoad) {
    const std::u16string name = u"saves/slot1.txt";
    const std::u16string text = u"level 3, score 1250 \u2605";
    const std::string saved = WithModule([&](const quillrun::ExtensionRunInfos& infos, quillrun::ObjectRecord* object) {
        object->header.routineNumber = 35; // "Save string %1 to cloud file %0"
        host.parameters = {reinterpret_cast<intptr_t>(name.c_str()), reinterpret_cast<intptr_t>(text.c_str())};
        infos.actions[35](object, 0, 0);
        return std::string("saved");
    });
    EXPECT_EQ(saved, "saved|29");

    // The client (its static form, over the same root) finds it in its
    // remote folder.
    ASSERT_TRUE(OnlineClientSetRoot(clientRoot.path().c_str()));
    ASSERT_TRUE(SteamAPI_Init());
    char folder[1024] = {};
    ASSERT_TRUE(SteamUser()->GetUserDataFolder(folder, sizeof folder));
    const fs::path remote = fs::path(folder).parent_path() / "remote" / "saves" / "slot1.txt";
    EXPECT_TRUE(fs::is_regular_file(remote)) << remote;
    ASSERT_TRUE(SteamRemoteStorage()->FileExists("saves/slot1.txt"));
    const std::string utf8 = "level 3, score 1250 \xE2\x98\x85";
    std::string bytes(64, '\0');
    bytes.resize(static_cast<size_t>(SteamRemoteStorage()->FileRead("saves/slot1.txt", bytes.data(), 64)));
    EXPECT_EQ(bytes, utf8);

    // The next load reads it back.
    const std::string loaded = WithModule([&](const quillrun::ExtensionRunInfos& infos, quillrun::ObjectRecord* object) {
        object->header.routineNumber = 27; // "SteamCloudLoadString$("
        host.parameters = {reinterpret_cast<intptr_t>(name.c_str())};
        const auto* answer = reinterpret_cast<const char16_t*>(infos.expressions[27](object, 0));
        return answer ? vaporhub::WideToUtf8(answer) : std::string("<none>");
    });
    EXPECT_EQ(loaded, utf8 + "|31");
}

} // namespace
