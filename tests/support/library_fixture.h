// A fixture that loads the library's code for each test (as the shared
// library's load would) and unloads it after, so that every test starts from
// the state of a fresh load with the services of the areas built so far.
// Tests may replace services after SetUp.
#pragma once

#include <gtest/gtest.h>

#include "quillcore/core/app/display_modules.h"
#include "quillcore/core/app/library_services.h"
#include "quillcore/core/library_main.h"

namespace quilltest {

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GetLibraryServices() = {};
        SetDisplayModuleLoader(nullptr);
        LibraryMain(LIBRARY_PROCESS_ATTACH);
    }
    void TearDown() override {
        LibraryMain(LIBRARY_PROCESS_DETACH);
        GetLibraryServices() = {};
        SetDisplayModuleLoader(nullptr);
    }
};

} // namespace quilltest
