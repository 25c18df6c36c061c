// The banks' chunks, the maps between stored numbers and loaded handles, the
// loading and releasing of items, the frames' media and the application's end.
#include "quillrun/app/base/global_store.h"
#include "quillrun/app/base/module_api.h"
#include "quillrun/app/base/shell_services.h"
#include "quillrun/app/data/bank_items.h"
#include "quillrun/app/data/definitions.h"
#include "quillrun/app/data/event_program.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/folders.h"
#include "platform/base/utf.h"
#include "quillcore/core/base/byte_order.h"
#include "quillcore/core/streams/files.h"
#include "quillcore/media/images/bank_images.h"
#include "quillcore/media/banks/bank_tables.h"
#include "quillcore/media/sound/sound_bank.h"
#include "quillcore/media/sound/sound_channels.h"
#include "quillrun/app/base/object_services.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/data/chunk_reader.h"
#include "quillrun/app/data/frame_loader.h"

namespace quillrun {

namespace {

// A chunk id minus this base gives the bank type, so 0x6666 is type 0 and the ids that follow are
// types 1, 2 and so on. The order of the type constants is therefore fixed by the file format.
constexpr uint16_t kFirstBankChunk = 0x6666;
// The offset chunks use the same scheme: this base plus the bank type.
constexpr uint16_t kFirstOffsetChunk = 0x5555;
// Subtracted from each stored offset in ReadBankOffsets when the application has packed banks and
// a late enough build number.
constexpr uint32_t kOffsetShift = 256;
constexpr uint32_t kMaxStoredItems = 0xFFFF; // the count is 16-bit
// Reverse-map entries: one for every 16-bit handle.
constexpr uint32_t kMaxReverseEntries = 0x10000;
// A use-table entry of an item already loaded during LoadFrameBankItems: the
// handle with this bit.
constexpr uint32_t kLoadedMark = 0x80000000u;
// Channels are numbered from 1, so channel n has its name at sampleNames[n - 1].
constexpr int32_t kSampleChannels = 32;

// The library's bank table of a bank type.
int32_t LibraryTable(int32_t type) {
    // Sounds and music share the library's sound table, though the application keeps separate maps
    // and offsets for them.
    switch (type) {
    case kBankImages: return BANK_IMAGES;
    case kBankFonts: return BANK_FONTS;
    default: return BANK_SOUNDS;
    }
}

// Takes a signed value because callers subtract a base from a chunk id; an id below the base gives
// a negative type, which is refused here before it can index the banks.
bool ValidType(intptr_t type) { return type >= 0 && type < kBankTypeCount; }

// Leaves the count and the offsets alone. The capacity goes to 0 together with the pointers, so
// that no handle counts as inside the reverse map.
void FreeMaps(ApplicationBank& bank) {
    std::free(bank.forwardMap);
    std::free(bank.reverseMap);
    bank.forwardMap = nullptr;
    bank.reverseMap = nullptr;
    bank.reverseCapacity = 0;
}

// Needs bank.count to be set already. The forward map has one entry more than the count, so an
// empty bank still asks for a block of non-zero size. Both maps exist afterwards or neither does.
int InitMaps(ApplicationBank& bank) {
    FreeMaps(bank);
    bank.forwardMap = static_cast<uint16_t*>(CallocRetry(uint32_t{bank.count} + 1, sizeof(uint16_t)));
    bank.reverseMap = static_cast<uint16_t*>(AllocRetry(kBankMapStep * sizeof(uint16_t)));
    if (!bank.forwardMap || !bank.reverseMap) {
        FreeMaps(bank);
        return kErrorNoMemory;
    }
    bank.reverseCapacity = kBankMapStep;
    // Stored number 0 is a real item, so an empty reverse entry needs its own marker; in the
    // forward map 0 can mean "not loaded" because no handle is 0.
    for (uint32_t i = 0; i < kBankMapStep; ++i) bank.reverseMap[i] = kNoStoredItem;
    return 0;
}

// Ties a stored number to a handle in both directions; handle 0 unties it. All changes to single
// entries go through here, so that the two maps stay in step.
bool Map(ApplicationBank& bank, uint16_t stored, uint16_t handle) {
    if (!bank.forwardMap || stored >= bank.count) return false;
    const uint16_t old = bank.forwardMap[stored];
    // The old handle's reverse entry is cleared only while it still names this item; the handle
    // may have been given to another stored number since, and that entry must survive.
    if (old && old < bank.reverseCapacity && bank.reverseMap[old] == stored) bank.reverseMap[old] = kNoStoredItem;
    bank.forwardMap[stored] = handle;
    if (!handle) return true;
    if (handle >= bank.reverseCapacity) {
        // Grows in whole steps until the capacity is above the handle, which makes the handle a
        // valid index.
        uint32_t capacity = bank.reverseCapacity;
        while (capacity <= handle) capacity += kBankMapStep;
        if (capacity > kMaxReverseEntries) return false;
        void* grown = bank.reverseMap;
        if (!TryRealloc(capacity * sizeof(uint16_t), &grown)) return false;
        bank.reverseMap = static_cast<uint16_t*>(grown);
        // The added part comes uninitialised from the reallocation and would otherwise read as
        // random stored numbers.
        for (uint32_t i = bank.reverseCapacity; i < capacity; ++i) bank.reverseMap[i] = kNoStoredItem;
        bank.reverseCapacity = capacity;
    }
    bank.reverseMap[handle] = stored;
    return true;
}

// Answers 0 both for handle 0 and for a handle the library has no entry for, so callers can treat
// "gone" and "unreferenced" alike.
int32_t RefCount(AppContext* context, int32_t type, uint16_t handle) {
    const BankEntry* entry = handle ? Bank_GetEntry(context, LibraryTable(type), handle) : nullptr;
    return entry ? static_cast<int32_t>(entry->refCount) : 0;
}

void Lock(AppContext* context, int32_t type, uint16_t handle) {
    switch (type) {
    case kBankImages: Bank_LockImage(context, handle); break;
    case kBankFonts: Bank_LockFont(context, handle); break;
    default: Bank_LockSound(context, handle); break;
    }
}

// Drops one reference. For music the sound data is the path of a file, which is removed together
// with the last reference.
void Release(AppContext* context, int32_t type, uint16_t handle) {
    switch (type) {
    case kBankImages: Bank_DeleteImage(context, handle); break;
    case kBankFonts: Bank_UnlockFont(context, handle); break;
    case kBankSounds: Bank_UnlockSound(context, handle); break;
    default:
        // The last reference of a music takes its extracted file with it.
        if (RefCount(context, type, handle) == 1) {
            // The first call passes no buffer and only asks for the size in bytes. With 20 bytes
            // the string gets 10 + 1 = 11 characters, so the data fits and a terminator has room;
            // an odd size such as 21 also fits in those 22 bytes.
            const uint32_t bytes = Bank_GetSoundData(context, handle, nullptr);
            std::u16string path(bytes / sizeof(char16_t) + 1, u'\0');
            Bank_GetSoundData(context, handle, path.data());
            path.back() = 0;
            // The path has to be read and the file removed before the unlock below, because that
            // unlock gives up the last reference to the entry holding the path.
            if (path[0]) plat::RemoveFile(plat::NativePath(path.c_str()));
        }
        Bank_UnlockSound(context, handle);
        break;
    }
}

// Releases references while there are more than `keep`; stops when a release
// changes nothing.
void ReleaseDownTo(AppContext* context, int32_t type, uint16_t handle, int32_t keep) {
    // The count is read again after every release instead of being assumed. With 3 references and
    // keep 1 this releases twice; if the count does not fall, the loop ends rather than running
    // forever.
    for (int32_t count = RefCount(context, type, handle); count > keep;) {
        Release(context, type, handle);
        const int32_t now = RefCount(context, type, handle);
        if (now >= count) break;
        count = now;
    }
}

void LockUpTo(AppContext* context, int32_t type, uint16_t handle, int32_t want) {
    // An item with no references is left alone, since locking cannot bring back something that is
    // no longer loaded. From 1 reference to a want of 3 it locks twice.
    for (int32_t count = RefCount(context, type, handle); count > 0 && count < want;) {
        Lock(context, type, handle);
        const int32_t now = RefCount(context, type, handle);
        if (now <= count) break;
        count = now;
    }
}

// Step 2 of LoadFrameBankItems: the loaded items in line with their use
// counts and marked; unused ones released (playing sounds and music stay)
// when asked.
void AdjustLoadedItems(ApplicationRecord* app, const uint32_t* counts, uint32_t* const* tables, bool releaseUnused) {
    AppContext* context = app->libraryContext;
    for (int32_t type = 0; type < kBankTypeCount; ++type) {
        ApplicationBank& bank = app->banks[type];
        uint32_t* uses = tables[type];
        if (!bank.forwardMap || !uses) continue;
        // The caller's tables may be shorter than the bank, so the smaller of the two sizes limits
        // the walk.
        const uint32_t n = counts[type] < bank.count ? counts[type] : bank.count;
        for (uint32_t stored = 0; stored < n; ++stored) {
            const uint16_t handle = bank.forwardMap[stored];
            if (!handle) continue;
            const uint32_t use = uses[stored];
            if (use > 0) {
                // The map still names a handle whose last reference is gone. The entry is cleared
                // and the use count left unmarked, so LoadCountedItems reads the item from the
                // file again.
                if (RefCount(context, type, handle) == 0) {
                    Map(bank, static_cast<uint16_t>(stored), 0);
                    continue;
                }
                const int32_t want = use > INT32_MAX ? INT32_MAX : static_cast<int32_t>(use);
                // At most one of these two calls does anything: with a use of 2, an item with 5
                // references is released three times and one with 1 reference is locked once.
                ReleaseDownTo(context, type, handle, want);
                LockUpTo(context, type, handle, want);
                // From here the entry is no longer a count: handle 0x0012 becomes 0x80000012,
                // which tells LoadCountedItems that the item is ready.
                uses[stored] = kLoadedMark | handle;
            } else if (releaseUnused) {
                const bool audio = type == kBankSounds || type == kBankMusic;
                // A sound still being played keeps its references and its map entry, so a later
                // pass can find it and release it then.
                if (audio && Sound_IsPlaying(context, handle)) continue;
                ReleaseDownTo(context, type, handle, 0);
                Map(bank, static_cast<uint16_t>(stored), 0);
            }
        }
    }
}

// Step 3: every counted item loaded with as many references as uses; the
// entries become handles.
void LoadCountedItems(ApplicationRecord* app, const uint32_t* counts, uint32_t* const* tables) {
    AppContext* context = app->libraryContext;
    for (int32_t type = 0; type < kBankTypeCount; ++type) {
        uint32_t* uses = tables[type];
        if (!uses) continue;
        for (uint32_t stored = 0; stored < counts[type] && stored < app->banks[type].count; ++stored) {
            const uint32_t entry = uses[stored];
            if (!entry) continue;
            // AdjustLoadedItems has already settled the references of a marked item, so only the
            // handle is taken out of the entry.
            if (entry & kLoadedMark) {
                uses[stored] = entry & 0xFFFF;
                continue;
            }
            const uint16_t handle = LoadBankItem(type, static_cast<uint16_t>(stored));
            // LoadBankItem accounts for one reference, so the extra locks start at 1: a use count
            // of 3 means one load and two locks. If loading fails there are no locks and the entry
            // becomes 0.
            for (uint32_t extra = 1; handle && extra < entry; ++extra) Lock(context, type, handle);
            uses[stored] = handle;
        }
    }
}

// Calls the routine on each image of the application's image list (chunk
// 0x2239: u32 count, {u16 command, u16 image}).
void ForEachListedImage(ApplicationRecord* app, BankItemRoutine routine, const uint32_t* counts,
                        uint32_t* const* tables) {
    uint8_t* list = app->menuItemImages;
    if (!list || app->menuItemImagesSize < 4) return;
    const uint32_t n = LoadLE32(list);
    // The stored count is not relied on alone; each entry must also fit in the block. With a size
    // of 12 and a count of 5, entries 0 and 1 end at bytes 8 and 12 and the loop stops there. The
    // sum is 64-bit so that it cannot wrap.
    for (uint32_t i = 0; i < n && 4 + 4ull * (i + 1) <= app->menuItemImagesSize; ++i) {
        // Skips the 4-byte count and the entry's 2-byte command: the image numbers are at bytes 6,
        // 10, 14 and so on.
        uint8_t* field = list + 4 + 4 * i + 2;
        uint16_t slot = LoadLE16(field);
        routine(&slot, kBankImages, counts, tables);
        // The slot is a local copy, so a routine that replaces it takes effect only through this
        // store; the counting routines leave it as it was.
        StoreLE16(field, slot);
    }
}

// The frame's effect parameters hold image numbers in 32-bit values.
struct EffectMediaCall {
    // Carries the routine and its tables through the enumerator's single integer argument. It
    // lives on the stack of EnumFrameMedia and is valid only during that call.
    BankItemRoutine routine;
    const uint32_t* counts;
    uint32_t* const* tables;
};

void EffectImage(uint32_t* value, uintptr_t call, uintptr_t) {
    const auto* c = reinterpret_cast<const EffectMediaCall*>(call);
    // A value that does not fit in 16 bits cannot be an item number and is passed as
    // kNoStoredItem, which CountItemUse skips; truncating it would count an unrelated image.
    const uint16_t before = *value <= 0xFFFF ? static_cast<uint16_t>(*value) : kNoStoredItem;
    uint16_t slot = before;
    c->routine(&slot, kBankImages, c->counts, c->tables);
    // Written back only on a change, so a counting pass keeps the full 32-bit value even when it
    // was too large for the slot.
    if (slot != before) *value = slot;
}

void EnumFrameMedia(ApplicationRecord* app, BankItemRoutine routine, const uint32_t* counts, uint32_t* const* tables,
                    bool remap) {
    // The frame definitions have a function for each pass, while effects and events take the
    // routine itself. The flag and the routine must therefore agree: CountItemUse with false,
    // RemapItemHandle with true.
    if (remap)
        RemapFrameDefinitionMedia(app, counts, tables);
    else
        CountFrameDefinitionMedia(app, counts, tables);
    const EffectMediaCall call{routine, counts, tables};
    EnumFrameEffectMedia(EffectImage, reinterpret_cast<uintptr_t>(&call), 0);
    EnumEventMedia(app->currentFrame, routine, counts, tables);
}

void ReleaseList(AppContext* context, RuntimeImageList& list) {
    // The index is the handle itself, so the walk starts at 1, and a non-zero entry marks a handle
    // that belongs to the list. All its references are released, not just one.
    for (uint32_t handle = 1; list.handles && handle < list.length && handle <= 0xFFFF; ++handle)
        if (list.handles[handle]) ReleaseDownTo(context, kBankImages, static_cast<uint16_t>(handle), 0);
    std::free(list.handles);
    list.handles = nullptr;
    list.length = 0;
}

} // namespace

// Reads nothing from the body; it records where the body starts, so the file must stand right
// behind the chunk header. ReadBankOffsets turns its offsets into positions with these values, so
// this chunk has to come first.
int NoteBankChunk(ApplicationRecord* app, uint16_t id, uint16_t, uint32_t size) {
    const int32_t type = id - kFirstBankChunk;
    if (!app || !ValidType(type)) return 0;
    ApplicationBank& bank = app->banks[type];
    bank.noted = 1;
    bank.file = app->file;
    bank.bodyPosition = File_Tell(app->file);
    bank.bodySize = size;
    return 0;
}

int ReadBankOffsets(ApplicationRecord* app, uint16_t id, uint16_t flags, uint32_t size) {
    const int32_t type = id - kFirstOffsetChunk;
    if (!app || !ValidType(type)) return 0;
    ApplicationBank& bank = app->banks[type];
    uint8_t* block = nullptr;
    uint32_t bytes = 0;
    ChunkHeader header;
    header.id = id;
    header.flags = flags;
    header.size = size;
    if (int code = ReadChunkAlloc(app->file, header, &block, app->chunkKey, &bytes)) return code;
    // Takes over the chunk's block, so the returns below need not free it.
    OwnedBlock<uint8_t> owned(block);
    const uint32_t count = bytes / 4;
    // The count and the stored numbers are 16-bit, so a larger table could not be addressed and is
    // refused as a file error.
    if (count > kMaxStoredItems) return kErrorFile;
    auto* offsets = static_cast<uint32_t*>(AllocRetry(uint64_t{count} * sizeof(uint32_t)));
    if (!offsets) return kErrorNoMemory;
    const uint32_t shift =
        app->dataHeader.buildNumber > kBankOffsetShiftBuild && (app->header.flags1 & kAppFlags1PackedBanks) ? kOffsetShift : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t stored = LoadLE32(block + 4 * i);
        // An offset before the body (less than the shift) or past it, or a
        // table with no bank chunk before it, leaves the item absent.
        const uint32_t relative = stored - shift;
        // With the body at 1000 and a shift of 256, a stored 300 gives 44 and the position 1044. A
        // stored 100 would wrap in the subtraction, but the test against the shift turns it into
        // 0, the mark for an absent item.
        offsets[i] = stored != 0 && stored >= shift && bank.noted && relative < bank.bodySize ? bank.bodyPosition + relative : 0;
    }
    // The old table goes only once the new one is complete, so an error above leaves the previous
    // offsets in use. The count must be set before InitMaps, which sizes the forward map by it.
    std::free(bank.offsets);
    bank.offsets = offsets;
    bank.count = static_cast<uint16_t>(count);
    bank.recordsStart = bank.bodyPosition;
    bank.recordsEnd = bank.bodyPosition + bank.bodySize;
    return InitMaps(bank);
}

