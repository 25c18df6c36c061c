#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "quillcore/media/pictures/filter_interface.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "tests/support/fake_runtime_host.h"
#include "tests/support/library_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using FakeHostFilters = quilltest::LibraryFixture;

// The host's image filter manager holds the player's PNG filter, loaded from
// a folder with the libraries beside it as in the player's temporary folder;
// the host frees it.
TEST_F(FakeHostFilters, LoadsThePlayersImageFilters) {
    static void* library = dlopen((std::string(QUILL_BUILD_DIR) + "/quillcore.so").c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr);
    quilltest::ScratchDir dir;
    for (const char* name : {"quillcore.so", "libquillplatform.so"})
        std::filesystem::create_symlink(std::string(QUILL_BUILD_DIR) + "/" + name, dir.File(name));
    std::filesystem::copy_file(std::string(QUILL_FILTER_DIR) + "/png.ift", dir.File("png.ift"));
    quilltest::FakeRuntimeHost host;
    ASSERT_TRUE(host.LoadImageFilters(std::u16string(dir.path().begin(), dir.path().end())));
    CImageFilterMgr* filters = host.services.imageFilters;
    ASSERT_NE(filters, nullptr);
    EXPECT_GE(filters->FindID(FILTER_ID_PNG), 0);
}

} // namespace
