/*
 * Fills the slot array from an export table, either one linked in or one fetched from the module
 * in the pack folder, and keeps the outcome in a single LoaderState. A first call enters through
 * quillrun_bind_on_first_call; BindRuntimeLibrary picks the table, BindLoaderTable checks and
 * copies it, and the state then holds the handle or the reason for the failure. Without a linked
 * table, the pack must be written before binding can succeed.
 */
#include "quillrun/app/startup/library_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/resources.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/startup/loader_entries.h"

extern "C" {
void* quillrun_library_slots[quillrun::kLoaderEntryCount];
}

namespace quillrun {

namespace {

struct LoaderState {
    bool bound = false;
    int bindings = 0;
    plat::ModuleHandle handle = nullptr;
    ExportTableFunction linkedTable = nullptr;
    std::string failure;
    BindFailureHandler onFailure = nullptr;
};

LoaderState& State() {
    static LoaderState state;
    return state;
}

} // namespace

bool BindLoaderTable(const QuillExport* table, int count, std::string* missing) {
    // Addresses gather here first, so a table refused halfway leaves the real slots as they were.
    static void* bound[kLoaderEntryCount];
    int at = 0;
    for (int slot = 0; slot < kLoaderEntryCount; ++slot) {
        const LoaderEntry& entry = kLoaderEntries[slot];
        // The table is sorted by ordinal; several entries may share one.
        while (at < count && table[at].ordinal < entry.ordinal) ++at;
        // The name search moves match while at stays on the ordinal's first row, so another entry
        // with that ordinal searches from there again. With rows (5, a) and (5, b), entry (5, b)
        // leaves at on 0 and ends with match on 1.
        int match = at;
        while (match < count && table[match].ordinal == entry.ordinal &&
               (!table[match].name || std::strcmp(table[match].name, entry.name) != 0))
            ++match;
        // The bounds test stands before the reads of table[match]. A row with a null address
        // counts as absent.
        if (!table || match >= count || table[match].ordinal != entry.ordinal || !table[match].address) {
            if (missing) *missing = std::to_string(entry.ordinal) + " " + entry.name;
            return false;
        }
        bound[slot] = table[match].address;
    }
    std::memcpy(quillrun_library_slots, bound, sizeof bound);
    return true;
}

bool BindRuntimeLibrary() {
    LoaderState& state = State();
    if (state.bound) return true;
    std::string missing;
    if (state.linkedTable) {
        int count = 0;
        const QuillExport* table = state.linkedTable(&count);
        if (!BindLoaderTable(table, count, &missing)) {
            state.failure = "the linked runtime library lacks ordinal " + missing;
            return false;
        }
        state.handle = plat::ModuleContaining(reinterpret_cast<const void*>(state.linkedTable));
    } else {
        FilePack& pack = ThePack();
        if (pack.PackFolder().empty()) {
            state.failure = "the runtime library is called before the pack is written";
            return false;
        }
        plat::ModuleHandle library = pack.LoadRuntimeLibrary();
        if (!library) {
            state.failure = std::string("the runtime library cannot be loaded: ") + plat::LastModuleError();
            return false;
        }
        auto exports = reinterpret_cast<ExportTableFunction>(plat::GetModuleSymbol(library, "quillcore_exports"));
        int count = 0;
        const QuillExport* table = exports ? exports(&count) : nullptr;
        if (!table) {
            state.failure = "the runtime library has no export table";
            return false;
        }
        if (!BindLoaderTable(table, count, &missing)) {
            state.failure = "the runtime library lacks ordinal " + missing;
            return false;
        }
        state.handle = library;
    }
    // Set only after every slot is filled, so a failed attempt can be repeated by a later call.
    state.bound = true;
    state.failure.clear();
    ++state.bindings;
    return true;
}

bool RuntimeLibraryBound() { return State().bound; }
plat::ModuleHandle BoundLibraryHandle() { return State().handle; }
const std::string& BindFailure() { return State().failure; }
int RuntimeLibraryBindings() { return State().bindings; }

// The binding count, the linked table and the failure handler survive, so the next bind uses the
// same kind of source and raises the count.
void ForgetRuntimeLibraryBinding() {
    LoaderState& state = State();
    state.bound = false;
    state.handle = nullptr;
    std::memset(quillrun_library_slots, 0, sizeof(void*) * kLoaderEntryCount);
}

// While a library is bound this changes nothing; the choice counts at the next actual bind, after
// ForgetRuntimeLibraryBinding.
void UseLinkedExportTable(ExportTableFunction table) { State().linkedTable = table; }

void SetBindFailureHandler(BindFailureHandler handler) { State().onFailure = handler; }

} // namespace quillrun

extern "C" void quillrun_bind_on_first_call() {
    using namespace quillrun;
    if (BindRuntimeLibrary()) return;
    if (State().onFailure) State().onFailure();
    std::fprintf(stderr, "quillrun: %s\n", BindFailure().c_str());
    // Ends the process without running exit handlers or static destructors.
    std::_Exit(1);
}
