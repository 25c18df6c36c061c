// The extension host's tests: a temporary folder of the player into which the
// stand-in extension modules are copied under the names a test lists, the
// stand-ins' call log, and an application record to load them into.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/window/window_msgbox.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/startup_values.h"
#include "quillrun/app/data/extension_host.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/run/module_log.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/app_data_writer.h"

namespace quilltest {

using namespace quillwriters;

// The built stand-in of a variant: full, refusing, bare, noruninfos, highruninfos.
inline std::string StandInModule(const std::string& variant) {
    return std::string(QUILL_TEST_EXTENSION_DIR) + "/" + variant + ".qlx";
}

class ExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ClearMessageBoxLog();
        savedTempFolder_ = quillrun::ThePack().TempFolder();
        std::filesystem::create_directories(TempFolder());
        quillrun::ThePack().SetTempFolder(plat::Utf8ToUtf16(TempFolder()));
        app_ = static_cast<quillrun::ApplicationRecord*>(std::calloc(1, sizeof(quillrun::ApplicationRecord)));
        app_->file = -1;
        app_->utf16 = 1;
    }
    void TearDown() override {
        quillrun::FreeExtensionModules(app_);
        std::free(app_);
        quillrun::ThePack().SetTempFolder(savedTempFolder_);
        quillrun::Startup().translationMarker.clear();
        // The modules' translation files made the translator: the next test starts without one.
        quillrun::ResourceTranslator().ReleaseImpl();
        plat::ClearMessageBoxLog();
    }

    // A fresh start inside a test: the modules freed, the folder and the log emptied.
    void Reset() {
        TearDown();
        for (const auto& entry : std::filesystem::directory_iterator(TempFolder())) std::filesystem::remove(entry);
        log_.Clear();
        SetUp();
    }

    // The player's temporary folder: a folder inside the scratch folder, so
    // that a name leading out of it has somewhere to lead.
    std::string TempFolder() const { return outer_.File("temp"); }
    std::string OuterFolder() const { return outer_.path(); }

    // Copies a stand-in variant into the temporary folder under a name.
    void Install(const std::string& variant, const std::string& name) const {
        std::filesystem::copy_file(StandInModule(variant), TempFolder() + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Reads a list of the entries through the host.
    int Load(const std::vector<ExtensionListEntry>& entries, const ExtensionListFields& fields = {}) {
        AppDataWriter writer(app_->utf16 ? quillwriters::AppDataHeader{} : quillwriters::AppDataHeader{{'P', 'A', 'M', 'E'}});
        const Bytes body = writer.ExtensionListBody(entries, fields);
        return quillrun::ReadExtensionList(app_, body.data(), static_cast<uint32_t>(body.size()), fields.newForm);
    }

    quillrun::ExtensionModuleRecord* Module(int32_t slot) const { return &quillrun::ExtensionModules(app_)[slot]; }
    quillrun::ExtensionTypeRecord* Type(int32_t slot) const { return &quillrun::ExtensionTypes(app_)[slot]; }

    // The texts of the boxes shown, in order.
    static std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const plat::MessageBoxRecord& box : plat::MessageBoxLog()) texts.push_back(plat::Utf16ToUtf8(box.text));
        return texts;
    }

    ScratchDir outer_;
    ExtensionLog log_;
    quillrun::ApplicationRecord* app_ = nullptr;
    std::u16string savedTempFolder_;
};

} // namespace quilltest
