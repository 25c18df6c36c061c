// Starting the client from Initialize, on the client library's static form:
// steam_appid.txt in the module's temporary folder, the current folder kept,
// the module-wide state and the routines that read it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/startup.h"
#include "modules/extensions/vaporhub/texts.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"

extern "C" intptr_t Initialize(quillrun::RuntimeServices* services, intptr_t reserved);

namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

class VaporhubStartup : public VaporhubTest {
protected:
    void SetUp() override {
        VaporhubTest::SetUp();
        ASSERT_TRUE(plat::SetCurrentFolder(work.path()));
    }
    // Initialize with the application's settings text.
    void Start(const std::u16string& settings) {
        settings_ = settings;
        host.child.aboutText = settings_.data();
        ASSERT_EQ(Initialize(&host.services, 0), 0);
    }
    std::string AppIdFile() const { return temp.File("test_modules_steam/steam_appid.txt"); }
    static int Inits() {
        const std::string log = OnlineClientLog();
        int n = 0;
        for (size_t at = log.find("SteamAPI_Init()"); at != std::string::npos; at = log.find("SteamAPI_Init()", at + 1))
            ++n;
        return n;
    }
    // The routines of condition 4 and expression 0 as an object of the
    // module's own description has them.
    bool C4() {
        Extension* extension = ExtensionOf(Object());
        return Kit()->conditionRoutines[kConditionIsSteamConnected](*extension, nullptr) != 0;
    }
    intptr_t E0() {
        Extension* extension = ExtensionOf(Object());
        return Kit()->expressionRoutines[kExpressionSteamAppId](*extension, nullptr);
    }
    quillrun::ObjectRecord* Object() {
        if (!object_) object_ = MakeObject();
        return object_;
    }
    // The next routine call makes a new object (after the module's state went).
    void ForgetObject() { object_ = nullptr; }

    quilltest::ScratchDir work; // the current folder at start-up

private:
    std::u16string settings_;
    quillrun::ObjectRecord* object_ = nullptr;
};

// Flag 1: the id goes into steam_appid.txt of "<temporary>/<program>_steam",
// where the client is started (it reads the id there); the current folder is
// the same afterwards.
TEST_F(VaporhubStartup, TheFlagWritesTheIdAndKeepsTheCurrentFolder) {
    Start(u"1,77");
    EXPECT_EQ(plat::CurrentFolder(), work.path());
    const std::vector<uint8_t> text = quilltest::ReadWholeFile(AppIdFile());
    EXPECT_EQ(std::string(text.begin(), text.end()), "77");
    EXPECT_EQ(Inits(), 1);
    const SteamState& steam = Module().steam;
    EXPECT_TRUE(steam.startAttempted);
    EXPECT_TRUE(steam.ready);
    EXPECT_TRUE(steam.connected);
    EXPECT_EQ(steam.appId, 77u);
    EXPECT_EQ(steam.userDataFolder, Utf8ToWide(clientRoot.path()) + u"/userdata/1001/77/local");
    EXPECT_EQ(SteamUserDataRoot(), Utf8ToWide(clientRoot.path()) + u"/userdata/1001/77");
    EXPECT_TRUE(C4());
    EXPECT_EQ(E0(), 77);
    EXPECT_TRUE(OnlineClientWarn(1, "a warning")) << "the warning hook was given";

    // A second Initialize (the module still loaded) starts nothing.
    Start(u"1,78");
    EXPECT_EQ(Inits(), 1);
    const std::vector<uint8_t> again = quilltest::ReadWholeFile(AppIdFile());
    EXPECT_EQ(std::string(again.begin(), again.end()), "77");
}

// Flag 0: nothing written; the client starts where the process stands, with
// the id it finds itself.
TEST_F(VaporhubStartup, WithoutTheFlagNothingIsWritten) {
    OnlineClientSetLoggedOn(false);
    Start(u"0,77");
    EXPECT_FALSE(std::filesystem::exists(temp.File("test_modules_steam")));
    EXPECT_EQ(Inits(), 1);
    EXPECT_TRUE(Module().steam.ready);
    EXPECT_EQ(E0(), 1000) << "the client's own id";
    EXPECT_FALSE(C4()) << "not logged on";
    EXPECT_EQ(plat::CurrentFolder(), work.path());
}

// No folder of the module's own can be had (the temporary folder is a file)
// and no file of that name can be made where the process stands: the client
// still starts there, and the current folder is kept.
TEST_F(VaporhubStartup, WithoutAFolderOfItsOwnTheClientStillStarts) {
    quilltest::WriteWholeFile(temp.File("not-a-folder"), {'x'});
    setenv("TMPDIR", temp.File("not-a-folder").c_str(), 1);
    ASSERT_EQ(::mkdir(work.File("steam_appid.txt").c_str(), 0700), 0);
    Start(u"1,77");
    EXPECT_EQ(Inits(), 1);
    EXPECT_TRUE(Module().steam.ready);
    EXPECT_TRUE(C4());
    EXPECT_TRUE(std::filesystem::is_directory(work.File("steam_appid.txt")));
    EXPECT_EQ(plat::CurrentFolder(), work.path());
}

// A file at the module's folder's name: the module's folder is made beside
// it, and the id written there.
TEST_F(VaporhubStartup, AFileAtTheNameGivesAFolderBesideIt) {
    quilltest::WriteWholeFile(temp.File("test_modules_steam"), {'x'});
    Start(u"1,77");
    EXPECT_EQ(E0(), 77);
    const std::vector<uint8_t> text =
        quilltest::ReadWholeFile(temp.File("test_modules_steam-" + std::to_string(::geteuid()) + "/steam_appid.txt"));
    EXPECT_EQ(std::string(text.begin(), text.end()), "77");
    EXPECT_EQ(quilltest::ReadWholeFile(temp.File("test_modules_steam")), std::vector<uint8_t>{'x'});
    EXPECT_EQ(plat::CurrentFolder(), work.path());
}

// SteamAPI_Init failing: not ready, C4 false, E0 0, no hook.
TEST_F(VaporhubStartup, AFailedStart) {
    OnlineClientSetInitResult(false);
    Start(u"1,77");
    EXPECT_EQ(Inits(), 1);
    EXPECT_TRUE(Module().steam.startAttempted);
    EXPECT_FALSE(Module().steam.ready);
    EXPECT_FALSE(C4());
    EXPECT_EQ(E0(), 0);
    EXPECT_EQ(Module().steam.userDataFolder, u"");
    EXPECT_FALSE(OnlineClientWarn(1, "nobody hears"));
    EXPECT_EQ(plat::CurrentFolder(), work.path());
}

// Another host (an editor marker set): the settings are not read and
// nothing starts.
TEST_F(VaporhubStartup, AnotherHostStartsNothing) {
    for (int marker = 0; marker < 2; ++marker) {
        SCOPED_TRACE(marker);
        UnloadModuleState();
        ForgetObject();
        host.services.hostMarkerA = marker == 0;
        host.services.hostMarkerB = marker == 1;
        host.runtimeCalls.clear();
        Start(u"1,77");
        EXPECT_FALSE(Module().runtimeMode);
        EXPECT_FALSE(Module().steam.startAttempted);
        EXPECT_TRUE(host.runtimeCalls.empty()) << "no property asked";
        EXPECT_EQ(Inits(), 0);
        EXPECT_FALSE(std::filesystem::exists(temp.File("test_modules_steam")));
        EXPECT_FALSE(C4());
        EXPECT_EQ(E0(), 0);
        // StartSteam itself refuses outside the runtime.
        StartSteam(1, 77);
        EXPECT_EQ(Inits(), 0);
    }
}

} // namespace
