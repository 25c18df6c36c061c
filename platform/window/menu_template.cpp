// Menus built from menu templates held in memory, in the standard form and in
// the extended form. Every read is checked against the template's size.
#include <cstring>

#include "platform/window/window_menu.h"

#include <string>

#include "platform/base/resources.h"
#include "platform/base/text.h"

namespace plat {

namespace {

// The outermost menu is depth 0, so popups may nest 16 deep. A 17th level fails the whole
// template, which bounds the recursion however the data is built.
constexpr int kMaxDepth = 16;

// Standard item options.
constexpr uint16_t kStdPopup = 0x0010;
constexpr uint16_t kStdEnd = 0x0080;
// Options handed on to AppendMenu. The popup and end bits are left out because they describe the
// template's structure, not the item.
constexpr uint16_t kStdKept = mf::Grayed | mf::Disabled | mf::Checked | mf::MenuBarBreak | mf::MenuBreak |
                              mf::OwnerDraw | mf::RightJustify;
// Extended item fields.
constexpr uint16_t kExPopup = 0x01;
constexpr uint16_t kExEnd = 0x80;
constexpr uint32_t kExTypeKept = mf::Separator | mf::MenuBarBreak | mf::MenuBreak | mf::OwnerDraw | mf::RightJustify;
// Either of the two bits greys an item, so states 1, 2 and 3 give the same result.
constexpr uint32_t kExStateGrayed = 0x3;
constexpr uint32_t kExStateChecked = 0x8;

// A forward-only cursor over the caller's bytes, which it doesn't copy. No read moves at_ past
// size_, so the subtractions size_ - at_ can't wrap. A failed read may leave the cursor partway
// through a field, so callers give up at the first false.
class TemplateReader {
public:
    TemplateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Joins single bytes, low byte first, so the data needs no alignment: 0x34 0x12 gives 0x1234.
    bool U16(uint16_t* out) {
        if (size_ - at_ < 2 || at_ > size_) return false;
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
    // A terminated UTF-16 text.
    bool Text(std::u16string* out) {
        out->clear();
        for (;;) {
            uint16_t c = 0;
            if (!U16(&c)) return false;
            if (c == 0) return true;
            out->push_back(static_cast<char16_t>(c));
        }
    }
    // Rounds up relative to the template's start, not the memory address: 22 becomes 24, and 24
    // stays. Fails if the padding would run past the end.
    bool AlignTo4() {
        size_t next = (at_ + 3) & ~size_t{3};
        if (next > size_) return false;
        at_ = next;
        return true;
    }
    bool Skip(size_t n) {
        if (n > size_ - at_) return false;
        at_ += n;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Appends items to menu until one carries the end bit. Running out of data first is a failure, so
// an empty list is one too. On failure menu keeps what it has gained, and the caller destroys it.
bool ReadStandardItems(TemplateReader& r, MenuHandle menu, int depth) {
    if (depth > kMaxDepth) return false;
    for (;;) {
        uint16_t options = 0;
        if (!r.U16(&options)) return false;
        std::u16string text;
        if (options & kStdPopup) {
            if (!r.Text(&text)) return false;
            // A popup has no id field; its own items follow its text directly. Until AppendMenu
            // succeeds no menu holds the popup, so a failure must destroy it here.
            MenuHandle popup = CreatePopupMenu();
            if (!ReadStandardItems(r, popup, depth + 1) ||
                !AppendMenu(menu, mf::Popup | (options & kStdKept), reinterpret_cast<uintptr_t>(popup), text.c_str())) {
                DestroyMenu(popup);
                return false;
            }
        } else {
            uint16_t id = 0;
            if (!r.U16(&id) || !r.Text(&text)) return false;
            // An item without id and text is a separator.
            uint32_t flags = (id == 0 && text.empty()) ? mf::Separator : (options & kStdKept);
            if (!AppendMenu(menu, flags, id, text.c_str())) return false;
        }
        // Tested after the nested items are read, since a last item that is a popup still has its
        // children behind it.
        if (options & kStdEnd) return true;
    }
}

bool ReadExtendedItems(TemplateReader& r, MenuHandle menu, int depth) {
    if (depth > kMaxDepth) return false;
    for (;;) {
        uint32_t type = 0, state = 0, id = 0;
        uint16_t resInfo = 0;
        std::u16string text;
        // Each item starts on a 4-byte boundary. One at 0 with the text "Cut" takes 14 bytes of
        // fields and 8 of text, ending at 22, so the next starts at 24.
        if (!r.AlignTo4() || !r.U32(&type) || !r.U32(&state) || !r.U32(&id) || !r.U16(&resInfo) || !r.Text(&text))
            return false;
        uint32_t flags = (type & kExTypeKept) | ((state & kExStateGrayed) ? mf::Grayed : 0) |
                         ((state & kExStateChecked) ? mf::Checked : 0);
        if (resInfo & kExPopup) {
            // The help id sits between a popup's text and its children. It is read only to step
            // over it.
            uint32_t helpId = 0;
            if (!r.AlignTo4() || !r.U32(&helpId)) return false;
            MenuHandle popup = CreatePopupMenu();
            if (!ReadExtendedItems(r, popup, depth + 1) ||
                !AppendMenu(menu, mf::Popup | (flags & ~mf::Separator), reinterpret_cast<uintptr_t>(popup),
                            text.c_str())) {
                DestroyMenu(popup);
                return false;
            }
        } else if (!AppendMenu(menu, flags, id, text.c_str())) {
            return false;
        }
        if (resInfo & kExEnd) return true;
    }
}

} // namespace

MenuHandle LoadMenuIndirect(const uint8_t* data, size_t size) {
    if (!data) return nullptr;
    TemplateReader r(data, size);
    uint16_t version = 0, offset = 0;
    if (!r.U16(&version) || !r.U16(&offset)) return nullptr;
    if (version != 0 && version != 1) return nullptr;
    // The offset counts from the end of the 4-byte header: an offset of 4 puts the first item at
    // byte 8.
    if (!r.Skip(offset)) return nullptr;
    // Created only once the header has passed, so the earlier returns have nothing to destroy.
    MenuHandle menu = CreateMenu();
    bool ok = version == 0 ? ReadStandardItems(r, menu, 0) : ReadExtendedItems(r, menu, 0);
    if (!ok) {
        DestroyMenu(menu);
        return nullptr;
    }
    return menu;
}

MenuHandle LoadMenuW(ModuleHandle module, const char16_t* name) {
    ResourceHandle found = FindResourceW(module, name, MakeIntResourceW(resourcetype::Menu));
    const uint8_t* data = LockResource(LoadResource(module, found));
    return data ? LoadMenuIndirect(data, SizeofResource(module, found)) : nullptr;
}

MenuHandle LoadMenuA(ModuleHandle module, const char* name) {
    if (!name) return nullptr;
    std::u16string wide;
    // An integer id is carried in the pointer itself and must not be read as text, so it goes on
    // unconverted.
    if (!IsIntResource(name)) CodePageToWide(name, kCodePageSystem, wide);
    return LoadMenuW(module, IsIntResource(name) ? reinterpret_cast<const char16_t*>(name) : wide.c_str());
}

} // namespace plat
