/*
 * Searches the table given by quillcore_exports for an ordinal, either to compare its entry with
 * an expected name or to hand out its address. The first entry with the ordinal counts.
 */
#include "tests/support/exports_check.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quilltest {

namespace {
const QuillExport* Find(int ordinal) {
    int count = 0;
    const QuillExport* table = quillcore_exports(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].ordinal == ordinal) return &table[i];
    return nullptr;
}
} // namespace

void ExpectExports(std::initializer_list<ExpectedExport> expected) {
    for (const auto& e : expected) {
        const QuillExport* found = Find(e.ordinal);
        if (!found) {
            ADD_FAILURE() << "ordinal " << e.ordinal << " (" << e.name << ") is not exported";
            // Without an entry there is nothing to compare; the loop goes on, so one run reports
            // each bad ordinal.
            continue;
        }
        EXPECT_STREQ(found->name, e.name) << "ordinal " << e.ordinal;
        EXPECT_NE(found->address, nullptr) << "ordinal " << e.ordinal;
    }
}

void* ExportAddress(int ordinal) {
    const QuillExport* found = Find(ordinal);
    return found ? found->address : nullptr;
}

} // namespace quilltest
