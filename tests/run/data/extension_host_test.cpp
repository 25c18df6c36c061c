// The extension host over lists written by the fixture writers and the
// stand-in module's variants: loading, the boxes of failures, damaged lists,
// binding by name, the translator's entries and the module-level calls.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "quillrun/app/base/run_globals.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/run/extension_fixture.h"

namespace {

using namespace quillwriters;

using namespace quillrun;
using quillwriters::ExtensionListEntry;
using quillwriters::ExtensionListFields;
using quilltest::ExtensionTest;

using Lines = std::vector<std::string>;
constexpr const char* kMissingFoo = "Cannot find Foo.qlx!";
constexpr const char* kUnloadableFoo =
    "Cannot load Foo.qlx. This object might need an external program or library not yet installed.";

struct LoadCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // {variant or "text", name in the folder}
    std::vector<ExtensionListEntry> entries;
    int result;
    Lines boxes;
    Lines log;               // the stand-ins' calls while the list loads
    bool slot0Loaded;        // after the load (a failed list frees every slot)
    uint16_t slots = 1;
};

TEST_F(ExtensionTest, LoadTable) {
    const LoadCase cases[] = {
        {"a negative size is skipped", {{"full", "Foo.qlx"}}, {{0, u"Foo.qlx", u"", true}}, 0, {}, {}, false},
        {"an empty name leaves the slot empty", {}, {{0, u"", u""}}, 0, {}, {}, false},
        {"another extension loads .qlx in any case",
         {{"full", "FOO.QLX"}},
         {{0, u"Foo.bar", u""}},
         0,
         {},
         {"FOO.QLX Initialize 0", "FOO.QLX GetInfos 8", "FOO.QLX GetRunObjectInfos text=-"},
         true},
        {"no extension", {{"full", "foo.qlx"}}, {{0, u"Foo", u""}}, 0, {}, {"foo.qlx Initialize 0", "foo.qlx GetInfos 8", "foo.qlx GetRunObjectInfos text=-"}, true},
        {"the module text reaches GetRunObjectInfos", {{"full", "Foo.qlx"}}, {{0, u"Foo.qlx", u"Hello"}}, 0, {},
         {"Foo.qlx Initialize 0", "Foo.qlx GetInfos 8", "Foo.qlx GetRunObjectInfos text=Hello"}, true},
        {"a missing module", {}, {{0, u"Foo.qlx", u""}}, -1, {kMissingFoo}, {}, false},
        {"a file that is no library", {{"text", "Foo.qlx"}}, {{0, u"Foo.qlx", u""}}, -1, {kUnloadableFoo}, {}, false},
        {"a refusing Initialize", {{"refusing", "Foo.qlx"}}, {{0, u"Foo.qlx", u""}}, -1, {kUnloadableFoo},
         {"Foo.qlx Initialize 0"}, false},
        {"without Initialize and GetInfos", {{"bare", "Foo.qlx"}}, {{0, u"Foo.qlx", u""}}, 0, {},
         {"Foo.qlx GetRunObjectInfos text=-"}, true},
        {"without GetRunObjectInfos: earlier modules go",
         {{"full", "A.qlx"}, {"noruninfos", "Foo.qlx"}},
         {{0, u"A.qlx", u""}, {1, u"Foo.qlx", u""}},
         -1,
         {},
         {"A.qlx Initialize 0", "A.qlx GetInfos 8", "A.qlx GetRunObjectInfos text=-", "Foo.qlx Initialize 0",
          "Foo.qlx GetInfos 8", "A.qlx Free", "Foo.qlx Free"},
         false,
         2},
        {"GetRunObjectInfos answering 0x10000", {{"highruninfos", "Foo.qlx"}}, {{0, u"Foo.qlx", u""}}, -1, {},
         {"Foo.qlx Initialize 0", "Foo.qlx GetInfos 8", "Foo.qlx GetRunObjectInfos text=-", "Foo.qlx Free"}, false},
        {"a slot past the count", {{"full", "Foo.qlx"}}, {{1, u"Foo.qlx", u""}}, 13, {}, {}, false},
        {"a slot already loaded",
         {{"full", "Foo.qlx"}, {"full", "B.qlx"}},
         {{0, u"Foo.qlx", u""}, {0, u"B.qlx", u""}},
         0,
         {},
         {"Foo.qlx Initialize 0", "Foo.qlx GetInfos 8", "Foo.qlx GetRunObjectInfos text=-"},
         true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [variant, name] : c.files) {
            if (variant == "text")
                std::ofstream(TempFolder() + "/" + name) << "not a library\n";
            else
                Install(variant, name);
        }
        ExtensionListFields fields;
        fields.slotCount = c.slots;
        EXPECT_EQ(Load(c.entries, fields), c.result);
        EXPECT_EQ(Boxes(), c.boxes);
        if (c.slot0Loaded) {
            ASSERT_EQ(app_->extensionCount, c.slots);
            EXPECT_NE(Module(0)->instance, nullptr);
        } else if (c.result == 0) {
            ASSERT_EQ(app_->extensionCount, c.slots);
            EXPECT_EQ(Module(0)->instance, nullptr);
            EXPECT_EQ(Module(0)->GetRunObjectInfos, nullptr);
            EXPECT_EQ(Type(0)->CreateRunObject, nullptr);
        } else {
            EXPECT_EQ(app_->extensionCount, 0);
            EXPECT_EQ(app_->extensionModules, nullptr);
        }
        EXPECT_EQ(log_.Lines(), c.log);
        Reset();
    }
}

