// The bank tables: entries, handles, reference counts and the checksum.
#include "quillcore/media/banks/bank_tables.h"

#include <atomic>
#include <cstring>

#include "quillcore/core/app/library_services.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/app/app_record.h"
#include "quillcore/core/surfaces/surface.h"

namespace {

// Each application has a set of tables that map handles to heap blocks, all beginning with a
// BankEntry. Handle h lives in slot h - 1, which leaves 0 free to mean none. Adding finds or makes
// a slot, builds the block and stores it; releasing the last reference frees the block and leaves
// a hole that a later add fills. Growing replaces the table's own block, so a BankTable pointer
// must be fetched again afterwards, while entry pointers stay valid. Write counters, one per table
// index and shared by all applications, show that a table may have changed.
BankTable*& TableSlot(AppContext* app, int32_t table) { return app->bankTables[table]; }

bool ValidTable(AppContext* app, int32_t table) { return app && table >= 0 && table < BANK_TABLE_COUNT; }

size_t TableBytes(uint32_t capacity) { return sizeof(BankTable) + size_t{capacity} * sizeof(BankEntry*); }

// Makes the table hold at least `capacity` slots (a new table, or a bigger
// block with the entry pointers copied); false when out of memory.
bool ReserveSlots(AppContext* app, int32_t table, uint32_t capacity) {
    BankTable*& slot = TableSlot(app, table);
    if (slot && slot->capacity >= capacity) return true;
    BankTable* grown = nullptr;
    // The added slots must start as null, because null is what marks a slot as free.
    if (!Mem_AllocZero(TableBytes(capacity), &grown)) return false;
    grown->capacity = capacity;
    if (slot) {
        grown->highest = slot->highest;
        grown->flags = slot->flags;
        std::memcpy(grown->Slots(), slot->Slots(), size_t{slot->capacity} * sizeof(BankEntry*));
        Mem_Free(&slot);
    }
    slot = grown;
    return true;
}

// A block for header size + data size bytes: (header + data + 15) rounded
// down to 8, filled as the entry's creator asks.
BankEntry* MakeBlock(uint32_t headerSize, uint32_t dataSize, uint32_t flags, const void* source, uint32_t refCount) {
    if (headerSize < sizeof(BankEntry)) return nullptr;
    // The 64-bit sum cannot wrap before the size check. A font entry of 112 + 0 gives 127, rounded
    // down to 120, so at least 8 spare bytes follow the contents.
    const uint64_t bytes = (uint64_t{headerSize} + dataSize + 15) & ~uint64_t{7};
    if (bytes > INT32_MAX) return nullptr;
    BankEntry* entry = nullptr;
    const int ok = (flags & BANK_ENTRY_ZERO) ? Mem_AllocZero(size_t(bytes), &entry) : Mem_Alloc(size_t(bytes), &entry);
    if (!ok) return nullptr;
    if (source) {
        // The copy covers the head too, so sizes, count and checksum come from the source; the
        // refCount argument matters only in the other branch.
        std::memcpy(entry, source, size_t{headerSize} + dataSize);
    } else {
        // Only the header is cleared here; the data bytes stay uninitialised until the caller
        // fills them.
        if (!(flags & BANK_ENTRY_ZERO)) std::memset(entry, 0, headerSize);
        entry->headerSize = headerSize;
        entry->dataSize = dataSize;
        entry->refCount = refCount;
    }
    return entry;
}

// Frees an entry block; a converted copy's surface goes first.
void FreeBlock(int32_t table, BankEntry*& entry) {
    if (table == BANK_SURFACES && entry->headerSize >= sizeof(SurfaceCacheEntry)) {
        auto* copy = reinterpret_cast<SurfaceCacheEntry*>(entry);
        if (copy->surface) copy->surface->Delete();
        copy->surface = nullptr;
    }
    Mem_Free(&entry);
}

// Relaxed order is enough for a bare count, but it does not order accesses to the entries
// themselves between threads.
std::atomic<uint64_t> writeCounts[BANK_TABLE_COUNT];

void NoteWrite(int32_t table) {
    if (table >= 0 && table < BANK_TABLE_COUNT) writeCounts[table].fetch_add(1, std::memory_order_relaxed);
}

// The entry's slot's pointer, or null; nothing counted.
BankEntry* Lookup(AppContext* app, int32_t table, uint32_t handle) {
    BankTable* t = ValidTable(app, table) ? TableSlot(app, table) : nullptr;
    // highest never exceeds the capacity, so this test also keeps the index inside the slots.
    if (!t || handle == 0 || handle > t->highest) return nullptr;
    return t->Slots()[handle - 1];
}

void RaiseHighest(AppContext* app, int32_t table, uint32_t handle) {
    BankTable* t = TableSlot(app, table);
    // The mark only rises; releasing entries does not lower it, so walks up to it must expect null
    // slots.
    if (handle > t->highest) t->highest = handle;
}

} // namespace

