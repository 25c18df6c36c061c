// A fresh library load with one application at a chosen screen mode, for the
// bank tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quillcore/core/app/app_record.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/images/image_surface.h"
#include "tests/support/library_fixture.h"

namespace banktest {

class BankTest : public quilltest::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        app = App_Create(nullptr, nullptr);
        ASSERT_NE(app, nullptr);
    }
    void TearDown() override {
        App_Destroy(app);
        LibraryFixture::TearDown();
    }

    // Sets the screen mode code (3, 4, 6, 7 or 8).
    void Mode(int code) { ASSERT_EQ(App_SetDisplayMode(app, code), code); }

    ImageEntry* Entry(uint32_t handle) {
        return reinterpret_cast<ImageEntry*>(Bank_GetEntry(app, BANK_IMAGES, handle));
    }

    std::vector<uint8_t> Pixels(uint32_t handle) {
        ImageEntry* e = Entry(handle);
        if (!e) return {};
        return std::vector<uint8_t>(ImageEntryPixels(e), ImageEntryPixels(e) + e->head.dataSize);
    }

    // Adds plain pixels in the screen's format.
    uint32_t Add(int32_t width, int32_t height, const std::vector<uint8_t>& data, uint32_t flags = 0,
                 uint32_t key = 0) {
        return Bank_AddImageSized(app, width, height, 0, 0, 0, 0, key, flags, data.data(), data.size(), nullptr);
    }

    AppContext* app = nullptr;
};

} // namespace banktest
