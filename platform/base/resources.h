// Resources compiled into modules, reached through a table of resource
// functions per module.
//
// Every module (the program, the library, an extension module) registers the
// string table compiled into it under its module handle. Loading a string
// goes through the module's resource functions; a translator can put its own
// functions in a module's table (keeping the ones it replaced, to call them)
// so that the module's resources come out translated. Menus and dialog
// templates join the table as further functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/modules.h"

namespace plat {

// One string of a module's string table.
struct StringResource {
    uint32_t id;
    const char16_t* text; // terminated, owned by the module
};

// One item of a dialog template. Places and sizes are in dialog units: a
// quarter of the template font's average character width across, an eighth
// of its height down.
enum class DialogItemKind : uint8_t {
    Placeholder,   // an area the host fills with controls of its own
    Label,         // static text
    GroupBox,      // a frame with its title on the top line
    EtchedFrame,   // a sunken frame, drawn into by its owner
    Button,        // a push button
    DefaultButton, // the push button that Enter presses
    Edit,          // a single-line text field
    Icon,          // an icon, set by the dialog's procedure
    RadioButton,   // a radio button: a click checks it and clears the others of its group
    CheckBox,      // a check box: a click toggles it
    Trackbar,      // a slider over a range of positions; tells the box with msg::HScroll
    UpDown,        // two arrows stepping the number of the edit made before it; msg::VScroll
};
struct DialogItemTemplate {
    int32_t id;            // -1: no id
    DialogItemKind kind;
    const char16_t* text;  // null: none
    int16_t x, y, width, height;
    bool visible;
    uint32_t style = 0;    // the control's own style bits (dialog_box.h, itemstyle)
};
struct DialogTemplate {
    uint32_t id;
    const char16_t* face; // font face name; the font layer maps it to an installed face
    int32_t pointSize;
    int16_t width, height;
    const DialogItemTemplate* items;
    size_t count;
    const char16_t* title = nullptr; // the caption; null: none
    uint32_t style = 0;              // window style bits added to the box's own
    uint32_t exStyle = 0;
};

// The resource functions of one module.
struct ResourceFunctions {
    // Copies string `id` of the module into the buffer, at most capacity - 1
    // units and a terminator; answers the number of units copied, 0 when the
    // module has no such string or the buffer is null or empty.
    int (*loadString)(ModuleHandle module, uint32_t id, char16_t* buffer, int capacity) = nullptr;
    // The dialog template `id` of the module, null when it has none.
    const DialogTemplate* (*loadDialog)(ModuleHandle module, uint32_t id) = nullptr;
};

// Registers the string table compiled into a module; the entries stay owned by
// the module and must outlive the registration. A second registration of the
// same module replaces its table. False for a null module.
bool RegisterStringTable(ModuleHandle module, const StringResource* strings, size_t count);
// Forgets a module's string table and bitmaps and restores its resource
// functions.
void UnregisterResources(ModuleHandle module);

// The resource functions that read the compiled-in tables.
ResourceFunctions CompiledResourceFunctions();
// The module's current resource functions (the compiled-in ones unless
// replaced).
ResourceFunctions GetResourceFunctions(ModuleHandle module);
// Replaces the module's resource functions; a null function stands for the
// compiled-in one. Answers the functions that were in force.
ResourceFunctions SetResourceFunctions(ModuleHandle module, const ResourceFunctions& functions);

// Loads string `id` of the module through its resource functions; see
// ResourceFunctions::loadString.
int LoadString(ModuleHandle module, uint32_t id, char16_t* buffer, int capacity);

// Registers the dialog templates compiled into a module (they must outlive
// the registration); a second registration replaces them. False for a null
// module.
bool RegisterDialogTable(ModuleHandle module, const DialogTemplate* dialogs, size_t count);
// Loads dialog template `id` of the module through its resource functions.
const DialogTemplate* LoadDialogTemplate(ModuleHandle module, uint32_t id);

// One bitmap of a module: a packed device-independent bitmap (header, colour
// table or masks, rows) of `size` bytes, owned by the module.
struct BitmapResource {
    uint32_t id;
    const uint8_t* data;
    size_t size;
};

// Registers the bitmaps compiled into a module (they must outlive the
// registration); a second registration replaces them. False for a null module.
bool RegisterBitmapTable(ModuleHandle module, const BitmapResource* bitmaps, size_t count);
// The bitmap `id` of the module: its bytes and size; false when there is none.
bool FindBitmapResource(ModuleHandle module, uint32_t id, const uint8_t** data, size_t* size);

// The module whose image holds the address (a function or variable of it), as
// the handle its loader answers; null when no module holds it. A module finds
// its own handle this way to register its resources.
ModuleHandle ModuleContaining(const void* address);

} // namespace plat
