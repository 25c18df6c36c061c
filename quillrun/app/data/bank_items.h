// The banks of an application: the images, fonts, sounds and music that the
// application data stores once, in four bank chunks (0x6666 to 0x6669), each
// addressed by an offset table (0x5555 to 0x5558). Nothing is loaded when the
// application opens: each frame counts what it uses, loads what it newly
// needs into the library's reference-counted banks, releases what it no
// longer uses and rewrites the stored numbers in its data into loaded handles.
//
// A record that cannot be read, inflated or added gives handle 0 and the item
// is simply absent; no message. Every record is read within its bank chunk's
// body, every size checked against what holds it before it is used.
#pragma once

#include <cstdint>

#include "quillrun/app/base/module_api.h"

namespace quillrun {

// Image load flags: keep images in the compressed run form, a mask plane for
// 4-bit sources; without the run form with -NOC.
inline constexpr uint32_t kImageLoadFlags = 0x8090;
inline constexpr uint32_t kImageLoadFlagsNoRuns = 0x8010;

// --- chunks of the application data (the file at the chunk's body): 0 or an error id ---

// 0x6666 to 0x6669: records the file and the body's position and size.
int NoteBankChunk(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size);
// 0x5555 to 0x5558: the offset table, a u32 per stored item, made absolute
// (less 256 above build 283 with bit 15 of the first flags word, then plus the
// latest bank body's position); an offset outside that body, or a table before
// any bank chunk of its type, leaves the item absent. More than 65,535 items: 9.
int ReadBankOffsets(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size);

// --- stored numbers and loaded handles (the current application) ---

// The empty maps of a type: 0 or 8.
int InitBankHandleMap(int32_t type);
// Records (or, for handle 0, forgets) the stored number's loaded handle; the
// reverse map grows in steps of 256. False when it cannot grow.
bool MapBankHandle(int32_t type, uint16_t stored, uint16_t handle);

// The loaded handle of a stored item, loading it when it is not loaded yet
// (a reference more when it is), or 0.
uint16_t LoadBankItem(int32_t type, uint16_t stored);
void ReleaseBankItem(int32_t type, uint16_t handle);
void LockBankItem(int32_t type, uint16_t handle);
// The item's reference count, 0 when the library does not know the handle.
int32_t GetBankItemRefCount(int32_t type, uint16_t handle);

// Where a record is read from: the file and the bank body's end.
struct BankRecordCursor {
    int file = -1;
    uint32_t position = 0;   // of the record
    uint32_t end = 0;        // of the bank body holding it
};
// Each reads the record at the cursor and adds it to the library's bank of
// the current application: the loaded handle, or 0.
uint16_t ReadImageRecord(BankRecordCursor cursor);
uint16_t ReadFontRecord(BankRecordCursor cursor);
uint16_t ReadSoundRecord(BankRecordCursor cursor);
uint16_t ReadMusicRecord(BankRecordCursor cursor);
// The number of the next music file ("Mid%d.mid"), process-wide, from 0.
int32_t& NextMusicFileNumber();

// --- the bank-item routines ---

// One use of a stored number (not 0xFFFF, below the type's count).
intptr_t CountItemUse(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables);
// One use of a loaded handle's stored number through the reverse map; 0 and
// handles past the map are skipped.
intptr_t CountMappedItemUse(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables);
// The stored number becomes its loaded handle from the table; 0xFFFF and a
// number not below the count become 0.
intptr_t RemapItemHandle(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables);

// --- frames ---

// Counts, loads and remaps the current frame's media: 0, or 8 out of memory.
int CountFrameMedia(ApplicationRecord* app);
// Brings the banks in line with the use tables (a count per stored number),
// which then map each stored number to its loaded handle (0: absent).
void LoadFrameBankItems(const uint32_t* counts, uint32_t* const* tables);
// The same for one definition's tables; items it does not use stay.
void LoadBankItemSet(const uint32_t* counts, uint32_t* const* tables);
// Frees the use tables of a frame change.
void FreeBankUseTables(ApplicationRecord* app);

// --- the application ---

// Releases every loaded item and frees the maps (the application closes).
void FreeBanks(ApplicationRecord* app);
// Releases every image of the two run-time lists completely and frees them.
void ReleaseRuntimeImages(ApplicationRecord* app);
// Stops the application's playing samples and music: its loaded ones, the
// music played by name and the channels' remembered samples.
void StopApplicationSounds(ApplicationRecord* app);

} // namespace quillrun
