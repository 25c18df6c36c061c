/*
 * Turns dialog records into template bytes and back, in the classic or the extended layout. Writer
 * appends little-endian words to a growing buffer, Reader walks the input with a bounds check
 * before it takes anything, and both align items to four bytes from the start of the data. ClassOf
 * and KindOf map item kinds to window classes with type bits and back again, so a kind added to
 * one needs its case in the other. Texts that are read move into the owned template, whose record
 * then points at them.
 */
#include "platform/base/dialog_template.h"

#include <string_view>

namespace plat {

namespace {

using namespace dialogbytes;

constexpr uint32_t kButtonTypeMask = 0xF;
constexpr uint32_t kPushButton = 0, kDefaultButton = 1, kAutoCheckBox = 3, kGroupBox = 7, kAutoRadioButton = 9;
constexpr uint32_t kStaticTypeMask = 0x1F;
constexpr uint32_t kStaticIcon = 3, kStaticEtchedFrame = 0x12;
// Marks an ordinal where a text could stand, and as the template's second word marks the extended
// form.
constexpr uint16_t kOrdinal = 0xFFFF;

class Writer {
public:
    void U16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Text(const char16_t* text) {
        for (; text && *text; ++text) U16(*text);
        U16(0);
    }
    void Align4() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

// Every read first checks the bytes left and keeps at_ no greater than size_, so the subtraction
// size_ - at_ cannot wrap. After a failed read the position may already have moved, so the caller
// gives up rather than retrying.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool U16(uint16_t* out) {
        if (size_ - at_ < 2) return false;
        *out = static_cast<uint16_t>(data_[at_] | data_[at_ + 1] << 8);
        at_ += 2;
        return true;
    }
    bool U32(uint32_t* out) {
        uint16_t lo = 0, hi = 0;
        if (!U16(&lo) || !U16(&hi)) return false;
        *out = lo | static_cast<uint32_t>(hi) << 16;
        return true;
    }
    bool I16(int16_t* out) {
        uint16_t v = 0;
        if (!U16(&v)) return false;
        *out = static_cast<int16_t>(v);
        return true;
    }
    bool Text(std::u16string* out) {
        out->clear();
        for (;;) {
            uint16_t c = 0;
            if (!U16(&c)) return false;
            if (!c) return true;
            out->push_back(static_cast<char16_t>(c));
        }
    }
    // An ordinal (0xFFFF then a u16) or a terminated text.
    bool OrdinalOrText(bool* isOrdinal, uint16_t* ordinal, std::u16string* text) {
        uint16_t first = 0;
        const size_t start = at_;
        if (!U16(&first)) return false;
        text->clear();
        if (first == kOrdinal) {
            *isOrdinal = true;
            return U16(ordinal);
        }
        *isOrdinal = false;
        // The word was a text's first character or its terminator, so it is read again as part of
        // the text; a lone zero word thus reads as an empty text.
        at_ = start;
        return Text(text);
    }
    bool Skip(size_t n) {
        if (n > size_ - at_) return false;
        at_ += n;
        return true;
    }
    bool Align4() {
        // Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. Padding cut off by the end
        // of the data is a failure.
        const size_t next = (at_ + 3) & ~size_t{3};
        if (next > size_) return false;
        at_ = next;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The class (an atom, or 0 and a name of ours) and type bits of a kind; false
// for a kind without them.
bool ClassOf(DialogItemKind kind, uint16_t* atom, const char16_t** name, uint32_t* type) {
    *type = 0;
    *atom = 0;
    *name = nullptr;
    // Edit and Label leave the type at 0; a Label's alignment or other static type comes from the
    // record's own style bits.
    switch (kind) {
    case DialogItemKind::Button: *atom = ButtonClass, *type = kPushButton; return true;
    case DialogItemKind::DefaultButton: *atom = ButtonClass, *type = kDefaultButton; return true;
    case DialogItemKind::GroupBox: *atom = ButtonClass, *type = kGroupBox; return true;
    case DialogItemKind::CheckBox: *atom = ButtonClass, *type = kAutoCheckBox; return true;
    case DialogItemKind::RadioButton: *atom = ButtonClass, *type = kAutoRadioButton; return true;
    case DialogItemKind::Edit: *atom = EditClass; return true;
    case DialogItemKind::Label: *atom = StaticClass; return true;
    case DialogItemKind::Icon: *atom = StaticClass, *type = kStaticIcon; return true;
    case DialogItemKind::EtchedFrame: *atom = StaticClass, *type = kStaticEtchedFrame; return true;
    case DialogItemKind::Placeholder: *name = kPlaceholderClass; return true;
    case DialogItemKind::Trackbar: *name = kTrackbarClass; return true;
    case DialogItemKind::UpDown: *name = kUpDownClass; return true;
    }
    return false;
}

// The kind of an item and its own style bits; false for one without a control.
bool KindOf(bool ordinalClass, uint16_t atom, std::u16string_view name, uint32_t style, DialogItemKind* kind,
            uint32_t* own) {
    const uint32_t low = style & 0xFFFF;
    // Drops the child and visible bits: the writer sets the first itself, and the reader keeps the
    // second as item.visible.
    const uint32_t kept = style & ItemStyleBits;
    if (!ordinalClass) {
        if (name == kPlaceholderClass) *kind = DialogItemKind::Placeholder;
        else if (name == kTrackbarClass) *kind = DialogItemKind::Trackbar;
        else if (name == kUpDownClass) *kind = DialogItemKind::UpDown;
        else return false;
        *own = kept;
        return true;
    }
    switch (atom) {
    case ButtonClass:
        // The low four bits choose the kind and are then cleared from the kept style, since
        // ClassOf supplies them again on writing.
        switch (low & kButtonTypeMask) {
        case kPushButton: *kind = DialogItemKind::Button; break;
        case kDefaultButton: *kind = DialogItemKind::DefaultButton; break;
        case kGroupBox: *kind = DialogItemKind::GroupBox; break;
        case kAutoCheckBox: *kind = DialogItemKind::CheckBox; break;
        case kAutoRadioButton: *kind = DialogItemKind::RadioButton; break;
        default: return false;
        }
        *own = kept & ~kButtonTypeMask;
        return true;
    case EditClass:
        *kind = DialogItemKind::Edit;
        *own = kept;
        return true;
    case StaticClass:
        switch (low & kStaticTypeMask) {
        case kStaticIcon: *kind = DialogItemKind::Icon, *own = kept & ~kStaticTypeMask; return true;
        case kStaticEtchedFrame: *kind = DialogItemKind::EtchedFrame, *own = kept & ~kStaticTypeMask; return true;
        // Several static types share this kind, so the type bits stay in the style: a low word of
        // 2 reads as Label with style 2, and the writer, adding type 0, gives 2 again.
        default: *kind = DialogItemKind::Label, *own = kept; return true;
        }
    default: return false;
    }
}

// The deque leaves earlier strings in place as it grows, so pointers already handed out stay
// valid; a short string may hold its characters inside the object, so moving it would break them.
const char16_t* Keep(OwnedDialogTemplate& owned, std::u16string&& text) {
    if (text.empty()) return nullptr;
    owned.texts.push_back(std::move(text));
    return owned.texts.back().c_str();
}

} // namespace

std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& dialog, bool extended) {
    if (dialog.count > 0xFFFF || (dialog.count && !dialog.items)) return {};
    Writer w;
    // The flag and the font block below must go together, since the reader looks for the block
    // only when the flag is set.
    const uint32_t style = dialog.style | (dialog.face ? SetFont : 0);
    if (extended) {
        w.U16(1);
        w.U16(kOrdinal);
        w.U32(0); // help id
        w.U32(dialog.exStyle);
        w.U32(style);
    } else {
        w.U32(style);
        w.U32(dialog.exStyle);
    }
    w.U16(static_cast<uint16_t>(dialog.count));
    // The box's x and y are written as 0; the reader likewise reads its position and drops it.
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(dialog.width));
    w.U16(static_cast<uint16_t>(dialog.height));
    w.U16(0); // no menu
    w.U16(0); // the box's own class
    w.Text(dialog.title);
    if (dialog.face) {
        w.U16(static_cast<uint16_t>(dialog.pointSize));
        if (extended) {
            w.U16(400); // normal weight
            w.U16(0x0100); // not italic, the default character set
        }
        w.Text(dialog.face);
    }
    for (size_t i = 0; i < dialog.count; ++i) {
        const DialogItemTemplate& item = dialog.items[i];
        uint16_t atom = 0;
        const char16_t* className = nullptr;
        uint32_t type = 0;
        if (!ClassOf(item.kind, &atom, &className, &type)) return {};
        const uint32_t itemStyle = Child | (item.visible ? Visible : 0) | type | (item.style & ItemStyleBits);
        // Word-sized fields and texts can end two bytes short of the four-byte boundary an item
        // must start on.
        w.Align4();
        if (extended) {
            w.U32(0); // help id
            w.U32(0);
            w.U32(itemStyle);
        } else {
            w.U32(itemStyle);
            w.U32(0);
        }
        w.U16(static_cast<uint16_t>(item.x));
        w.U16(static_cast<uint16_t>(item.y));
        w.U16(static_cast<uint16_t>(item.width));
        w.U16(static_cast<uint16_t>(item.height));
        // The classic form has 16 bits for the id, so -1 is stored as 0xFFFF, which the reader
        // turns back into -1.
        if (extended)
            w.U32(static_cast<uint32_t>(item.id));
        else
            w.U16(static_cast<uint16_t>(item.id));
        if (atom) {
            w.U16(kOrdinal);
            w.U16(atom);
        } else {
            w.Text(className);
        }
        w.Text(item.text);
        w.U16(0); // no creation data
    }
    // A member of a local is not moved implicitly, so without the move the whole buffer would be
    // copied.
    return std::move(w.bytes);
}

