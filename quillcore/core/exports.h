// The exported ordinal interface of quillcore.
//
// ELF has no ordinals, so the library exports one C symbol, quillcore_exports,
// that lists every export with its ordinal number, its operation name and its
// address. The numbers are the contract between the deliverables; the names
// are for tools and diagnostics. The list itself is exports.def.
#pragma once

struct QuillExport {
    int ordinal;
    const char* name;
    void* address;
};

extern "C" const QuillExport* quillcore_exports(int* count);
