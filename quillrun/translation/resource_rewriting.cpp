// Translated copies of a module's resources in their standard byte forms:
// string blocks, dialog templates (classic and extended, with the translation
// file's dialog font) and standard menu templates. Every read is bounded by
// the resource's data.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quillrun/translation/resource_translator.h"

namespace quillrun {

namespace {

constexpr size_t kTextStep = 16;
constexpr uint32_t kSetFont = 0x40;   // DS_SETFONT
constexpr uint16_t kOrdinal = 0xFFFF;
constexpr uint16_t kMenuPopup = 0x10; // MF_POPUP
constexpr uint16_t kMenuEnd = 0x80;   // MF_END
// The top level is depth 0, so sixteen levels nested below it are accepted. The limit keeps
// malformed data from driving the recursion deeper and deeper.
constexpr int kMaxMenuDepth = 16;

// Little-endian reads within the data.
class Reader {
public:
    // The position does not pass the size: each method that moves it checks the bytes left first.
    // The subtractions of the two therefore cannot wrap around.
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool U16(uint16_t* out) {
        if (size_ - at_ < 2) return false;
        *out = static_cast<uint16_t>(data_[at_] | data_[at_ + 1] << 8);
        at_ += 2;
        return true;
    }
    // A terminated text (the terminator read, not kept).
    bool Text(std::u16string* out) {
        out->clear();
        for (;;) {
            uint16_t c = 0;
            if (!U16(&c)) return false;
            if (!c) return true;
            out->push_back(static_cast<char16_t>(c));
        }
    }
    // An 0xFFFF ordinal or a terminated text; the bytes read are at
    // [start, at()).
    bool OrdinalOrText(bool* ordinal, std::u16string* text) {
        // An ordinal's value is read but not returned, since callers copy it as raw bytes from the
        // range between the two positions.
        const size_t start = at_;
        uint16_t first = 0, value = 0;
        if (!U16(&first)) return false;
        if (first == kOrdinal) {
            *ordinal = true;
            text->clear();
            return U16(&value);
        }
        *ordinal = false;
        // The first unit already belongs to the text, so the reader steps back and reads it again.
        // For an empty text that unit is the terminator itself.
        at_ = start;
        return Text(text);
    }
    bool Skip(size_t n) {
        // Compared with what is left instead of adding n to the position, which could overflow for
        // a huge n.
        if (n > size_ - at_) return false;
        at_ += n;
        return true;
    }
    bool Align4() {
        // Rounds up, counted from the start of the resource: 29 becomes 32, and 32 stays as it is.
        const size_t next = (at_ + 3) & ~size_t{3};
        if (next > size_) return false;
        at_ = next;
        return true;
    }
    size_t at() const { return at_; }
    const uint8_t* data() const { return data_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Builds the copy in a growing buffer, low byte first to match Reader. Its alignment counts from
// the start of the buffer, as Reader's counts from the start of the data.
class Writer {
public:
    void U16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Text(std::u16string_view text) {
        for (char16_t c : text) U16(c);
        U16(0);
    }
    void Copy(const uint8_t* from, size_t n) { bytes.insert(bytes.end(), from, from + n); }
    void Align4() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

// Collects the translation of a text; an empty one is collected as empty.
bool Collect(CModuleResources& entry, TranslatedTextList& list, const std::u16string& text, int32_t kind,
             int32_t id) {
    // An empty text is not looked up but still takes a place in the list, because the writing pass
    // matches texts to list entries by order alone.
    if (text.empty()) return list.Append(u"");
    return list.Append(entry.Translate(text, kind, id));
}

// The copy of bytes made, into the record; false when it cannot be had.
bool Store(const std::vector<uint8_t>& bytes, uint32_t size, std::unique_ptr<uint8_t[]>* copy, uint32_t* copySize) {
    // The array is zeroed, so a size larger than the bytes written leaves a tail of zeros, which
    // menus make use of. One byte is allocated for size 0 to keep the pointer non-null.
    std::unique_ptr<uint8_t[]> made(new (std::nothrow) uint8_t[size ? size : 1]());
    if (!made) return false;
    std::memcpy(made.get(), bytes.data(), std::min<size_t>(bytes.size(), size));
    *copy = std::move(made);
    *copySize = size;
    return true;
}

// Rewrites a block of counted strings, which carry no terminators. Empty strings stay in as a
// count of 0, since a string's id follows from its position in the block.
bool TranslateStringBlock(CModuleResources& entry, uint32_t block, const uint8_t* data, uint32_t size,
                          std::unique_ptr<uint8_t[]>* copy, uint32_t* copySize) {
    TranslatedTextList list;
    Reader r(data, size);
    // A block holds sixteen consecutive ids and block numbers start at 1: block 7 begins at (7 -
    // 1) * 16 = 96 and ends at 111.
    int64_t id = (static_cast<int64_t>(block) - 1) * 16;
    std::vector<std::u16string> sources;
    for (uint16_t length = 0; r.U16(&length); ++id) {
        // A count running past the data ends the walk.
        std::u16string text;
        // Skipping first checks the whole string against the data, so the loop below can index the
        // raw bytes behind the new position without further tests.
        if (!r.Skip(2 * size_t{length})) break;
        text.resize(length);
        for (size_t i = 0; i < length; ++i) {
            const size_t p = r.at() - 2 * size_t{length} + 2 * i;
            text[i] = static_cast<char16_t>(data[p] | data[p + 1] << 8);
        }
        // The string id goes in the same argument as in the LoadString hooks, so both ways to a
        // string ask for the same translation.
        if (!Collect(entry, list, text, static_cast<int32_t>(id), 0)) return false;
        sources.push_back(std::move(text));
    }
    if (list.Count() == 0) return false;
    Writer w;
    for (int32_t i = 0; i < list.Count(); ++i) {
        // A translation longer than a count holds keeps its source text.
        const std::u16string& text = list[i].size() > 0xFFFF ? sources[static_cast<size_t>(i)] : list[i];
        w.U16(static_cast<uint16_t>(text.size()));
        for (char16_t c : text) w.U16(c);
    }
    return Store(w.bytes, static_cast<uint32_t>(w.bytes.size()), copy, copySize);
}

// The form and fixed header of a dialog template.
struct DialogHeader {
    bool extended = false;
    uint32_t style = 0;
    uint16_t count = 0;
    size_t fixed = 0; // bytes of the fixed header
};

// Reads either form up to the end of position and size, leaving the reader at the menu field. The
// fixed part is 18 bytes in the classic form and 26 in the extended one.
bool ReadDialogHeader(Reader& r, DialogHeader* h) {
    uint16_t first = 0, second = 0, lo = 0, hi = 0;
    if (!r.U16(&first) || !r.U16(&second)) return false;
    // In the extended form the second word is the 0xFFFF signature. In the classic form the first
    // two words are the low and high halves of the style.
    h->extended = second == kOrdinal;
    if (h->extended) {
        // help id, extended style, then the style
        if (!r.Skip(8) || !r.U16(&lo) || !r.U16(&hi)) return false;
        h->style = lo | static_cast<uint32_t>(hi) << 16;
    } else {
        h->style = first | static_cast<uint32_t>(second) << 16;
        if (!r.Skip(4)) return false;
    }
    if (!r.U16(&h->count) || !r.Skip(8)) return false;
    h->fixed = r.at();
    return true;
}

// Works in two passes over the same data. The first checks the whole template and collects the
// translations, and the second writes the copy, so a malformed template is given up before any
// output exists.
bool TranslateDialog(CModuleResources& entry, int32_t dialogId, const uint8_t* data, uint32_t size,
                     std::unique_ptr<uint8_t[]>* copy, uint32_t* copySize) {
    TranslatedTextList list;
    DialogHeader h;
    std::u16string text;
    bool ordinal = false;
    // Measure: every part checked, the texts collected.
    {
        Reader r(data, size);
        // The two fields read here are the menu and the window class. They are checked but not
        // collected, since both are identifiers and must not be translated.
        if (!ReadDialogHeader(r, &h) || !r.OrdinalOrText(&ordinal, &text) || !r.OrdinalOrText(&ordinal, &text))
            return false;
        if (!r.Text(&text) || !Collect(entry, list, text, kDialogText, dialogId)) return false;
        if (h.style & kSetFont) {
            // The extended form has 6 bytes before the face name: point size, weight, italic flag
            // and character set. The classic form has just the 2 of the point size.
            if (!r.Skip(h.extended ? 6 : 2) || !r.Text(&text)) return false;
        }
        for (uint16_t i = 0; i < h.count; ++i) {
            uint16_t extra = 0;
            if (!r.Align4() || !r.Skip(h.extended ? 24 : 18) || !r.OrdinalOrText(&ordinal, &text) ||
                !r.OrdinalOrText(&ordinal, &text))
                return false;
            // A title given as an ordinal names a resource such as an icon, so there is nothing to
            // translate and no list entry is used.
            if (!ordinal && !Collect(entry, list, text, kDialogText, dialogId)) return false;
            if (!r.U16(&extra) || !r.Skip(extra)) return false;
        }
    }
    // Write.
    Writer w;
    // Moves through the list in the order the first pass filled it. A text collected in one pass
    // but not taken in the other would shift all the titles after it.
    int32_t next = 0;
    Reader r(data, size);
    // The results of reads are ignored from here on, because the first pass has made the same
    // reads over the same bytes successfully.
    ReadDialogHeader(r, &h);
    w.Copy(data, h.fixed);
    for (int part = 0; part < 2; ++part) {
        const size_t start = r.at();
        r.OrdinalOrText(&ordinal, &text);
        w.Copy(data + start, r.at() - start);
    }
    r.Text(&text);
    w.Text(list[next++]);
    if (h.style & kSetFont) {
        uint16_t points = 0;
        r.U16(&points);
        // A font size or face set in the entry replaces the template's own; 0 or an empty face
        // keeps what the template has.
        w.U16(entry.dialogFontSize != 0 ? static_cast<uint16_t>(entry.dialogFontSize) : points);
        if (h.extended) {
            w.Copy(data + r.at(), 4);
            r.Skip(4);
        }
        r.Text(&text);
        w.Text(entry.dialogFontFace.empty() ? text : entry.dialogFontFace);
    }
    for (uint16_t i = 0; i < h.count; ++i) {
        // Source and copy are aligned separately, as translated texts shift the offsets. The
        // source may go from 50 to 52 while the copy goes from 57 to 60.
        r.Align4();
        w.Align4();
        const size_t start = r.at();
        r.Skip(h.extended ? 24 : 18);
        r.OrdinalOrText(&ordinal, &text); // the class
        w.Copy(data + start, r.at() - start);
        const size_t title = r.at();
        r.OrdinalOrText(&ordinal, &text);
        if (ordinal)
            w.Copy(data + title, r.at() - title);
        else
            w.Text(list[next++]);
        // The item's creation data is copied byte for byte together with its leading count.
        const size_t extra = r.at();
        uint16_t count = 0;
        r.U16(&count);
        r.Skip(count);
        w.Copy(data + extra, r.at() - extra);
    }
    if (w.bytes.size() > 0xFFFFFFFFu) return false;
    return Store(w.bytes, static_cast<uint32_t>(w.bytes.size()), copy, copySize);
}

// Walks one level of a standard menu, collecting its texts and the growth
// of their lengths.
bool MeasureMenu(Reader& r, CModuleResources& entry, TranslatedTextList& list, int32_t menuId, int depth,
                 int64_t* growth) {
    // Fails the whole menu instead of cutting it off, so the resource keeps its own bytes.
    if (depth > kMaxMenuDepth) return false;
    for (;;) {
        uint16_t flags = 0, id = 0;
        std::u16string text;
        if (!r.U16(&flags)) return false;
        // A popup item has no id word; its text follows the flags directly.
        if (!(flags & kMenuPopup) && !r.U16(&id)) return false;
        if (!r.Text(&text) || !Collect(entry, list, text, kMenuText, menuId)) return false;
        *growth += 2 * (static_cast<int64_t>(list[list.Count() - 1].size()) - static_cast<int64_t>(text.size()));
        if ((flags & kMenuPopup) && !MeasureMenu(r, entry, list, menuId, depth + 1, growth)) return false;
        // Tested after the submenu has been walked, because the last item of a level can itself be
        // a popup whose items still follow.
        if (flags & kMenuEnd) return true;
    }
}

// Repeats MeasureMenu's walk without its checks, so it must run on data that walk has accepted,
// with the list it filled. Flags and ids are kept and the texts replaced.
void WriteMenu(Reader& r, Writer& w, const TranslatedTextList& list, int32_t* next) {
    for (;;) {
        uint16_t flags = 0, id = 0;
        std::u16string text;
        r.U16(&flags);
        w.U16(flags);
        if (!(flags & kMenuPopup)) {
            r.U16(&id);
            w.U16(id);
        }
        r.Text(&text);
        w.Text(list[(*next)++]);
        if (flags & kMenuPopup) WriteMenu(r, w, list, next);
        if (flags & kMenuEnd) return;
    }
}

} // namespace

// TranslatedTextList -------------------------------------------------------

bool TranslatedTextList::Append(std::u16string_view text) noexcept {
    try {
        // Storage grows sixteen places at a time, so count, not the vector's size, tells how many
        // texts there are.
        if (count == Room()) texts.resize(texts.size() + kTextStep);
        texts[static_cast<size_t>(count)].assign(text);
        ++count;
        return true;
    } catch (...) {
        // The count is raised last, so a failed allocation leaves the texts collected so far as
        // they were.
        return false;
    }
}

// Clearing destroys the texts, and shrinking then asks for the vector's own storage to be given
// back as well.
void TranslatedTextList::Free() noexcept {
    texts.clear();
    texts.shrink_to_fit();
    count = 0;
}

// Menus ----------------------------------------------------------------------

bool TranslateMenuItems(CModuleResources& entry, const uint8_t* data, uint32_t size, int32_t menuId,
                        std::unique_ptr<uint8_t[]>* copy, uint32_t* copySize) {
    if (!data || !copy || !copySize) return false;
    try {
        Reader r(data, size);
        uint16_t version = 0, offset = 0;
        // An extended template (version 1) is not rewritten.
        if (!r.U16(&version) || !r.U16(&offset) || version != 0 || !r.Skip(offset)) return false;
        // The second header word says how many more bytes precede the first item, so the header is
        // 4 bytes plus that offset and is copied whole.
        const size_t header = r.at();
        TranslatedTextList list;
        int64_t growth = 0;
        if (!MeasureMenu(r, entry, list, menuId, 0, &growth)) return false;
        // The copy keeps the source size plus the change in its texts: 100 bytes with one text 3
        // characters longer gives 106. Bytes after the last item are counted too.
        const int64_t measured = static_cast<int64_t>(size) + growth;
        Writer w;
        w.Copy(data, header);
        Reader again(data, size);
        again.Skip(header);
        int32_t next = 0;
        WriteMenu(again, w, list, &next);
        // The bytes after the top level's end stay zero.
        if (measured < static_cast<int64_t>(w.bytes.size()) || measured > 0xFFFFFFFF) return false;
        return Store(w.bytes, static_cast<uint32_t>(measured), copy, copySize);
    } catch (...) {
        return false;
    }
}

// CResourceData::BuildTranslatedResource -------------------------------------

void CResourceData::BuildTranslatedResource(CModuleResources& entry, const uint8_t* data, uint32_t size) {
    // An existing copy is left alone, because pointers to it may already have been handed out by
    // HookLockResource.
    if (!CurrentTranslatorImpl || translatedCopy || !data) return;
    // The copy is built in locals, so the record takes it over only when it is complete.
    std::unique_ptr<uint8_t[]> copy;
    uint32_t copySize = 0;
    bool made = false;
    try {
        switch (type) {
        case kStringBlockResource: made = TranslateStringBlock(entry, id, data, size, &copy, &copySize); break;
        case kDialogResource:
            made = TranslateDialog(entry, static_cast<int32_t>(id), data, size, &copy, &copySize);
            break;
        case kMenuResource:
            made = TranslateMenuItems(entry, data, size, static_cast<int32_t>(id), &copy, &copySize);
            break;
        default: break;
        }
    } catch (...) {
        made = false;
    }
    // Reached for malformed data, failed allocations and types not handled above. The hooks see no
    // copy and hand out the module's own bytes and size.
    if (!made) {
        translatedCopy.reset();
        translatedSize = 0;
        return;
    }
    // Pointer and size are set together, since HookSizeofResource trusts the size as soon as a
    // copy is present.
    translatedCopy = std::move(copy);
    translatedSize = copySize;
}

} // namespace quillrun