// Names that would lead out of the temporary folder find nothing, even where
// a module stands at the place they lead to.
TEST_F(ExtensionTest, NamesLeadingOutOfTheFolderAreNotFound) {
    std::filesystem::copy_file(quilltest::StandInModule("full"), OuterFolder() + "/Foo.qlx");
    Install("full", "Foo.qlx");
    const std::u16string outer = plat::Utf8ToUtf16(OuterFolder());
    for (const std::u16string& name : {std::u16string(u"..\\Foo.qlx"), std::u16string(u"../Foo.qlx"),
                                       outer + u"/Foo.qlx", std::u16string(u"\\Foo.qlx"), std::u16string(u"C:Foo.qlx"),
                                       std::u16string(u"sub\\..\\..\\Foo.qlx")}) {
        SCOPED_TRACE(plat::Utf16ToUtf8(name));
        plat::ClearMessageBoxLog();
        EXPECT_EQ(Load({{0, name, u""}}), -1);
        EXPECT_EQ(Boxes(), Lines{kMissingFoo});
        EXPECT_EQ(app_->extensionCount, 0);
        EXPECT_TRUE(log_.Lines().empty());
    }
}

// 8-bit data: names and texts are widened; the older form's heads are 8 bytes.
TEST_F(ExtensionTest, EightBitListsAndTheOlderForm) {
    for (const bool newForm : {true, false}) {
        SCOPED_TRACE(newForm ? "0x2234" : "0x2228");
        app_->utf16 = 0;
        Install("full", "Foo.qlx");
        ExtensionListFields fields;
        fields.slotCount = 2;
        fields.newForm = newForm;
        ASSERT_EQ(Load({{1, u"Foo.qlx", u"Caf\u00e9"}}, fields), 0);
        ASSERT_NE(Module(1)->instance, nullptr);
        EXPECT_EQ(std::u16string(Module(1)->name), u"Foo.qlx");
        EXPECT_EQ(std::u16string(Module(1)->text), u"Caf\u00e9");
        EXPECT_EQ(log_.Lines().back(), "Foo.qlx GetRunObjectInfos text=Caf?");
        Reset();
    }
}

