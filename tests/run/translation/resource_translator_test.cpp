#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "quillrun/translation/resource_translator.h"
#include "tests/support/scratch_dir.h"
#include "quillrun/app/writers/translation_writer.h"

namespace {

using namespace quillrun;
using quillwriters::TranslationFile;

// Files in a scratch folder, and module handles that are addresses of our own.
class TranslatorTest : public ::testing::Test {
protected:
    std::u16string Write(const std::string& name, const quillwriters::Bytes& bytes) {
        quilltest::WriteWholeFile(dir_.File(name), bytes);
        return Path(name);
    }
    std::u16string Write(const std::string& name, const std::string& json) {
        return Write(name, TranslationFile(json));
    }
    std::u16string Path(const std::string& name) const { return plat::Utf8ToUtf16(dir_.File(name)); }
    plat::ModuleHandle Module(int n) { return &modules_[n]; }

    quilltest::ScratchDir dir_;
    char modules_[40] = {};
};

// The first file accepted sets the language; a file of another language, for
// another module, registers nothing; the first language is still accepted.
// A file without "lang" is accepted while no language is set.
TEST_F(TranslatorTest, FirstAcceptedFileSetsTheLanguage) {
    struct Step {
        const char* json;
        int32_t answer;
        int32_t language; // after the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"1036, 1031, 1036", {{R"({"lang": 1036})", 1, 1036}, {R"({"lang": 1031})", 0, 1036}, {R"({"lang": 1036})", 1, 1036}}},
        {"none, 1036, none",
         {{R"({"general": {}})", 1, 0}, {R"({"lang": 1036})", 1, 1036}, {R"({"general": {}})", 0, 1036}}},
        {"0, none", {{R"({"lang": 0})", 1, 0}, {"{}", 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CResourceTranslator translator;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const std::u16string path = Write("step" + std::to_string(i) + ".txt", std::string(c.steps[i].json));
            EXPECT_EQ(translator.AddModule(Module(static_cast<int>(i)), path.c_str(), 0), c.steps[i].answer);
            EXPECT_EQ(translator.ModuleReferences(Module(static_cast<int>(i))), c.steps[i].answer);
            EXPECT_EQ(translator.GetLanguage(), c.steps[i].language);
        }
    }
}

// "lang" as an integer, a double (truncated), a string read as a decimal
// integer, a boolean; any other kind is no language. Each file is the first.
TEST_F(TranslatorTest, LanguageValueOfEveryKind) {
    struct Case {
        const char* value;
        int32_t language;
        uint32_t codePage;
    };
    const Case cases[] = {
        {"1036", 1036, 1252},          {"\"1036\"", 1036, 1252},       {"1036.0", 1036, 1252},
        {"1041.9", 1041, 932},         {"\"1036x\"", 1036, 1252},      {"\" +1049 \"", 1049, 1251},
        {"\"-5\"", -5, 0},             {"\"x1036\"", 0, 0},            {"true", 1, 1256},
        {"false", 0, 0},               {"null", 0, 0},                 {"[1036]", 0, 0},
        {"{\"1036\": 1}", 0, 0},       {"4294968332", 1036, 1252},     {"\"99999999999\"", INT32_MAX, 0},
        {"1e300", INT32_MAX, 0},       {"-1e300", INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CResourceTranslator translator;
        const std::u16string path = Write("lang.txt", std::string(R"({"lang": )") + c.value + "}");
        ASSERT_EQ(translator.AddModule(Module(0), path.c_str(), 0), 1);
        EXPECT_EQ(translator.GetLanguage(), c.language);
        EXPECT_EQ(translator.Implementation()->GetCodePage(), c.codePage);
    }
}

// A missing, empty, unreadable or unparsable file answers 0 and registers
// nothing (the language stays unset); a file that parses is accepted while
// no language is set, whatever its members hold.
TEST_F(TranslatorTest, BadFilesRegisterNothing) {
    std::filesystem::create_directory(dir_.File("folder.txt"));
    struct Case {
        const char* what;
        std::u16string path;
        int32_t answer;
    };
    const Case cases[] = {
        {"missing", Path("missing.txt"), 0},
        {"empty", Write("empty.txt", quillwriters::Bytes{}), 0},
        {"a folder", Path("folder.txt"), 0},
        {"empty path", u"", 0},
        {"not JSON", Write("broken.txt", std::string(R"({"lang": 1036, "general": {)")), 0},
        {"text", Write("text.txt", std::string("Ouvrir = Open")), 0},
        {"a signature only", Write("signature.txt", TranslationFile("", true)), 0},
        {"a signature, then JSON", Write("signed.txt", TranslationFile(R"({"general": {}})", true)), 1},
        {"an array at the top", Write("array.txt", std::string("[1036]")), 1},
        {"members of the wrong kind", Write("wrong.txt", std::string(quillwriters::kWrongKindsDocument)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CResourceTranslator translator;
        EXPECT_EQ(translator.AddModule(Module(0), c.path.c_str(), 0), c.answer);
        EXPECT_EQ(translator.ModuleReferences(Module(0)), c.answer);
        // The implementation is made all the same, its language unset.
        ASSERT_NE(translator.Implementation(), nullptr);
        EXPECT_EQ(translator.Implementation()->entryCount, c.answer);
        EXPECT_EQ(translator.GetLanguage(), 0);
    }
    CResourceTranslator translator;
    EXPECT_EQ(translator.AddModule(Module(0), nullptr, 0), 0);

    // The members of the wrong kind give no text, no font and no size.
    ASSERT_EQ(translator.AddModule(Module(1), Path("wrong.txt").c_str(), 0), 1);
    const CModuleResources* entry = translator.Implementation()->Entry(translator.Implementation()->FindEntry(Module(1)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->dialogFontFace, u"");
    EXPECT_EQ(entry->dialogFontSize, 0);
    EXPECT_EQ(translator.TranslateText(Module(1), u"Open", 105, 0), u"Open");
    EXPECT_EQ(translator.TranslateText(Module(1), u"Options", kDialogText, 7), u"Options");
    EXPECT_EQ(translator.TranslateText(Module(1), u"File", kMenuText, 3), u"File");
    ASSERT_EQ(translator.AddModule(Module(2), Path("array.txt").c_str(), 0), 1);
    EXPECT_EQ(translator.TranslateText(Module(2), u"1036", 105, 0), u"1036");
}

// A character outside the basic plane is escaped as a high surrogate and
// then a low one: such a pair gives its character. An escaped surrogate
// without its partner, a pair in the wrong order, or a high surrogate before
// another escape, would give a character that is not in the file: the file
// is refused.
TEST_F(TranslatorTest, EscapedSurrogatesOnlyInPairs) {
    struct Case {
        const char* what;
        const char* text; // the translation of "Jar", as the file writes it
        int32_t answer;
    };
    const Case cases[] = {
        {"a pair", R"(J\uD83D\uDE00r)", 1},
        {"a pair in lower case", R"(J\ud83d\ude00r)", 1},
        {"an escaped backslash, then u", R"(J\\uDE00r)", 1},
        {"the wrong order", R"(J\uDE00\uD83Dr)", 0},
        {"a low surrogate alone", R"(J\uDE00r)", 0},
        {"a high surrogate alone", R"(J\uD83Dr)", 0},
        {"a high surrogate at the end", R"(J\uD83D)", 0},
        {"a high surrogate, then a letter", R"(J\uD83D\u0041r)", 0},
        {"two high surrogates", R"(J\uD83D\uD83D\uDE00r)", 0},
        {"a pair, then a low surrogate", R"(J\uD83D\uDE00\uDE00r)", 0},
        {"a reversed pair in a member name", R"(J", "\uDE00\uD83D": "x)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CResourceTranslator translator;
        const std::string json = std::string(R"({"lang": 1036, "general": {"Jar": ")") + c.text + R"("}})";
        const std::u16string path = Write("surrogates.txt", json);
        EXPECT_EQ(translator.AddModule(Module(0), path.c_str(), 0), c.answer);
        EXPECT_EQ(translator.ModuleReferences(Module(0)), c.answer);
    }
    CResourceTranslator translator;
    ASSERT_EQ(translator.AddModule(Module(0), Write("pair.txt", R"({"general": {"Jar": "J\uD83D\uDE00r"}})").c_str(), 0), 1);
    EXPECT_EQ(translator.TranslateText(Module(0), u"Jar", 105, 0), u"J\U0001F600r");
}

// Registrations: a second of one module adds a reference (its first document
// stays), the last removal deletes the entry, a freed position goes to the
// next module, and a 17th module grows the array by 16.
TEST_F(TranslatorTest, RegistrationsCountFreeAndReusePositions) {
    const std::u16string first = Write("first.txt", std::string(R"({"lang": 1036, "general": {"Open": "Ouvrir"}})"));
    const std::u16string second = Write("second.txt", std::string(R"({"lang": 1036, "general": {"Open": "Autre"}})"));
    const std::u16string german = Write("german.txt", std::string(R"({"lang": 1031})"));
    CResourceTranslator translator;
    translator.RemoveModule(Module(0)); // no implementation yet: nothing happens
    EXPECT_EQ(translator.Implementation(), nullptr);

    ASSERT_EQ(translator.AddModule(Module(0), first.c_str(), 0), 1);
    CResourceTranslatorImpl* impl = translator.Implementation();
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->EntryRoom(), 16);
    EXPECT_EQ(translator.AddModule(Module(0), second.c_str(), 0), 1);
    EXPECT_EQ(translator.AddModule(Module(0), german.c_str(), 0), 0); // another language adds no reference
    EXPECT_EQ(translator.ModuleReferences(Module(0)), 2);
    EXPECT_EQ(impl->entryCount, 1);
    EXPECT_EQ(translator.TranslateText(Module(0), u"Open", 105, 0), u"Ouvrir");
    translator.RemoveModule(Module(9)); // never registered
    EXPECT_EQ(translator.ModuleReferences(Module(0)), 2);
    translator.RemoveModule(Module(0));
    EXPECT_EQ(translator.ModuleReferences(Module(0)), 1);
    translator.RemoveModule(Module(0));
    EXPECT_EQ(translator.ModuleReferences(Module(0)), 0);
    EXPECT_EQ(impl->FindEntry(Module(0)), -1);
    EXPECT_EQ(translator.TranslateText(Module(0), u"Open", 105, 0), u"Open");
    translator.RemoveModule(Module(0));

    // Position 0 is free again: the next module takes it, the following ones
    // come after it; a freed middle position is taken before the end.
    for (int m = 1; m <= 3; ++m) ASSERT_EQ(translator.AddModule(Module(m), first.c_str(), 0), 1);
    EXPECT_EQ(impl->FindEntry(Module(1)), 0);
    EXPECT_EQ(impl->FindEntry(Module(3)), 2);
    translator.RemoveModule(Module(2));
    EXPECT_EQ(impl->Entry(1), nullptr);
    EXPECT_EQ(impl->entryCount, 3);
    ASSERT_EQ(translator.AddModule(Module(4), first.c_str(), 0), 1);
    EXPECT_EQ(impl->FindEntry(Module(4)), 1);
    EXPECT_EQ(impl->entryCount, 3);

    for (int m = 5; m <= 18; ++m) ASSERT_EQ(translator.AddModule(Module(m), first.c_str(), 0), 1);
    EXPECT_EQ(impl->entryCount, 17);
    EXPECT_EQ(impl->EntryRoom(), 32);
    EXPECT_EQ(impl->FindEntry(Module(18)), 16);
    EXPECT_EQ(translator.TranslateText(Module(18), u"Open", 105, 0), u"Ouvrir");
    for (int m = 0; m <= 18; ++m) translator.RemoveModule(Module(m));
    EXPECT_EQ(impl->FindEntry(Module(18)), -1);
    EXPECT_EQ(impl->EntryRoom(), 32); // never compacted
    EXPECT_EQ(translator.GetLanguage(), 1036); // the language stays with the implementation
}

// One document, every kind of lookup.
TEST_F(TranslatorTest, TranslateLooksUpBySectionKindAndId) {
    CResourceTranslator translator;
    for (bool signature : {false, true}) {
        SCOPED_TRACE(signature ? "with the signature" : "without");
        const std::u16string path = Write("lookup.txt", TranslationFile(quillwriters::kLookupDocument, signature));
        ASSERT_EQ(translator.AddModule(Module(signature), path.c_str(), 0), 1);
    }
    EXPECT_EQ(translator.GetLanguage(), 1036);
    struct Case {
        const char16_t* text;
        int32_t kind, id;
        const char16_t* expected;
    };
    const Case cases[] = {
        // "general", by string id: a plain value for any id, an object by id.
        {u"Open", 105, 0, u"Ouvrir"},           // the first of two members counts
        {u"Save", 105, 0, u"Enregistrer"},      {u"Save", 106, 0, u"Sauver"},
        {u"Save", 107, 0, u"Save"},             {u"open", 105, 0, u"open"}, // names are compared exactly
        {u"Recent \u00e9t\u00e9", 200, 0, u"R\u00e9cent"},
        {u"Later", 105, 0, u"Later"},           // only the first "general" counts
        // Values of every kind; an empty one, null and arrays give none.
        {u"Number", 105, 0, u"42"},             {u"Negative", 105, 0, u"-7"},
        {u"Double", 105, 0, u"2.5"},            {u"Large", 105, 0, u"1e+20"},
        {u"True", 105, 0, u"1"},                {u"False", 105, 0, u"0"},
        {u"Empty", 105, 0, u"Empty"},           {u"Null", 105, 0, u"Null"},
        {u"List", 105, 0, u"List"},             {u"Missing", 105, 0, u"Missing"},
        // "dialog_7": plain values, an object by "1"; then the plain values
        // of "general", never its objects.
        {u"Options", kDialogText, 7, u"R\u00e9glages"},
        {u"Sound", kDialogText, 7, u"Son"},
        {u"OK", kDialogText, 7, u"D'accord"},   // empty in the section: "general"'s
        {u"Open", kDialogText, 7, u"Ouvrir"},
        {u"Save", kDialogText, 7, u"Save"},
        {u"Options", kDialogText, 8, u"Options"},
        // "menu_3": an object by "2"; the fall-back to "general".
        {u"File", kMenuText, 3, u"Fichier"},    {u"Quit", kMenuText, 3, u"Quitter"},
        {u"Cancel", kMenuText, 3, u"Annuler"},  {u"File", kDialogText, 3, u"File"},
        // String ids 1 and 2 look in "dialog_0" and "menu_0" first, then at
        // the plain values of "general" only.
        {u"Help", 1, 0, u"Aide"},               {u"Help", 2, 0, u"Aide du menu"},
        {u"Cancel", 1, 0, u"Annuler"},          {u"Close", 1, 0, u"Close"},
        {u"", 105, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::Utf16ToUtf8(c.text) + " " + std::to_string(c.kind) + " " + std::to_string(c.id));
        for (int m = 0; m < 2; ++m) EXPECT_EQ(translator.TranslateText(Module(m), c.text, c.kind, c.id), c.expected);
    }
    // A module that is not registered, and a translator without an
    // implementation, answer a copy of the text.
    EXPECT_EQ(translator.TranslateText(Module(5), u"Open", 105, 0), u"Open");
    EXPECT_EQ(CResourceTranslator().TranslateText(Module(0), u"Open", 105, 0), u"Open");
    // The entry's font.
    const CModuleResources* entry = translator.Implementation()->Entry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->dialogFontFace, u"DejaVu Sans");
    EXPECT_EQ(entry->dialogFontSize, 9);
    // The module has no import table: it is marked hooked, nothing was replaced.
    EXPECT_EQ(entry->hooked, 1);
    for (quillrun::SavedFunction f : entry->savedFunctions) EXPECT_EQ(f, nullptr);
}

// "dlgfont" takes any value that gives text, "dlgfontsize" any value "lang" takes.
TEST_F(TranslatorTest, DialogFontOfEveryKind) {
    struct Case {
        const char* members;
        const char16_t* face;
        int32_t size;
    };
    const Case cases[] = {
        {R"("dlgfont": "Sans", "dlgfontsize": "10pt")", u"Sans", 10},
        {R"("dlgfont": 12, "dlgfontsize": 8.75)", u"12", 8},
        {R"("dlgfont": true, "dlgfontsize": true)", u"1", 1},
        {R"("dlgfont": "", "dlgfontsize": null)", u"", 0},
        {R"("dlgfont": ["Sans"], "dlgfontsize": {})", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        CResourceTranslator translator;
        const std::u16string path = Write("font.txt", std::string("{") + c.members + "}");
        ASSERT_EQ(translator.AddModule(Module(0), path.c_str(), 0), 1);
        const CModuleResources* entry = translator.Implementation()->Entry(0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->dialogFontFace, c.face);
        EXPECT_EQ(entry->dialogFontSize, c.size);
    }
}

// SetDialogFont gives the module's entry a copy of the face; a null module
// stands for the entries registered with a null module.
TEST_F(TranslatorTest, SetDialogFontByModule) {
    const std::u16string path = Write("font.txt", std::string(R"({"dlgfont": "Sans"})"));
    CResourceTranslator translator;
    translator.SetDialogFont(nullptr, u"Mono"); // no implementation: nothing happens
    ASSERT_EQ(translator.AddModule(Module(0), path.c_str(), 0), 1);
    ASSERT_EQ(translator.AddModule(nullptr, path.c_str(), 0), 1);
    CResourceTranslatorImpl* impl = translator.Implementation();
    std::u16string face = u"Serif";
    translator.SetDialogFont(Module(0), face);
    face = u"xxxxx";
    EXPECT_EQ(impl->Entry(0)->dialogFontFace, u"Serif");
    EXPECT_EQ(impl->Entry(1)->dialogFontFace, u"Sans");
    translator.SetDialogFont(nullptr, u"Mono");
    EXPECT_EQ(impl->Entry(0)->dialogFontFace, u"Serif");
    EXPECT_EQ(impl->Entry(1)->dialogFontFace, u"Mono");
    translator.SetDialogFont(Module(7), u"Other"); // not registered
    EXPECT_EQ(impl->Entry(0)->dialogFontFace, u"Serif");
}

// The current implementation: the first one made, another one made current,
// none once the current one is deleted.
TEST_F(TranslatorTest, CurrentImplementation) {
    // The program's translator may have one from an earlier test: set aside.
    CResourceTranslatorImpl* const before = CurrentTranslatorImpl;
    CurrentTranslatorImpl = nullptr;
    const std::u16string path = Write("any.txt", std::string("{}"));
    {
        CResourceTranslator first, second;
        first.MakeCurrent(); // no implementation: nothing happens
        EXPECT_EQ(CurrentTranslatorImpl, nullptr);
        ASSERT_EQ(first.AddModule(Module(0), path.c_str(), 0), 1);
        EXPECT_EQ(CurrentTranslatorImpl, first.Implementation());
        ASSERT_EQ(second.AddModule(Module(0), path.c_str(), 0), 1);
        EXPECT_EQ(CurrentTranslatorImpl, first.Implementation());
        second.MakeCurrent();
        EXPECT_EQ(CurrentTranslatorImpl, second.Implementation());
        first.ReleaseImpl();
        EXPECT_EQ(first.Implementation(), nullptr);
        EXPECT_EQ(first.GetLanguage(), kUntranslatedLanguage);
        EXPECT_EQ(first.ModuleReferences(Module(0)), 0);
        EXPECT_EQ(CurrentTranslatorImpl, second.Implementation());
        second.ReleaseImpl();
        EXPECT_EQ(CurrentTranslatorImpl, nullptr);
        ASSERT_EQ(second.AddModule(Module(0), path.c_str(), 0), 1);
        EXPECT_EQ(CurrentTranslatorImpl, second.Implementation());
    }
    EXPECT_EQ(CurrentTranslatorImpl, nullptr); // the translator's destructor deleted it
    CurrentTranslatorImpl = before;
}

TEST(TranslatorLanguage, CodePagesByPrimaryLanguage) {
    struct Case {
        int32_t language;
        uint32_t codePage;
    };
    const Case cases[] = {
        {1033, 1252},   {1036, 1252},   {1031, 1252},   {0x0C0C, 1252}, {1045, 1250},   {1029, 1250},
        {1049, 1251},   {1058, 1251},   {0x041A, 1250}, {0x081A, 1250}, {0x0C1A, 1251}, {0x201A, 1251},
        {1032, 1253},   {1055, 1254},   {0x042C, 1254}, {0x082C, 1251}, {1037, 1255},   {1025, 1256},
        {1065, 1256},   {1061, 1257},   {1062, 1257},   {1063, 1257},   {1066, 1258},   {1054, 874},
        {1041, 932},    {0x0804, 936},  {0x1004, 936},  {1042, 949},    {0x0404, 950},  {0x0C04, 950},
        {0x1404, 950},  {0, 0},         {1067, 0},      {1081, 0},      {1079, 0},      {-1, 0},
        // Cyrillic: Tajik, Bashkir, Yakut, Kazakh, Kyrgyz, Tatar, Mongolian;
        // the Cyrillic neutrals of Serbian, Bosnian, Azeri and Uzbek.
        {0x0428, 1251}, {0x7C28, 1251}, {0x046D, 1251}, {0x0485, 1251}, {0x043F, 1251}, {0x0440, 1251},
        {0x0444, 1251}, {0x0450, 1251}, {0x7850, 1251}, {0x6C1A, 1251}, {0x641A, 1251}, {0x742C, 1251},
        {0x7843, 1251}, {0x0843, 1251}, {0x701A, 1250}, {0x781A, 1250}, {0x782C, 1254}, {0x7C43, 1254},
        // Latin with central European letters: Turkmen, Sorbian.
        {0x0442, 1250}, {0x042E, 1250}, {0x082E, 1250},
        // Arabic script: Uyghur, Pashto, Central Kurdish, Sindhi, Punjabi and
        // Kashmiri in it, Tamazight in it; Hebrew script: Yiddish.
        {0x0480, 1256}, {0x0463, 1256}, {0x0492, 1256}, {0x0859, 1256}, {0x7C59, 1256}, {0x0846, 1256},
        {0x0460, 1256}, {0x045F, 1256}, {0x043D, 1255},
        // Other Latin: Welsh, Irish, Tswana, Zulu, Xhosa, Sami, Luxembourgish,
        // Breton, Occitan, Filipino, Hausa, Yoruba, Quechua, Maori, Maltese,
        // Inuktitut and Tamazight in Latin letters.
        {0x0452, 1252}, {0x083C, 1252}, {0x0432, 1252}, {0x0435, 1252}, {0x0434, 1252}, {0x043B, 1252},
        {0x046E, 1252}, {0x047E, 1252}, {0x0482, 1252}, {0x0464, 1252}, {0x0468, 1252}, {0x046A, 1252},
        {0x046B, 1252}, {0x0481, 1252}, {0x043A, 1252}, {0x085D, 1252}, {0x7C5D, 1252}, {0x085F, 1252},
        // No 8-bit page: Mongolian, Inuktitut, Tamazight, Sindhi, Punjabi
        // and Kashmiri in their other scripts; Amharic, Tigrinya, Divehi,
        // Syriac, Tibetan, Khmer, Lao, Sinhala, Yi, Bengali, Tamil, Nepali.
        {0x0850, 0},    {0x7C50, 0},    {0x045D, 0},    {0x105F, 0},    {0x0459, 0},    {0x0446, 0},
        {0x0860, 0},    {0x045E, 0},    {0x0473, 0},    {0x0465, 0},    {0x045A, 0},    {0x0451, 0},
        {0x0453, 0},    {0x0454, 0},    {0x045B, 0},    {0x0478, 0},    {0x0445, 0},    {0x0449, 0},
        {0x0461, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetAnsiCodePageOfLanguage(c.language), c.codePage) << std::hex << c.language;
}

TEST(TranslatorLanguage, WithoutAnImplementationTheLanguageIs1033) {
    CResourceTranslator translator;
    EXPECT_EQ(translator.GetLanguage(), 1033);
    translator.RemoveModule(nullptr);
    translator.ReleaseImpl();
    EXPECT_EQ(translator.GetLanguage(), 1033);
}

// Recorded resources: copies of the records (the translated copy
// duplicated), their array grown 16 at a time.
TEST(TranslatorResources, AddResourceRecordsCopies) {
    int module = 0;
    CModuleResources entry(&module);
    EXPECT_EQ(entry.referenceCount, 1);
    EXPECT_EQ(entry.resourceCount, 0);
    CResourceData data;
    data.type = kStringBlockResource;
    data.resourceHandle = &module;
    data.translatedSize = 4;
    data.translatedCopy.reset(new uint8_t[4]{1, 2, 3, 4});
    for (uint32_t i = 0; i < 17; ++i) {
        data.id = 100 + i;
        EXPECT_EQ(entry.AddResource(data), static_cast<int32_t>(i));
    }
    EXPECT_EQ(entry.resourceCount, 17);
    EXPECT_EQ(entry.ResourceRoom(), 32);
    const CResourceData& last = *entry.resources[16];
    EXPECT_EQ(last.id, 116u);
    EXPECT_EQ(last.type, kStringBlockResource);
    EXPECT_EQ(last.resourceHandle, &module);
    EXPECT_EQ(last.loadedHandle, nullptr);
    ASSERT_EQ(last.translatedSize, 4u);
    ASSERT_NE(last.translatedCopy.get(), data.translatedCopy.get());
    EXPECT_EQ(std::memcmp(last.translatedCopy.get(), data.translatedCopy.get(), 4), 0);

    CResourceData plain;
    plain.id = 5;
    plain.type = kMenuResource;
    CResourceData copy;
    EXPECT_TRUE(copy.CopyFrom(data));
    EXPECT_TRUE(copy.CopyFrom(plain)); // the copy held before goes
    EXPECT_EQ(copy.id, 5u);
    EXPECT_EQ(copy.translatedSize, 0u);
    EXPECT_EQ(copy.translatedCopy, nullptr);
}

TEST(TranslatorDocument, ParseFailureLeavesAMessage) {
    for (const char* text : {"", "{", "{\"lang\": }", "nope"}) {
        SCOPED_TRACE(text);
        JsonRef document;
        char error[JsonRef::kErrorSize];
        EXPECT_FALSE(document.Parse(text, std::strlen(text), error));
        EXPECT_NE(error[0], '\0');
        EXPECT_EQ(document.value, nullptr);
        EXPECT_FALSE(document.ownsDocument);
    }
    JsonRef document;
    char error[JsonRef::kErrorSize];
    ASSERT_TRUE(document.Parse("{}", 2, error));
    EXPECT_TRUE(document.ownsDocument);
    document.Free();
    EXPECT_EQ(document.value, nullptr);
}

} // namespace