// Starts the current application's maps afresh: every stored number of the type counts as not
// loaded afterwards. The references held in the library are not touched.
int InitBankHandleMap(int32_t type) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !ValidType(type)) return 0;
    return InitMaps(app->banks[type]);
}

bool MapBankHandle(int32_t type, uint16_t stored, uint16_t handle) {
    ApplicationRecord* app = CurrentApplication();
    return app && ValidType(type) && Map(app->banks[type], stored, handle);
}

// Turns a stored number into a handle, reading the item only if the map has none for it. An item
// already mapped gets one more lock, so each successful call has to be matched by a release. 0
// means an absent item, a bad number or a failed read.
uint16_t LoadBankItem(int32_t type, uint16_t stored) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !ValidType(type)) return 0;
    ApplicationBank& bank = app->banks[type];
    if (stored == kNoStoredItem || stored >= bank.count) return 0;
    if (bank.forwardMap && bank.forwardMap[stored]) {
        LockBankItem(type, bank.forwardMap[stored]);
        return bank.forwardMap[stored];
    }
    if (!bank.noted || !bank.offsets || !bank.offsets[stored]) return 0;
    BankRecordCursor cursor;
    cursor.file = bank.file;
    cursor.position = bank.offsets[stored];
    // The limit is the end of the whole bank, not the start of the next item, since the table
    // gives only where items begin.
    cursor.end = bank.recordsEnd;
    uint16_t handle = 0;
    switch (type) {
    case kBankImages: handle = ReadImageRecord(cursor); break;
    case kBankFonts: handle = ReadFontRecord(cursor); break;
    case kBankSounds: handle = ReadSoundRecord(cursor); break;
    default: handle = ReadMusicRecord(cursor); break;
    }
    // Once mapped, the next request for this number takes the lock path above instead of reading a
    // second copy.
    if (handle) Map(bank, stored, handle);
    return handle;
}