// Damaged lists fail with 9 and free the modules loaded before the damage.
TEST_F(ExtensionTest, DamagedListsFreeEverything) {
    const ExtensionListEntry good{0, u"Foo.qlx", u""};
    quillwriters::AppDataWriter writer;
    const quillwriters::Bytes whole = writer.ExtensionListBody(std::vector{good, ExtensionListEntry{1, u"B.qlx", u"t"}},
                                                            {.slotCount = 2});
    const size_t second = 4 + 16 + 16 + 2;  // the second entry's offset
    struct Case {
        const char* what;
        quillwriters::Bytes body;
    };
    auto cut = [&](size_t n) { return quillwriters::Bytes(whole.begin(), whole.begin() + static_cast<long>(n)); };
    auto patch = [](quillwriters::Bytes b, size_t at, uint16_t value) {
        b[at] = static_cast<uint8_t>(value);
        b[at + 1] = static_cast<uint8_t>(value >> 8);
        return b;
    };
    auto patched = [&](size_t at, uint16_t value) { return patch(whole, at, value); };
    // The second entry cut at n bytes of the body, its size saying it ends there.
    auto unterminated = [&](size_t n) { return patch(cut(n), second, static_cast<uint16_t>(n - second)); };
    const Case cases[] = {
        {"a body under its head", cut(3)},
        {"an entry head cut short", cut(second + 2)},
        {"an entry under its head size", patched(second, 15)},
        {"an entry past the body", patched(second, 400)},
        {"a skipped entry past the body", patched(second, static_cast<uint16_t>(-400))},
        {"a name without its terminator", unterminated(second + 16 + 6)},
        {"a text without its terminator", unterminated(whole.size() - 2)},
        {"more entries than the body holds", patched(0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install("full", "Foo.qlx");
        Install("full", "B.qlx");
        EXPECT_EQ(ReadExtensionList(app_, c.body.data(), static_cast<uint32_t>(c.body.size()), true), 9);
        EXPECT_EQ(app_->extensionCount, 0);
        EXPECT_EQ(app_->extensionModules, nullptr);
        const Lines lines = log_.Lines();
        // The first module was loaded before the damage was met, and freed.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Foo.qlx Free"), c.body.size() > second ? 1 : 0);
        EXPECT_TRUE(Boxes().empty());
        Reset();
    }

    // A second list frees the first one's modules.
    Install("full", "Foo.qlx");
    ASSERT_EQ(Load({good}), 0);
    EXPECT_EQ(ReadExtensionList(app_, whole.data(), static_cast<uint32_t>(whole.size()), true), 9);
    EXPECT_EQ(app_->extensionCount, 0);
    EXPECT_EQ(log_.Lines().back(), "Foo.qlx Free");
}

// A list may name far more slots than it loads: freeing it frees the loaded
// modules and costs none of the pages of its record arrays that it never used
// (clearing every record took 30 MB for a 16-bit slot count and one module).
TEST_F(ExtensionTest, ManySlotsAreFreedWithoutTouchingThem) {
    Install("full", "A.qlx");
    Install("full", "B.qlx");
    ASSERT_EQ(Load({{0, u"A.qlx", u""}, {2, u"B.qlx", u"b"}}, {.slotCount = 0xFFFF}), 0);
    ASSERT_EQ(app_->extensionCount, 0xFFFF);
    log_.Clear();
    const long arrayBytes = 0xFFFFL * long(sizeof(ExtensionModuleRecord) + sizeof(ExtensionTypeRecord));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    FreeExtensionModules(app_);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(log_.Lines(), (Lines{"A.qlx Free", "B.qlx Free"}));
    EXPECT_EQ(app_->extensionCount, 0);
    EXPECT_EQ(app_->extensionModules, nullptr);
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) * 1024, arrayBytes / 4);   // ru_maxrss is in kilobytes
    EXPECT_LT(after.ru_minflt - before.ru_minflt, arrayBytes / 4096 / 4);     // pages read or written
}