std::unique_ptr<OwnedDialogTemplate> ReadDialogTemplate(const uint8_t* data, size_t size, uint32_t id) {
    if (!data) return nullptr;
    try {
        auto owned = std::make_unique<OwnedDialogTemplate>();
        DialogTemplate& d = owned->record;
        d.id = id;
        Reader r(data, size);
        uint16_t first = 0, second = 0, count = 0;
        uint32_t style = 0, exStyle = 0;
        int16_t x = 0, y = 0;
        if (!r.U16(&first) || !r.U16(&second)) return nullptr;
        // Only the second word decides. In the classic form the two words are the halves of the
        // style: 0x0040 then 0x80C8 gives 0x80C80040 below.
        const bool extended = second == kOrdinal;
        if (extended) {
            uint32_t help = 0;
            if (!r.U32(&help) || !r.U32(&exStyle) || !r.U32(&style)) return nullptr;
        } else {
            style = first | static_cast<uint32_t>(second) << 16;
            if (!r.U32(&exStyle)) return nullptr;
        }
        if (!r.U16(&count) || !r.I16(&x) || !r.I16(&y) || !r.I16(&d.width) || !r.I16(&d.height)) return nullptr;
        bool ordinal = false;
        uint16_t number = 0;
        std::u16string text;
        // Menu and class are read to get past them; neither is kept in the record.
        if (!r.OrdinalOrText(&ordinal, &number, &text) || !r.OrdinalOrText(&ordinal, &number, &text)) return nullptr;
        if (!r.Text(&text)) return nullptr;
        d.title = Keep(*owned, std::move(text));
        d.style = style & ~SetFont;
        d.exStyle = exStyle;
        if (style & SetFont) {
            uint16_t points = 0;
            if (!r.U16(&points) || (extended && !r.Skip(4)) || !r.Text(&text)) return nullptr;
            d.pointSize = points;
            // An empty face is kept as an empty text, not null as Keep would make it, so that the
            // record still counts as having a font.
            owned->texts.push_back(std::move(text));
            d.face = owned->texts.back().c_str();
        }
        owned->items.reserve(count);
        for (uint16_t i = 0; i < count; ++i) {
            DialogItemTemplate item{};
            uint32_t itemStyle = 0, itemEx = 0, help = 0, itemId = 0;
            uint16_t shortId = 0;
            if (!r.Align4()) return nullptr;
            if (extended ? !r.U32(&help) || !r.U32(&itemEx) || !r.U32(&itemStyle)
                         : !r.U32(&itemStyle) || !r.U32(&itemEx))
                return nullptr;
            if (!r.I16(&item.x) || !r.I16(&item.y) || !r.I16(&item.width) || !r.I16(&item.height)) return nullptr;
            if (extended) {
                if (!r.U32(&itemId)) return nullptr;
                item.id = static_cast<int32_t>(itemId);
            } else {
                if (!r.U16(&shortId)) return nullptr;
                // A 16-bit 0xFFFF means -1; other ids stay unsigned, so 0x8000 is 32768.
                item.id = shortId == 0xFFFF ? -1 : shortId;
            }
            bool ordinalClass = false;
            uint16_t atom = 0;
            std::u16string className;
            if (!r.OrdinalOrText(&ordinalClass, &atom, &className)) return nullptr;
            if (!KindOf(ordinalClass, atom, className, itemStyle, &item.kind, &item.style)) return nullptr;
            bool ordinalTitle = false;
            if (!r.OrdinalOrText(&ordinalTitle, &number, &text)) return nullptr;
            item.text = ordinalTitle ? nullptr : Keep(*owned, std::move(text));
            item.visible = (itemStyle & Visible) != 0;
            uint16_t extra = 0;
            // Creation data is passed over by its byte count, which does not include the count
            // word itself.
            if (!r.U16(&extra) || !r.Skip(extra)) return nullptr;
            owned->items.push_back(item);
        }
        d.items = owned->items.data();
        d.count = owned->items.size();
        return owned;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace plat