// Takes a loaded handle, not a stored number. The maps stay as they are; AdjustLoadedItems drops
// an entry whose handle has no references left.
void ReleaseBankItem(int32_t type, uint16_t handle) {
    ApplicationRecord* app = CurrentApplication();
    if (app && ValidType(type) && handle) Release(app->libraryContext, type, handle);
}

void LockBankItem(int32_t type, uint16_t handle) {
    ApplicationRecord* app = CurrentApplication();
    if (app && ValidType(type) && handle) Lock(app->libraryContext, type, handle);
}

int32_t GetBankItemRefCount(int32_t type, uint16_t handle) {
    ApplicationRecord* app = CurrentApplication();
    return app && ValidType(type) ? RefCount(app->libraryContext, type, handle) : 0;
}

// For slots that still hold stored numbers. The slot is only read, so the same media can be walked
// again by the remapping pass.
intptr_t CountItemUse(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables) {
    if (!slot || !ValidType(type) || !counts || !tables || !tables[type]) return 0;
    const uint16_t stored = *slot;
    if (stored != kNoStoredItem && stored < counts[type]) ++tables[type][stored];
    return 0;
}

// For slots that were already turned into handles: handle 7 with reverseMap[7] equal to 3 adds one
// use to stored item 3. A handle without a stored item is not counted.
intptr_t CountMappedItemUse(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables) {
    ApplicationRecord* app = CurrentApplication();
    if (!slot || !*slot || !app || !ValidType(type) || !counts || !tables || !tables[type]) return 0;
    const ApplicationBank& bank = app->banks[type];
    if (!bank.reverseMap || *slot >= bank.reverseCapacity) return 0;
    const uint16_t stored = bank.reverseMap[*slot];
    if (stored != kNoStoredItem && stored < counts[type]) ++tables[type][stored];
    return 0;
}

