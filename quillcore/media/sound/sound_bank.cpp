/*
 * Stores named sounds in the sound bank of an application and finds, reads and changes them by
 * handle, with 0 standing for no sound or failure. Adding and replacing both run through
 * StoreSound, which lays out the header, the UTF-16 name and the data in one bank entry, then
 * computes its checksum and can swap it for an equal entry already there. The forms ending in A
 * convert names from or to a code page around the same wide storage. Reference counts belong to
 * the bank; locking and unlocking a sound raise and lower them.
 */
#include "quillcore/media/sound/sound_bank.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "quillcore/core/base/text.h"
#include "quillcore/media/banks/bank_tables.h"

namespace {

uint32_t Length(const char16_t* name) { return name ? static_cast<uint32_t>(std::char_traits<char16_t>::length(name)) : 0; }

// Adds a byte, then rotates the 16-bit sum left by one, so the order of the bytes counts: 1, 2
// gives 8, while 2, 1 gives 10. The top bit is not lost: 0x8000 plus 1 is 0x8001, which becomes
// 0x0003.
uint16_t RotatingSum(uint16_t sum, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        sum = static_cast<uint16_t>(sum + bytes[i]);
        sum = static_cast<uint16_t>(sum << 1 | sum >> 15);
    }
    return sum;
}

// Writes the low byte first whatever the machine's byte order, so 0x12345678 goes out as 78 56 34
// 12 and the checksum does not depend on the host.
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

SoundEntry* EntryOf(AppContext* app, uint32_t handle) {
    return reinterpret_cast<SoundEntry*>(Bank_GetEntry(app, BANK_SOUNDS, handle));
}

// nameLength is the size of the name area, not of the name, so the name's own length is counted up
// to the first zero or the end of the area. Comparing lengths first keeps a prefix from matching.
bool SameName(const SoundEntry* entry, const char16_t* name, uint32_t length) {
    const char16_t* own = const_cast<SoundEntry*>(entry)->Name();
    uint32_t ownLength = 0;
    while (ownLength < entry->nameLength && own[ownLength]) ++ownLength;
    if (ownLength != length) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (SoundFoldCase(own[i]) != SoundFoldCase(name[i])) return false;
    return true;
}

// A null name becomes an empty string, so the A forms of adding and setting treat it as no name.
std::u16string Widen(const char* name) {
    std::u16string wide;
    if (name) plat::CodePageToWide(name, GetLibraryCodePage(), wide);
    return wide;
}

// Builds the entry at a new handle (0) or at the given one.
uint32_t StoreSound(AppContext* app, uint32_t word, uint32_t at, const char16_t* name, const void* data,
                    uint32_t size) {
    uint32_t length = Length(name);
    uint32_t area = SoundNameArea(length);
    uint64_t header = sizeof(SoundEntry) + 2ull * area;
    // The sum is made in 64 bits, so a size near 4 GB is refused here instead of wrapping round to
    // a small entry.
    if (header + size > UINT32_MAX) return 0;
    uint32_t handle = at ? Bank_SetEntry(app, BANK_SOUNDS, at, uint32_t(header), size, BANK_ENTRY_ZERO, nullptr)
                         : Bank_NewEntry(app, BANK_SOUNDS, uint32_t(header), size, BANK_ENTRY_ZERO, nullptr);
    SoundEntry* entry = EntryOf(app, handle);
    if (!entry) return 0;
    entry->head.headerSize = uint32_t(header);
    entry->head.dataSize = size;
    // A stored sound has at least one reference. Replacing keeps a count that is already there: 3
    // stays 3, and 0 becomes 1.
    if (!at || entry->head.refCount == 0) entry->head.refCount = std::max<uint32_t>(entry->head.refCount, 1);
    entry->typeAndFlags = word & 0xFFFF;
    entry->reserved = 0;
    entry->nameLength = area;
    if (length) std::memcpy(entry->Name(), name, 2 * size_t(length));
    if (data && size) std::memcpy(BankEntryData(&entry->head), data, size);
    // Computed last, because it reads the type, name and data set above.
    entry->head.checksum = Bank_SoundChecksum(entry);
    if (word & SOUND_ADD_REUSE) {
        // The caller receives a reference to the equal entry, and the one just built is released.
        // With a given handle too, the answer can therefore be a different handle.
        if (uint32_t same = Bank_FindDuplicate(app, BANK_SOUNDS, &entry->head)) {
            Bank_AddRef(app, BANK_SOUNDS, same);
            Bank_Release(app, BANK_SOUNDS, handle);
            return same;
        }
    }
    return handle;
}

} // namespace

// Sums a byte image of the entry, not its memory: three 32-bit words, the name in the system code
// page, and zeros up to the area that this narrow name needs. The low 16 bits of that sum seed the
// rotating sum over the data. The reference count is left out, so sharing a sound does not change
// its checksum.
uint32_t Bank_SoundChecksum(const SoundEntry* entry) {
    auto* self = const_cast<SoundEntry*>(entry);
    std::u16string name(self->Name(), std::find(self->Name(), self->Name() + entry->nameLength, u'\0'));
    std::string narrow;
    plat::WideToCodePage(name, plat::kCodePageSystem, narrow);
    uint32_t area = SoundNameArea(static_cast<uint32_t>(narrow.size()));
    std::vector<uint8_t> seedBytes;
    PutLe32(seedBytes, entry->typeAndFlags);
    PutLe32(seedBytes, entry->reserved);
    PutLe32(seedBytes, area);
    seedBytes.insert(seedBytes.end(), narrow.begin(), narrow.end());
    seedBytes.resize(12 + area, 0);
    uint16_t seed = static_cast<uint16_t>(Bank_Checksum(seedBytes.data(), seedBytes.size()));
    return RotatingSum(seed, BankEntryData(&self->head), entry->head.dataSize);
}

