// The six bank tables of an application: reference-counted entries addressed
// by 1-based handles (0 means none), shared by images, sounds and music,
// collision masks, converted surfaces and fonts.
//
// A table is one block: its highest handle ever used (never lowered), its
// capacity (256 at creation, grown in steps of 256), its flags, and the entry
// pointers, the entry of handle h in slot h - 1. A handle is valid when it is
// not 0, not above the highest handle and its slot is not empty. The lowest
// free slot is reused first. Every operation answers 0 or null, changing
// nothing, for a null application, a table above 5, handle 0, an absent table
// or a handle above the highest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillcore/media/banks/bank_records.h"

struct AppContext;

struct BankTable {
    uint32_t highest;
    uint32_t capacity;
    uint32_t flags; // BANK_TABLE_UPDATING
    uint32_t reserved;
    // capacity entry pointers follow.
    BankEntry** Slots() { return reinterpret_cast<BankEntry**>(this + 1); }
};
static_assert(sizeof(BankTable) == 16);

// --- the table mechanism ---

// A new entry of header size + data size bytes in the lowest free slot (the
// table made or grown as needed). With a source, header size + data size
// bytes are copied from it, head included; without, the header is zeroed and
// the head says header size, data size and one reference. BANK_ENTRY_ZERO
// zero-fills the whole block. Answers the handle, 0 when out of memory.
uint32_t Bank_NewEntry(AppContext* app, int32_t table, uint32_t headerSize, uint32_t dataSize, uint32_t flags,
                       const void* source);
// The same at a chosen handle (1 to BANK_MAX_HANDLE): the new block takes over
// the reference count of the entry it replaces (0 for an empty slot), which
// is freed. The old entry stays when the new block cannot be had. Answers the
// handle, or 0.
uint32_t Bank_SetEntry(AppContext* app, int32_t table, uint32_t handle, uint32_t headerSize, uint32_t dataSize,
                       uint32_t flags, const void* source);
// -1 for an invalid table or handle (see above); 0 for an empty slot;
// otherwise the reference count lowered (not below 0), the entry freed at 0,
// and the new count.
int32_t Bank_Release(AppContext* app, int32_t table, uint32_t handle);
// The new reference count, or 0 when the handle is not valid.
int32_t Bank_AddRef(AppContext* app, int32_t table, uint32_t handle);
// Another entry of the table with the same checksum, data size, header size
// and bytes from offset 16 to the end of its data; its handle, or 0.
uint32_t Bank_FindDuplicate(AppContext* app, int32_t table, const BankEntry* entry);
// With reuse, when another entry equals the new one (Bank_FindDuplicate),
// that one gains a reference, the new one is released and the other's
// handle answered; otherwise the new handle.
uint32_t Bank_ReuseDuplicate(AppContext* app, int32_t table, uint32_t handle, bool reuse);
// Entries equal from offset 16 to the end of the data (sizes already equal).
bool Bank_CompareBytes(const BankEntry* a, const BankEntry* b);
// Frees an entry block outright, whatever its count, and clears its slot
// (converted-surface entries delete their surface first).
void Bank_DropEntry(AppContext* app, int32_t table, uint32_t handle);
// The table, or null.
BankTable* Bank_GetTable(AppContext* app, int32_t table);

// --- exported operations ---

// Pointer to the entry, or null. Its caller may write the entry in place:
// the table's write count moves.
BankEntry* Bank_GetEntry(AppContext* app, int32_t table, uint32_t handle);
// The entry for reading only, or null; the write count stays.
const BankEntry* Bank_PeekEntry(AppContext* app, int32_t table, uint32_t handle);

// --- write counts ---

// A library-wide count for each table that moves whenever one of its entries
// may have changed in any application: an entry made, replaced, released,
// dropped or freed with its table, or handed out for writing (Bank_GetEntry,
// and what Bank_NoteWrite reports). Kept pictures of an entry hold while the
// count is what it was when they were made. Never repeats.
uint64_t Bank_WriteCount(int32_t table);
void Bank_NoteWrite(int32_t table);

// An image entry looked up to be read (or viewed by a surface that only
// reads it): no write counted. Null when there is none.
inline ImageEntry* Bank_PeekImage(AppContext* app, uint32_t handle) {
    return reinterpret_cast<ImageEntry*>(const_cast<BankEntry*>(Bank_PeekEntry(app, BANK_IMAGES, handle)));
}
// The table's highest handle, 0 when absent.
uint32_t Bank_GetHighestHandle(AppContext* app, int32_t table);
// Frees every entry whatever its count (table 0 frees tables 2, 3 and 4
// first; table 4 deletes each copy's surface), the block, and clears the
// table; then compacts the heap and answers its result. A null application
// only compacts.
int32_t Bank_FreeTable(AppContext* app, int32_t table);
// Set or clear the table's updating flag (table -1: no table), then count a
// heap update in or out; answer 0.
int32_t Bank_BeginUpdate(AppContext* app, int32_t table);
int32_t Bank_EndUpdate(AppContext* app, int32_t table);
// Compacts the heap; answers 0.
int32_t Bank_Compact(AppContext* app, int32_t table);

// --- checksum ---

// For every byte b in order: s = (s + b) mod 65536, then s rotated left by one
// bit within 16 bits; zero-extended. "abc" gives 0x0556.
uint32_t Bank_Checksum(const void* data, size_t bytes);
// An image's checksum: the 40 header bytes from width to reserved, then its
// data.
uint32_t Bank_ImageChecksum(const ImageEntry* entry);

// Fills the bank-table entry of the library's service table.
void InstallBankServices();
