// The module as the player loads it (Vaporhub.qlx with online_client.so beside
// it), started in the runtime and then unloaded, or left loaded while the
// process ends: what it gave the client and the platform does not outlive it,
// and its unloading never reaches what the process's end took away first.
//
// Each case runs in a process of its own, started afresh (the death tests'
// "threadsafe" style), so that the platform's and the client's state are made
// after the module is loaded, as in the player.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "modules/extensions/vaporhub/extension.h"
#include "tests/support/fake_runtime_host.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using InitializeFn = intptr_t(quillrun::RuntimeServices*, intptr_t);
using CreateFn = intptr_t(quillrun::ObjectRecord*, void*, void*);
using HandleFn = intptr_t(quillrun::ObjectRecord*);
using DestroyFn = intptr_t(quillrun::ObjectRecord*, intptr_t);
using InfosFn = intptr_t(quillrun::RuntimeServices*, quillrun::ExtensionRunInfos*);
using WarnFn = bool(int32_t, const char*);
using LogFn = const char*();

class VaporhubUnloading : public ::testing::Test {
protected:
    void SetUp() override {
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        for (const std::string& file : {std::string(QUILL_EXTENSION_DIR) + "/Vaporhub.qlx",
                                        std::string(QUILL_ONLINE_CLIENT_DIR) + "/online_client.so"})
            fs::copy_file(file, modules_.File(fs::path(file).filename().string()));
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }

    // Loads the module in this process and starts it as the runtime does, with
    // one object ticked once; exits with a code of its own when that fails.
    void* LoadAndStart() {
        setenv("QUILL_CLIENT_ROOT", clientRoot_.path().c_str(), 1);
        setenv("TMPDIR", temp_.path().c_str(), 1);
        host_.child.aboutText = settings_.data();
        void* module = dlopen(modules_.File("Vaporhub.qlx").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) std::_Exit(10);
        if (reinterpret_cast<InitializeFn*>(dlsym(module, "Initialize"))(&host_.services, 0) != 0) std::_Exit(11);
        quillrun::ObjectRecord* object = host_.AddObject(0, static_cast<uint32_t>(vaporhub::kRunObjectDataSize));
        if (!object || reinterpret_cast<CreateFn*>(dlsym(module, "CreateRunObject"))(object, nullptr, nullptr) != 0)
            std::_Exit(12);
        reinterpret_cast<HandleFn*>(dlsym(module, "HandleRunObject"))(object);
        object_ = object;
        return module;
    }
    // The client library the module loaded (it stays once loaded).
    void* Client() { return dlopen(modules_.File("online_client.so").c_str(), RTLD_NOW | RTLD_NOLOAD); }

    // Unloads the module; then the client sends a warning through the hook it
    // was given, which must be none by then.
    void UnloadThenWarn() {
        void* module = LoadAndStart();
        void* client = Client();
        if (!client) std::_Exit(13);
        auto* warn = reinterpret_cast<WarnFn*>(dlsym(client, "OnlineClientWarn"));
        auto* log = reinterpret_cast<LogFn*>(dlsym(client, "OnlineClientLog"));
        if (!warn || !log) std::_Exit(14);
        if (!std::strstr(log(), "SetWarningMessageHook(hook)")) std::_Exit(15);
        if (dlclose(module) != 0) std::_Exit(16);
        if (dlopen(modules_.File("Vaporhub.qlx").c_str(), RTLD_NOW | RTLD_NOLOAD)) std::_Exit(17); // still mapped
        if (warn(1, "after the module")) std::_Exit(18);
        if (!std::strstr(log(), "SetWarningMessageHook(none)")) std::_Exit(19);
        std::_Exit(0);
    }

    // An object that made a search is destroyed (its search goes to the list
    // of releases the next pass would purge, and no pass comes); then the
    // module is unloaded, which purges that list.
    void UnloadWithAReleaseLeft() {
        void* module = LoadAndStart();
        quillrun::ExtensionRunInfos infos{};
        reinterpret_cast<InfosFn*>(dlsym(module, "GetRunObjectInfos"))(&host_.services, &infos);
        if (!infos.actions) std::_Exit(20);
        static const char16_t id[] = u"left";
        object_->header.routineNumber = 80; // "Create search session"
        host_.parameters = {0, reinterpret_cast<intptr_t>(id)};
        infos.actions[80](object_, 0, 0);
        reinterpret_cast<DestroyFn*>(dlsym(module, "DestroyRunObject"))(object_, 0);
        if (dlclose(module) != 0) std::_Exit(21);
        std::_Exit(0);
    }

    // Ends the process with the module loaded: the ordinary end, with every
    // file's static state going.
    void EndWithTheModuleLoaded() {
        LoadAndStart();
        std::exit(0);
    }

    // Every folder of the fixture lies in one. Each case's child process sets
    // up a fixture of its own, so makes folders of its own, in this one
    // (TMPDIR tells it), and ends without removing them.
    quilltest::ScratchDir root_;
    quilltest::TempRootAt inRoot_{root_.path()};
    quilltest::ScratchDir modules_;
    quilltest::ScratchDir clientRoot_;
    quilltest::ScratchDir temp_;
    quilltest::FakeRuntimeHost host_;
    quillrun::ObjectRecord* object_ = nullptr;

private:
    std::string style_;
    std::u16string settings_ = u"0,0";
};

TEST_F(VaporhubUnloading, UnloadingTakesBackTheWarningHook) {
    EXPECT_EXIT(UnloadThenWarn(), testing::ExitedWithCode(0), "");
}

TEST_F(VaporhubUnloading, UnloadingPurgesWhatObjectsReleasedLast) {
    EXPECT_EXIT(UnloadWithAReleaseLeft(), testing::ExitedWithCode(0), "");
}

TEST_F(VaporhubUnloading, AProcessMayEndWithTheModuleLoaded) {
    EXPECT_EXIT(EndWithTheModuleLoaded(), testing::ExitedWithCode(0), "");
}

} // namespace
