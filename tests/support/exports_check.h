// Checks that the library's ordinal table carries the given ordinals under the
// given operation names.
#pragma once

#include <initializer_list>
#include <utility>

#include "quillcore/core/exports.h"

namespace quilltest {

struct ExpectedExport {
    int ordinal;
    const char* name;
};

// Adds a test failure for every ordinal missing from the table or listed under
// another name. Returns the address of each entry through lookups later.
void ExpectExports(std::initializer_list<ExpectedExport> expected);

// Address of the body answering an ordinal, or null.
void* ExportAddress(int ordinal);

} // namespace quilltest
