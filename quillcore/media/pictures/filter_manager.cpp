/*
 * Finds filter modules in a folder, keeps them in a list sorted by priority, and answers questions
 * about them or has them create instances. LoadFilters scans the folder, LoadModule binds each
 * module's entry points into an entry, and InsertByPriority places it; lookups by index, id or
 * stream then walk that list in order. Names and lists are held in the form the module gave, and
 * the other character width is made on first request. The list is reference counted because a
 * copied sound manager shares it. The image and sound managers add their file patterns and a few
 * steps of their own, and the plain functions at the end forward to the methods.
 */
#include "quillcore/media/pictures/filter_manager.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "quillcore/core/base/memory.h"
#include "quillcore/core/streams/streams.h"
#include "quillcore/core/base/text.h"
#include "quillcore/core/base/system_calls.h"

namespace {

// Answers for a bad index or a string that is absent or could not be made. They have static
// storage and are never recorded in madeFlags, so nothing tries to free them, and a caller can
// walk the empty lists without a null test.
const char kEmptyA[] = "";
const char16_t kEmptyW[] = u"";
const char* const kEmptyListA[] = {nullptr};
const char16_t* const kEmptyListW[] = {nullptr};

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// folder + separator (unless the folder is empty or ends in one) + name.
std::u16string JoinPath(const std::u16string& folder, const char16_t* name) {
    std::u16string path = folder;
    if (!path.empty() && !IsSeparator(path.back())) path += u'/';
    path += name;
    return path;
}

template <class Char> size_t Length(const Char* text) { return std::char_traits<Char>::length(text); }

// A copy of a string on the library heap; null when out of memory.
template <class Char> Char* HeapCopy(const std::basic_string<Char>& text) {
    // The terminator is counted in characters, then scaled: "PNG" takes 4 bytes as char and 8 as
    // char16_t.
    Char* block = nullptr;
    if (!Mem_Alloc((text.size() + 1) * sizeof(Char), &block)) return nullptr;
    std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(Char));
    return block;
}

// A converted list: one block holding the pointer array (count + 1 entries)
// followed by the strings, each terminated.
template <class To> const To* const* MakeList(const std::vector<std::basic_string<To>>& items) {
    // The block is sized before anything is written. With 8-byte pointers, "bmp" and "dib" as char
    // need 3 * 8 + 4 + 4 = 32 bytes. An empty list still gets one pointer for its terminating
    // null.
    size_t bytes = (items.size() + 1) * sizeof(To*);
    for (const auto& item : items) bytes += (item.size() + 1) * sizeof(To);
    void* block = nullptr;
    if (!Mem_Alloc(bytes, &block)) return nullptr;
    To** pointers = static_cast<To**>(block);
    // The pointers come first so that they sit at the aligned start of the block; the strings need
    // no more alignment than the pointers. One block also means that a single FreeMade releases
    // the whole list.
    To* text = reinterpret_cast<To*>(pointers + items.size() + 1);
    for (size_t i = 0; i < items.size(); ++i) {
        pointers[i] = text;
        std::memcpy(text, items[i].c_str(), (items[i].size() + 1) * sizeof(To));
        text += items[i].size() + 1;
    }
    pointers[items.size()] = nullptr;
    return pointers;
}

std::string Narrow(const char16_t* text) {
    std::string out;
    plat::WideToCodePage(text, plat::kCodePageSystem, out);
    return out;
}
std::u16string Widen(const char* text) {
    std::u16string out;
    plat::CodePageToWide(text, plat::kCodePageSystem, out);
    return out;
}

const char* const* NarrowList(const char16_t* const* list) {
    std::vector<std::string> items;
    // The source list ends at its null pointer, so list itself must not be null; MadeOnce checks
    // that before it calls the converter.
    for (; *list; ++list) items.push_back(Narrow(*list));
    return MakeList(items);
}
const char16_t* const* WidenList(const char* const* list) {
    std::vector<std::u16string> items;
    for (; *list; ++list) items.push_back(Widen(*list));
    return MakeList(items);
}

