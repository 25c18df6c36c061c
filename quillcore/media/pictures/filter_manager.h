// Filter managers: the image-filter (.ift) and sound-filter (.sft) modules of
// one folder, loaded and bound by name, kept in ascending priority, asked
// about their names, paths, ids, extensions and dependencies, and asked for
// filter instances.
//
// Objects the library makes are deleted through ReleaseObject; deleting a
// manager leaves its modules loaded, so its owner calls FreeFilters first.
#pragma once

#include <cstdint>

#include "platform/base/modules.h"
#include "quillcore/core/base/containers.h"
#include "quillcore/media/pictures/filter_interface.h"

class CInputFile;

// One loaded module. Strings a module returned belong to it; those made by
// conversion belong to the entry, as its made flags say.
struct FilterModuleEntry {
    plat::ModuleHandle module = nullptr; // null for a built-in entry
    const char* pathA = nullptr;
    const char* nameA = nullptr;
    const char* const* extsA = nullptr;
    const char* const* dependenciesA = nullptr;
    const char16_t* pathW = nullptr;     // owned
    const char16_t* nameW = nullptr;
    const char16_t* const* extsW = nullptr;
    const char16_t* const* dependenciesW = nullptr;
    uint32_t priority = FILTER_DEFAULT_PRIORITY;
    uint32_t userValue = 0;
    uint32_t filterId = 0;
    uint32_t madeFlags = 0;
    FilterCreateProc createFilter = nullptr;
    FilterCanReadProc canReadFile = nullptr;
};

// Made flags: which strings the entry made by conversion.
enum : uint32_t {
    FILTER_MADE_NAME_A = 0x01,
    FILTER_MADE_EXTS_A = 0x02,
    FILTER_MADE_DEPENDENCIES_A = 0x04,
    FILTER_MADE_PATH_A = 0x08,
    FILTER_MADE_NAME_W = 0x10,
    FILTER_MADE_EXTS_W = 0x20,
    FILTER_MADE_DEPENDENCIES_W = 0x40,
};

// The module list: entries in search order. Copies of a sound filter manager
// share one list; the last manager to free it unloads the modules.
struct FilterModuleList {
    PtrArray entries; // FilterModuleEntry*
    int32_t references = 1;
};

class CFilterMgr {
public:
    CFilterMgr() = default;
    CFilterMgr(const CFilterMgr&) = delete;
    CFilterMgr& operator=(const CFilterMgr&) = delete;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // --- virtual operations, in slot order ---
    virtual ~CFilterMgr();                                                              // 0
    // Empties the manager, then loads the modules of the folder that match
    // the pattern, in name order.
    virtual void LoadFilters(const char16_t* folder, const char16_t* pattern, uint32_t userValue); // 1
    virtual void LoadFiltersA(const char* folder, const char* pattern, uint32_t userValue);       // 2
    virtual void FreeFilters();                                                         // 3
    virtual void ReleaseObject();                                                       // 4
    virtual int32_t GetCount();                                                         // 5
    virtual const char* GetNameA(int32_t index);                                        // 6
    virtual const char* GetPathA(int32_t index);                                        // 7
    virtual uint32_t GetID(int32_t index);                                              // 8
    virtual int32_t FindID(uint32_t id);                                                // 9
    virtual const char* const* GetExtsA(int32_t index);                                 // 10
    virtual const char* const* GetDependenciesA(int32_t index);                         // 11
    // The module's answer with the stream put back where it was; 0 when the
    // module cannot tell.
    virtual int32_t CanReadFile(int32_t index, CInputFile* input);                      // 12
    virtual void* CreateForStream(CInputFile* input);                                   // 13
    virtual void* CreateByID(uint32_t id);                                              // 14
    virtual void* CreateByIndex(int32_t index);                                         // 15
    virtual void UnloadFilter(int32_t index);                                           // 16
    virtual const char16_t* GetNameW(int32_t index);                                    // 17
    virtual const char16_t* GetPathW(int32_t index);                                    // 18
    virtual const char16_t* const* GetExtsW(int32_t index);                             // 19
    virtual const char16_t* const* GetDependenciesW(int32_t index);                     // 20

    // The entry at index; null outside the list (index arguments are not
    // trusted).
    FilterModuleEntry* Entry(int32_t index) const;

    FilterModuleList* list = nullptr;

protected:
    // Drops this manager's hold on the list, unloading the modules when it
    // was the last one.
    void DropList();
};

class CImageFilterMgr : public CFilterMgr {
public:
    ~CImageFilterMgr() override;
    // "*.ift" modules of the folder.
    void LoadImageFilters(const char16_t* folder, uint32_t userValue);
    void LoadImageFiltersA(const char* folder, uint32_t userValue);
    // Whether the module at index reads still pictures / animations (an
    // instance is made and asked); 0 when it makes none.
    int32_t ReadsImages(int32_t index);
    int32_t ReadsAnimations(int32_t index);
};

