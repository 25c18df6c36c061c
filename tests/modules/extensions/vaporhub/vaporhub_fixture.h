// What the extension's tests share: the module's state emptied around each
// test (as unloading the module does), kits built from test descriptions, and
// objects made by the module on the fake host. The system's temporary folder
// is a scratch folder, the client library (its static form) starts afresh
// with its root in another, and the current folder is restored.
#pragma once

#include <gtest/gtest.h>
#include <json-parser/json.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/online_client/online_client_control.h"
#include "platform/base/folders.h"
#include "platform/window/window_msgbox.h"
#include "tests/support/fake_runtime_host.h"
#include "tests/support/scratch_dir.h"

extern "C" intptr_t CreateRunObject(quillrun::ObjectRecord* record, void* editData, void* creationData);
extern "C" intptr_t DestroyRunObject(quillrun::ObjectRecord* record, intptr_t fast);
extern "C" intptr_t HandleRunObject(quillrun::ObjectRecord* record);

namespace vaporhubtest {

inline json_value* ParseJson(const std::string& text) {
    json_settings settings;
    std::memset(&settings, 0, sizeof settings);
    settings.settings = json_enable_comments;
    char error[json_error_max] = {};
    return json_parse_ex(&settings, text.c_str(), text.size(), error);
}

class VaporhubTest : public ::testing::Test {
protected:
    void SetUp() override {
        vaporhub::UnloadModuleState();
        plat::ClearMessageBoxLog();
        if (const char* tmp = std::getenv("TMPDIR")) tmpdirBefore_ = tmp;
        setenv("TMPDIR", temp.path().c_str(), 1);
        folderBefore_ = plat::CurrentFolder();
        OnlineClientReset();
        ASSERT_TRUE(OnlineClientSetRoot(clientRoot.path().c_str()));
    }
    void TearDown() override {
        for (quillrun::ObjectRecord* object : objects_) DestroyRunObject(object, 0);
        vaporhub::UnloadModuleState();
        OnlineClientReset();
        plat::SetCurrentFolder(folderBefore_);
        if (tmpdirBefore_) setenv("TMPDIR", tmpdirBefore_->c_str(), 1);
        else unsetenv("TMPDIR");
    }

    // Makes the kit of the description the module's; null when refused.
    vaporhub::ExtensionKit* UseDescription(const std::string& json, quillrun::RuntimeServices* services = nullptr) {
        json_value* document = ParseJson(json);
        EXPECT_NE(document, nullptr) << json;
        if (!document) return nullptr;
        std::string why;
        vaporhub::Module().kit = vaporhub::ExtensionKit::Build(document, services, &why);
        if (!vaporhub::Module().kit) json_value_free(document);
        return vaporhub::Module().kit.get();
    }

    // An object of the extension on the host, made by the module.
    quillrun::ObjectRecord* MakeObject(int16_t objectInfo = 0) {
        quillrun::ObjectRecord* object = host.AddObject(objectInfo, static_cast<uint32_t>(vaporhub::kRunObjectDataSize));
        EXPECT_NE(object, nullptr);
        if (!object) return nullptr;
        EXPECT_EQ(CreateRunObject(object, nullptr, nullptr), 0);
        objects_.push_back(object);
        return object;
    }

    // The object the test works on, made at its first use.
    vaporhub::Extension& Object() {
        if (!object_) object_ = MakeObject();
        return *vaporhub::ExtensionOf(object_);
    }
    // One pass of that object.
    void Tick() {
        Object();
        HandleRunObject(object_);
    }

    // Destroys the objects made so far, as the runtime does.
    void DestroyObjects() {
        for (quillrun::ObjectRecord* object : objects_) DestroyRunObject(object, 0);
        objects_.clear();
    }

    quilltest::FakeRuntimeHost host;
    quilltest::ScratchDir temp;       // the system's temporary folder
    quilltest::ScratchDir clientRoot; // the client library's files
    quillrun::ObjectRecord* object_ = nullptr;

private:
    std::optional<std::string> tmpdirBefore_;
    std::string folderBefore_;
    std::vector<quillrun::ObjectRecord*> objects_;
};

} // namespace vaporhubtest
