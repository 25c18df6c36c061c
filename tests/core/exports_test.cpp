#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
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
// library's own code. It is loaded in a child process that ends without the
// at-exit leak scan of sanitizer builds: that scan can fault on the
// thread-local block of a library loaded at run time, depending on where the
// block happens to lie.
TEST(Exports, SharedLibraryExportsOnlyTheTable) {
    int ours = 0;
    quillcore_exports(&ours);
    const std::string path = std::string(QUILL_BUILD_DIR) + "/quillcore.so";
    EXPECT_EXIT(
        {
            void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!lib) {
                std::fprintf(stderr, "%s\n", dlerror());
                std::_Exit(1);
            }
            auto exports = reinterpret_cast<const QuillExport* (*)(int*)>(dlsym(lib, "quillcore_exports"));
            if (!exports) {
                std::fprintf(stderr, "no quillcore_exports\n");
                std::_Exit(2);
            }
            int count = 0;
            exports(&count);
            if (count != ours) {
                std::fprintf(stderr, "%d exports, %d expected\n", count, ours);
                std::_Exit(3);
            }
            if (dlsym(lib, "_Z17GetLibraryVersionv")) {
                std::fprintf(stderr, "the library's own code is exported\n");
                std::_Exit(4);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
