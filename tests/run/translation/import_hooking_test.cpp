#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/base/dialog_template.h"
#include "platform/base/import_table.h"
#include "platform/base/resources.h"
#include "platform/base/text.h"
#include "platform/base/utf.h"
#include "platform/draw/draw.h"
#include "platform/window/dialog_box.h"
#include "platform/window/dialogs.h"
#include "platform/window/resource_imports.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_menu.h"
#include "quillrun/app/base/error_messages.h"
#include "quillrun/translation/import_hooking.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/platform/window/window_fixture.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/resource_writer.h"
#include "quillrun/app/writers/translation_writer.h"

namespace {

using namespace quillrun;
using plat::ImportedFunction;
using plat::DialogItemKind;

// A module of the tests: strings, dialog 7 and menu 3.
const plat::StringResource kStrings[] = {
    {10, u"Hello"}, {12, u"Short"}, {13, u"Untranslated"}, {14, u"Coffee"},
};
constexpr plat::DialogItemTemplate kItems[] = {
    {101, DialogItemKind::Label, u"Sound", 10, 10, 60, 8, true},
    {1, DialogItemKind::DefaultButton, u"OK", 70, 50, 50, 14, true},
};
constexpr plat::DialogTemplate kDialogs[] = {
    {7, u"MS Shell Dlg", 8, 200, 70, kItems, std::size(kItems), u"Options"},
};
const quillwriters::Bytes kMenu =
    quillwriters::MenuTemplateBytes({{0x10, 0, u"File", {{0, 10, u"Open", {}}, {0, 11, u"Quit", {}}}}});
const plat::MenuResource kMenus[] = {{3, kMenu.data(), kMenu.size()}};

constexpr char kFixtureFile[] = R"({
  "lang": 1036, "dlgfont": "DejaVu Sans", "dlgfontsize": 11,
  "general": {"Hello": "Bonjour!!!", "Short": "Court, court", "Coffee": "Caf\u00e9 cr\u00e8me"},
  "dialog_7": {"Options": "R\u00e9glages", "Sound": "Son", "OK": "D'accord"},
  "menu_3": {"File": "Fichier", "Open": "Ouvrir", "Quit": "Quitter"}
})";
constexpr char kProgramFile[] = R"({"lang": 1036, "general": {"File error!": "Erreur de fichier !"}})";

char fixtureModule;
plat::ModuleHandle Fixture() { return &fixtureModule; }

ImportedFunction Own(int index) { return plat::PlatformResourceFunctions().functions[index]; }

intptr_t EndOnCommand(plat::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == plat::msg::Command) plat::EndDialog(dialog, static_cast<intptr_t>(wParam & 0xFFFF));
    return message == plat::msg::Command;
}

void MarkA() {}
void MarkB() {}
void MarkC() {}
const ImportedFunction kA = &MarkA, kB = &MarkB, kC = &MarkC;

// The program (this test program, with its own table) and a module of the
// tests with a table of its own, on a headless window system.
class Hooks : public wintest::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        plat::InstallWindowDrawing();
        plat::ResetDialogs();
        ResourceTranslator().ReleaseImpl();
        ASSERT_EQ(CurrentTranslatorImpl, nullptr);
        ASSERT_TRUE(plat::RegisterStringTable(Fixture(), kStrings, std::size(kStrings)));
        ASSERT_TRUE(plat::RegisterDialogTable(Fixture(), kDialogs, std::size(kDialogs)));
        ASSERT_TRUE(plat::RegisterMenuTable(Fixture(), kMenus, std::size(kMenus)));
        ASSERT_TRUE(plat::RegisterImportTable(Fixture(), &imports_));
        ASSERT_TRUE(plat::RegisterImportTable(PlayerModule(), &PlayerImports()));
    }
    void TearDown() override {
        ResourceTranslator().ReleaseImpl();
        plat::UnregisterImportTable(PlayerModule(), &PlayerImports());
        plat::UnregisterImportTable(Fixture(), nullptr);
        plat::UnregisterResources(Fixture());
        plat::ResetDialogs();
        WindowTest::TearDown();
    }

    std::u16string Write(const std::string& name, const std::string& json) {
        quilltest::WriteWholeFile(dir_.File(name), quillwriters::TranslationFile(json));
        return plat::Utf8ToUtf16(dir_.File(name));
    }
    // Registers the program with its file, then the fixture with its own.
    void Register(const std::string& programJson) {
        programAccepted_ = ResourceTranslator().AddModule(PlayerModule(), Write("quillrun.txt", programJson).c_str(), 0);
        ASSERT_EQ(ResourceTranslator().AddModule(Fixture(), Write("fixture.txt", kFixtureFile).c_str(), 0), 1);
    }
    std::u16string String(uint32_t id, int capacity = 64) {
        std::u16string buffer(static_cast<size_t>(capacity) + 1, u'#');
        const int n = imports_.LoadStringW(Fixture(), id, buffer.data(), capacity);
        return std::u16string(buffer.data()) + u"/" + plat::Utf8ToUtf16(std::to_string(n));
    }

    plat::ImportTable imports_{plat::PlatformResourceFunctions()};
    quilltest::ScratchDir dir_;
    int32_t programAccepted_ = 0;
};