// The tables must hold handles by now, as LoadCountedItems leaves them. A number out of range
// becomes 0, meaning no item. A slot may go through this only once, because a second pass would
// take the handle for a stored number.
intptr_t RemapItemHandle(uint16_t* slot, intptr_t type, const uint32_t* counts, uint32_t* const* tables) {
    if (!slot || !ValidType(type) || !counts || !tables || !tables[type]) return 0;
    const uint16_t stored = *slot;
    *slot = stored != kNoStoredItem && stored < counts[type] ? static_cast<uint16_t>(tables[type][stored]) : 0;
    return 0;
}

// Prepares a frame in three passes over the same media: count the uses of each item, load or
// release items to match, then replace the stored numbers by handles. The application must be the
// current one, because the loading step works on that.
int CountFrameMedia(ApplicationRecord* app) {
    if (!app) return 0;
    if (Objects().FreeFontCache) Objects().FreeFontCache();
    FreeBankUseTables(app);
    uint32_t* const* tables = app->bankUseTables;
    const uint32_t* counts = app->bankUseCounts;
    for (int32_t type = 0; type < kBankTypeCount; ++type) {
        app->bankUseCounts[type] = app->banks[type].count;
        // The additional entry gives an empty bank a block as well, so a null result can only mean
        // that memory ran out.
        app->bankUseTables[type] = static_cast<uint32_t*>(CallocRetry(uint32_t{app->banks[type].count} + 1, sizeof(uint32_t)));
        if (!app->bankUseTables[type]) {
            FreeBankUseTables(app);
            return kErrorNoMemory;
        }
    }
    // The image list outlives the frame. At first it holds stored numbers and is counted directly;
    // later it holds handles, which are counted through the reverse map. Either way its images get
    // a use count and are not released as unused.
    const bool listMapped = app->runFlags & kAppRunImageListMapped;
    ForEachListedImage(app, listMapped ? CountMappedItemUse : CountItemUse, counts, tables);
    EnumFrameMedia(app, CountItemUse, counts, tables, false);
    LoadFrameBankItems(counts, tables);
    // Done once per application. Later frames skip it because an item that is in use and still
    // referenced keeps its handle in AdjustLoadedItems.
    if (!listMapped) {
        ForEachListedImage(app, RemapItemHandle, counts, tables);
        app->runFlags |= kAppRunImageListMapped;
    }
    EnumFrameMedia(app, RemapItemHandle, counts, tables, true);
    FreeBankUseTables(app);
    return 0;
}