// The asked form of a string, made once from the other form when needed.
template <class Asked, class Other, class Convert>
Asked MadeOnce(FilterModuleEntry* entry, Asked FilterModuleEntry::*asked, Other FilterModuleEntry::*other,
               uint32_t flag, Convert convert, Asked none) {
    // A form that is already there wins, whether it came from the module or from an earlier
    // conversion, so a returned pointer stays the same for the life of the entry. A failed
    // conversion stores nothing and is tried again at the next request.
    if (!entry) return none;
    if (entry->*asked) return entry->*asked;
    if (!(entry->*other)) return none;
    Asked made = convert(entry->*other);
    if (!made) return none;
    entry->*asked = made;
    // The flag marks the string as library heap memory. Without it ReleaseFilterEntry would leave
    // the block allocated; set on a module's own string, it would make the library free memory it
    // does not own.
    entry->madeFlags |= flag;
    return made;
}

const char* NarrowCopy(const char16_t* text) { return HeapCopy(Narrow(text)); }
const char16_t* WideCopy(const char* text) { return HeapCopy(Widen(text)); }

void FreeMade(const void* block) {
    // Mem_Free takes the address of a pointer, and the entries hold pointers to const, so a local
    // non-const copy is passed. The caller's pointer is not cleared.
    void* owned = const_cast<void*>(block);
    Mem_Free(&owned);
}

FilterModuleEntry* LoadModule(const std::u16string& path, uint32_t userValue) {
    plat::ModuleHandle module = LoadLibraryAW(path.c_str());
    if (!module) return nullptr;
    auto bind = [module](const char* name) { return plat::GetModuleSymbol(module, name); };
    // Only CreateFilter, GetFilterID and one of the two name functions are required. CanReadFile
    // may be missing: such a module can still be created by id or index, but is passed over when a
    // stream is being matched.
    auto createFilter = reinterpret_cast<FilterCreateProc>(bind("CreateFilter"));
    auto canReadFile = reinterpret_cast<FilterCanReadProc>(bind("CanReadFile"));
    auto getId = reinterpret_cast<FilterIdProc>(bind("GetFilterID"));
    auto getName = reinterpret_cast<FilterNameProc>(bind("GetFilterName"));
    auto getNameW = reinterpret_cast<FilterNameWProc>(bind("GetFilterNameW"));
    FilterModuleEntry* entry = nullptr;
    char16_t* ownedPath = nullptr;
    // The order of the tests matters: nothing is allocated until the required entry points are
    // known to exist, and the entry comes last. The failure branch therefore has only the path
    // copy and the module handle to give back.
    if (!createFilter || !getId || (!getName && !getNameW) || !(ownedPath = HeapCopy(path)) ||
        !(entry = new (std::nothrow) FilterModuleEntry)) {
        FreeMade(ownedPath);
        plat::FreeModule(module);
        return nullptr;
    }
    auto getPriority = reinterpret_cast<FilterPriorityProc>(bind("GetPriority"));
    auto getExts = reinterpret_cast<FilterListProc>(bind("GetFilterExts"));
    auto getExtsW = reinterpret_cast<FilterListWProc>(bind("GetFilterExtsW"));
    auto getDependencies = reinterpret_cast<FilterListProc>(bind("GetDependencies"));
    auto getDependenciesW = reinterpret_cast<FilterListWProc>(bind("GetDependenciesW"));

    // From here the entry owns the module handle and the path copy; ReleaseFilterEntry gives both
    // back.
    entry->module = module;
    entry->pathW = ownedPath;
    entry->userValue = userValue;
    entry->createFilter = createFilter;
    entry->canReadFile = canReadFile;
    // Priority and id are asked once and stored, so sorting and searching do not call into the
    // module again.
    entry->priority = getPriority ? getPriority() : FILTER_DEFAULT_PRIORITY;
    entry->filterId = getId();
    // The wide form is preferred and only one form is stored. The other pointer is left for
    // MadeOnce to fill, which is how the two stay distinguishable as module-owned and
    // library-made.
    if (getNameW) entry->nameW = getNameW();
    else entry->nameA = getName();
    if (getExtsW) entry->extsW = getExtsW();
    else if (getExts) entry->extsA = getExts();
    if (getDependenciesW) entry->dependenciesW = getDependenciesW();
    else if (getDependencies) entry->dependenciesA = getDependencies();
    return entry;
}

