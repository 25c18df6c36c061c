/*
 * Tests how the module finds, reads and keeps its JSON description. Each test lays files out in a
 * scratch folder, hands LoadDescription a set of paths and handles, then checks the kit, the
 * module state and the logged message boxes. The number of actions in a file serves as its mark,
 * so a count tells which file was read. A loaded kit is kept by later loads, so a test that wants
 * a fresh read calls UnloadModuleState first.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/description.h"
#include "platform/base/resources.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"
#include "tests/support/scratch_dir.h"

// The list ends with a null pointer, where Names stops.
extern "C" const char16_t* const* GetDependencies();

namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

// Creates the parent folders first, so a test can name a deep path such as host/bin/Data/Runtime
// without preparing it.
void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    quilltest::WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Builds a description of empty actions: 3 gives {"Actions": [{},{},{}]}.
std::string Description(int actions) {
    std::string json = "{\"Actions\": [";
    for (int i = 0; i < actions; ++i) json += i ? ",{}" : "{}";
    return json + "]}";
}

// The module at <root>/mod/Vaporhub.qlx, the host program at
// <root>/host/bin/player.
class DescriptionTest : public VaporhubTest {
protected:
    // Hides the namespace's function of the same name inside the tests, which is why they write
    // vaporhub::Module() in full for the module state.
    std::string Module() const { return scratch.File("mod/Vaporhub.qlx"); }
    std::string Host() const { return scratch.File("host/bin/player"); }
    // With the default null handles there is no module resource to fall back on, so only files on
    // disk can satisfy a load.
    DescriptionPlaces Places(plat::ModuleHandle module = nullptr, plat::ModuleHandle host = nullptr) const {
        return {Module(), Host(), module, host};
    }
    // -1 tells a missing kit from a kit with no actions.
    int Actions() const { return Kit() ? static_cast<int>(Kit()->actionRoutines.size()) : -1; }
    quilltest::ScratchDir scratch;
};

// The name with the language, then the plain one; each beside the module,
// then in the host's folder, its Data/Runtime and the folder above it.
TEST_F(DescriptionTest, LookupOrder) {
    const std::vector<std::string> places = {
        "mod/Vaporhub.EN.json", "host/bin/Vaporhub.EN.json", "host/bin/Data/Runtime/Vaporhub.EN.json", "host/Vaporhub.EN.json",
        "mod/Vaporhub.json",    "host/bin/Vaporhub.json",    "host/bin/Data/Runtime/Vaporhub.json",    "host/Vaporhub.json",
    };
    // Written last place first: each new file is the one found. The host
    // program's folder exists.
    std::filesystem::create_directories(scratch.File("host/bin"));
    // Runs i from 7 down to 0; the test comes before the decrement, so the unsigned index is not
    // used after it wraps. Place i gets i + 1 actions: host/Vaporhub.json is loaded first with 8,
    // mod/Vaporhub.EN.json last with 1.
    for (size_t i = places.size(); i-- > 0;) {
        Write(scratch.File(places[i]), Description(static_cast<int>(i) + 1));
        // Without this the kit of the first pass would stay and the count would remain 8.
        vaporhub::UnloadModuleState();
        ASSERT_EQ(LoadDescription(nullptr, Places()), 0) << places[i];
        EXPECT_EQ(Actions(), static_cast<int>(i) + 1) << places[i];
        EXPECT_TRUE(vaporhub::Module().descriptionFromFile);
    }
    EXPECT_EQ(FindDescriptionFile(Module(), Host(), "json"), scratch.File("mod/Vaporhub.json"));
    EXPECT_EQ(FindDescriptionFile(Module(), Host(), "FR.json"), "");
    // An empty module path finds nothing, even though the host's folders hold matching files by
    // now.
    EXPECT_EQ(FindDescriptionFile("", Host(), "json"), "");
    // A folder of the name is no file.
    std::filesystem::create_directories(scratch.File("mod/Vaporhub.JP.json"));
    EXPECT_EQ(FindDescriptionFile(Module(), Host(), "JP.json"), "");
}

// With no file, the module's own resource; the language comes from the
// host's string 720.
TEST_F(DescriptionTest, ResourceAndLanguage) {
    // Only the address matters: it gives a distinct, non-null handle to register strings under.
    // The first load runs before any are registered, hence EN.
    static int hostMarker;
    const plat::ModuleHandle host = &hostMarker;
    ASSERT_EQ(LoadDescription(nullptr, Places(vaporhub::Module().instance, host)), 0);
    EXPECT_FALSE(vaporhub::Module().descriptionFromFile);
    EXPECT_EQ(vaporhub::Module().descriptionLanguage, u"EN");
    // The count belongs to the description built into the module and has to follow it when actions
    // are added or removed.
    EXPECT_EQ(Actions(), 184);
    EXPECT_TRUE(plat::MessageBoxLog().empty());

    // A leading blank is accepted; text that is not a number, or no string at all, falls back to
    // EN.
    const struct {
        const char16_t* string;
        const char16_t* language;
    } cases[] = {{u"1036", u"FR"}, {u"1041", u"JP"}, {u" 1036", u"FR"}, {u"1033", u"EN"}, {u"fr", u"EN"}, {nullptr, u"EN"}};
    for (const auto& c : cases) {
        const plat::StringResource strings[] = {{720, c.string}};
        // A count of 0 keeps the null entry out of the table, which makes the case without a
        // string.
        plat::RegisterStringTable(host, strings, c.string ? 1 : 0);
        EXPECT_EQ(DescriptionLanguageOf(host), c.language) << (c.string ? "string" : "none");
    }
    const plat::StringResource french[] = {{720, u"1036"}};
    plat::RegisterStringTable(host, french, 1);
    // Both languages are on disk, so 2 actions can only come from the FR file.
    Write(scratch.File("mod/Vaporhub.EN.json"), Description(1));
    Write(scratch.File("mod/Vaporhub.FR.json"), Description(2));
    vaporhub::UnloadModuleState();
    ASSERT_EQ(LoadDescription(nullptr, Places(vaporhub::Module().instance, host)), 0);
    EXPECT_EQ(vaporhub::Module().descriptionLanguage, u"FR");
    EXPECT_EQ(Actions(), 2);
    plat::UnregisterResources(host);
}

// Comments and trailing commas are read; a file that cannot be parsed, or
// no description at all, is a box and -1. The kit is built once.
TEST_F(DescriptionTest, ParsingAndRefusals) {
    // The newline ends the first comment, and the trailing comma adds no third action.
    Write(scratch.File("mod/Vaporhub.json"), "// the actions\n{\"Actions\": [{}, {},], /* two */}");
    ASSERT_EQ(LoadDescription(nullptr, Places()), 0);
    EXPECT_EQ(Actions(), 2);
    Write(scratch.File("mod/Vaporhub.json"), Description(5));
    EXPECT_EQ(LoadDescription(nullptr, Places()), 0);
    EXPECT_EQ(Actions(), 2); // kept
    EXPECT_TRUE(plat::MessageBoxLog().empty());

    // Text cut off early, two bytes that are no complete JSON, and well-formed JSON whose action
    // lists 17 parameters are all refused with the same caption.
    const struct {
        std::string text;
        const char16_t* caption;
    } cases[] = {
        {"{\"Actions\": [", u"Error parsing JSON"},
        {"\xEF\xBB", u"Error parsing JSON"},
        {"{\"Actions\": [{\"Parameters\": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]}]}", u"Error parsing JSON"},
    };
    for (const auto& c : cases) {
        // The kit left from the checks above would make the first bad file return 0 unread;
        // clearing the log lets the size of 1 count this case's box alone.
        vaporhub::UnloadModuleState();
        plat::ClearMessageBoxLog();
        Write(scratch.File("mod/Vaporhub.json"), c.text);
        EXPECT_EQ(LoadDescription(nullptr, Places()), -1) << c.text;
        ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
        EXPECT_EQ(plat::MessageBoxLog()[0].caption, c.caption);
        EXPECT_FALSE(plat::MessageBoxLog()[0].text.empty());
        EXPECT_EQ(plat::MessageBoxLog()[0].owner, nullptr);
        EXPECT_EQ(Kit(), nullptr);
    }
    vaporhub::UnloadModuleState();
    plat::ClearMessageBoxLog();
    std::filesystem::remove(scratch.File("mod/Vaporhub.json"));
    EXPECT_EQ(LoadDescription(nullptr, Places()), -1);
    ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
    EXPECT_EQ(plat::MessageBoxLog()[0].text, u"JSON file not found on disk or in QLX resources");
    EXPECT_EQ(plat::MessageBoxLog()[0].caption, u"\\Vaporhub.qlx - Error");
}