class CSoundFilterMgr : public CFilterMgr {
public:
    CSoundFilterMgr() = default;
    // The copy shares the module list of the manager it copies.
    CSoundFilterMgr(const CSoundFilterMgr& other);
    ~CSoundFilterMgr() override;
    // Counts the manager out of the sound start-up, then frees its modules.
    void FreeFilters() override;
    // "*.sft" modules of the folder, then the sound start-up.
    void LoadSoundFilters(const char16_t* folder, uint32_t userValue);
    void LoadSoundFiltersA(const char* folder, uint32_t userValue);

    int32_t startedSound = 0; // counted in by the sound start-up
};

// The sound start-up and shut-down that loading and freeing sound filters
// run; the sound system installs them (null: nothing happens).
struct SoundFilterHooks {
    void (*started)(CSoundFilterMgr* manager) = nullptr;
    void (*stopped)(CSoundFilterMgr* manager) = nullptr;
};
SoundFilterHooks& GetSoundFilterHooks();

// Releases one entry: unloads its module, frees its path and what its made
// flags name (the entry record itself stays).
void ReleaseFilterEntry(FilterModuleEntry* entry);

// --- exported forms (the object first) ---
void CFilterMgr_Construct(CFilterMgr* self);
void CFilterMgr_Destruct(CFilterMgr* self);
CFilterMgr* CFilterMgr_New();
void CImageFilterMgr_Construct(CImageFilterMgr* self);
void CImageFilterMgr_Destruct(CImageFilterMgr* self);
CImageFilterMgr* CreateImageFilterMgr();
void CSoundFilterMgr_Construct(CSoundFilterMgr* self);
void CSoundFilterMgr_CopyConstruct(CSoundFilterMgr* self, const CSoundFilterMgr* other);
void CSoundFilterMgr_Destruct(CSoundFilterMgr* self);
CSoundFilterMgr* CreateSoundFilterMgr();

void CFilterMgr_LoadFilters(CFilterMgr* self, const char16_t* folder, const char16_t* pattern, uint32_t userValue);
void CFilterMgr_LoadFiltersA(CFilterMgr* self, const char* folder, const char* pattern, uint32_t userValue);
void CFilterMgr_FreeFilters(CFilterMgr* self);
void CSoundFilterMgr_FreeFilters(CSoundFilterMgr* self);
void ReleaseObject(CFilterMgr* self);
int32_t CFilterMgr_GetCount(CFilterMgr* self);
const char* CFilterMgr_GetNameA(CFilterMgr* self, int32_t index);
const char* CFilterMgr_GetPathA(CFilterMgr* self, int32_t index);
uint32_t CFilterMgr_GetID(CFilterMgr* self, int32_t index);
int32_t CFilterMgr_FindID(CFilterMgr* self, uint32_t id);
const char* const* CFilterMgr_GetExtsA(CFilterMgr* self, int32_t index);
const char* const* CFilterMgr_GetDependenciesA(CFilterMgr* self, int32_t index);
int32_t CFilterMgr_CanReadFile(CFilterMgr* self, int32_t index, CInputFile* input);
void* CFilterMgr_CreateForStream(CFilterMgr* self, CInputFile* input);
void* CFilterMgr_CreateByID(CFilterMgr* self, uint32_t id);
void* CFilterMgr_CreateByIndex(CFilterMgr* self, int32_t index);
void CFilterMgr_UnloadFilter(CFilterMgr* self, int32_t index);
const char16_t* CFilterMgr_GetNameW(CFilterMgr* self, int32_t index);
const char16_t* CFilterMgr_GetPathW(CFilterMgr* self, int32_t index);
const char16_t* const* CFilterMgr_GetExtsW(CFilterMgr* self, int32_t index);
const char16_t* const* CFilterMgr_GetDependenciesW(CFilterMgr* self, int32_t index);
void CImageFilterMgr_LoadFilters(CImageFilterMgr* self, const char16_t* folder, uint32_t userValue);
void CImageFilterMgr_LoadFiltersA(CImageFilterMgr* self, const char* folder, uint32_t userValue);
void CSoundFilterMgr_LoadFilters(CSoundFilterMgr* self, const char16_t* folder, uint32_t userValue);
void CSoundFilterMgr_LoadFiltersA(CSoundFilterMgr* self, const char* folder, uint32_t userValue);
int32_t CImageFilterMgr_ReadsImages(CImageFilterMgr* self, int32_t index);
int32_t CImageFilterMgr_ReadsAnimations(CImageFilterMgr* self, int32_t index);
