// Sound bank entries: layout, duplicates, names, flags.
#include <gtest/gtest.h>

#include <vector>

#include "quillcore/media/sound/sound_bank.h"
#include "tests/media/banks/bank_fixture.h"

namespace banktest {
namespace {

using SoundBankTest = BankTest;

// Adds one sound with a 5-character name and 1000 data bytes, then checks the stored entry against
// what the info calls report for the same handle.
TEST_F(SoundBankTest, LayoutAndInfo) {
    std::vector<uint8_t> data(1000, 7);
    uint32_t h = Bank_AddSoundW(app, SOUND_TYPE_WAVE, u"Boing", data.data(), 1000);
    ASSERT_NE(h, 0u);
    auto* entry = reinterpret_cast<SoundEntry*>(Bank_GetEntry(app, BANK_SOUNDS, h));
    EXPECT_EQ(entry->head.headerSize, 44u);
    // nameLength counts characters, terminator and padding included: (5 + 4) rounded down to 4
    // gives 8.
    EXPECT_EQ(entry->nameLength, 8u);
    EXPECT_EQ(entry->Name()[5], 0);
    SoundInfo info;
    ASSERT_EQ(Bank_GetSoundInfoW(app, h, &info), 1);
    // The size depends on the character width of the call: 8 name characters at 2 bytes plus 1000
    // data bytes make 1016, while the A form below reports 8 + 1000 = 1008.
    EXPECT_EQ(info.size, 1016u);
    EXPECT_EQ(info.refCount, 1u);
    EXPECT_EQ(info.nameLength, 8u);
    ASSERT_EQ(Bank_GetSoundInfoA(app, h, &info), 1);
    EXPECT_EQ(info.size, 1008u);
    EXPECT_EQ(Bank_GetSoundInfoW(app, h + 1, &info), 0);
    // With a null buffer the call still returns the data size, so a caller can ask for the length
    // first.
    EXPECT_EQ(Bank_GetSoundData(app, h, nullptr), 1000u);
    EXPECT_EQ(static_cast<uint8_t*>(Bank_GetSoundDataPtr(app, h))[999], 7);
    EXPECT_EQ(Bank_GetSoundDataPtr(app, 99), nullptr);
    // Name areas: (length + 4) rounded down to 4.
    for (auto [length, area] : {std::pair{0u, 4u}, {3u, 4u}, {4u, 8u}, {8u, 12u}}) EXPECT_EQ(SoundNameArea(length), area);
}

TEST_F(SoundBankTest, DuplicatesAndNames) {
    const uint8_t data[] = {1, 2, 3, 4};
    uint32_t first = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_ADD_REUSE, u"Shot", data, 4);
    uint32_t again = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_ADD_REUSE, u"Shot", data, 4);
    EXPECT_EQ(again, first);
    SoundInfo info;
    Bank_GetSoundInfoW(app, first, &info);
    EXPECT_EQ(info.refCount, 2u);
    // Without SOUND_ADD_REUSE an identical sound gets an entry of its own, so from here on two
    // entries are named Shot.
    uint32_t separate = Bank_AddSoundW(app, SOUND_TYPE_WAVE, u"Shot", data, 4);
    EXPECT_NE(separate, first);
    // Case changes the checksum; the search ignores case.
    uint32_t upper = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_ADD_REUSE, u"SHOT", data, 4);
    EXPECT_NE(upper, first);
    SoundInfo upperInfo;
    Bank_GetSoundInfoW(app, upper, &upperInfo);
    EXPECT_NE(upperInfo.checksum, info.checksum);
    EXPECT_EQ(Bank_FindSoundW(app, SOUND_TYPE_WAVE, u"shot"), first);
    // An entry spelled exactly SHOT exists by now, yet the earlier Shot is returned: the first
    // match wins, not the closest one.
    EXPECT_EQ(Bank_FindSoundW(app, SOUND_TYPE_WAVE, u"SHOT"), first);
    EXPECT_EQ(Bank_FindSoundA(app, SOUND_TYPE_WAVE, "Shot"), first);
    EXPECT_EQ(Bank_FindSoundW(app, SOUND_TYPE_MIDI, u"Shot"), 0u);
    // Names: a short buffer gets no terminator; the 8-bit form is cut and ended.
    char16_t wide[3] = {u'x', u'x', u'x'};
    ASSERT_EQ(Bank_GetSoundNameW(app, first, wide, 2), 1);
    EXPECT_EQ(wide[0], u'S');
    EXPECT_EQ(wide[1], u'h');
    EXPECT_EQ(wide[2], u'x');
    char narrow[4];
    ASSERT_EQ(Bank_GetSoundNameA(app, first, narrow, 4), 1);
    EXPECT_STREQ(narrow, "Sho");
    // References.
    EXPECT_EQ(Bank_LockSound(app, first), 3);
    EXPECT_EQ(Bank_UnlockSound(app, first), 2);
    // Passing an existing handle rewrites that entry in place. The handle stays the same, and the
    // new name is then found under it.
    uint32_t set = Bank_SetSoundA(app, SOUND_TYPE_WAVE, separate, "Other", data, 2);
    EXPECT_EQ(set, separate);
    EXPECT_EQ(Bank_FindSoundW(app, SOUND_TYPE_WAVE, u"other"), separate);
}

TEST_F(SoundBankTest, ChecksumAndFlags) {
    const uint8_t data[] = {'a', 'b', 'c'};
    uint32_t h = Bank_AddSoundA(app, SOUND_TYPE_MIDI, "M", data, 3);
    auto* entry = reinterpret_cast<SoundEntry*>(Bank_GetEntry(app, BANK_SOUNDS, h));
    // Seed over type 2, reserved 0, area 4 and "M\0\0\0", then the data.
    const uint8_t seed[] = {2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 'M', 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(entry->head.checksum, Bank_Checksum(seed, sizeof seed));
    // The type bits of the entry survive and the flag bits come from the argument: type 2 with
    // 0x31 gives 0x32, so the 1 in the argument is dropped.
    ASSERT_EQ(Bank_SetSoundFlags(app, h, 0x31), 1);
    SoundInfo info;
    Bank_GetSoundInfoW(app, h, &info);
    EXPECT_EQ(info.typeAndFlags, 0x32u);
    EXPECT_EQ(Bank_SetSoundFlags(app, 77, 0x31), 0);
    // A file reference is stored as given, padding zeroed.
    SoundFileRef ref{};
    ref.handle = -1;
    ref.size = 12;
    uint32_t r = Bank_AddSoundW(app, SOUND_TYPE_WAVE | SOUND_FLAG_LOAD_ON_PLAY, u"Ref", &ref, sizeof ref);
    EXPECT_EQ(Bank_GetSoundData(app, r, nullptr), sizeof(SoundFileRef));
}

} // namespace
} // namespace banktest