TEST_F(ExtensionTest, BindingByName) {
    Install("full", "Full.qlx");
    Install("bare", "Bare.qlx");
    ExtensionListFields fields;
    fields.slotCount = 2;
    ASSERT_EQ(Load({{0, u"Full.qlx", u""}, {1, u"Bare.qlx", u""}}, fields), 0);

    // The full module: every name bound but the two unnamed positions.
    const ExtensionModuleRecord& full = *Module(0);
    void* const* entries = reinterpret_cast<void* const*>(&full.GetInfos);
    for (int i = 0; i < kExtensionModuleEntries; ++i) {
        if (i == 7 || i == 8)
            EXPECT_EQ(entries[i], nullptr) << i;
        else
            EXPECT_NE(entries[i], nullptr) << i;
    }
    EXPECT_EQ(full.utf16, 1);
    EXPECT_EQ(full.userWord, 0);
    void* const* objectEntries = reinterpret_cast<void* const*>(&Type(0)->CreateRunObject);
    for (int i = 0; i < kExtensionTypeEntries; ++i) EXPECT_NE(objectEntries[i], nullptr) << i;
    const ExtensionRunInfos& infos = Type(0)->runInfos;
    EXPECT_EQ(infos.identifier, 'T' | ('E' << 8) | ('S' << 16) | (uint32_t{'T'} << 24));
    EXPECT_EQ(infos.options, kExtensionOptionWindowMessages);
    EXPECT_EQ(infos.conditionCount, 3);
    EXPECT_EQ(infos.actionCount, 7);
    EXPECT_EQ(infos.expressionCount, 1);
    ASSERT_NE(infos.conditions, nullptr);
    ASSERT_NE(infos.expressions, nullptr);
    ObjectRecord object{};
    EXPECT_EQ(infos.conditions[0](&object, 4, 4), 0);   // the stand-in's default answers
    EXPECT_EQ(infos.expressions[0](&object, 41), 0);

    // The bare one: nothing but GetRunObjectInfos, and 8-bit strings.
    const ExtensionModuleRecord& bare = *Module(1);
    entries = reinterpret_cast<void* const*>(&bare.GetInfos);
    for (int i = 0; i < kExtensionModuleEntries; ++i)
        EXPECT_EQ(entries[i] != nullptr, i == 4) << i;
    EXPECT_EQ(bare.utf16, 0);
    objectEntries = reinterpret_cast<void* const*>(&Type(1)->CreateRunObject);
    for (int i = 0; i < kExtensionTypeEntries; ++i) EXPECT_EQ(objectEntries[i], nullptr) << i;
}

// The module's translation file (its base name with .txt in the translation
// folder) is registered while it is loaded, and taken back at a refusal.
TEST_F(ExtensionTest, TranslationEntries) {
    quilltest::ScratchDir translations;
    std::ofstream(translations.File("Foo.txt")) << "{}";
    Startup().translationMarker = plat::Utf8ToUtf16(translations.path());
    Install("full", "Foo.qlx");
    ASSERT_EQ(Load({{0, u"Foo.bar", u""}}), 0);
    void* instance = Module(0)->instance;
    EXPECT_EQ(ResourceTranslator().ModuleReferences(instance), 1);
    FreeExtensionModules(app_);
    EXPECT_EQ(ResourceTranslator().ModuleReferences(instance), 0);
    EXPECT_EQ(log_.Lines().back(), "Foo.qlx Free");

    // Held open here too, so that its handle stays the same across the refusal.
    Install("refusing", "Foo.qlx");
    void* held = dlopen((TempFolder() + "/Foo.qlx").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(Load({{0, u"Foo.qlx", u""}}), -1);
    EXPECT_EQ(Boxes(), Lines{kUnloadableFoo});
    EXPECT_EQ(ResourceTranslator().ModuleReferences(held), 0);
    dlclose(held);
}

// Start and end of the application and of frames go to the modules that
// export them, in slot order; an empty slot and a module without them are
// passed over. Modules with a text get their run infos again.
TEST_F(ExtensionTest, ModuleCallsInSlotOrder) {
    Install("full", "A.qlx");
    Install("bare", "B.qlx");
    Install("full", "C.qlx");
    ExtensionListFields fields;
    fields.slotCount = 4;
    ASSERT_EQ(Load({{0, u"A.qlx", u""}, {2, u"B.qlx", u"b"}, {3, u"C.qlx", u"c"}}, fields), 0);
    log_.Clear();
    ApplicationRecord* previous = SetCurrentApplication(app_);
    CallStartApp(app_);
    CallStartFrame(app_, 2);
    RefreshExtensionRunInfos();
    CallEndFrame(app_, 2);
    CallEndApp(app_);
    SetCurrentApplication(previous);
    FreeExtensionModules(app_);
    EXPECT_EQ(log_.Lines(), (Lines{"A.qlx StartApp current", "C.qlx StartApp current", "A.qlx StartFrame 2",
                                   "C.qlx StartFrame 2", "B.qlx GetRunObjectInfos text=b",
                                   "C.qlx GetRunObjectInfos text=c", "A.qlx EndFrame 2", "C.qlx EndFrame 2",
                                   "A.qlx EndApp current", "C.qlx EndApp current", "A.qlx Free", "C.qlx Free"}));
    EXPECT_EQ(Services().moduleText, nullptr);
}

} // namespace