BankTable* Bank_GetTable(AppContext* app, int32_t table) {
    return ValidTable(app, table) ? TableSlot(app, table) : nullptr;
}

uint32_t Bank_NewEntry(AppContext* app, int32_t table, uint32_t headerSize, uint32_t dataSize, uint32_t flags,
                       const void* source) {
    if (!ValidTable(app, table)) return 0;
    if (!ReserveSlots(app, table, BANK_TABLE_STEP)) return 0;
    BankTable* t = TableSlot(app, table);
    // The lowest free slot wins, so a freed handle soon names a different entry.
    uint32_t index = 0;
    while (index < t->capacity && t->Slots()[index]) ++index;
    // The last usable index is 65534, which gives handle 65535.
    if (index >= BANK_MAX_HANDLE) return 0;
    BankEntry* entry = MakeBlock(headerSize, dataSize, flags, source, 1);
    if (!entry) return 0;
    // The block is built before the table grows, so a failure of either leaves the entries as they
    // were.
    if (index == t->capacity && !ReserveSlots(app, table, t->capacity + BANK_TABLE_STEP)) {
        Mem_Free(&entry);
        return 0;
    }
    // Growing may have freed the block that t pointed to.
    t = TableSlot(app, table);
    t->Slots()[index] = entry;
    RaiseHighest(app, table, index + 1);
    NoteWrite(table);
    return index + 1;
}

uint32_t Bank_SetEntry(AppContext* app, int32_t table, uint32_t handle, uint32_t headerSize, uint32_t dataSize,
                       uint32_t flags, const void* source) {
    if (!ValidTable(app, table) || handle == 0 || handle > BANK_MAX_HANDLE) return 0;
    // Rounds up to a whole step: handle 256 needs 256 slots, handle 257 needs 512.
    const uint32_t wanted = (handle + BANK_TABLE_STEP - 1) / BANK_TABLE_STEP * BANK_TABLE_STEP;
    if (!ReserveSlots(app, table, wanted)) return 0;
    BankEntry*& slot = TableSlot(app, table)->Slots()[handle - 1];
    // A replaced entry keeps its references. An empty slot gives a count of 0, and a first release
    // then frees the entry at once.
    const uint32_t count = slot ? slot->refCount : 0;
    // The new block is complete before the old one is freed, so a failed allocation leaves the old
    // entry in place.
    BankEntry* entry = MakeBlock(headerSize, dataSize, flags, source, count);
    if (!entry) return 0;
    if (source) entry->refCount = count;
    if (slot) FreeBlock(table, slot);
    slot = entry;
    RaiseHighest(app, table, handle);
    NoteWrite(table);
    return handle;
}

int32_t Bank_Release(AppContext* app, int32_t table, uint32_t handle) {
    BankTable* t = Bank_GetTable(app, table);
    // -1 means no such handle, while 0 stands for both an empty slot and an entry freed just now.
    if (!t || handle == 0 || handle > t->highest) return -1;
    BankEntry*& slot = t->Slots()[handle - 1];
    if (!slot) return 0;
    // The test keeps a count of 0 from wrapping round.
    if (slot->refCount > 0) --slot->refCount;
    const int32_t count = int32_t(slot->refCount);
    if (count == 0) {
        FreeBlock(table, slot);
        NoteWrite(table);
    }
    return count;
}

int32_t Bank_AddRef(AppContext* app, int32_t table, uint32_t handle) {
    BankEntry* entry = Lookup(app, table, handle);
    return entry ? int32_t(++entry->refCount) : 0;
}

bool Bank_CompareBytes(const BankEntry* a, const BankEntry* b) {
    // The heads are left out because reference counts may differ. Only a's sizes are read, so the
    // caller must have checked that b's are equal.
    const size_t bytes = size_t{a->headerSize} + a->dataSize - sizeof(BankEntry);
    return std::memcmp(a + 1, b + 1, bytes) == 0;
}

uint32_t Bank_FindDuplicate(AppContext* app, int32_t table, const BankEntry* entry) {
    BankTable* t = Bank_GetTable(app, table);
    if (!t || !entry) return 0;
    for (uint32_t h = 1; h <= t->highest; ++h) {
        const BankEntry* other = t->Slots()[h - 1];
        if (!other || other == entry) continue;
        if (other->checksum == entry->checksum && other->dataSize == entry->dataSize &&
            other->headerSize == entry->headerSize && Bank_CompareBytes(other, entry))
            return h;
    }
    return 0;
}

