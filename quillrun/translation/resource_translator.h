// The resource translator: shows the dialogs, menus and strings of the program
// and of its modules in another language, from one translation file per
// module.
//
// A translation file is UTF-8 JSON (an optional UTF-8 signature first) holding
// one object:
//   "lang"         the language id of the translation (1036 French, ...)
//   "dlgfont"      the face name put into dialog templates that ask for a font
//   "dlgfontsize"  their point size (0: each template keeps its own)
//   "general"      source text -> translation, for texts of any kind; an
//                  object value chooses by string id ("105": ..., "106": ...)
//   "dialog_<id>"  source text -> translation for dialog template <id>; an
//                  object value is looked up by its member "1"
//   "menu_<id>"    the same for menu template <id>, by the member "2"
// The first file accepted sets the translator's language; a file of another
// language registers nothing.
//
// The classes keep their operations in a fixed order (their slots). A
// registered module's resource functions are replaced in its import table
// (import_hooking.h) so that its resources come out translated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/modules.h"

struct _json_value; // json-parser's value

namespace quillrun {

// The language the translator answers while it has none.
inline constexpr int32_t kUntranslatedLanguage = 1033;

// Kinds of text for Translate; a string-table text passes its string id as
// the kind (with id 0).
inline constexpr int32_t kDialogText = 1; // id: the dialog template's resource id
inline constexpr int32_t kMenuText = 2;   // id: the menu template's resource id

// Types of recorded resources.
inline constexpr uint32_t kMenuResource = 4;
inline constexpr uint32_t kDialogResource = 5;
inline constexpr uint32_t kStringBlockResource = 6;

// The resource functions a module's table holds, in the order of its saved
// functions.
enum HookedApi : int {
    kFindResourceA, kFindResourceW, kLoadResource, kSizeofResource, kLockResource, kLoadMenuA, kLoadMenuW,
    kLoadStringA, kLoadStringW, kDialogBoxParamA, kDialogBoxParamW, kCreateDialogParamA, kCreateDialogParamW,
    kHookedApiCount
};
using SavedFunction = void (*)();

// The ANSI code page of a Windows language id: the page of the script the
// language is written in, from its primary language (by its sublanguage for
// Chinese and the languages written in several scripts); 0 for a script
// without an 8-bit page, or a language not known.
uint32_t GetAnsiCodePageOfLanguage(int32_t language);

// A json-parser value and whether it owns its whole document.
class JsonRef {
public:
    JsonRef() = default;
    ~JsonRef() { Free(); }
    JsonRef(const JsonRef&) = delete;
    JsonRef& operator=(const JsonRef&) = delete;

    // Parses `length` bytes of text into an owned document (a document held
    // before is freed). A text with an escaped surrogate that is not the high
    // half of a pair followed by its low half is refused. On failure false,
    // with the parser's message, or a message of its own, in `error`
    // (kErrorSize bytes).
    static constexpr size_t kErrorSize = 128;
    bool Parse(const char* text, size_t length, char* error);
    // Releases the document when it is owned; the value is forgotten.
    void Free();

    _json_value* value = nullptr;
    bool ownsDocument = false;
};

class CModuleResources;

// The translated texts of one resource, in the order they were collected:
// owned copies, room grown 16 slots at a time.
class TranslatedTextList {
public:
    // Stores a copy of the text; false when there is no room for it.
    bool Append(std::u16string_view text) noexcept;
    // Frees every text.
    void Free() noexcept;

    int32_t Count() const { return count; }
    int32_t Room() const { return static_cast<int32_t>(texts.size()); }
    const std::u16string& operator[](int32_t i) const { return texts[static_cast<size_t>(i)]; }

private:
    int32_t count = 0;
    std::vector<std::u16string> texts;
};

// One resource of a module, recorded as it is found.
class CResourceData {
public:
    CResourceData() = default;
    virtual ~CResourceData();
    CResourceData(const CResourceData&) = delete;
    CResourceData& operator=(const CResourceData&) = delete;

    // Copies every field, duplicating the translated copy; when that cannot
    // be had the record keeps none (size 0) and the answer is false.
    bool CopyFrom(const CResourceData& other);

    // Builds the translated copy of the resource's bytes (of the record's
    // type) with the entry's translations and dialog font, once: nothing is
    // done without a current translator implementation or when the record
    // has a copy. Damaged bytes, an extended menu or a failed allocation
    // leave no copy (size 0), and the untranslated resource is used.
    void BuildTranslatedResource(CModuleResources& entry, const uint8_t* data, uint32_t size);

    uint32_t id = 0;                   // the numeric name; 0 when found by a string name
    uint32_t type = 0;                 // kMenuResource, kDialogResource, kStringBlockResource
    const void* resourceHandle = nullptr; // what the find function answered
    const void* loadedHandle = nullptr;   // what the load function answered
    uint32_t translatedSize = 0;       // bytes; 0 until built
    std::unique_ptr<uint8_t[]> translatedCopy; // null until built
};

// One registered module: its translation file and what its resources became.
class CModuleResources {
public:
    explicit CModuleResources(plat::ModuleHandle module);
    virtual ~CModuleResources();
    CModuleResources(const CModuleResources&) = delete;
    CModuleResources& operator=(const CModuleResources&) = delete;

    // Records a copy of the resource; answers its index, -1 when the array
    // cannot grow.
    virtual int32_t AddResource(const CResourceData& data);
    // The translation of a text of the given kind (see kDialogText), or a
    // copy of the text when there is none or the lookup fails; always a new
    // string (empty only when not even the copy can be made).
    virtual std::u16string Translate(std::u16string_view text, int32_t kind, int32_t id) noexcept;
    // Replaces the dialog font face (empty: none).
    virtual void SetDialogFont(std::u16string_view face);