// Inserts before the first entry of equal or greater priority (unsigned), so
// that of equal priorities the later-loaded module comes first.
bool InsertByPriority(PtrArray* entries, FilterModuleEntry* entry) {
    // With priorities 100, 8192, 8192 in the list, a new 8192 stops at index 1, ahead of both
    // equals, while a new 9000 goes to the end at index 3.
    int32_t at = 0;
    while (at < entries->count &&
           reinterpret_cast<FilterModuleEntry*>(PtrArray_GetUnchecked(entries, at))->priority < entry->priority)
        ++at;
    return PtrArray_InsertAt(entries, at, reinterpret_cast<intptr_t>(entry), 1) != 0;
}

// Puts the stream back at a position when a question moved it.
void RestorePosition(CInputFile* input, uint32_t position) {
    if (input->GetPosition() != position) input->Seek(static_cast<int32_t>(position), SEEK_FROM_BEGIN);
}

} // namespace

// --- entries ---

void ReleaseFilterEntry(FilterModuleEntry* entry) {
    // Empties the entry but does not delete it; callers do that themselves. It serves both entries
    // in the list and ones that could not be inserted.
    if (!entry) return;
    if (entry->module) plat::FreeModule(entry->module);
    entry->module = nullptr;
    FreeMade(entry->pathW);
    entry->pathW = nullptr;
    // Only strings flagged as made are freed. The rest belong to the module, and their pointers
    // must not be followed once it has been unloaded. The made copies are on the library heap, so
    // they outlive the unloading above.
    uint32_t made = entry->madeFlags;
    if (made & FILTER_MADE_NAME_A) FreeMade(entry->nameA);
    if (made & FILTER_MADE_EXTS_A) FreeMade(entry->extsA);
    if (made & FILTER_MADE_DEPENDENCIES_A) FreeMade(entry->dependenciesA);
    if (made & FILTER_MADE_PATH_A) FreeMade(entry->pathA);
    if (made & FILTER_MADE_NAME_W) FreeMade(entry->nameW);
    if (made & FILTER_MADE_EXTS_W) FreeMade(entry->extsW);
    if (made & FILTER_MADE_DEPENDENCIES_W) FreeMade(entry->dependenciesW);
    entry->madeFlags = 0;
}

// --- CFilterMgr ---

void* CFilterMgr::operator new(size_t size) noexcept {
    // Being noexcept, this may return null, and a new-expression then skips the constructor and
    // yields null. CFilterMgr_New thus answers null when out of memory instead of throwing.
    void* block = nullptr;
    Mem_Alloc(size, &block);
    return block;
}
void CFilterMgr::operator delete(void* block) noexcept { Mem_Free(&block); }

CFilterMgr::~CFilterMgr() = default;

FilterModuleEntry* CFilterMgr::Entry(int32_t index) const {
    // The one bounds check the index-based methods rely on: no list, a negative index or one past
    // the end all give null, which each of them turns into its own empty answer.
    if (!list || index < 0 || index >= list->entries.count) return nullptr;
    return reinterpret_cast<FilterModuleEntry*>(PtrArray_GetUnchecked(&list->entries, index));
}

void CFilterMgr::DropList() {
    if (!list) return;
    // Only the last holder unloads the modules. Another manager sharing the list keeps it intact,
    // and this one merely lets go of its pointer.
    if (--list->references == 0) {
        for (int32_t i = 0; i < list->entries.count; ++i) {
            FilterModuleEntry* entry = Entry(i);
            ReleaseFilterEntry(entry);
            delete entry;
        }
        PtrArray_Clear(&list->entries);
        delete list;
    }
    list = nullptr;
}

