/*
 * Checks the bank's checksum, its run-length coder and its handle tables against values worked out
 * by hand. The coder is tried on fixed streams, then on random pixels that must survive encoding
 * and decoding, then on damaged input. The table tests run on the application that the fixture
 * creates for each test, and their steps build on one another: a later handle, count or capacity
 * depends on the entries made and released before it.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quillcore/core/surfaces/surface_software.h"
#include "quillcore/media/banks/bank_rle.h"
#include "tests/media/banks/bank_fixture.h"

namespace {

using banktest::BankTest;
using Bytes = std::vector<uint8_t>;

TEST(BankChecksum, AddAndRotate) {
    // Each byte is added and the sum is then rotated left by one bit. For "abc": 0x61 becomes
    // 0xC2, adding 0x62 gives 0x124 and then 0x248, and adding 0x63 gives 0x2AB and then 0x556.
    const struct {
        std::string bytes;
        uint32_t sum;
    } cases[] = {{"", 0}, {"\xFF", 0x01FE}, {"abc", 0x0556}};
    for (const auto& c : cases) EXPECT_EQ(Bank_Checksum(c.bytes.data(), c.bytes.size()), c.sum) << c.bytes;
}

// A record starts with a count byte. Values 1 to 127 repeat the one pixel that follows, values
// with the high bit set introduce that many literal pixels, and 0 ends the stream. A run of 130
// therefore splits into 127 and 3. Two equal pixels interrupt a literal in 2-byte units but not in
// 1-byte units, where it takes three.
TEST(RunLengthCode, HandWorkedStreams) {
    Bytes run130;
    for (int i = 0; i < 130; ++i) run130.insert(run130.end(), {0x34, 0x12});
    const struct {
        const char* what;
        Bytes pixels;
        int32_t unit;
        Bytes coded;
    } cases[] = {
        {"130 equal 16-bit pixels", run130, 2, {127, 0x34, 0x12, 3, 0x34, 0x12, 0}},
        {"two equal bytes inside a literal", {1, 2, 2, 3}, 1, {0x84, 1, 2, 2, 3, 0}},
        {"three equal bytes start a run", {1, 9, 9, 9}, 1, {0x81, 1, 3, 9, 0}},
        {"a run then a single byte", {9, 9, 1}, 1, {2, 9, 0x81, 1, 0}},
        {"unit 3 means 2-byte units", {5, 0, 5, 0, 7, 0}, 3, {2, 5, 0, 0x81, 7, 0, 0}},
        {"unit 6 means 3-byte units", {1, 2, 3, 1, 2, 3}, 6, {2, 1, 2, 3, 0}},
        {"2-byte literal ends where two equal pixels follow", {1, 0, 2, 0, 2, 0}, 2, {0x81, 1, 0, 2, 2, 0, 0}},
        {"no unit: the terminator alone", {1, 2, 3}, 0, {0}},
    };
    for (const auto& c : cases) {
        // The spare bytes give an encoder that writes slightly too much room to do so, and the
        // returned length then shows the error in the comparison.
        Bytes out(c.coded.size() + 16, 0xEE);
        const uint32_t n = Rle_Encode(out.data(), c.pixels.data(), uint32_t(c.pixels.size()), c.unit);
        out.resize(n);
        EXPECT_EQ(out, c.coded) << c.what;
        EXPECT_EQ(Rle_EncodedSize(c.pixels.data(), uint32_t(c.pixels.size()), c.unit), n) << c.what;
        // Unit 0 codes no pixels, so there is nothing to decode back.
        if (c.unit == 0) continue;
        Bytes back(c.pixels.size());
        RleEnd end;
        EXPECT_EQ(Rle_Decode(back.data(), uint32_t(back.size()), c.coded.data(), c.coded.size(), c.unit, &end),
                  c.pixels.size());
        EXPECT_EQ(end, RLE_END_TERMINATOR);
        EXPECT_EQ(back, c.pixels) << c.what;
    }
}

TEST(RunLengthCode, SeededRoundTripOverEveryUnit) {
    // The fixed seed makes a failing round repeat exactly.
    std::mt19937 random(20240917);
    for (int32_t unit : {1, 2, 4}) {
        const int32_t bytesPerUnit = Rle_UnitBytes(unit);
        for (int round = 0; round < 20; ++round) {
            Bytes pixels;
            while (pixels.size() < 3000) {
                // Runs of 1 to 300 pixels from a few colours, so that runs,
                // literals and records of 127 all occur.
                const uint32_t length = 1 + random() % (random() % 4 ? 3 : 300);
                Bytes unitBytes(static_cast<size_t>(bytesPerUnit));
                // With three values for each byte, neighbouring draws are often equal, so runs
                // also form across the borders between draws.
                for (auto& b : unitBytes) b = uint8_t(random() % 3);
                for (uint32_t k = 0; k < length; ++k) pixels.insert(pixels.end(), unitBytes.begin(), unitBytes.end());
            }
            const uint32_t size = Rle_EncodedSize(pixels.data(), uint32_t(pixels.size()), unit);
            // The buffer has exactly the predicted size, so the size function and the encoder must
            // agree to the byte.
            Bytes coded(size);
            ASSERT_EQ(Rle_Encode(coded.data(), pixels.data(), uint32_t(pixels.size()), unit), size);
            Bytes back(pixels.size());
            RleEnd end;
            EXPECT_EQ(Rle_Decode(back.data(), uint32_t(back.size()), coded.data(), coded.size(), unit, &end),
                      pixels.size());
            EXPECT_EQ(end, RLE_END_TERMINATOR);
            ASSERT_EQ(back, pixels) << "unit " << unit << " round " << round;
        }
    }
}

// A record is written whole or not at all. With 10 bytes of output, {2, 5, 100, 6, 0} writes two
// bytes and stops, since 100 more do not fit in the remaining 8. The cut literal 0x85 promises
// five pixels but has two, and writes none.
TEST(RunLengthCode, DamagedStreamsStopAtEitherEnd) {
    // Exactly sized buffers: the sanitizers catch any step outside them.
    const struct {
        const char* what;
        Bytes coded;
        uint32_t outBytes;
        RleEnd end;
        uint32_t written;
    } cases[] = {
        {"stream without terminator", {3, 7}, 8, RLE_END_INPUT, 3},
        {"literal record cut short", {0x85, 1, 2}, 8, RLE_END_INPUT, 0},
        {"repeat without its pixel", {4}, 8, RLE_END_INPUT, 0},
        {"repeat beyond the output", {2, 5, 100, 6, 0}, 10, RLE_END_OUTPUT, 2},
        {"literal beyond the output", {0x83, 1, 2, 3, 0}, 2, RLE_END_OUTPUT, 0},
    };
    for (const auto& c : cases) {
        Bytes out(c.outBytes);
        auto* in = new uint8_t[c.coded.size()];
        std::copy(c.coded.begin(), c.coded.end(), in);
        RleEnd end;
        EXPECT_EQ(Rle_Decode(out.data(), c.outBytes, in, c.coded.size(), 1, &end), c.written) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
        delete[] in;
    }
}

TEST_F(BankTest, TableMechanics) {
    // Handles count from 1; a freed middle handle is the next one taken.
    EXPECT_EQ(Bank_NewEntry(app, 1, 16, 4, 0, nullptr), 1u);
    EXPECT_EQ(Bank_NewEntry(app, 1, 16, 4, 0, nullptr), 2u);
    EXPECT_EQ(Bank_NewEntry(app, 1, 16, 4, 0, nullptr), 3u);
    EXPECT_EQ(Bank_Release(app, 1, 2), 0);
    EXPECT_EQ(Bank_GetEntry(app, 1, 2), nullptr);
    // Releasing a middle entry does not lower the highest handle.
    EXPECT_EQ(Bank_GetHighestHandle(app, 1), 3u);
    EXPECT_EQ(Bank_NewEntry(app, 1, 16, 4, 0, nullptr), 2u);
    BankEntry* e = Bank_GetEntry(app, 1, 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->headerSize, 16u);
    EXPECT_EQ(e->dataSize, 4u);
    EXPECT_EQ(e->refCount, 1u);

    // Release and add-reference answers.
    EXPECT_EQ(Bank_AddRef(app, 1, 2), 2);
    EXPECT_EQ(Bank_Release(app, 1, 2), 1);
    EXPECT_EQ(Bank_Release(app, 1, 2), 0);
    // An answer of 0 means either that the last reference has just gone or that the slot was
    // already empty; -1 is kept for a bad table, handle or application.
    EXPECT_EQ(Bank_Release(app, 1, 2), 0); // empty slot
    EXPECT_EQ(Bank_Release(app, 6, 1), -1);
    EXPECT_EQ(Bank_Release(app, 1, 0), -1);
    EXPECT_EQ(Bank_Release(app, 1, 4), -1); // above the highest
    EXPECT_EQ(Bank_Release(app, 2, 1), -1); // absent table
    EXPECT_EQ(Bank_Release(nullptr, 1, 1), -1);
    EXPECT_EQ(Bank_AddRef(app, 1, 2), 0);
    EXPECT_EQ(Bank_AddRef(app, 1, 9), 0);

    // The 257th entry grows the 256 slots to 512.
    for (uint32_t h = 2; h <= 256; ++h)
        if (!Bank_GetEntry(app, 1, h)) {
            // Slot 2 is empty again after the releases above, so the loop fills it first, skips 3
            // and goes on from 4. Each new entry must take the lowest free handle.
            ASSERT_EQ(Bank_NewEntry(app, 1, 16, 0, 0, nullptr), h);
        }
    EXPECT_EQ(Bank_GetTable(app, 1)->capacity, 256u);
    EXPECT_EQ(Bank_NewEntry(app, 1, 16, 0, 0, nullptr), 257u);
    EXPECT_EQ(Bank_GetTable(app, 1)->capacity, 512u);
    EXPECT_NE(Bank_GetEntry(app, 1, 1), nullptr);

    // A chosen handle: the count of the entry it replaces (0 for an empty
    // slot); handles beyond 16 bits are refused.
    EXPECT_EQ(Bank_SetEntry(app, 3, 0x10000, 16, 0, 0, nullptr), 0u);
    // The refused handle must not leave an empty table behind.
    EXPECT_EQ(Bank_GetTable(app, 3), nullptr);
    EXPECT_EQ(Bank_SetEntry(app, 3, 300, 16, 8, 0, nullptr), 300u);
    // Handle 300 does not fit in 256 slots, so the new table starts at 512.
    EXPECT_EQ(Bank_GetTable(app, 3)->capacity, 512u);
    // An entry set at a chosen handle starts with no references, whereas Bank_NewEntry gives its
    // entry one.
    EXPECT_EQ(Bank_GetEntry(app, 3, 300)->refCount, 0u);
    Bank_AddRef(app, 3, 300);
    Bank_AddRef(app, 3, 300);
    EXPECT_EQ(Bank_SetEntry(app, 3, 300, 16, 0, 0, nullptr), 300u);
    EXPECT_EQ(Bank_GetEntry(app, 3, 300)->refCount, 2u);
    // Replacing keeps the count of 2 but takes the new data size.
    EXPECT_EQ(Bank_GetEntry(app, 3, 300)->dataSize, 0u);

    // Freeing table 0 frees tables 2 to 4 with it.
    ASSERT_EQ(Bank_NewEntry(app, BANK_IMAGES, sizeof(ImageEntry), 4, BANK_ENTRY_ZERO, nullptr), 1u);
    ASSERT_EQ(Bank_NewEntry(app, BANK_MASKS, 16, 4, 0, nullptr), 1u);
    ASSERT_EQ(Bank_SetEntry(app, BANK_SURFACES, 1, sizeof(SurfaceCacheEntry), 0, BANK_ENTRY_ZERO, nullptr), 1u);
    // The test does not release this surface itself; it leaves it to the cache entry when the
    // tables are freed.
    reinterpret_cast<SurfaceCacheEntry*>(Bank_GetEntry(app, BANK_SURFACES, 1))->surface =
        NewBufferSurfacePrototype(32);
    EXPECT_EQ(Bank_FreeTable(app, BANK_IMAGES), 0);
    for (int t : {0, 2, 3, 4}) EXPECT_EQ(Bank_GetTable(app, t), nullptr) << t;
    EXPECT_NE(Bank_GetTable(app, 1), nullptr);
    EXPECT_EQ(Bank_GetEntry(app, BANK_IMAGES, 1), nullptr);
}

TEST_F(BankTest, DuplicatesMatchFromTheHeaderOn) {
    // The bytes form a little-endian entry: header size 16, data size 8, count 1, checksum 7, then
    // eight data bytes. Given such a source, Bank_NewEntry takes the count from it too, which is
    // why the second entry below starts at 5.
    const uint8_t a[24] = {16, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t b[24];
    std::memcpy(b, a, sizeof b);
    b[8] = 5; // another count, same contents
    ASSERT_EQ(Bank_NewEntry(app, 1, 16, 8, 0, a), 1u);
    ASSERT_EQ(Bank_NewEntry(app, 1, 16, 8, 0, b), 2u);
    EXPECT_EQ(Bank_GetEntry(app, 1, 2)->refCount, 5u);
    EXPECT_EQ(Bank_FindDuplicate(app, 1, Bank_GetEntry(app, 1, 2)), 1u);
    Bank_GetEntry(app, 1, 2)->checksum = 8;
    // Entry 2 still equals itself, yet the answer is 0, so the search does not report the entry it
    // was given.
    EXPECT_EQ(Bank_FindDuplicate(app, 1, Bank_GetEntry(app, 1, 2)), 0u);
}

} // namespace
