#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "quillcore/core/quillcore.h"
#include "tests/support/exports_check.h"

namespace {

TEST(Exports, TableIsSortedWithOneBodyPerOrdinal) {
    int count = 0;
    const QuillExport* table = quillcore_exports(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        EXPECT_NE(table[i].address, nullptr) << table[i].name;
        ASSERT_NE(table[i].name, nullptr);
        if (i > 0) {
            EXPECT_LT(table[i - 1].ordinal, table[i].ordinal) << "ordinal listed twice or out of order";
        }
    }
}

TEST(Exports, LibraryVersion) {
    quilltest::ExpectExports({{11, "GetLibraryVersion"}});
    auto fn = reinterpret_cast<uint32_t (*)()>(quilltest::ExportAddress(11));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 0x30118u);
}

// The shared library exports the table under its C name and nothing of the
// library's own code.
TEST(Exports, SharedLibraryExportsOnlyTheTable) {
    std::string path = std::string(QUILL_BUILD_DIR) + "/quillcore.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto exports = reinterpret_cast<const QuillExport* (*)(int*)>(dlsym(lib, "quillcore_exports"));
    ASSERT_NE(exports, nullptr);
    int count = 0;
    const QuillExport* table = exports(&count);
    int ours = 0;
    quillcore_exports(&ours);
    EXPECT_EQ(count, ours);
    EXPECT_EQ(dlsym(lib, "_Z17GetLibraryVersionv"), nullptr);
    dlclose(lib);
    (void)table;
}

} // namespace