// A null list gives an empty vector.
std::vector<std::u16string> Names(const char16_t* const* list) {
    std::vector<std::u16string> names;
    while (list && *list) names.emplace_back(*list++);
    return names;
}

// The description file's name when it came from one, then the
// dependencies; built once.
TEST_F(DescriptionTest, Dependencies) {
    ASSERT_EQ(LoadDescription(nullptr, Places(vaporhub::Module().instance)), 0);
    const char16_t* const* list = GetDependencies();
    EXPECT_EQ(Names(list), std::vector<std::u16string>{u"online_client.so"});
    // The same pointer shows that the second call did not build a new list.
    EXPECT_EQ(GetDependencies(), list);

    vaporhub::UnloadModuleState();
    Write(scratch.File("mod/Vaporhub.json"), R"({"About": {"Dependencies": ["a.so", 5, "b\u00e9.dat"]}})");
    ASSERT_EQ(LoadDescription(nullptr, Places()), 0);
    // The expected first name comes from the path ModulePlaces reports, not from the scratch path
    // given to the load. A program file tests.bin would give tests.json, and a name without a dot
    // is kept whole.
    std::string program = vaporhub::ModulePlaces(nullptr).modulePath;
    program = program.substr(program.find_last_of('/') + 1);
    const std::string stem = program.substr(0, program.find_last_of('.') == std::string::npos ? program.size()
                                                                                              : program.find_last_of('.'));
    EXPECT_EQ(Names(GetDependencies()),
              (std::vector<std::u16string>{std::u16string(stem.begin(), stem.end()) + u".json", u"a.so", u"b\u00e9.dat"}));
}

} // namespace