uint32_t Bank_AddSoundW(AppContext* app, uint32_t word, const char16_t* name, const void* data, uint32_t size) {
    return StoreSound(app, word, 0, name, data, size);
}
uint32_t Bank_AddSoundA(AppContext* app, uint32_t word, const char* name, const void* data, uint32_t size) {
    return StoreSound(app, word, 0, Widen(name).c_str(), data, size);
}
uint32_t Bank_SetSoundW(AppContext* app, uint32_t word, uint32_t handle, const char16_t* name, const void* data,
                        uint32_t size) {
    return handle ? StoreSound(app, word, handle, name, data, size) : 0;
}
uint32_t Bank_SetSoundA(AppContext* app, uint32_t word, uint32_t handle, const char* name, const void* data,
                        uint32_t size) {
    return handle ? StoreSound(app, word, handle, Widen(name).c_str(), data, size) : 0;
}

// Searches upwards from handle 1, so the lowest match wins, and handles without an entry are
// passed over. The flags of the entry are masked off before the comparison, so type must hold type
// bits only.
uint32_t Bank_FindSoundW(AppContext* app, uint32_t type, const char16_t* name) {
    if (!name) return 0;
    uint32_t length = Length(name);
    uint32_t highest = Bank_GetHighestHandle(app, BANK_SOUNDS);
    for (uint32_t handle = 1; handle <= highest; ++handle) {
        SoundEntry* entry = EntryOf(app, handle);
        if (entry && (entry->typeAndFlags & SOUND_TYPE_MASK) == type && SameName(entry, name, length)) return handle;
    }
    return 0;
}
uint32_t Bank_FindSoundA(AppContext* app, uint32_t type, const char* name) {
    return name ? Bank_FindSoundW(app, type, Widen(name).c_str()) : 0;
}

int32_t Bank_GetSoundInfoW(AppContext* app, uint32_t handle, SoundInfo* out) {
    SoundEntry* entry = EntryOf(app, handle);
    if (!entry || !out) return 0;
    *out = {entry->head.checksum, entry->head.refCount, entry->head.dataSize + 2 * entry->nameLength,
            entry->typeAndFlags,  entry->reserved,      entry->nameLength};
    return 1;
}
int32_t Bank_GetSoundInfoA(AppContext* app, uint32_t handle, SoundInfo* out) {
    if (!Bank_GetSoundInfoW(app, handle, out)) return 0;
    // The wide form counts two bytes for each unit of the name area and this one counts one. With
    // 1000 bytes of data and an area of 8, the sizes are 1016 and 1008.
    out->size -= out->nameLength;
    return 1;
}

// A null buffer asks for the size alone. The copy is not bounded, so the buffer must hold the full
// data size.
uint32_t Bank_GetSoundData(AppContext* app, uint32_t handle, void* buffer) {
    SoundEntry* entry = EntryOf(app, handle);
    if (!entry) return 0;
    if (buffer) std::memcpy(buffer, BankEntryData(&entry->head), entry->head.dataSize);
    return entry->head.dataSize;
}

// Points into the bank's own entry, not to a copy, so writing through it changes the stored sound.
void* Bank_GetSoundDataPtr(AppContext* app, uint32_t handle) {
    SoundEntry* entry = EntryOf(app, handle);
    return entry ? BankEntryData(&entry->head) : nullptr;
}

// n counts UTF-16 units, not bytes. Copying ends at the name's zero, at n or at the end of the
// area, whichever comes first.
int32_t Bank_GetSoundNameW(AppContext* app, uint32_t handle, char16_t* buffer, int32_t n) {
    SoundEntry* entry = EntryOf(app, handle);
    if (!entry || !buffer || n < 0) return 0;
    const char16_t* name = entry->Name();
    for (int32_t i = 0; i < n && uint32_t(i) < entry->nameLength; ++i) {
        buffer[i] = name[i];
        if (!name[i]) break;
    }
    return 1;
}

int32_t Bank_GetSoundNameA(AppContext* app, uint32_t handle, char* buffer, int32_t size) {
    SoundEntry* entry = EntryOf(app, handle);
    if (!entry || !buffer || size <= 0) return 0;
    std::u16string name(entry->Name(), std::find(entry->Name(), entry->Name() + entry->nameLength, u'\0'));
    std::string narrow;
    plat::WideToCodePage(name, plat::kCodePageSystem, narrow);
    // One byte is kept for the closing zero: with a size of 4, "drum" comes out as "dru".
    size_t n = std::min(narrow.size(), size_t(size) - 1);
    std::memcpy(buffer, narrow.data(), n);
    buffer[n] = 0;
    return 1;
}

int32_t Bank_LockSound(AppContext* app, uint32_t handle) { return Bank_AddRef(app, BANK_SOUNDS, handle); }
int32_t Bank_UnlockSound(AppContext* app, uint32_t handle) { return Bank_Release(app, BANK_SOUNDS, handle); }

int32_t Bank_SetSoundFlags(AppContext* app, uint32_t handle, uint32_t word) {
    SoundEntry* entry = EntryOf(app, handle);
    if (!entry) return 0;
    // Only the bits outside the type mask are taken from word, so a sound keeps its type and can
    // still be found under it.
    entry->typeAndFlags = (entry->typeAndFlags & SOUND_TYPE_MASK) | (word & ~SOUND_TYPE_MASK);
    return 1;
}
