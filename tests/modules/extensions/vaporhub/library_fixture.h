// The module as the player runs it: the runtime library attached (its
// surface prototypes), the module initialised on its settings, and the
// player's PNG filter at hand for the tests that save or read pictures.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "modules/extensions/vaporhub/kit.h"
#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/library_main.h"
#include "quillcore/core/quillcore.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

extern "C" intptr_t Initialize(quillrun::RuntimeServices* services, intptr_t reserved);

namespace vaporhubtest {

class LibraryTest : public VaporhubTest {
protected:
    void SetUp() override {
        VaporhubTest::SetUp();
        GetLibraryServices() = {};
        SetDisplayModuleLoader(nullptr);
        LibraryMain(LIBRARY_PROCESS_ATTACH);
        host.child.aboutText = settings_.data();
        ASSERT_EQ(Initialize(&host.services, 0), 0);
        ASSERT_NE(vaporhub::Kit(), nullptr);
    }
    void TearDown() override {
        VaporhubTest::TearDown();
        LibraryMain(LIBRARY_PROCESS_DETACH);
        GetLibraryServices() = {};
        SetDisplayModuleLoader(nullptr);
    }
    // The player's PNG filter in the host's services.
    void LoadFilters() {
        namespace fs = std::filesystem;
        static void* library = dlopen((std::string(QUILL_BUILD_DIR) + "/quillcore.so").c_str(), RTLD_NOW);
        ASSERT_NE(library, nullptr);
        for (const char* name : {"quillcore.so", "libquillplatform.so"})
            fs::create_symlink(std::string(QUILL_BUILD_DIR) + "/" + name, filters.File(name));
        fs::copy_file(std::string(QUILL_FILTER_DIR) + "/png.ift", filters.File("png.ift"));
        ASSERT_TRUE(host.LoadImageFilters(std::u16string(filters.path().begin(), filters.path().end())));
    }

    quilltest::ScratchDir filters;
    quilltest::ScratchDir work;

private:
    std::u16string settings_ = u"0,0";
};

} // namespace vaporhubtest