void LoadFrameBankItems(const uint32_t* counts, uint32_t* const* tables) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !counts || !tables) return;
    Bank_BeginUpdate(app->libraryContext, -1);
    // Must come before the counts are adjusted: it takes its images down to no references, and
    // done afterwards it could free one that had just been brought to its use count.
    ReleaseRuntimeImages(app);
    AdjustLoadedItems(app, counts, tables, true);
    LoadCountedItems(app, counts, tables);
    Bank_EndUpdate(app->libraryContext, -1);
}

// Adds items to those already loaded: entries with a count of 0 are left alone. An item with a
// count is still brought to exactly that number of references, downwards too.
void LoadBankItemSet(const uint32_t* counts, uint32_t* const* tables) {
    ApplicationRecord* app = CurrentApplication();
    if (!app || !counts || !tables) return;
    AdjustLoadedItems(app, counts, tables, false);
    LoadCountedItems(app, counts, tables);
}

void FreeBankUseTables(ApplicationRecord* app) {
    if (!app) return;
    for (int32_t type = 0; type < kBankTypeCount; ++type) {
        std::free(app->bankUseTables[type]);
        // Cleared so that a further call finds nothing to free and the item routines skip the
        // type.
        app->bankUseTables[type] = nullptr;
        app->bankUseCounts[type] = 0;
    }
}

