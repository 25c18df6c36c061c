// The application's embedded files as modules see them, and text files in the
// seven encodings.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>

#include "platform/base/files.h"
#include "platform/base/folders.h"
#include "platform/base/text.h"
#include "platform/base/utf.h"
#include "quillcore/core/streams/files.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/app/pack/pack.h"
#include "quillrun/app/shell/services.h"
#include "quillrun/app/shell/shell.h"

namespace quillrun {

namespace {

// Lowers one UTF-16 unit for comparing names. ASCII is done by hand, so 'Q' (0x51) becomes 'q'
// (0x71) even if the locale could not be made. Halves of surrogate pairs come back unchanged, so
// characters beyond U+FFFF match only when they are identical.
char16_t FoldCase(char16_t c) {
    // Made at the first call and kept for the run; the fixed locale keeps the user's language
    // settings from changing which names match.
    static locale_t folding = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (!folding || (c >= 0xD800 && c <= 0xDFFF)) return c;
    return static_cast<char16_t>(towlower_l(static_cast<wint_t>(c), folding));
}

bool SameNameIgnoringCase(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (FoldCase(*a) != FoldCase(*b)) return false;
        // The units are equal here, so a terminator in a means that b ends too. A shorter name has
        // already failed above, where its terminator met a character.
        if (!*a) return true;
    }
}

size_t Length(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Copies text into a buffer of kServicePathLength characters: false (and an
// empty string) when it does not fit with its terminator.
bool CopyPath(char16_t* buffer, std::u16string_view text) {
    // The terminator needs a place too: 259 characters fit, 260 do not.
    if (text.size() >= kServicePathLength) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return true;
}

// A null name becomes an empty string, which the path and open routines refuse.
std::u16string Widen(const char* name) {
    std::u16string wide;
    if (name) plat::CodePageToWide(name, plat::kCodePageSystem, wide);
    return wide;
}

// The block comes from malloc because its owners, modules among them, release it with std::free.
char16_t* NewString(std::u16string_view text) {
    auto* out = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (!out) return nullptr;
    std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = 0;
    return out;
}

// Extracts the entry into a new temporary file; the path or null.
char16_t* ExtractEmbeddedFile(const ApplicationRecord* app, const EmbeddedFile& entry) {
    // The name is made first, then the entry's bytes are copied out of the application's file,
    // found through its offset and size. The caller owns the returned string and must remove the
    // file when it is done with it.
    std::u16string path;
    if (!MakeTempFileName(u"tmp", &path)) return nullptr;
    const std::string native = plat::NativePath(path.c_str());
    bool copied = false;
    const plat::FileHandle out = plat::FileCreate(native);
    if (out != plat::kNoFile) {
        const int source = app->filePath ? File_OpenW(app->filePath, 0) : -1;
        if (source != -1) {
            copied = File_Seek(source, static_cast<int32_t>(entry.offset)) == entry.offset &&
                     CopyFileBlocks(out, source, entry.size) == 0;
            File_Close(source);
        }
        // FileClose stands first so that the file is closed even after a failed copy; a failed
        // close also counts as a failed copy.
        copied = plat::FileClose(out) && copied;
    }
    char16_t* kept = copied ? NewString(path) : nullptr;
    // Also reached when the copy worked but the string could not be made, so a null answer leaves
    // no temporary file behind.
    if (!kept) plat::RemoveFile(native);
    return kept;
}

} // namespace

// The first match in list order wins when two entries share a name. The entry stays the property
// of the list, so callers may change its path and count but must not free it.
EmbeddedFile* FindEmbeddedFile(const char16_t* name) {
    ApplicationRecord* app = CurrentApplication();
    if (!name || !*name || !app || !app->embeddedFiles.first) return nullptr;
    int32_t cursor = app->embeddedFiles.first;
    while (cursor) {
        // HandleList_Next moves the cursor on as it answers, and a cursor of 0 ends the walk.
        auto* entry = reinterpret_cast<EmbeddedFile*>(HandleList_Next(&app->embeddedFiles, &cursor));
        if (entry && SameNameIgnoringCase(entry->name, name)) return entry;
    }
    return nullptr;
}

// An embedded file hides a file on disk with the same name, and there is no second try on disk if
// the embedded one cannot be opened. The handle of an embedded file is opened on the whole
// application file, so a reader must stop after *size bytes. On failure *size is left untouched.
intptr_t OpenEmbeddedFile(const char16_t* name, uint32_t* size) {
    if (!name || !*name) return -1;
    uint32_t length = 0;
    int file = -1;
    ApplicationRecord* app = CurrentApplication();
    if (EmbeddedFile* entry = FindEmbeddedFile(name)) {
        file = app->filePath ? File_OpenW(app->filePath, 0) : -1;
        if (file != -1 && File_Seek(file, static_cast<int32_t>(entry->offset)) != entry->offset) {
            File_Close(file);
            file = -1;
        }
        length = entry->size;
    } else {
        file = File_OpenW(name, 0);
        if (file != -1) length = File_GetSize(file);
    }
    if (file == -1) return -1;
    if (size) *size = length;
    return file;
}

// An embedded file is extracted at the first request, and later requests share that copy and raise
// its count. Two requests need two releases before the temporary file goes. A name that is not
// embedded is copied as it stands, without a check that the file exists.
int32_t GetEmbeddedFilePath(const char16_t* name, char16_t* buffer) {
    if (!name || !*name) {
        buffer[0] = 0;
        return 0;
    }
    EmbeddedFile* entry = FindEmbeddedFile(name);
    if (!entry) return CopyPath(buffer, name) ? 1 : 0;
    // An empty entry is refused before the buffer is written, so its contents mean nothing after
    // this answer.
    if (entry->size == 0) return 0;
    if (entry->extractedPath) {
        // The count goes up after the copy has succeeded, so a refused request owes no release.
        if (!CopyPath(buffer, entry->extractedPath)) return 0;
        ++entry->referenceCount;
        return 1;
    }
    char16_t* path = ExtractEmbeddedFile(CurrentApplication(), *entry);
    if (!path) return 0;
    if (!CopyPath(buffer, path)) {
        plat::RemoveFile(plat::NativePath(path));
        std::free(path);
        return 0;
    }
    // The entry takes over the string here; ServiceReleaseFilePathW frees it with the last
    // reference.
    entry->extractedPath = path;
    entry->referenceCount = 1;
    return 1;
}

extern "C" {

intptr_t ServiceOpenFileW(const char16_t* name, uint32_t* size, intptr_t) { return OpenEmbeddedFile(name, size); }

intptr_t ServiceOpenFileA(const char* name, uint32_t* size, intptr_t) {
    if (!name || !*name) return -1;
    return OpenEmbeddedFile(Widen(name).c_str(), size);
}

void ServiceCloseFile(intptr_t file) {
    if (file == -1) return;
    ApplicationRecord* app = CurrentApplication();
    // The application's own handle is left open, since the rest of the program still holds it.
    if (app && file == app->file) return;
    File_Close(static_cast<int>(file));
}

int32_t ServiceGetFilePathW(const char16_t* name, char16_t* path, intptr_t) {
    return GetEmbeddedFilePath(name, path);
}

// Works in wide characters and converts the finished path. A path that fits as 259 units can
// outgrow the buffer in bytes: 100 characters of three bytes each take 300.
int32_t ServiceGetFilePathA(const char* name, char* path, intptr_t) {
    const std::u16string wide = Widen(name);
    char16_t buffer[kServicePathLength];
    const int32_t answer = GetEmbeddedFilePath(wide.c_str(), buffer);
    std::string narrow;
    if (answer) plat::WideToCodePage(buffer, plat::kCodePageSystem, narrow);
    if (narrow.size() >= kServicePathLength) {
        // The copy does not fit the caller's buffer: give the reference back.
        if (FindEmbeddedFile(wide.c_str())) ServiceReleaseFilePathW(wide.c_str());
        path[0] = 0;
        return 0;
    }
    // After a 0 answer narrow is still empty, so the caller gets an empty string and never the
    // unset local buffer.
    std::memcpy(path, narrow.c_str(), narrow.size() + 1);
    return answer;
}

void ServiceReleaseFilePathW(const char16_t* name) {
    // Names that are not embedded, or have no extracted copy, are passed over, so a module can
    // release every path it asked for without knowing its kind.
    EmbeddedFile* entry = FindEmbeddedFile(name);
    if (!entry || !entry->extractedPath) return;
    if (--entry->referenceCount > 0) return;
    plat::RemoveFile(plat::NativePath(entry->extractedPath));
    std::free(entry->extractedPath);
    // Clearing the path makes the next request extract the file again.
    entry->extractedPath = nullptr;
    entry->referenceCount = 0;
}

void ServiceReleaseFilePathA(const char* name) {
    if (!name || !*name) return;
    ServiceReleaseFilePathW(Widen(name).c_str());
}

} // extern "C"

// ---- text files ----

namespace {

// The order matters. Each marked encoding is followed by the same one without a mark, which lets
// ReadTextFile step from one to the other with ++. The range tests in DecodeText and EncodeText
// also rely on the byte encodings coming first and the big-endian ones last.
enum : int32_t {
    kTextSystem = 0,
    kTextUtf8Marked = 1,
    kTextUtf8 = 2,
    kTextUtf16LeMarked = 3,
    kTextUtf16Le = 4,
    kTextUtf16BeMarked = 5,
    kTextUtf16Be = 6,
};

// Index 0 is the default for reading and 1 the one for writing. The application's value is not
// checked here; both callers test the range before they use it.
int32_t DefaultEncoding(int which) {
    ApplicationRecord* app = CurrentApplication();
    if (app) return static_cast<int32_t>(app->values224D[which]);
    return which == 0 ? kTextSystem : kTextUtf16LeMarked;
}

// The caller has checked the encoding's range and passes a marked one only when it found the mark,
// so skipping 3 or 2 bytes cannot take size below zero.
char16_t* DecodeText(const uint8_t* bytes, size_t size, int32_t encoding) {
    if (encoding <= kTextUtf8) {
        if (encoding == kTextUtf8Marked) bytes += 3, size -= 3;
        std::u16string wide;
        if (!plat::CodePageToWide(std::string_view(reinterpret_cast<const char*>(bytes), size),
                                  encoding == kTextSystem ? plat::kCodePageSystem : plat::kCodePageUtf8, wide))
            return nullptr;
        // The text ends at its first NUL, as a terminated string does.
        return NewString(std::u16string_view(wide.c_str()));
    }
    if (encoding == kTextUtf16LeMarked || encoding == kTextUtf16BeMarked) bytes += 2, size -= 2;
    // A dangling last byte is no whole unit and is dropped.
    const size_t units = size / 2;
    // The extra unit stays zero from calloc and ends the string.
    auto* out = static_cast<char16_t*>(std::calloc(units + 1, sizeof(char16_t)));
    if (!out) return nullptr;
    const bool swap = encoding == kTextUtf16BeMarked || encoding == kTextUtf16Be;
    for (size_t i = 0; i < units; ++i) {
        // Bytes 41 00 in little-endian order and 00 41 in big-endian order both give 0x0041; swap
        // picks which byte of the pair is the low one.
        const uint8_t lo = bytes[2 * i + (swap ? 1 : 0)], hi = bytes[2 * i + (swap ? 0 : 1)];
        out[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    return out;
}

} // namespace

// A mark found in the file overrides the encoding asked for. The file is closed on every path
// after it opens, by the routine that matches the way it was opened.
char16_t* ReadTextFile(const char16_t* path, int32_t encoding, bool throughServices) {
    if (encoding == -1) encoding = DefaultEncoding(0);
    if (!path) return nullptr;
    uint32_t size = 0;
    intptr_t file = -1;
    if (throughServices) {
        file = OpenEmbeddedFile(path, &size);
    } else {
        file = File_OpenW(path, 0);
        if (file != -1) size = File_GetSize(static_cast<int>(file));
    }
    if (file == -1) return nullptr;
    auto close = [&] {
        if (throughServices)
            ServiceCloseFile(file);
        else
            File_Close(static_cast<int>(file));
    };
    // This value is taken as a failed size query and is turned away before memory is asked for.
    if (size == 0xFFFFFFFFu) {
        close();
        return nullptr;
    }
    // The two spare bytes keep the request above zero for an empty file, which also skips the
    // read. Adding them as size_t avoids a 32-bit wrap where size_t is wider.
    auto* bytes = static_cast<uint8_t*>(std::calloc(size + size_t{2}, 1));
    if (!bytes || (size && File_Read(static_cast<int>(file), bytes, size) != 0)) {
        std::free(bytes);
        close();
        return nullptr;
    }
    // No mark was found in the last case, so a marked encoding steps to its plain twin: 3 becomes
    // 4, and DecodeText does not cut off two bytes of real text.
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        encoding = kTextUtf16LeMarked;
    else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        encoding = kTextUtf16BeMarked;
    else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        encoding = kTextUtf8Marked;
    else if (encoding == kTextUtf8Marked || encoding == kTextUtf16LeMarked || encoding == kTextUtf16BeMarked)
        ++encoding;
    // The range is tested after the search for marks, so a file with a mark can be read even when
    // the encoding asked for is out of range.
    char16_t* text = encoding < 0 || encoding > kTextUtf16Be ? nullptr : DecodeText(bytes, size, encoding);
    std::free(bytes);
    close();
    return text;
}

namespace {

// The bytes of the file: its mark, then the text in the encoding. False when
// the text cannot be converted or the copy cannot be made.
bool EncodeText(std::u16string_view units, int32_t encoding, std::string& bytes) {
    static const char kUtf8Mark[] = "\xEF\xBB\xBF";
    try {
        if (encoding <= kTextUtf8) {
            if (!plat::WideToCodePage(units, encoding == kTextSystem ? plat::kCodePageSystem : plat::kCodePageUtf8,
                                      bytes))
                return false;
            if (encoding == kTextUtf8Marked) bytes.insert(0, kUtf8Mark, 3);
            return true;
        }
        const bool bigEndian = encoding >= kTextUtf16BeMarked;
        const bool marked = encoding == kTextUtf16LeMarked || encoding == kTextUtf16BeMarked;
        // The byte-order mark (U+FEFF in the text's order) goes into the sized
        // buffer as the units do.
        const size_t at = marked ? 2 : 0;
        // The buffer gets its full size at once, so the writes by index below stay inside it.
        bytes.assign(at + units.size() * 2, '\0');
        if (marked) {
            bytes[0] = bigEndian ? '\xFE' : '\xFF';
            bytes[1] = bigEndian ? '\xFF' : '\xFE';
        }
        for (size_t i = 0; i < units.size(); ++i) {
            const auto lo = static_cast<char>(units[i] & 0xFF), hi = static_cast<char>(units[i] >> 8);
            // With a mark, the letter A (0x0041) becomes FE FF 00 41 in big-endian order and FF FE
            // 41 00 in little-endian order.
            bytes[at + 2 * i] = bigEndian ? hi : lo;
            bytes[at + 2 * i + 1] = bigEndian ? lo : hi;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an ordinary refusal, so WriteTextFile answers 0 before it
        // has made the file.
        return false;
    }
}

} // namespace

int32_t WriteTextFile(const char16_t* path, const char16_t* text, int32_t encoding) {
    if (encoding == -1) encoding = DefaultEncoding(1);
    if (!text || !path) return 0;
    // Everything that can refuse the call is done before the file is made, so
    // that a refused call leaves the file as it was.
    if (encoding < 0 || encoding > kTextUtf16Be) return 0;
    std::string bytes;
    if (!EncodeText(std::u16string_view(text, Length(text)), encoding, bytes)) return 0;
    const int file = File_CreateW(path);
    if (file == -1) return 0;
    // An empty text without a mark has no bytes to write, and making the empty file counts as
    // success.
    const bool written = bytes.empty() || File_Write(file, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0;
    File_Close(file);
    return written ? 1 : 0;
}

} // namespace quillrun