    int32_t ResourceRoom() const { return static_cast<int32_t>(resources.size()); }

    plat::ModuleHandle module;
    int32_t referenceCount = 1;
    JsonRef document;
    std::u16string dialogFontFace; // from "dlgfont"; empty: none
    int32_t dialogFontSize = 0;    // from "dlgfontsize"; 0: none
    int32_t resourceCount = 0;
    int32_t hooked = 0;            // 1 once the module's resource functions are replaced
    // The recorded resources: resourceCount used, room grown 16 at a time.
    std::vector<std::unique_ptr<CResourceData>> resources;
    // The module's resource functions before they were replaced; null until then.
    SavedFunction savedFunctions[kHookedApiCount] = {};
};

// The translated copy of a standard menu template (kMenuText, the menu's
// id): its size is the source's plus the growth of its texts, and its bytes
// after the top level's end are zero. False (no copy) for damaged bytes, an
// extended template, pop-ups nested past 16 levels or a failed allocation.
bool TranslateMenuItems(CModuleResources& entry, const uint8_t* data, uint32_t size, int32_t menuId,
                        std::unique_ptr<uint8_t[]>* copy, uint32_t* copySize);

// The translator's working part: the language and the registered modules.
class CResourceTranslatorImpl {
public:
    // The first implementation made becomes the current one.
    CResourceTranslatorImpl();
    // Puts every module's own resource functions back, deletes every entry;
    // stops being current.
    virtual ~CResourceTranslatorImpl();
    CResourceTranslatorImpl(const CResourceTranslatorImpl&) = delete;
    CResourceTranslatorImpl& operator=(const CResourceTranslatorImpl&) = delete;

    virtual void MakeCurrent();
    // Registers the module with its translation file (the whole UTF-16
    // path): 1 registered, 0 when the path is empty, the file missing, empty,
    // unreadable, not JSON or of another language than the translator's
    // (silently). A module registered already gains a reference and keeps
    // its first document. Unless noHook, the module's resource functions are
    // replaced for its position (HookModuleImports).
    virtual int32_t LoadModule(plat::ModuleHandle module, const char16_t* path, int32_t noHook);
    virtual int32_t GetLanguage() const;
    virtual uint32_t GetCodePage() const;
    // The module entry's Translate, or a copy of the text when the module is
    // not registered.
    virtual std::u16string TranslateText(plat::ModuleHandle module, std::u16string_view text, int32_t kind,
                                         int32_t id) noexcept;
    // Gives that module's entry a copy of the face; with a null module,
    // every entry whose module is null.
    virtual void SetDialogFont(plat::ModuleHandle module, std::u16string_view face);

    // The position of the module's entry (its hook slot), -1 when none.
    int32_t FindEntry(plat::ModuleHandle module) const;
    CModuleResources* Entry(int32_t position) const;
    // Drops one reference of the entry at the position; the last one puts the
    // module's own resource functions back, deletes it and frees the position.
    void ReleaseEntry(int32_t position);
    int32_t EntryRoom() const { return static_cast<int32_t>(entries.size()); }

    int32_t language = 0;   // 0 until a file is accepted
    uint32_t codePage = 0;
    int32_t entryCount = 0; // positions in use, free ones among them
    // One per position; null is free. Room for 16 at first, grown by 16.
    std::vector<std::unique_ptr<CModuleResources>> entries;
};

// The implementation the replaced resource functions use; null when none.
extern CResourceTranslatorImpl* CurrentTranslatorImpl;

class CResourceTranslator {
public:
    CResourceTranslator();
    // Deletes the implementation with every entry.
    virtual ~CResourceTranslator();
    CResourceTranslator(const CResourceTranslator&) = delete;
    CResourceTranslator& operator=(const CResourceTranslator&) = delete;

    // Deletes the implementation and forgets it.
    virtual void ReleaseImpl();
    // Makes the implementation the current one.
    virtual void MakeCurrent();
    // Makes the implementation on first use and registers the module's
    // translation file (CResourceTranslatorImpl::LoadModule): 1 registered,
    // 0 not (also when the implementation cannot be made).
    virtual int32_t AddModule(plat::ModuleHandle module, const char16_t* path, int32_t noHook);
    // Drops one reference of the module's registration; the last one removes
    // it. Nothing happens for a module that was never registered.
    virtual void RemoveModule(plat::ModuleHandle module);
    // The language of the accepted files; kUntranslatedLanguage without an
    // implementation.
    virtual int32_t GetLanguage() const;
    // CResourceTranslatorImpl::TranslateText, or a copy of the text without
    // an implementation.
    virtual std::u16string TranslateText(plat::ModuleHandle module, std::u16string_view text, int32_t kind,
                                         int32_t id) noexcept;
    virtual void SetDialogFont(plat::ModuleHandle module, std::u16string_view face);

    // The references the module's registration holds (0: not registered).
    int32_t ModuleReferences(plat::ModuleHandle module) const;
    // The implementation; null before the first registration.
    CResourceTranslatorImpl* Implementation() const { return impl_.get(); }

private:
    std::unique_ptr<CResourceTranslatorImpl> impl_; // made by the first registration
};

// The program's one translator, made on first use (before start-up registers
// the program) and destroyed at exit.
CResourceTranslator& ResourceTranslator();

} // namespace quillrun