void FreeBanks(ApplicationRecord* app) {
    if (!app) return;
    AppContext* context = app->libraryContext;
    Bank_BeginUpdate(context, -1);
    for (int32_t type = 0; type < kBankTypeCount; ++type) {
        ApplicationBank& bank = app->banks[type];
        // The forward map is the record of which handles this application loaded, so everything is
        // released before the maps are freed. For music this also removes the extracted files.
        for (uint32_t stored = 0; bank.forwardMap && stored < bank.count; ++stored)
            if (const uint16_t handle = bank.forwardMap[stored]) ReleaseDownTo(context, type, handle, 0);
        FreeMaps(bank);
        std::free(bank.offsets);
        bank.offsets = nullptr;
        // Banks are read from the application file, which closes with the
        // application; another file would be the bank's own.
        if (bank.noted && !(app->header.flags1 & kAppFlags1PackedBanks) && bank.file >= 0 && bank.file != app->file)
            File_Close(bank.file);
        // Also clears the noted mark and the count, so LoadBankItem answers 0 for this bank from
        // now on.
        bank = ApplicationBank{};
    }
    FreeBankUseTables(app);
    ReleaseRuntimeImages(app);
    Bank_EndUpdate(context, -1);
}

void ReleaseRuntimeImages(ApplicationRecord* app) {
    if (!app) return;
    for (RuntimeImageList& list : app->runtimeImages) ReleaseList(app->libraryContext, list);
}

