// Resources compiled into modules, in their standard byte forms, reached by
// type and name as the platform's resource functions find them.
//
// Every module (the program, the library, an extension module) registers the
// tables compiled into it under its module handle: strings, dialog template
// records, menu templates (bytes), bitmaps and raw resources of a named type.
// A module's resources by type:
//   4 (menu)    the registered template bytes;
//   5 (dialog)  the record written as a classic template (dialog_template.h);
//   6 (strings) block b holds strings (b - 1) * 16 to (b - 1) * 16 + 15, each
//               a u16 count and that many UTF-16 units, no terminator;
//   named types the registered raw bytes.
// Block and template bytes are made when first found and kept until
// UnregisterResources or the next registration of their table.
//
// A module reaches these functions through its import table
// (import_table.h), where a translator can put functions of its own so that
// the module's resources come out translated; the functions here always
// answer the module's own resources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/modules.h"

namespace plat {

// Standard resource types.
namespace resourcetype {
constexpr uint16_t Menu = 4;
constexpr uint16_t Dialog = 5;
constexpr uint16_t String = 6;
} // namespace resourcetype

// A resource name or type is either an integer below 0x10000 carried in the
// pointer, or a terminated text; a text "#123" stands for the integer 123.
inline const char16_t* MakeIntResourceW(uint16_t id) {
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id));
}
inline const char* MakeIntResourceA(uint16_t id) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(id)); }
inline bool IsIntResource(const void* name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// A found resource, and the handle LoadResource answers for it.
struct ResourceInfo;
using ResourceHandle = const ResourceInfo*;
using LoadedResource = const void*;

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

// Registers the string table compiled into a module; the entries stay owned by
// the module and must outlive the registration. A second registration of the
// same module replaces its table. False for a null module.
bool RegisterStringTable(ModuleHandle module, const StringResource* strings, size_t count);
// Adds a part's strings to what the module has: in a static build the library
// and the program are one module, each with a table of its own. A string of
// the same number is replaced. False for a null module.
bool AddStringTable(ModuleHandle module, const StringResource* strings, size_t count);
// Forgets every table of the module and what was made of them.
void UnregisterResources(ModuleHandle module);

// The resource of the module with the name and type (integers or texts; texts
// compared without case); null when there is none or the module is null.
ResourceHandle FindResourceW(ModuleHandle module, const char16_t* name, const char16_t* type);
ResourceHandle FindResourceA(ModuleHandle module, const char* name, const char* type);
// A handle of the found resource's bytes for LockResource; null for a null
// or unknown resource.
LoadedResource LoadResource(ModuleHandle module, ResourceHandle resource);
// The bytes of a loaded resource; null for a null or unknown handle.
const uint8_t* LockResource(LoadedResource loaded);
// The size of a found resource in bytes; 0 for a null or unknown one.
uint32_t SizeofResource(ModuleHandle module, ResourceHandle resource);

// String `id` of the module from its string block: at most capacity - 1
// units (A: bytes of the system code page) and a terminator; answers the
// number copied, 0 when the module has no such string or the buffer is null
// or empty.
int LoadStringW(ModuleHandle module, uint32_t id, char16_t* buffer, int capacity);
int LoadStringA(ModuleHandle module, uint32_t id, char* buffer, int capacity);

// Registers the dialog templates compiled into a module (they must outlive
// the registration); a second registration replaces them. False for a null
// module.
bool RegisterDialogTable(ModuleHandle module, const DialogTemplate* dialogs, size_t count);
// Adds a part's dialog templates to what the module has (see AddStringTable).
bool AddDialogTable(ModuleHandle module, const DialogTemplate* dialogs, size_t count);
// The record registered as dialog template `id` of the module (what its bytes
// are written from); null when none.
const DialogTemplate* RegisteredDialogRecord(ModuleHandle module, uint32_t id);
// Dialog template `id` of the module read from its own bytes (untranslated),
// kept with the resource; null when it is missing or damaged.
const DialogTemplate* LoadDialogTemplate(ModuleHandle module, uint32_t id);

// One menu template of a module, standard or extended, in its byte form.
struct MenuResource {
    uint32_t id;
    const uint8_t* data;
    size_t size;
};
// Registers the menu templates compiled into a module (they must outlive the
// registration); a second registration replaces them. False for a null module.
bool RegisterMenuTable(ModuleHandle module, const MenuResource* menus, size_t count);

// One resource of a type of the module's own, by integer id or by name.
struct RawResource {
    uint32_t id;          // used when name is null
    const char16_t* name; // null: by id
    const uint8_t* data;
    size_t size;
};
// Registers the resources of the named type (they must outlive the
// registration); a second registration of the type replaces them. False for a
// null module or an empty type.
bool RegisterRawResourceTable(ModuleHandle module, const char16_t* type, const RawResource* resources, size_t count);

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
