#include <gtest/gtest.h>

#include "quillcore/media/pictures/filter_interface.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "tests/support/fake_runtime_host.h"
#include "tests/support/library_fixture.h"

namespace {

using FakeHostFilters = quilltest::LibraryFixture;

// The host's image filter manager holds the player's filters, png.ift among
// them; the host frees it.
TEST_F(FakeHostFilters, LoadsThePlayersImageFilters) {
    quilltest::FakeRuntimeHost host;
    const std::string folder = QUILL_FILTER_DIR;
    ASSERT_TRUE(host.LoadImageFilters(std::u16string(folder.begin(), folder.end())));
    CImageFilterMgr* filters = host.services.imageFilters;
    ASSERT_NE(filters, nullptr);
    EXPECT_GE(filters->FindID(FILTER_ID_PNG), 0);
}

} // namespace