void CFilterMgr::LoadFilters(const char16_t* folder, const char16_t* pattern, uint32_t userValue) {
    // A manager holds one list at a time, so loading again replaces the earlier modules instead of
    // adding to them.
    if (list) FreeFilters();
    // The list is made before the folder is looked at, so a null folder or a search without
    // matches leaves an empty list, not a missing one.
    list = new (std::nothrow) FilterModuleList;
    if (!list || !folder) return;
    std::u16string base(folder);
    std::u16string search = JoinPath(base, pattern ? pattern : u"");
    plat::FindRecord found;
    plat::FindHandle handle = FindFirstFileAW(search.c_str(), &found);
    if (handle == plat::kInvalidFindHandle) return;
    do {
        // In a do-while loop, continue goes to the condition, so skipping a directory still
        // advances to the next file.
        if (found.attributes & plat::kAttributeDirectory) continue;
        // The find record holds a bare file name, so the folder is put in front again. A file that
        // does not load as a module gives null and is skipped without ending the scan.
        FilterModuleEntry* entry = LoadModule(JoinPath(base, found.fileName), userValue);
        // An entry that could not be inserted is in no list, so it has to be released here or its
        // module would stay loaded.
        if (entry && !InsertByPriority(&list->entries, entry)) {
            ReleaseFilterEntry(entry);
            delete entry;
        }
    } while (FindNextFileAW(handle, &found));
    plat::FindClose(handle);
}

void CFilterMgr::LoadFiltersA(const char* folder, const char* pattern, uint32_t userValue) {
    char16_t* wideFolder = ToWide(folder, plat::kCodePageSystem);
    char16_t* widePattern = ToWide(pattern, plat::kCodePageSystem);
    LoadFilters(wideFolder, widePattern, userValue);
    FreeConvertedString(wideFolder);
    FreeConvertedString(widePattern);
}

void CFilterMgr::FreeFilters() { DropList(); }

// Requires an object made by this class's operator new; one built in the caller's own memory by a
// Construct function is ended with the matching Destruct function.
void CFilterMgr::ReleaseObject() { delete this; }

int32_t CFilterMgr::GetCount() { return list ? list->entries.count : 0; }

const char* CFilterMgr::GetNameA(int32_t index) {
    return MadeOnce(Entry(index), &FilterModuleEntry::nameA, &FilterModuleEntry::nameW, FILTER_MADE_NAME_A,
                    NarrowCopy, kEmptyA);
}

const char* CFilterMgr::GetPathA(int32_t index) {
    return MadeOnce(Entry(index), &FilterModuleEntry::pathA, &FilterModuleEntry::pathW, FILTER_MADE_PATH_A,
                    NarrowCopy, kEmptyA);
}

uint32_t CFilterMgr::GetID(int32_t index) {
    FilterModuleEntry* e = Entry(index);
    return e ? e->filterId : 0;
}

int32_t CFilterMgr::FindID(uint32_t id) {
    // The list is in priority order, so when several modules share an id, the one with the lowest
    // priority value is found.
    for (int32_t i = 0; i < GetCount(); ++i)
        if (Entry(i)->filterId == id) return i;
    return -1;
}

const char* const* CFilterMgr::GetExtsA(int32_t index) {
    return MadeOnce(Entry(index), &FilterModuleEntry::extsA, &FilterModuleEntry::extsW, FILTER_MADE_EXTS_A,
                    NarrowList, kEmptyListA);
}

const char* const* CFilterMgr::GetDependenciesA(int32_t index) {
    return MadeOnce(Entry(index), &FilterModuleEntry::dependenciesA, &FilterModuleEntry::dependenciesW,
                    FILTER_MADE_DEPENDENCIES_A, NarrowList, kEmptyListA);
}

