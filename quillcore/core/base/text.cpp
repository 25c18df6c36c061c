/*
 * Converts strings and font descriptions between UTF-16 and 8-bit code pages. The string
 * conversions run in two steps: the platform converts into a temporary string, then the result is
 * copied into a new block that the caller owns. The library code page is one atomic value shared
 * by all threads and read at the moment a call passes -1. The font conversions bypass it, use the
 * system code page and write into the caller's structure.
 */
#include "quillcore/core/base/text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "platform/base/version.h"
#include "quillcore/core/base/edge.h"
#include "quillcore/core/base/memory.h"

namespace {

// Written at start-up (or on request), read everywhere.
std::atomic<int> libraryCodePage{plat::kCodePageSystem};
std::atomic<int> wideInterface{0};

// Just -1 is replaced; 0 and other numbers go to the platform as given.
int Resolve(int codePage) { return codePage == kLibraryCodePage ? libraryCodePage.load() : codePage; }

} // namespace

char* ToNarrow(const char16_t* text, int codePage) {
    return Guarded(static_cast<char*>(nullptr), [&]() -> char* {
        if (!text) return nullptr;
        std::u16string_view wide(text);
        std::string narrow;
        plat::WideToCodePage(wide, Resolve(codePage), narrow);
        // Three bytes per unit covers most code pages; some need four or more.
        size_t size = std::max(3 * wide.size() + 3, narrow.size() + 3);
        char* block = nullptr;
        if (!Mem_AllocZero(size, &block)) return nullptr;
        // The block arrives zeroed and is at least 3 bytes longer than the text, so the copy needs
        // no terminator of its own: two units that give two bytes get a block of 9.
        std::memcpy(block, narrow.data(), narrow.size());
        return block;
    });
}

char16_t* ToWide(const char* text, int codePage) {
    return Guarded(static_cast<char16_t*>(nullptr), [&]() -> char16_t* {
        if (!text) return nullptr;
        std::string_view narrow(text);
        std::u16string wide;
        plat::CodePageToWide(narrow, Resolve(codePage), wide);
        size_t units = std::max(narrow.size(), wide.size()) + 1;
        char16_t* block = nullptr;
        if (!Mem_Alloc(units * sizeof(char16_t), &block)) return nullptr;
        std::copy(wide.begin(), wide.end(), block);
        // The zeroing of the tail is done here, since this block is not asked for zeroed. The tail
        // holds at least one unit, the terminator.
        std::fill(block + wide.size(), block + units, u'\0');
        return block;
    });
}

void FreeConvertedString(void* text) { Mem_Free(&text); }

int GetLibraryCodePage() { return libraryCodePage; }

int SetLibraryCodePage(int codePage) { return libraryCodePage.exchange(codePage); }

int InitWideSupport() {
    plat::OsVersionInfo version{};
    version.size = sizeof version;
    wideInterface = plat::GetOsVersion(&version) ? 1 : 0;
    return wideInterface;
}

int LogFontToWide(plat::LogFontW* out, const plat::LogFontA* in) {
    return Guarded(0, [&]() {
        if (!out || !in) return 0;
        CopyLogFontHead(out, in);
        std::fill(std::begin(out->faceName), std::end(out->faceName), u'\0');
        const char* face = in->faceName;
        std::string_view narrow(face, std::find(face, face + sizeof in->faceName, '\0') - face);
        std::u16string wide;
        plat::CodePageToWide(narrow, plat::kCodePageSystem, wide);
        // One unit is kept for the terminator, already zero from the fill above: "Arial" copies 5
        // units and answers 6.
        size_t n = std::min(wide.size(), std::size(out->faceName) - 1);
        std::copy_n(wide.begin(), n, out->faceName);
        return static_cast<int>(n + 1);
    });
}

int LogFontToNarrow(plat::LogFontA* out, const plat::LogFontW* in) {
    return Guarded(0, [&]() {
        if (!out || !in) return 0;
        CopyLogFontHead(out, in);
        std::fill(std::begin(out->faceName), std::end(out->faceName), '\0');
        const char16_t* face = in->faceName;
        size_t units = std::find(face, face + std::size(in->faceName), u'\0') - face;
        std::string narrow;
        // Drop characters from the end until the name fits with its terminator.
        for (;;) {
            plat::WideToCodePage(std::u16string_view(face, units), plat::kCodePageSystem, narrow);
            // A name of 31 bytes fits, one of 32 does not. It is converted afresh after a cut
            // because one unit may give several bytes.
            if (narrow.size() < sizeof out->faceName || units == 0) break;
            --units;
            if (units > 0 && face[units - 1] >= 0xD800 && face[units - 1] <= 0xDBFF) --units; // keep pairs whole
        }
        size_t n = std::min(narrow.size(), sizeof out->faceName - 1);
        std::memcpy(out->faceName, narrow.data(), n);
        return static_cast<int>(n + 1);
    });
}
