// The module as the player loads it (Vaporhub.qlx with online_client.so beside
// it): a text it saves to the cloud lies in the client's remote folder, where
// the client finds it, and a second load of the module reads it back.
#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

namespace {

namespace fs = std::filesystem;
using vaporhubtest::VaporhubTest;

class LoadedModule {
public:
    explicit LoadedModule(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedModule() {
        if (handle_) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    template <class F> F* Entry(const char* name) const { return reinterpret_cast<F*>(dlsym(handle_, name)); }

private:
    void* handle_;
};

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
    // One load of the module: an object made, the routine run through the
    // type's jump tables, a pass made, the object destroyed and the module
    // unloaded. The routine's answer.
    intptr_t WithModule(const std::function<intptr_t(const quillrun::ExtensionRunInfos&, quillrun::ObjectRecord*)>& run) {
        LoadedModule module(modules.File("Vaporhub.qlx"));
        EXPECT_TRUE(module.loaded()) << dlerror();
        if (!module.loaded()) return 0;
        EXPECT_EQ(module.Entry<InitializeFn>("Initialize")(&host.services, 0), 0);
        quillrun::ExtensionRunInfos infos{};
        module.Entry<InfosFn>("GetRunObjectInfos")(&host.services, &infos);
        EXPECT_TRUE(infos.actions && infos.expressions);
        if (!infos.actions || !infos.expressions) return 0;
        quillrun::ObjectRecord* object = host.AddObject(0, static_cast<uint32_t>(vaporhub::kRunObjectDataSize));
        EXPECT_EQ(module.Entry<CreateFn>("CreateRunObject")(object, nullptr, nullptr), 0);
        const intptr_t answer = run(infos, object);
        host.raised.clear();
        module.Entry<HandleFn>("HandleRunObject")(object);
        raised = host.raised;
        module.Entry<DestroyFn>("DestroyRunObject")(object, 0);
        return answer;
    }

    quilltest::ScratchDir modules;
    std::vector<int32_t> raised;

private:
    std::u16string settings_ = u"0,0";
};

TEST_F(CloudRoundTrip, ATextSavedByTheModuleIsReadBackByItsNextLoad) {
    const std::u16string name = u"saves/slot1.txt";
    const std::u16string text = u"level 3, score 1250 \u2605";
    WithModule([&](const quillrun::ExtensionRunInfos& infos, quillrun::ObjectRecord* object) {
        object->header.routineNumber = 35; // "Save string %1 to cloud file %0"
        host.parameters = {reinterpret_cast<intptr_t>(name.c_str()), reinterpret_cast<intptr_t>(text.c_str())};
        return infos.actions[35](object, 0, 0);
    });
    EXPECT_EQ(raised, std::vector<int32_t>{29});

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
    std::u16string loaded;
    WithModule([&](const quillrun::ExtensionRunInfos& infos, quillrun::ObjectRecord* object) {
        object->header.routineNumber = 27; // "SteamCloudLoadString$("
        host.parameters = {reinterpret_cast<intptr_t>(name.c_str())};
        const auto* answer = reinterpret_cast<const char16_t*>(infos.expressions[27](object, 0));
        loaded = answer ? answer : u"<none>";
        return 0;
    });
    EXPECT_EQ(loaded, text);
    EXPECT_EQ(raised, std::vector<int32_t>{31});
}

} // namespace