int32_t CFilterMgr::CanReadFile(int32_t index, CInputFile* input) {
    FilterModuleEntry* e = Entry(index);
    if (!e || !e->canReadFile || !input) return 0;
    // The module may read from the stream to decide, so the position is noted first and put back
    // whatever the answer.
    uint32_t position = input->GetPosition();
    int32_t answer = e->canReadFile(input);
    RestorePosition(input, position);
    return answer;
}

void* CFilterMgr::CreateForStream(CInputFile* input) {
    if (!input) return nullptr;
    uint32_t position = input->GetPosition();
    for (int32_t i = 0; i < GetCount(); ++i) {
        FilterModuleEntry* e = Entry(i);
        if (!e->canReadFile) continue;
        int32_t answer = e->canReadFile(input);
        // Restored after every question, before the answer is looked at: the next module must see
        // the same bytes, and the caller gets the stream back where it was when an instance is
        // returned.
        RestorePosition(input, position);
        if (!answer) continue;
        // A module that accepts the stream but fails to create an instance does not end the
        // search; the next one that accepts gets its turn.
        if (void* instance = e->createFilter(e->userValue)) return instance;
    }
    return nullptr;
}

void* CFilterMgr::CreateByID(uint32_t id) {
    for (int32_t i = 0; i < GetCount(); ++i) {
        FilterModuleEntry* e = Entry(i);
        if (e->filterId != id) continue;
        // As with streams, a null instance moves on to the next module with the same id, so this
        // can succeed with an entry other than the one FindID reports.
        if (void* instance = e->createFilter(e->userValue)) return instance;
    }
    return nullptr;
}

void* CFilterMgr::CreateByIndex(int32_t index) {
    FilterModuleEntry* e = Entry(index);
    return e && e->createFilter ? e->createFilter(e->userValue) : nullptr;
}

void CFilterMgr::UnloadFilter(int32_t index) {
    FilterModuleEntry* e = Entry(index);
    if (!e) return;
    // The entry goes first and its slot after, which works because the removal uses only the
    // index. Later entries move down by one: after unloading index 1, the former index 2 answers
    // as 1. Strings obtained from this entry are no longer valid, and managers sharing the list
    // see the change too.
    ReleaseFilterEntry(e);
    delete e;
    PtrArray_RemoveRange(&list->entries, index, 1);
}

const char16_t* CFilterMgr::GetNameW(int32_t index) {
    return MadeOnce(Entry(index), &FilterModuleEntry::nameW, &FilterModuleEntry::nameA, FILTER_MADE_NAME_W,
                    WideCopy, kEmptyW);
}

const char16_t* CFilterMgr::GetPathW(int32_t index) {
    FilterModuleEntry* e = Entry(index);
    // No conversion is needed here, since LoadModule stores the wide path for every entry it
    // returns.
    return e && e->pathW ? e->pathW : kEmptyW;
}

const char16_t* const* CFilterMgr::GetExtsW(int32_t index) {
    return MadeOnce(Entry(index), &FilterModuleEntry::extsW, &FilterModuleEntry::extsA, FILTER_MADE_EXTS_W,
                    WidenList, kEmptyListW);
}

const char16_t* const* CFilterMgr::GetDependenciesW(int32_t index) {
    return MadeOnce(Entry(index), &FilterModuleEntry::dependenciesW, &FilterModuleEntry::dependenciesA,
                    FILTER_MADE_DEPENDENCIES_W, WidenList, kEmptyListW);
}

// --- CImageFilterMgr ---

CImageFilterMgr::~CImageFilterMgr() = default;

void CImageFilterMgr::LoadImageFilters(const char16_t* folder, uint32_t userValue) {
    LoadFilters(folder, u"*.ift", userValue);
}

void CImageFilterMgr::LoadImageFiltersA(const char* folder, uint32_t userValue) {
    // The folder is converted with the library's code page, whereas LoadFiltersA uses the
    // system's.
    char16_t* wide = ToWide(folder, kLibraryCodePage);
    LoadImageFilters(wide, userValue);
    FreeConvertedString(wide);
}