// Finds the bank sounds through the forward maps, so it has to run before FreeBanks empties them.
void StopApplicationSounds(ApplicationRecord* app) {
    AppContext* context = app ? app->libraryContext : nullptr;
    if (!context) return;
    for (int32_t type : {kBankSounds, kBankMusic}) {
        const ApplicationBank& bank = app->banks[type];
        for (uint32_t stored = 0; bank.forwardMap && stored < bank.count; ++stored) {
            const uint16_t handle = bank.forwardMap[stored];
            if (handle && Sound_IsPlaying(context, handle))
                Sound_Stop(context, type == kBankSounds ? SOUND_TYPE_SAMPLES : SOUND_TYPE_MUSIC, handle);
        }
    }
    // Music played from a file is known to the sound library by the address of its name, not by
    // the text. The same string must still be in place here.
    if (app->musicName && Sound_IsPlaying(context, reinterpret_cast<uintptr_t>(app->musicName)))
        Sound_Stop(context, SOUND_TYPE_MUSIC, reinterpret_cast<uintptr_t>(app->musicName));
    for (int32_t channel = 1; channel <= kSampleChannels; ++channel) {
        const char16_t* name = app->sampleNames[channel - 1];
        // Stops the channel only if the library finds this name on that very channel; a channel
        // that has since moved on to another sound is left playing.
        if (name && Sound_FindChannel(context, reinterpret_cast<uintptr_t>(name)) == channel)
            Channel_Stop(context, channel);
    }
}

} // namespace quillrun