// One group walked: a group named in other letters, names compared without
// case after an equal first letter, entries by ordinal passed over, the first
// of two matching pairs, pairs without replacement; the outputs; bad
// arguments.
TEST_F(Hooks, PatchImportTableWalksTheNamedGroup) {
    plat::ImportThunk thunks[] = {
        {"LoadStringW", 0, &imports_.entries[plat::kImportLoadStringW]},
        {nullptr, 7, &imports_.entries[plat::kImportLoadStringA]}, // by ordinal
        {"LOADMENUW", 0, &imports_.entries[plat::kImportLoadMenuW]},
        {"loadMenuA", 0, &imports_.entries[plat::kImportLoadMenuA]},
    };
    plat::ImportDescriptor groups[] = {{"Kernel32.dll", imports_.thunks, 5}, {"USER32.DLL", thunks, std::size(thunks)}};
    imports_.descriptors = groups;
    imports_.descriptorCount = std::size(groups);

    constexpr uint32_t kUntouched = 1234;
    struct Case {
        const char* what;
        const char* group;
        std::vector<HookedApiPair> pairs;
        int32_t answer;
        uint32_t lastError;
        int32_t count;
        std::vector<ImportedFunction> previous;
        ImportedFunction stringW, stringA, menuW, menuA; // the entries after
    };
    const ImportedFunction sW = Own(plat::kImportLoadStringW), sA = Own(plat::kImportLoadStringA),
                           mW = Own(plat::kImportLoadMenuW), mA = Own(plat::kImportLoadMenuA);
    const Case cases[] = {
        {"every pair, the group in other letters", "user32.dll",
         {{"LoadStringW", kA}, {"LoadStringA", kB}, {"LoadMenuW", kC}, {"LoadMenuA", kB}}, 1, 0, 2,
         {sW, nullptr, mW, nullptr}, kA, sA, kC, mA},
        {"the first of two matching pairs", "User32.dll", {{"LoadStringW", kA}, {"LOADSTRINGW", kB}}, 1, 0, 1,
         {sW, nullptr}, kA, sA, mW, mA},
        {"a pair without replacement", "User32.dll", {{"LoadStringW", nullptr}, {"LoadMenuW", kC}}, 1, 0, 1,
         {nullptr, mW}, sW, sA, kC, mA},
        {"an unknown group", "Gdi32.dll", {{"LoadStringW", kA}}, 0, kUntouched, 0, {nullptr}, sW, sA, mW, mA},
        {"no group name", nullptr, {{"LoadStringW", kA}}, 0, plat::kErrorInvalidParameter, -1, {kC}, sW, sA, mW, mA},
        {"no pairs", "User32.dll", {}, 0, plat::kErrorInvalidParameter, -1, {}, sW, sA, mW, mA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        imports_.entries[plat::kImportLoadStringW] = sW;
        imports_.entries[plat::kImportLoadStringA] = sA;
        imports_.entries[plat::kImportLoadMenuW] = mW;
        imports_.entries[plat::kImportLoadMenuA] = mA;
        std::vector<ImportedFunction> previous(c.previous.size(), kC);
        int32_t count = -1;
        plat::SetLastError(kUntouched);
        EXPECT_EQ(PatchImportTable(Fixture(), c.group, static_cast<int32_t>(c.pairs.size()), c.pairs.data(),
                                   previous.data(), &count),
                  c.answer);
        EXPECT_EQ(plat::GetLastError(), c.lastError);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(previous, c.previous);
        EXPECT_EQ(imports_.entries[plat::kImportLoadStringW], c.stringW);
        EXPECT_EQ(imports_.entries[plat::kImportLoadStringA], c.stringA);
        EXPECT_EQ(imports_.entries[plat::kImportLoadMenuW], c.menuW);
        EXPECT_EQ(imports_.entries[plat::kImportLoadMenuA], c.menuA);
    }
    plat::SetLastError(0);
    EXPECT_EQ(PatchImportTable(Fixture(), "User32.dll", 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter);

    // A module without a registered table has no descriptor.
    static char unknown;
    plat::SetLastError(0);
    EXPECT_EQ(FindImportDescriptor(&unknown, "User32.dll"), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::kErrorInvalidParameter);
    const HookedApiPair pair{"LoadStringW", kA};
    EXPECT_EQ(PatchImportTable(&unknown, "User32.dll", 1, &pair, nullptr, nullptr), 0);
    EXPECT_EQ(FindImportDescriptor(Fixture(), "kernel32.DLL"), &groups[0]);
}

// Registration replaces the module's thirteen functions with the entry
// points of its slot, keeping the ones replaced.
TEST_F(Hooks, RegistrationReplacesEveryFunctionOfTheTable) {
    Register(kProgramFile);
    ASSERT_EQ(programAccepted_, 1);
    CResourceTranslatorImpl* impl = ResourceTranslator().Implementation();
    ASSERT_EQ(impl->FindEntry(PlayerModule()), 0);
    ASSERT_EQ(impl->FindEntry(Fixture()), 1);
    const CModuleResources* entry = impl->Entry(1);
    EXPECT_EQ(entry->hooked, 1);
    for (int i = 0; i < kHookedApiCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entry->savedFunctions[i], Own(i));
        EXPECT_EQ(imports_.entries[i], HookStubTable()[i * kHookSlots + 1]);
        EXPECT_EQ(PlayerImports().entries[i], HookStubTable()[i * kHookSlots + 0]);
    }
    // The program's strings come out translated through its own table.
    char16_t text[64];
    EXPECT_EQ(PlayerImports().LoadStringW(PlayerModule(), 9, text, 64), 19);
    EXPECT_EQ(std::u16string(text), u"Erreur de fichier !");
}

// LoadStringW and LoadStringA: a translation replaces the text only when it
// fits with its terminator; the answer is the length of what the buffer
// holds. A translates from the system code page into the translator's.
TEST_F(Hooks, LoadStringTranslatesWhatFits) {
    Register(kProgramFile);
    struct Case {
        uint32_t id;
        int capacity;
        std::u16string seen; // text "/" answer
    };
    const Case cases[] = {
        {10, 10, u"Hello/5"},          // 5 translated to 10 in a buffer of 10: does not fit
        {10, 11, u"Bonjour!!!/10"},    // just fits
        {12, 64, u"Court, court/12"},  // 5 translated to 12
        {13, 64, u"Untranslated/12"},  // no translation
        {10, 3, u"He/2"},              // cut first: "He" has no translation
        {99, 64, u"/0"},               // no such string
    };
    for (const Case& c : cases) EXPECT_EQ(String(c.id, c.capacity), c.seen) << c.id << "/" << c.capacity;

    char narrow[16];
    EXPECT_EQ(imports_.LoadStringA(Fixture(), 14, narrow, 11), 10);
    EXPECT_STREQ(narrow, "Caf\xe9 cr\xe8me");
    EXPECT_EQ(imports_.LoadStringA(Fixture(), 14, narrow, 10), 6);
    EXPECT_STREQ(narrow, "Coffee");
}

// LoadStringA gives a translation in the code page of the file's language:
// languages written in Cyrillic, central European Latin or Arabic letters
// keep their letters rather than question marks.
TEST_F(Hooks, LoadStringAInTheCodePageOfTheLanguage) {
    struct Case {
        const char* what;
        int32_t language;
        int codePage;
        std::u16string coffee;
    };
    const Case cases[] = {
        {"Russian", 0x0419, 1251, u"\u041a\u043e\u0444\u0435"},
        {"Tajik", 0x0428, 1251, u"\u041a\u043e\u0444\u0435"},
        {"Bashkir", 0x046D, 1251, u"\u041a\u043e\u0444\u0435"},
        {"Yakut", 0x0485, 1251, u"\u041a\u043e\u0444\u0435"},
        {"Turkmen", 0x0442, 1250, u"\u00dda\u0148y"},
        {"Uyghur", 0x0480, 1256, u"\u0633\u0644\u0627\u0645"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceTranslator().ReleaseImpl();
        const std::string json = "{\"lang\": " + std::to_string(c.language) + ", \"general\": {\"Coffee\": \"" +
                                 plat::Utf16ToUtf8(c.coffee) + "\"}}";
        ASSERT_EQ(ResourceTranslator().AddModule(Fixture(), Write("fixture.txt", json).c_str(), 0), 1);
        char narrow[32] = {};
        ASSERT_EQ(imports_.LoadStringA(Fixture(), 14, narrow, sizeof narrow), static_cast<int>(c.coffee.size()));
        std::u16string back;
        ASSERT_TRUE(plat::CodePageToWide(narrow, c.codePage, back));
        EXPECT_EQ(back, c.coffee) << narrow;
    }
}

// Through the headless boxes: the module's dialog, modal and modeless, A and
// W, and its menu, translated with the file's dialog font; with the
// program's file refused its imports stay and the templates come out as they
// are, while the module's strings are still translated.
TEST_F(Hooks, DialogsAndMenusOfARegisteredModule) {
    struct Case {
        const char* what;
        const char* programJson;
        std::u16string title, sound, ok, file, open, face;
        int32_t pointSize;
    };
    const Case cases[] = {
        {"program accepted", kProgramFile, u"R\u00e9glages", u"Son", u"D'accord", u"Fichier", u"Ouvrir",
         u"DejaVu Sans", 11},
        {"program refused", "not JSON", u"Options", u"Sound", u"OK", u"File", u"Open", u"MS Shell Dlg", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register(c.programJson);
        EXPECT_EQ(programAccepted_, c.programJson == kProgramFile ? 1 : 0);
        EXPECT_EQ(String(12), u"Court, court/12");

        plat::ScriptDialog(7, {plat::dialogscript::Key(plat::vk::Escape)});
        EXPECT_EQ(imports_.DialogBoxParamW(Fixture(), plat::MakeIntResourceW(7), nullptr, EndOnCommand, 0), 2);
        plat::ScriptDialog(7, {plat::dialogscript::Key(plat::vk::Escape)});
        EXPECT_EQ(imports_.DialogBoxParamA(Fixture(), "#7", nullptr, EndOnCommand, 0), 2);
        plat::WindowHandle modeless =
            imports_.CreateDialogParamW(Fixture(), plat::MakeIntResourceW(7), nullptr, EndOnCommand, 0);
        ASSERT_NE(modeless, nullptr);
        plat::DestroyWindow(modeless);
        const auto boxes = plat::RecordedDialogs();
        ASSERT_EQ(boxes.size(), 3u);
        for (const plat::DialogRecord& box : boxes) {
            EXPECT_EQ(box.templateId, 7u);
            EXPECT_EQ(box.title, c.title);
            ASSERT_EQ(box.items.size(), 2u);
            for (const plat::DialogItemRecord& item : box.items) EXPECT_EQ(item.text, item.id == 1 ? c.ok : c.sound);
        }
        // The template the boxes were made of, through the program's table.
        const plat::ImportTable& program = PlayerImports();
        plat::ResourceHandle found = program.FindResourceW(Fixture(), plat::MakeIntResourceW(7),
                                                           plat::MakeIntResourceW(plat::resourcetype::Dialog));
        auto read = plat::ReadDialogTemplate(program.LockResource(program.LoadResource(Fixture(), found)),
                                             program.SizeofResource(Fixture(), found), 7);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::u16string(read->record.face), c.face);
        EXPECT_EQ(read->record.pointSize, c.pointSize);

        plat::MenuHandle menu = imports_.LoadMenuW(Fixture(), plat::MakeIntResourceW(3));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(plat::GetMenuString(menu, 0, plat::mf::ByPosition), c.file);
        EXPECT_EQ(plat::GetMenuString(plat::GetSubMenu(menu, 0), 0, plat::mf::ByPosition), c.open);
        EXPECT_EQ(plat::GetMenuItemId(plat::GetSubMenu(menu, 0), 1), 11u);
        plat::DestroyMenu(menu);

        ResourceTranslator().ReleaseImpl();
        plat::ResetDialogs();
    }
}

// A recorded resource is translated once: every lock hands out the same
// copy, and SizeofResource answers the copy's size, whether it or the lock
// comes first. A resource found twice is recorded once.
TEST_F(Hooks, OneCopyPerResource) {
    Register(kProgramFile);
    struct Case {
        const char* what;
        uint16_t name, type;
        bool sizeFirst;
    };
    const Case cases[] = {
        {"dialog, locked first", 7, plat::resourcetype::Dialog, false},
        {"string block, sized first", 1, plat::resourcetype::String, true},
        {"menu, locked first", 3, plat::resourcetype::Menu, false},
    };
    const CModuleResources* entry = ResourceTranslator().Implementation()->Entry(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::ResourceHandle found =
            imports_.FindResourceW(Fixture(), plat::MakeIntResourceW(c.name), plat::MakeIntResourceW(c.type));
        ASSERT_NE(found, nullptr);
        const int32_t recorded = entry->resourceCount;
        EXPECT_EQ(imports_.FindResourceW(Fixture(), plat::MakeIntResourceW(c.name), plat::MakeIntResourceW(c.type)),
                  found);
        EXPECT_EQ(entry->resourceCount, recorded);
        plat::LoadedResource loaded = imports_.LoadResource(Fixture(), found);
        uint32_t size = 0;
        if (c.sizeFirst) size = imports_.SizeofResource(Fixture(), found);
        const uint8_t* first = imports_.LockResource(loaded);
        if (!c.sizeFirst) size = imports_.SizeofResource(Fixture(), found);
        EXPECT_EQ(imports_.LockResource(loaded), first);
        EXPECT_NE(first, plat::LockResource(loaded)); // not the module's own bytes
        EXPECT_NE(size, plat::SizeofResource(Fixture(), found));
        const CResourceData& record = *entry->resources[static_cast<size_t>(recorded - 1)];
        EXPECT_EQ(record.translatedCopy.get(), first);
        EXPECT_EQ(record.translatedSize, size);
        EXPECT_EQ(record.id, c.name);
        EXPECT_EQ(record.type, c.type);
    }
}

// Sixty slots: the 61st module registered keeps its functions (its strings
// come out untranslated through them) though the translator translates its
// texts. A module's last removal, and the translator's end, put its own
// functions back.
TEST_F(Hooks, SlotsAndRestoring) {
    static char others[kHookSlots];
    const std::u16string path = Write("other.txt", "{\"lang\": 1036}");
    for (char& other : others) ASSERT_EQ(ResourceTranslator().AddModule(&other, path.c_str(), 0), 1);
    ASSERT_EQ(ResourceTranslator().AddModule(Fixture(), Write("fixture.txt", kFixtureFile).c_str(), 0), 1);
    EXPECT_EQ(ResourceTranslator().Implementation()->FindEntry(Fixture()), kHookSlots);
    for (int i = 0; i < kHookedApiCount; ++i) EXPECT_EQ(imports_.entries[i], Own(i)) << i;
    EXPECT_EQ(String(10), u"Hello/5");
    EXPECT_EQ(ResourceTranslator().TranslateText(Fixture(), u"Hello", 10, 0), u"Bonjour!!!");

    // A freed slot is taken again, and patched.
    ResourceTranslator().RemoveModule(Fixture());
    ResourceTranslator().RemoveModule(&others[5]);
    ASSERT_EQ(ResourceTranslator().AddModule(Fixture(), Write("fixture.txt", kFixtureFile).c_str(), 0), 1);
    EXPECT_EQ(ResourceTranslator().Implementation()->FindEntry(Fixture()), 5);
    EXPECT_EQ(String(10, 11), u"Bonjour!!!/10");

    // Two references: the first removal keeps the hooks, the last puts the
    // module's own functions back.
    ASSERT_EQ(ResourceTranslator().AddModule(Fixture(), path.c_str(), 0), 1);
    ResourceTranslator().RemoveModule(Fixture());
    EXPECT_EQ(imports_.entries[plat::kImportLoadStringW], HookStubTable()[plat::kImportLoadStringW * kHookSlots + 5]);
    ResourceTranslator().RemoveModule(Fixture());
    for (int i = 0; i < kHookedApiCount; ++i) EXPECT_EQ(imports_.entries[i], Own(i)) << i;
    EXPECT_EQ(String(10, 11), u"Hello/5");

    ASSERT_EQ(ResourceTranslator().AddModule(Fixture(), Write("fixture.txt", kFixtureFile).c_str(), 0), 1);
    EXPECT_NE(imports_.entries[plat::kImportLoadStringW], Own(plat::kImportLoadStringW));
    ResourceTranslator().ReleaseImpl();
    for (int i = 0; i < kHookedApiCount; ++i) EXPECT_EQ(imports_.entries[i], Own(i)) << i;
    EXPECT_EQ(String(10, 11), u"Hello/5");
}

// A module that does not import SizeofResource (or LoadResource and
// LockResource) by name: the hooks call the platform's own functions in
// their place, never a null one.
TEST_F(Hooks, FunctionsTheModuleDoesNotImport) {
    struct Case {
        const char* what;
        std::vector<int> byName; // the "Kernel32.dll" functions imported by name
        bool lockFirst;
    };
    const Case cases[] = {
        {"no SizeofResource, locked",
         {plat::kImportFindResourceW, plat::kImportLoadResource, plat::kImportLockResource},
         true},
        {"no LoadResource or LockResource, sized", {plat::kImportFindResourceW, plat::kImportSizeofResource}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::ImportTable imports(plat::PlatformResourceFunctions());
        std::vector<plat::ImportThunk> thunks;
        for (int i : c.byName) thunks.push_back({plat::kResourceImportNames[i], 0, &imports.entries[i]});
        plat::ImportDescriptor groups[] = {{"Kernel32.dll", thunks.data(), thunks.size()}, imports.groups[1]};
        imports.descriptors = groups;
        imports.descriptorCount = 2;
        plat::UnregisterImportTable(Fixture(), nullptr);
        ASSERT_TRUE(plat::RegisterImportTable(Fixture(), &imports));
        // The fixture alone, in slot 0.
        ASSERT_EQ(ResourceTranslator().AddModule(Fixture(), Write("fixture.txt", kFixtureFile).c_str(), 0), 1);
        const CModuleResources* entry = ResourceTranslator().Implementation()->Entry(0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->savedFunctions[plat::kImportSizeofResource] != nullptr, !c.lockFirst);

        plat::ResourceHandle found = imports.FindResourceW(Fixture(), plat::MakeIntResourceW(7),
                                                           plat::MakeIntResourceW(plat::resourcetype::Dialog));
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (c.lockFirst) {
            data = imports.LockResource(imports.LoadResource(Fixture(), found));
            size = plat::SizeofResource(Fixture(), found);
            ASSERT_EQ(entry->resourceCount, 1);
            EXPECT_EQ(entry->resources[0]->translatedCopy.get(), data);
            size = entry->resources[0]->translatedSize;
        } else {
            size = imports.SizeofResource(Fixture(), found);
            ASSERT_EQ(entry->resourceCount, 1);
            data = entry->resources[0]->translatedCopy.get();
            EXPECT_EQ(entry->resources[0]->translatedSize, size);
        }
        auto read = plat::ReadDialogTemplate(data, size, 7);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::u16string(read->record.title), u"R\u00e9glages");
        ResourceTranslator().ReleaseImpl();
        plat::UnregisterImportTable(Fixture(), nullptr);
    }
}

} // namespace