namespace {
template <int32_t (CFilterImpl::*Ask)()> int32_t AskInstance(CImageFilterMgr* manager, int32_t index) {
    // These answers are virtual operations of an instance, not module entry points, so a temporary
    // instance is created for each question. The cast is valid only for image filter modules,
    // whose CreateFilter answers a CFilterImpl.
    auto* instance = static_cast<CFilterImpl*>(manager->CreateByIndex(index));
    if (!instance) return 0;
    int32_t answer = (instance->*Ask)();
    // The instance came from the module, so it is handed back through its own Release and not
    // deleted here.
    instance->Release();
    return answer;
}
} // namespace

int32_t CImageFilterMgr::ReadsImages(int32_t index) { return AskInstance<&CFilterImpl::ReadsImages>(this, index); }
int32_t CImageFilterMgr::ReadsAnimations(int32_t index) {
    return AskInstance<&CFilterImpl::ReadsAnimations>(this, index);
}

// --- CSoundFilterMgr ---

SoundFilterHooks& GetSoundFilterHooks() {
    // One set of hooks for all sound managers, made at the first call. The reference lets other
    // code fill it in; either hook may stay null and is tested before use.
    static SoundFilterHooks hooks;
    return hooks;
}

CSoundFilterMgr::CSoundFilterMgr(const CSoundFilterMgr& other) : CFilterMgr() {
    // The copy shares the list and counts itself as a holder, so neither manager unloads the
    // modules while the other still holds them. startedSound is not taken over from the other
    // manager.
    list = other.list;
    if (list) ++list->references;
}

CSoundFilterMgr::~CSoundFilterMgr() = default;

void CSoundFilterMgr::FreeFilters() {
    if (startedSound) {
        // The flag is cleared before the hook runs, so a nested FreeFilters call from the hook
        // would not announce the stop twice. The list is dropped afterwards, so the hook can still
        // look at the modules.
        startedSound = 0;
        if (GetSoundFilterHooks().stopped) GetSoundFilterHooks().stopped(this);
    }
    DropList();
}

void CSoundFilterMgr::LoadSoundFilters(const char16_t* folder, uint32_t userValue) {
    LoadFilters(folder, u"*.sft", userValue);
    // Set after loading, even if no module was found, so that the next FreeFilters runs the
    // stopped hook once to match.
    startedSound = 1;
    if (GetSoundFilterHooks().started) GetSoundFilterHooks().started(this);
}

void CSoundFilterMgr::LoadSoundFiltersA(const char* folder, uint32_t userValue) {
    char16_t* wide = ToWide(folder, kLibraryCodePage);
    LoadSoundFilters(wide, userValue);
    FreeConvertedString(wide);
}

// --- exported forms ---

void CFilterMgr_Construct(CFilterMgr* self) { ::new (self) CFilterMgr(); }
void CFilterMgr_Destruct(CFilterMgr* self) { self->~CFilterMgr(); }
CFilterMgr* CFilterMgr_New() { return new CFilterMgr(); }
// The global placement form is named explicitly because the class's own operator new hides it. The
// caller supplies the memory, which must be large enough and suitably aligned.
void CImageFilterMgr_Construct(CImageFilterMgr* self) { ::new (self) CImageFilterMgr(); }
void CImageFilterMgr_Destruct(CImageFilterMgr* self) { self->~CImageFilterMgr(); }
CImageFilterMgr* CreateImageFilterMgr() { return new CImageFilterMgr(); }
void CSoundFilterMgr_Construct(CSoundFilterMgr* self) { ::new (self) CSoundFilterMgr(); }
void CSoundFilterMgr_CopyConstruct(CSoundFilterMgr* self, const CSoundFilterMgr* other) {
    ::new (self) CSoundFilterMgr(*other);
}
void CSoundFilterMgr_Destruct(CSoundFilterMgr* self) { self->~CSoundFilterMgr(); }
CSoundFilterMgr* CreateSoundFilterMgr() { return new CSoundFilterMgr(); }

