// The delayed binding of the runtime library. The program reaches the
// library through its loader table: one slot per ordinal of the library's
// export list. The first call into the library binds every slot at once from
// the library written into the pack folder (loaded, then asked for its export
// table); every ordinal of the list must stand in that table under the same
// name, or the library is refused and nothing is bound.
//
// Programs that link the library's code themselves (the tests) install its
// table with UseLinkedExportTable; binding then takes that table, and the
// player's code runs unchanged.
#pragma once

#include <string>

#include "platform/base/modules.h"
#include "quillcore/core/exports.h"

extern "C" {
// The bound addresses, in the order of kLoaderEntries (null until bound).
extern void* quillrun_library_slots[];
// Called by the program's entry thunks on the first call into the library:
// binds, or reports the failure and ends the program.
void quillrun_bind_on_first_call();
}

namespace quillrun {

using ExportTableFunction = const QuillExport* (*)(int* count);

// Fills the slots from an export table: true when every ordinal of the list
// stands in it under its name; otherwise false, nothing bound, and *missing
// names the first entry that is absent or named otherwise.
bool BindLoaderTable(const QuillExport* table, int count, std::string* missing);

// Binds the runtime library once: true when it is bound (now or before).
bool BindRuntimeLibrary();
bool RuntimeLibraryBound();
// The module handle of the bound library (the program itself for a linked table).
plat::ModuleHandle BoundLibraryHandle();
// Why the last binding failed.
const std::string& BindFailure();
// How many times a library was bound since the process started.
int RuntimeLibraryBindings();
// Forgets the binding once the library has been freed.
void ForgetRuntimeLibraryBinding();

// Binds to a table linked into the program instead of loading the library
// (null: load it from the pack folder again).
void UseLinkedExportTable(ExportTableFunction table);

// What the program does when the first call into the library cannot bind it:
// set by start-up; it must not return.
using BindFailureHandler = void (*)();
void SetBindFailureHandler(BindFailureHandler handler);

} // namespace quillrun