uint32_t Bank_ReuseDuplicate(AppContext* app, int32_t table, uint32_t handle, bool reuse) {
    if (!reuse) return handle;
    // A handle of 0 finds no entry and so no duplicate, and comes back unchanged.
    const uint32_t same = Bank_FindDuplicate(app, table, Lookup(app, table, handle));
    if (!same) return handle;
    Bank_AddRef(app, table, same);
    // A fresh entry has one reference, so this frees it; pointers to it must not be used
    // afterwards.
    Bank_Release(app, table, handle);
    return same;
}

void Bank_DropEntry(AppContext* app, int32_t table, uint32_t handle) {
    BankTable* t = Bank_GetTable(app, table);
    if (!t || handle == 0 || handle > t->highest) return;
    BankEntry*& slot = t->Slots()[handle - 1];
    // The block goes whatever its reference count says.
    if (slot) FreeBlock(table, slot);
    NoteWrite(table);
}

BankEntry* Bank_GetEntry(AppContext* app, int32_t table, uint32_t handle) {
    BankEntry* entry = Lookup(app, table, handle);
    // The caller gets a writable pointer, so the lookup itself counts as a write; Bank_PeekEntry
    // is the way to read without raising the count.
    if (entry) NoteWrite(table);
    return entry;
}

const BankEntry* Bank_PeekEntry(AppContext* app, int32_t table, uint32_t handle) { return Lookup(app, table, handle); }

uint64_t Bank_WriteCount(int32_t table) {
    return table >= 0 && table < BANK_TABLE_COUNT ? writeCounts[table].load(std::memory_order_relaxed) : 0;
}

void Bank_NoteWrite(int32_t table) { NoteWrite(table); }

uint32_t Bank_GetHighestHandle(AppContext* app, int32_t table) {
    BankTable* t = Bank_GetTable(app, table);
    return t ? t->highest : 0;
}

int32_t Bank_FreeTable(AppContext* app, int32_t table) {
    if (ValidTable(app, table)) {
        // Masks and converted copies go together with the images. None of these three tables is
        // BANK_IMAGES, so the recursion ends after one level.
        if (table == BANK_IMAGES) {
            Bank_FreeTable(app, BANK_MASKS);
            Bank_FreeTable(app, BANK_PLATFORM_MASKS);
            Bank_FreeTable(app, BANK_SURFACES);
        }
        BankTable*& slot = TableSlot(app, table);
        if (slot) {
            for (uint32_t i = 0; i < slot->capacity; ++i) {
                if (slot->Slots()[i]) FreeBlock(table, slot->Slots()[i]);
            }
            Mem_Free(&slot);
            NoteWrite(table);
        }
    }
    return Mem_Compact();
}

int32_t Bank_BeginUpdate(AppContext* app, int32_t table) {
    // The flag does not nest: one Bank_EndUpdate clears it after any number of begins. The memory
    // call below is made even without a table, as in Bank_EndUpdate, which keeps the two paired.
    if (BankTable* t = Bank_GetTable(app, table)) t->flags |= BANK_TABLE_UPDATING;
    Mem_BeginUpdate();
    return 0;
}

int32_t Bank_EndUpdate(AppContext* app, int32_t table) {
    if (BankTable* t = Bank_GetTable(app, table)) t->flags &= ~BANK_TABLE_UPDATING;
    Mem_EndUpdate();
    return 0;
}

int32_t Bank_Compact(AppContext*, int32_t) {
    Mem_Compact();
    return 0;
}

uint32_t Bank_Checksum(const void* data, size_t bytes) {
    const auto* b = static_cast<const uint8_t*>(data);
    uint32_t s = 0;
    for (size_t i = 0; i < bytes; ++i) {
        s = (s + b[i]) & 0xFFFF;
        // Rotating left within 16 bits makes the order of bytes count: 01 02 gives 8, while 02 01
        // gives 10. A top bit comes back at the bottom, so 0x8000 becomes 1.
        s = ((s << 1) | (s >> 15)) & 0xFFFF;
    }
    return s;
}

uint32_t Bank_ImageChecksum(const ImageEntry* entry) {
    // Starts after the head, whose count and checksum would disturb the result, and covers the
    // other 40 header bytes and all the data.
    return Bank_Checksum(&entry->width, size_t{entry->head.dataSize} + sizeof(ImageEntry) - sizeof(BankEntry));
}

void InstallBankServices() {
    GetLibraryServices().freeBankTable = [](AppContext* app, int table) { Bank_FreeTable(app, table); };
}