void CFilterMgr_LoadFilters(CFilterMgr* self, const char16_t* folder, const char16_t* pattern, uint32_t userValue) {
    self->LoadFilters(folder, pattern, userValue);
}
void CFilterMgr_LoadFiltersA(CFilterMgr* self, const char* folder, const char* pattern, uint32_t userValue) {
    self->LoadFiltersA(folder, pattern, userValue);
}
// The qualified call runs the base version whatever the object is; on a sound manager it drops the
// list without running the stopped hook. CSoundFilterMgr_FreeFilters is the form that includes it.
void CFilterMgr_FreeFilters(CFilterMgr* self) { self->CFilterMgr::FreeFilters(); }
void CSoundFilterMgr_FreeFilters(CSoundFilterMgr* self) { self->CSoundFilterMgr::FreeFilters(); }
void ReleaseObject(CFilterMgr* self) {
    if (self) self->ReleaseObject();
}
int32_t CFilterMgr_GetCount(CFilterMgr* self) { return self->GetCount(); }
const char* CFilterMgr_GetNameA(CFilterMgr* self, int32_t index) { return self->GetNameA(index); }
const char* CFilterMgr_GetPathA(CFilterMgr* self, int32_t index) { return self->GetPathA(index); }
uint32_t CFilterMgr_GetID(CFilterMgr* self, int32_t index) { return self->GetID(index); }
int32_t CFilterMgr_FindID(CFilterMgr* self, uint32_t id) { return self->FindID(id); }
const char* const* CFilterMgr_GetExtsA(CFilterMgr* self, int32_t index) { return self->GetExtsA(index); }
const char* const* CFilterMgr_GetDependenciesA(CFilterMgr* self, int32_t index) {
    return self->GetDependenciesA(index);
}
int32_t CFilterMgr_CanReadFile(CFilterMgr* self, int32_t index, CInputFile* input) {
    return self->CanReadFile(index, input);
}
void* CFilterMgr_CreateForStream(CFilterMgr* self, CInputFile* input) { return self->CreateForStream(input); }
void* CFilterMgr_CreateByID(CFilterMgr* self, uint32_t id) { return self->CreateByID(id); }
void* CFilterMgr_CreateByIndex(CFilterMgr* self, int32_t index) { return self->CreateByIndex(index); }
void CFilterMgr_UnloadFilter(CFilterMgr* self, int32_t index) { self->UnloadFilter(index); }
const char16_t* CFilterMgr_GetNameW(CFilterMgr* self, int32_t index) { return self->GetNameW(index); }
const char16_t* CFilterMgr_GetPathW(CFilterMgr* self, int32_t index) { return self->GetPathW(index); }
const char16_t* const* CFilterMgr_GetExtsW(CFilterMgr* self, int32_t index) { return self->GetExtsW(index); }
const char16_t* const* CFilterMgr_GetDependenciesW(CFilterMgr* self, int32_t index) {
    return self->GetDependenciesW(index);
}
void CImageFilterMgr_LoadFilters(CImageFilterMgr* self, const char16_t* folder, uint32_t userValue) {
    self->LoadImageFilters(folder, userValue);
}
void CImageFilterMgr_LoadFiltersA(CImageFilterMgr* self, const char* folder, uint32_t userValue) {
    self->LoadImageFiltersA(folder, userValue);
}
void CSoundFilterMgr_LoadFilters(CSoundFilterMgr* self, const char16_t* folder, uint32_t userValue) {
    self->LoadSoundFilters(folder, userValue);
}
void CSoundFilterMgr_LoadFiltersA(CSoundFilterMgr* self, const char* folder, uint32_t userValue) {
    self->LoadSoundFiltersA(folder, userValue);
}
int32_t CImageFilterMgr_ReadsImages(CImageFilterMgr* self, int32_t index) { return self->ReadsImages(index); }
int32_t CImageFilterMgr_ReadsAnimations(CImageFilterMgr* self, int32_t index) {
    return self->ReadsAnimations(index);
}
