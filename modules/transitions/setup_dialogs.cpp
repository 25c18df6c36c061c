// The effects' setup dialogs (the authoring tool's; the player never opens
// them): the templates 102 to 120, registered under the module's handle, the
// procedure all of them share and each effect's controls.
//
// Each effect's dialog is described by a row of bindings: a control (a radio
// group, a check box, a trackbar or an edit with its up-down) and the field
// of the parameter block it shows. The effect's SetupDialogProc sets the
// controls from the block on msg::InitDialog and stores a change through
// SetParams, so the same rows serve every effect and EndSetup.
#include "modules/transitions/setup_dialogs.h"

#include <array>
#include <iterator>
#include <string>

#include "modules/transitions/library.h"
#include "modules/transitions/transition_impl.h"
#include "platform/base/resources.h"
#include "platform/window/window_constants.h"
#include "quillcore/core/base/byte_order.h"

namespace quilltrans {

namespace {

using plat::DialogItemKind;
using plat::DialogItemTemplate;
using plat::DialogTemplate;
using plat::WindowHandle;

// ---- the platform's operations ----

struct DialogOps {
    plat::ModuleHandle (*moduleContaining)(const void*);
    bool (*registerDialogTable)(plat::ModuleHandle, const DialogTemplate*, size_t);
    void (*unregisterResources)(plat::ModuleHandle);
    WindowHandle (*createDialogParam)(plat::ModuleHandle, uint32_t, WindowHandle,
                                      intptr_t (*)(WindowHandle, uint32_t, uintptr_t, intptr_t), intptr_t);
    bool (*destroyWindow)(WindowHandle);
    bool (*isWindow)(WindowHandle);
    WindowHandle (*getDialogItem)(WindowHandle, int);
    intptr_t (*sendDialogItemMessage)(WindowHandle, int, uint32_t, uintptr_t, intptr_t);
    bool (*setDialogItemText)(void*, int, const char16_t*);
    bool (*setDialogItemInt)(WindowHandle, int, uint32_t, bool);
    uint32_t (*getDialogItemInt)(WindowHandle, int, bool*, bool);
    bool (*checkRadioButton)(WindowHandle, int, int, int);
    uint32_t (*isDialogButtonChecked)(WindowHandle, int);
    intptr_t (*getUserData)(WindowHandle);
    intptr_t (*setUserData)(WindowHandle, intptr_t);
    // True only when every lookup above gave a non-null pointer. It is tested before a dialog is
    // made or a message handled, so the functions behind those tests call through the pointers
    // without checking each one.
    bool complete;
};

// The function type is deduced from the member that receives the pointer, so the member's
// declaration alone decides how the operation is called; nothing checks it against the operation
// found under the name. One failed lookup leaves `complete` false for good, while the later
// lookups still run.
template <class Signature> void Bind(Signature*& out, const char* name, bool& complete) {
    out = reinterpret_cast<Signature*>(PlatformOperation(name));
    complete = complete && out;
}

// The lookups run once, at the first call, and the table is constant from then on, so an operation
// missing at that moment stays missing for as long as the module is loaded.
const DialogOps& Ops() {
    static const DialogOps ops = [] {
        DialogOps o{};
        bool complete = true;
        Bind(o.moduleContaining, "ModuleContaining", complete);
        Bind(o.registerDialogTable, "RegisterDialogTable", complete);
        Bind(o.unregisterResources, "UnregisterResources", complete);
        Bind(o.createDialogParam, "CreateDialogParam", complete);
        Bind(o.destroyWindow, "DestroyWindow", complete);
        Bind(o.isWindow, "IsWindow", complete);
        Bind(o.getDialogItem, "GetDialogItem", complete);
        Bind(o.sendDialogItemMessage, "SendDialogItemMessage", complete);
        Bind(o.setDialogItemText, "SetDialogItemText", complete);
        Bind(o.setDialogItemInt, "SetDialogItemInt", complete);
        Bind(o.getDialogItemInt, "GetDialogItemInt", complete);
        Bind(o.checkRadioButton, "CheckRadioButton", complete);
        Bind(o.isDialogButtonChecked, "IsDialogButtonChecked", complete);
        Bind(o.getUserData, "GetUserData", complete);
        Bind(o.setUserData, "SetUserData", complete);
        o.complete = complete;
        return o;
    }();
    return ops;
}

// ---- the templates ----

constexpr uint32_t kGroup = plat::style::Group;
constexpr DialogItemKind kRadio = DialogItemKind::RadioButton, kCheck = DialogItemKind::CheckBox,
                         kSlider = DialogItemKind::Trackbar, kLabel = DialogItemKind::Label;

// A radio button at row `row` of a column starting at `top`.
constexpr DialogItemTemplate Radio(int32_t id, const char16_t* text, int16_t top, int16_t row, bool first = false,
                                   int16_t x = 7) {
    // Rows are 12 units apart and each button is 10 high: top 24 and row 3 give y = 24 + 3 * 12 =
    // 60. `first` sets the group style, which begins a new radio group; without it the buttons
    // would run on from the group before, as the two groups of kZigZag would.
    return {id, kRadio, text, x, static_cast<int16_t>(top + row * 12), 150, 10, true, first ? kGroup : 0};
}

// The order counts: a button's position in its group is the value stored in the parameter block,
// for both templates that use these texts.
constexpr const char16_t* kFourWays[] = {u"From &left to right", u"From &right to left", u"From &top to bottom",
                                         u"From &bottom to top"};

// Ids need to be unique only within one template: 1015 is an edit here and a radio button in
// kStretch. Labels with -1 are never addressed. An id changed in a template has to change in its
// row of kRows too.
constexpr DialogItemTemplate kBands[] = {
    {-1, kLabel, u"Number of bands:", 7, 7, 60, 8, true, kGroup},
    {1015, DialogItemKind::Edit, nullptr, 70, 5, 40, 12, true, kGroup},
    {1017, DialogItemKind::UpDown, nullptr, 110, 5, 10, 12, true},
    Radio(1007, kFourWays[0], 24, 0, true), Radio(1008, kFourWays[1], 24, 1),
    Radio(1009, kFourWays[2], 24, 2), Radio(1010, kFourWays[3], 24, 3),
};
// Two separate radio groups, 1000 to 1001 and 1100 to 1104, each bound to its own field. Label
// 1018 has no text here because ShowSettings and the scroll messages write it from the slider's
// value.
constexpr DialogItemTemplate kZigZag[] = {
    Radio(1000, u"&Horizontal", 7, 0, true), Radio(1001, u"&Vertical", 7, 1),
    Radio(1100, u"Top-&left corner", 34, 0, true), Radio(1101, u"&Top-right corner", 34, 1),
    Radio(1102, u"&Bottom-left corner", 34, 2), Radio(1103, u"Bottom-&right corner", 34, 3),
    Radio(1104, u"&Center", 34, 4),
    {1025, kSlider, nullptr, 7, 100, 150, 15, true, kGroup},
    {1018, kLabel, nullptr, 7, 118, 150, 8, true, kGroup},
};
constexpr DialogItemTemplate kMosaic[] = {
    {1025, kSlider, nullptr, 7, 7, 150, 15, true, kGroup},
    {1018, kLabel, nullptr, 7, 25, 150, 8, true, kGroup},
};
constexpr DialogItemTemplate kDoor[] = {
    Radio(1007, u"Horizontal, from center to &left && right", 7, 0, true),
    Radio(1008, u"Horizontal, from left && &right to center", 7, 1),
    Radio(1009, u"Vertical, from center to &top && bottom", 7, 2),
    Radio(1010, u"Vertical, from top && &bottom to center", 7, 3),
};
constexpr DialogItemTemplate kScrolling[] = {
    Radio(1007, kFourWays[0], 7, 0, true), Radio(1008, kFourWays[1], 7, 1),
    Radio(1009, kFourWays[2], 7, 2), Radio(1010, kFourWays[3], 7, 3),
};
constexpr DialogItemTemplate kSquare[] = {
    {-1, kLabel, u"Square Size", 7, 7, 60, 8, true, kGroup},
    {1025, kSlider, nullptr, 7, 17, 150, 15, true, kGroup},
    {1026, kCheck, u"with Stretch for the inside square", 7, 36, 150, 10, true, kGroup},
};
constexpr DialogItemTemplate kAdvancedScrolling[] = {
    Radio(1000, u"&Style 1", 7, 0, true), Radio(1001, u"&Style 2", 7, 1), Radio(1002, u"&Style 3", 7, 2),
    Radio(1003, u"&Style 4", 7, 3),       Radio(1004, u"&Style 5", 7, 4), Radio(1005, u"&Style 6", 7, 5),
    Radio(1006, u"&Style 7", 7, 6),       Radio(1007, u"&Style 8", 7, 7), Radio(1008, u"&Randomly", 7, 8),
};
constexpr DialogItemTemplate kLine[] = {
    {-1, kLabel, u"Nb Lines", 7, 7, 60, 8, true, kGroup},
    {1025, kSlider, nullptr, 7, 17, 150, 15, true, kGroup},
    Radio(1007, u"Horizontal", 36, 0, true), Radio(1008, u"Vertical", 36, 1),
    {1026, kCheck, u"Scrolling", 7, 62, 150, 10, true, kGroup},
};
constexpr DialogItemTemplate kZigZag2[] = {
    {-1, kLabel, u"Number of lines :", 7, 7, 60, 8, true, kGroup},
    {1025, kSlider, nullptr, 7, 17, 150, 15, true, kGroup},
    Radio(1007, u"Horizontal", 36, 0, true), Radio(1008, u"Vertical", 36, 1),
};
constexpr DialogItemTemplate kCorners[] = {
    Radio(1007, u"Top Left", 7, 0, true), Radio(1008, u"Top Right", 7, 1),
    Radio(1009, u"Bottom Left", 7, 2),    Radio(1010, u"Bottom Right", 7, 3),
};
constexpr DialogItemTemplate kStretch[] = {
    Radio(1007, u"Top Left", 7, 0, true), Radio(1008, u"Top Right", 7, 1),    Radio(1009, u"Bottom Left", 7, 2),
    Radio(1010, u"Bottom Right", 7, 3),   Radio(1011, u"4 corners", 7, 4),    Radio(1012, u"Center", 7, 5),
    Radio(1013, u"Top Middle", 7, 6),     Radio(1014, u"Middle Left", 7, 7),  Radio(1015, u"Middle Right", 7, 8),
    Radio(1016, u"Bottom Middle", 7, 9),
};
constexpr DialogItemTemplate kTurn[] = {
    {-1, kLabel, u"Number of rotations", 7, 7, 80, 8, true, kGroup},
    {1025, kSlider, nullptr, 7, 17, 150, 15, true, kGroup},
    {1026, kCheck, u"See Full Image", 7, 36, 150, 10, true, kGroup},
    {1027, kCheck, u"Inverse Rotation", 7, 48, 150, 10, true, kGroup},
};
// The order differs from kStretch, and so do the stored values: "Bottom Left" is 1009 - 1007 = 2
// there and 1015 - 1007 = 8 here. Reordering the buttons would change what saved blocks mean.
constexpr DialogItemTemplate kStretch2[] = {
    Radio(1007, u"Top Left", 7, 0, true), Radio(1008, u"Top Middle", 7, 1),   Radio(1009, u"Top Right", 7, 2),
    Radio(1010, u"Middle Left", 7, 3),    Radio(1011, u"Center H", 7, 4),     Radio(1012, u"Center V", 7, 5),
    Radio(1013, u"Center H+V", 7, 6),     Radio(1014, u"Middle Right", 7, 7), Radio(1015, u"Bottom Left", 7, 8),
    Radio(1016, u"Bottom Middle", 7, 9),  Radio(1017, u"Bottom Right", 7, 10),
};
constexpr DialogItemTemplate kBack[] = {
    Radio(1007, u"Open (Stretch)", 7, 0, true),          Radio(1008, u"Slide (to Top Left)", 7, 1),
    Radio(1009, u"Slide (to Top Right)", 7, 2),          Radio(1010, u"Slide (to Bottom Left)", 7, 3),
    Radio(1011, u"Slide (to Bottom Right)", 7, 4),       Radio(1012, u"Open (Scrolling)", 7, 5),
    Radio(1013, u"Slide (V)", 7, 6),                     Radio(1014, u"Slide (H)", 7, 7),
};
constexpr DialogItemTemplate kZoom2[] = {
    Radio(1007, u"Zoom Out", 7, 0, true), Radio(1008, u"Zoom In", 7, 1),
};
// 1026 is a slider here and a check box in other templates; the Control in the row decides which
// messages it gets.
constexpr DialogItemTemplate kCell[] = {
    {-1, kLabel, u"Cols", 7, 7, 60, 8, true, kGroup},
    {1025, kSlider, nullptr, 7, 17, 150, 15, true, kGroup},
    {-1, kLabel, u"Rows", 7, 36, 60, 8, true, kGroup},
    {1026, kSlider, nullptr, 7, 46, 150, 15, true, kGroup},
};
constexpr DialogItemTemplate kTrame[] = {
    Radio(1007, u"2 Directions (Vertical)", 7, 0, true), Radio(1008, u"2 Directions (Horizontal)", 7, 1),
    Radio(1009, u"4 Directions", 7, 2),
};
constexpr DialogItemTemplate kTurn2[] = {
    {-1, kLabel, u"Nb Rotations", 7, 7, 60, 8, true, kGroup},
    {1025, kSlider, nullptr, 7, 17, 150, 15, true, kGroup},
    {1026, kCheck, u"Inverse Rotation", 7, 36, 150, 10, true, kGroup},
};

// A template: a child of the window it is made in, "Tahoma" at 8 points.
template <size_t N> constexpr DialogTemplate Template(uint32_t id, const DialogItemTemplate (&items)[N]) {
    // The item count comes from the array's type, so it follows when items are added. The template
    // keeps only a pointer to the items, which therefore have to be static arrays like those
    // above.
    return {id, u"Tahoma", 8, 170, 140, items, N, nullptr, plat::style::Child};
}

// Template 111 is written out because it has no items, and an array of length zero cannot be
// passed to Template. Each id here also has a row in kRows; CreateSetupDialog refuses an id
// without one.
constexpr DialogTemplate kTemplates[] = {
    Template(102, kBands),   Template(103, kZigZag),   Template(104, kMosaic),   Template(105, kDoor),
    Template(106, kScrolling), Template(107, kSquare), Template(108, kAdvancedScrolling), Template(109, kLine),
    Template(110, kZigZag2), {111, u"Tahoma", 8, 170, 140, nullptr, 0, nullptr, plat::style::Child},
    Template(112, kCorners), Template(113, kStretch),  Template(114, kTurn),     Template(115, kStretch2),
    Template(116, kBack),    Template(117, kZoom2),    Template(118, kCell),     Template(119, kTrame),
    Template(120, kTurn2),
};

// The module's handle, its templates registered under it at the first call.
plat::ModuleHandle Instance() {
    // Callers check Ops().complete first, since the pointers are used here untested. The
    // registration runs only once, so ForgetSetupDialogs belongs after the last dialog.
    static const plat::ModuleHandle instance = [] {
        // The address of the table stands for this module, so the handle is that of the module
        // holding the templates and not that of the program that loaded it.
        plat::ModuleHandle module = Ops().moduleContaining(&kTemplates);
        if (module) Ops().registerDialogTable(module, kTemplates, std::size(kTemplates));
        return module;
    }();
    return instance;
}
// Set once CreateSetupDialog has a module handle. It spares ForgetSetupDialogs a call of Instance,
// which would otherwise register the templates just to remove them.
bool registered = false;

// ---- the controls of each dialog ----

enum class Control : uint8_t { Radios, Check, Slider, Count };

// A control and the field it shows: `first` to `last` are a radio group's
// buttons (the value is the position in it); a slider or the count's edit
// take values from `low` to `high`, 0 never. `setOnly`: set on
// msg::InitDialog, never read back.
struct Binding {
    Control control;
    // A radio group's ids must be consecutive, because the value is worked out as id - first. For
    // a single control both are the same id.
    int first, last;
    // In bytes from the start of the block GetParams fills. The offset plus the width has to stay
    // within the effect's block, or StoreSetting drops the change.
    uint32_t offset;
    uint8_t width; // 2 or 4 bytes
    // Used by sliders and the count only; radio groups and check boxes leave them at 0 and are not
    // checked against them.
    int32_t low = 0, high = 0;
    // Row 107 uses this for radios 1000 to 1001, which kSquare has no buttons for: the field at
    // offset 0 keeps its value when the other controls are stored.
    bool setOnly = false;
    bool spotLabel = false; // label 1018 shows the value
};

// The count is two controls: the value is read from the edit, while the scroll messages come from
// the up-down.
constexpr int kCountEdit = 1015, kCountUpDown = 1017, kSpotLabel = 1018;

struct DialogRow {
    uint32_t id;
    // Room for three bindings; shorter rows leave the rest at their defaults, and only the first
    // `count` may be used. A dialog with a fourth control needs a larger array.
    std::array<Binding, 3> bindings;
    size_t count;
};

// Each binding reads control, first, last, offset, width, low, high, setOnly, spotLabel. In row
// 102 the count is 2 bytes at offset 0, from 1 to 5000, and the radios are 2 bytes at offset 2, so
// choosing 1009 stores 1009 - 1007 = 2 there. The offsets and widths must match the layout of the
// effect's parameter block, which nothing here can verify.
constexpr DialogRow kRows[] = {
    {102, {{{Control::Count, kCountEdit, kCountEdit, 0, 2, 1, 5000}, {Control::Radios, 1007, 1010, 2, 2}}}, 2},
    {103,
     {{{Control::Radios, 1000, 1001, 6, 2},
       {Control::Radios, 1100, 1104, 4, 2},
       {Control::Slider, 1025, 1025, 0, 4, 1, 100, false, true}}},
     3},
    {104, {{{Control::Slider, 1025, 1025, 0, 4, 1, 100, false, true}}}, 1},
    {105, {{{Control::Radios, 1007, 1010, 0, 2}}}, 1},
    {106, {{{Control::Radios, 1007, 1010, 0, 4}}}, 1},
    {107,
     {{{Control::Slider, 1025, 1025, 4, 4, 20, 80},
       {Control::Check, 1026, 1026, 8, 4},
       {Control::Radios, 1000, 1001, 0, 4, 0, 0, true}}},
     3},
    {108, {{{Control::Radios, 1000, 1008, 0, 4}}}, 1},
    {109,
     {{{Control::Slider, 1025, 1025, 0, 4, 1, 20}, {Control::Radios, 1007, 1008, 4, 4}, {Control::Check, 1026, 1026, 8, 4}}},
     3},
    {110, {{{Control::Slider, 1025, 1025, 4, 4, 2, 30}, {Control::Radios, 1007, 1008, 0, 4}}}, 2},
    {111, {}, 0},
    {112, {{{Control::Radios, 1007, 1010, 0, 4}}}, 1},
    {113, {{{Control::Radios, 1007, 1016, 0, 4}}}, 1},
    {114,
     {{{Control::Slider, 1025, 1025, 0, 4, 1, 7}, {Control::Check, 1026, 1026, 4, 4}, {Control::Check, 1027, 1027, 8, 4}}},
     3},
    {115, {{{Control::Radios, 1007, 1017, 0, 4}}}, 1},
    {116, {{{Control::Radios, 1007, 1014, 0, 4}}}, 1},
    {117, {{{Control::Radios, 1007, 1008, 0, 4}}}, 1},
    {118, {{{Control::Slider, 1025, 1025, 0, 4, 1, 30}, {Control::Slider, 1026, 1026, 4, 4, 1, 30}}}, 2},
    {119, {{{Control::Radios, 1007, 1009, 0, 4}}}, 1},
    {120, {{{Control::Slider, 1025, 1025, 0, 4, 1, 10}, {Control::Check, 1026, 1026, 4, 4}}}, 2},
};

const DialogRow* RowOf(uint32_t dialogId) {
    for (const DialogRow& row : kRows)
        if (row.id == dialogId) return &row;
    return nullptr;
}

// The largest parameter block.
constexpr uint32_t kLargestBlock = 16;

// There is no bounds check: ShowSettings passes a zeroed buffer of kLargestBlock bytes, and the
// rows reach byte 12 at most. A new row must keep within that buffer.
int32_t ReadField(const uint8_t* block, const Binding& b) {
    if (b.width == 2) return static_cast<int32_t>(LoadLE16(block + b.offset));
    return static_cast<int32_t>(LoadLE32(block + b.offset));
}

// Label 1018: string 1010 with the value for its "%d" and "%" for "%%".
std::u16string SpotText(int32_t value) {
    char16_t format[64];
    LoadModuleString(1010, format, static_cast<int32_t>(std::size(format)));
    std::u16string text;
    // With the format "%d%%" and the value 40 the result is "40%". A "%" before any other
    // character is copied as it stands. Looking at p[1] stays inside the string, since p[0] is not
    // the terminator.
    for (const char16_t* p = format; *p; ++p) {
        if (p[0] == u'%' && p[1] == u'd') {
            const std::string number = std::to_string(value);
            // The digits and the minus sign are ASCII, so each char widens to the same UTF-16
            // unit.
            text.append(number.begin(), number.end());
            ++p;
        } else if (p[0] == u'%' && p[1] == u'%') {
            text += u'%';
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

// The value a control holds, false when it holds none the field takes.
bool ReadControl(WindowHandle dialog, const Binding& b, int32_t* value) {
    const DialogOps& ops = Ops();
    switch (b.control) {
    case Control::Radios:
        // The first checked button decides: 1009 in a group from 1007 gives 2.
        for (int id = b.first; id <= b.last; ++id)
            if (ops.isDialogButtonChecked(dialog, id) == plat::buttoncheck::Checked) {
                *value = id - b.first;
                return true;
            }
        // With no button checked the caller stores nothing, and the field keeps its value.
        return false;
    case Control::Check: *value = ops.isDialogButtonChecked(dialog, b.first) == plat::buttoncheck::Checked ? 1 : 0; return true;
    case Control::Slider:
        *value = static_cast<int32_t>(ops.sendDialogItemMessage(dialog, b.first, plat::msg::TrackbarGetPos, 0, 0));
        break;
    case Control::Count: {
        bool ok = false;
        *value = static_cast<int32_t>(ops.getDialogItemInt(dialog, b.first, &ok, false));
        // Text that is not a number becomes 0, which the test at the end rejects, so an empty edit
        // never overwrites the stored count.
        if (!ok) *value = 0;
        break;
    }
    }
    // A slider or the count outside its range, or 0, is no value.
    return *value != 0 && *value >= b.low && *value <= b.high;
}

} // namespace

// ---- the effect's side ----

void CTransitionImpl::StoreSetting(const void* binding, int32_t value) {
    // The parameter is a void pointer because Binding is private to this file and the class
    // declaration cannot name it. Callers must pass a Binding and nothing else.
    const Binding& b = *static_cast<const Binding*>(binding);
    uint8_t block[kLargestBlock] = {};
    // Called with null, GetParams is used only for the size of the effect's block.
    const int32_t size = GetParams(nullptr);
    // Refuses a block larger than the local buffer and a field that would end past the block: 4
    // bytes at offset 8 need a size of at least 12.
    if (size <= 0 || static_cast<uint32_t>(size) > kLargestBlock || b.offset + b.width > static_cast<uint32_t>(size))
        return;
    // The whole block is fetched, one field replaced and the block handed back, so the other
    // settings survive the change.
    GetParams(block);
    if (b.width == 2) StoreLE16(block + b.offset, static_cast<uint16_t>(value));
    else StoreLE32(block + b.offset, static_cast<uint32_t>(value));
    SetParams(block, static_cast<uint32_t>(size));
}

void CTransitionImpl::ShowSettings(plat::WindowHandle dialog) {
    const DialogRow* row = RowOf(dialogId_);
    if (!row) return;
    uint8_t block[kLargestBlock] = {};
    const int32_t size = GetParams(nullptr);
    // Without a usable block the controls stay as the template made them.
    if (size <= 0 || static_cast<uint32_t>(size) > kLargestBlock) return;
    GetParams(block);
    const DialogOps& ops = Ops();
    for (size_t i = 0; i < row->count; ++i) {
        const Binding& b = row->bindings[i];
        const int32_t value = ReadField(block, b);
        switch (b.control) {
        // The reverse of ReadControl: a stored 2 in a group from 1007 checks 1009.
        case Control::Radios: ops.checkRadioButton(dialog, b.first, b.last, b.first + value); break;
        case Control::Check:
            ops.sendDialogItemMessage(dialog, b.first, plat::msg::ButtonSetCheck,
                                      value ? plat::buttoncheck::Checked : plat::buttoncheck::Unchecked, 0);
            break;
        case Control::Slider:
            // The range goes first because a trackbar limits its position to the range it has at
            // that moment. The minimum is in the low word and the maximum in the high word: 1 to
            // 100 is 0x00640001.
            ops.sendDialogItemMessage(dialog, b.first, plat::msg::TrackbarSetRange, 1,
                                      static_cast<intptr_t>(static_cast<uint32_t>(b.low) | static_cast<uint32_t>(b.high) << 16));
            ops.sendDialogItemMessage(dialog, b.first, plat::msg::TrackbarSetPos, 1, value);
            if (b.spotLabel) ops.setDialogItemText(dialog, kSpotLabel, SpotText(value).c_str());
            break;
        case Control::Count:
            // The up-down packs its range the other way round from the trackbar, maximum in the
            // low word: 1 to 5000 is 0x00011388.
            ops.sendDialogItemMessage(dialog, kCountUpDown, plat::msg::UpDownSetRange, 0,
                                      static_cast<intptr_t>(static_cast<uint32_t>(b.high) | static_cast<uint32_t>(b.low) << 16));
            ops.sendDialogItemMessage(dialog, kCountUpDown, plat::msg::UpDownSetPos, 0, value);
            // ReadControl reads the edit and not the up-down, so the edit is given the value
            // directly.
            ops.setDialogItemInt(dialog, b.first, static_cast<uint32_t>(value), false);
            break;
        }
    }
}

void CTransitionImpl::ReadSettings(plat::WindowHandle dialog) {
    const DialogRow* row = RowOf(dialogId_);
    if (!row) return;
    for (size_t i = 0; i < row->count; ++i) {
        const Binding& b = row->bindings[i];
        int32_t value = 0;
        // Each valid control is stored by itself; one without a valid value is passed over, so a
        // typed count of 6000 leaves the old count in place.
        if (!b.setOnly && ReadControl(dialog, b, &value)) StoreSetting(&b, value);
    }
}

plat::WindowHandle CTransitionImpl::CreateSetupDialog(plat::WindowHandle parent) {
    // An effect has one setup dialog at a time, so an earlier one goes before dialog_ is
    // overwritten.
    CloseSetupDialog();
    if (!RowOf(dialogId_) || !Ops().complete) return nullptr;
    plat::ModuleHandle module = Instance();
    if (!module) return nullptr;
    // Set before the dialog is made, because the templates are registered by now even if the
    // creation fails.
    registered = true;
    // `this` travels as the creation parameter and reaches TransitionDialogProc with
    // msg::InitDialog. As with Windows' CreateDialogParam, that message arrives during this call,
    // before dialog_ is assigned, which is why ShowSettings takes the window as an argument. The
    // dialog holds a bare pointer, so the effect must close it before going away.
    dialog_ = Ops().createDialogParam(module, dialogId_, parent, TransitionDialogProc, reinterpret_cast<intptr_t>(this));
    return dialog_;
}

int32_t CTransitionImpl::EndSetup(int32_t apply) {
    // The controls have to be read before the window is destroyed. This is also the step that
    // picks up a typed count, as SetupDialogProc ignores the edit's notifications. With `apply` 0
    // nothing more is read, but changes already stored while the dialog was open remain.
    if (dialog_ && apply) ReadSettings(dialog_);
    CloseSetupDialog();
    return 1;
}

void CTransitionImpl::CloseSetupDialog() {
    // The member is cleared before the window is destroyed, so a nested call finds nothing left to
    // close. The isWindow test covers a window that has already gone with its parent.
    plat::WindowHandle dialog = dialog_;
    dialog_ = nullptr;
    if (!dialog || !Ops().complete || !Ops().isWindow(dialog)) return;
    // The box no longer reaches this effect while it goes.
    Ops().setUserData(dialog, 0);
    Ops().destroyWindow(dialog);
}

intptr_t CTransitionImpl::SetupDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam) {
    const DialogRow* row = RowOf(dialogId_);
    // Without a row or the operations there is nothing to fill in, yet msg::InitDialog is still
    // answered with 1.
    if (!row || !Ops().complete) return message == plat::msg::InitDialog ? 1 : 0;
    const DialogOps& ops = Ops();
    switch (message) {
    case plat::msg::InitDialog: ShowSettings(dialog); return 1;
    case plat::msg::Destroy:
        // Destroyed from outside (with its parent): forgotten.
        if (dialog == dialog_) dialog_ = nullptr;
        return 0;
    case plat::msg::Command: {
        // The high word of wParam is the notification and the low word the control's id.
        // Notifications other than a click, such as those of the count's edit, end here.
        if ((wParam >> 16 & 0xFFFF) != plat::notify::ButtonClicked) return 0;
        const int id = static_cast<int>(wParam & 0xFFFF);
        for (size_t i = 0; i < row->count; ++i) {
            const Binding& b = row->bindings[i];
            // A click anywhere in a radio group matches the group's one binding through the range
            // of ids.
            if (b.setOnly || (b.control != Control::Radios && b.control != Control::Check) || id < b.first || id > b.last)
                continue;
            int32_t value = 0;
            if (!ReadControl(dialog, b, &value)) return 1;
            StoreSetting(&b, value);
            // Called only after the new value is in the block, here and in the scroll branch; a
            // control without a valid value returns before it.
            Finish();
            return 1;
        }
        return 0;
    }
    case plat::msg::HScroll:
    case plat::msg::VScroll: {
        // The end of a scroll brings no new position; the messages before it have already stored
        // the value.
        if ((wParam & 0xFFFF) == plat::scrollcode::EndScroll) return 0;
        const auto from = reinterpret_cast<WindowHandle>(lParam);
        for (size_t i = 0; i < row->count; ++i) {
            const Binding& b = row->bindings[i];
            // The sender is compared by window handle, and for the count that is the up-down,
            // while ReadControl below still reads the edit.
            const int source = b.control == Control::Count ? kCountUpDown : b.first;
            // A null sender is ruled out first, so it cannot match a control that getDialogItem
            // fails to find.
            if ((b.control != Control::Slider && b.control != Control::Count) || !from ||
                ops.getDialogItem(dialog, source) != from)
                continue;
            int32_t value = 0;
            if (!ReadControl(dialog, b, &value)) return 1;
            StoreSetting(&b, value);
            // Keeps the label in step with the slider; ShowSettings wrote it only once, when the
            // dialog opened.
            if (b.spotLabel) ops.setDialogItemText(dialog, kSpotLabel, SpotText(value).c_str());
            Finish();
            return 1;
        }
        return 0;
    }
    default: return 0;
    }
}

intptr_t TransitionDialogProc(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!Ops().complete) return 0;
    if (message == plat::msg::InitDialog) {
        // Stored before the effect is called, since later messages carry no pointer to the effect
        // and find it only here.
        Ops().setUserData(dialog, lParam);
        auto* effect = reinterpret_cast<CTransitionImpl*>(lParam);
        return effect ? effect->SetupDialogProc(dialog, message, wParam, lParam) : 0;
    }
    // Only the messages listed reach the effect; one that SetupDialogProc should handle in future
    // has to be added here as well.
    switch (message) {
    case plat::msg::Destroy:
    case plat::msg::Paint:
    case plat::msg::KeyDown:
    case plat::msg::KeyUp:
    case plat::msg::Command:
    case plat::msg::Timer:
    case plat::msg::HScroll:
    case plat::msg::VScroll:
    case plat::msg::LButtonDown:
    case plat::msg::LButtonUp: {
        // After CloseSetupDialog has set the user data to 0, messages sent during the destruction
        // stop here instead of reaching the effect.
        auto* effect = reinterpret_cast<CTransitionImpl*>(Ops().getUserData(dialog));
        return effect ? effect->SetupDialogProc(dialog, message, wParam, lParam) : 0;
    }
    default: return 0;
    }
}

// Does nothing if no dialog was ever requested successfully. A second call does nothing either, as
// the flag is cleared.
void ForgetSetupDialogs() {
    if (registered && Ops().complete) Ops().unregisterResources(Instance());
    registered = false;
}

const plat::DialogTemplate* SetupDialogTemplates(size_t* count) {
    *count = std::size(kTemplates);
    // The table is static and stays the module's, so the caller must not free it. `count` is
    // written without a test and must not be null.
    return kTemplates;
}

} // namespace quilltrans
