// Saving avatars: the image written as a PNG file through the runtime's
// image filters, the sizes, folders and prefixes, one request per identical
// id, and the outcome conditions with their last-event fields.
#include <filesystem>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/startup.h"
#include "modules/extensions/vaporhub/texts.h"
#include "quillcore/core/quillcore.h"
#include "quillcore/media/pictures/filter_manager.h"
#include "quillcore/media/pictures/picture_files.h"
#include "tests/modules/extensions/vaporhub/library_fixture.h"


namespace {

using namespace vaporhub;
using vaporhubtest::LibraryTest;
namespace fs = std::filesystem;

// The account signed in to the client. In the save actions a user value of 0 reaches this same
// account's avatar.
constexpr uint32_t kUser = 4321;

class VaporhubAvatars : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // A failed assertion in the base SetUp only returns from that function, so it has to be
        // checked before the client is started on a half-made fixture.
        if (HasFatalFailure()) return;
        OnlineClientSetUser(kUser, "Me", true);
        Module().steam = SteamState{};
        StartSteam(0, 0);
        ASSERT_TRUE(Module().steam.ready);
    }
    // Object() comes before the table lookup because making the object fills the routine tables.
    // Actions 0 and 1 take the user and the path, for 32 and 64 pixels; action 155 takes a size
    // code before them.
    void Save(int action, std::vector<intptr_t> values) {
        Extension& ext = Object();
        Kit()->actionRoutines.at(action)(ext, values.data());
    }
    // Hands over a pointer into the string, so the string must outlive the call. A temporary
    // written inside the Save(...) expression does, since it lasts to the end of that statement.
    static intptr_t T(const std::u16string& text) { return reinterpret_cast<intptr_t>(text.c_str()); }
    std::string Folder() const { return work.path(); }
    static std::u16string W(const std::string& s) { return Utf8ToWide(s); }
};

TEST_F(VaporhubAvatars, TheImageReadsBackThroughThePngFilter) {
    // The PNG is written through the host's image filters, so they must be loaded before a save
    // can succeed.
    LoadFilters();
    ASSERT_TRUE(OnlineClientSetAvatar(kUser, 32, kAvatarReady));
    const int32_t image = SteamFriends()->GetSmallFriendAvatar(SteamIdOfUser(kUser));
    ASSERT_GT(image, 0);
    const std::string file = work.File("a.png");
    ASSERT_TRUE(SaveSteamImageAsPng(image, W(file)));
    std::vector<uint8_t> rgba(32 * 32 * 4);
    // The client's own pixels are the reference: 32 * 32 * 4 = 4096 bytes, rows from the top
    // without padding.
    ASSERT_TRUE(SteamUtils()->GetImageRGBA(image, rgba.data(), static_cast<int32_t>(rgba.size())));
    cSurfaceHandle loaded;
    ASSERT_EQ(Picture_LoadFileW(host.services.imageFilters, W(file).c_str(), &loaded, nullptr, 0), 1);
    ASSERT_EQ(loaded.GetWidth(), 32);
    ASSERT_EQ(loaded.GetHeight(), 32);
    ASSERT_TRUE(loaded.HasAlpha());
    const uint8_t* alpha = loaded.GetAlphaBits();
    ASSERT_NE(alpha, nullptr);
    // Mismatches are counted and tested once, since a bad image could otherwise report up to 2048
    // failures, two for each pixel.
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * 32 + x) * 4];
            uint32_t colour = 0;
            loaded.GetPixel(x, y, &colour);
            // The surface packs red into the lowest byte: the bytes 10, 20, 30 (hex) must read
            // back as the colour 302010.
            if (colour != (p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16))) ++wrong;
            // Alpha lies in a plane of its own, whose rows are stepped by its pitch because that
            // need not equal the width.
            if (alpha[y * loaded.GetAlphaPitch() + x] != p[3]) ++wrong;
        }
    EXPECT_EQ(wrong, 0);

    // Nothing is written for an empty image or one the client does not know.
    OnlineClientSetImageSize(image, true, 0, 0);
    EXPECT_FALSE(SaveSteamImageAsPng(image, W(work.File("empty.png"))));
    EXPECT_FALSE(SaveSteamImageAsPng(987654, W(work.File("unknown.png"))));
    EXPECT_FALSE(fs::exists(work.File("empty.png")));
    EXPECT_FALSE(fs::exists(work.File("unknown.png")));
}

TEST_F(VaporhubAvatars, WithoutFiltersNothingIsWritten) {
    ASSERT_TRUE(OnlineClientSetAvatar(kUser, 32, kAvatarReady));
    const int32_t image = SteamFriends()->GetSmallFriendAvatar(SteamIdOfUser(kUser));
    EXPECT_FALSE(SaveSteamImageAsPng(image, W(work.File("a.png"))));
    EXPECT_FALSE(fs::exists(work.File("a.png")));
    // The save then fails with 41.
    const std::u16string path = W(work.File("b.png"));
    // The action itself reports no error. The failure reaches the object as condition 6 on the
    // next Tick, with the reason in lastStatus.
    Save(0, {0, T(path)});
    Tick();
    EXPECT_EQ(host.raised, std::vector<int32_t>{6});
    EXPECT_EQ(Object().lastStatus, 41);
}

TEST_F(VaporhubAvatars, SizesAndFolders) {
    LoadFilters();
    // All three sizes are made ready, because the codes below select each of them in turn.
    for (int32_t size : {32, 64, 184}) ASSERT_TRUE(OnlineClientSetAvatar(kUser, size, kAvatarReady));
    const std::pair<int32_t, int32_t> sizes[] = {{0, 32},  {1, 64},   {2, 184},  {32, 32}, {64, 64},
                                                 {184, 184}, {40, 64}, {100, 184}, {-5, 32}};
    int i = 0;
    for (const auto& [code, pixels] : sizes) {
        // Each case gets its own folder, s0, s1 and so on, so a file left by an earlier case
        // cannot satisfy a later one.
        const std::string folder = work.File("s" + std::to_string(i++));
        const std::u16string path = W(folder); // no extension: a folder, made first
        Save(155, {code, 0, T(path)});
        // The name carries the size actually used: code 40 is saved as avatar64x64.png. The file
        // is there without a Tick, as a ready avatar is written by the action itself.
        const std::string file = folder + "/avatar" + std::to_string(pixels) + "x" + std::to_string(pixels) + ".png";
        EXPECT_TRUE(fs::exists(file)) << code;
    }
    // "temp:" alone: the module's temporary folder, made by the save.
    Save(0, {0, T(u"temp:")});
    Tick();
    const std::u16string expected = BuildTempFolderPath(u"", true) + u"/avatar32x32.png";
    EXPECT_TRUE(fs::exists(WideToUtf8(expected)));
    EXPECT_EQ(Object().lastSavedImagePath, expected);
    const std::u16string empty, prefix = u"temp:";
    const intptr_t any[] = {T(empty)}, exact[] = {T(expected)}, given[] = {T(prefix)};
    EXPECT_EQ(Kit()->conditionRoutines.at(5)(Object(), any), 1);
    EXPECT_EQ(Kit()->conditionRoutines.at(5)(Object(), exact), 1);
    // The last path is kept as resolved, so the "temp:" that was passed in does not match while
    // the full file path does.
    EXPECT_EQ(Kit()->conditionRoutines.at(5)(Object(), given), 0);
}

TEST_F(VaporhubAvatars, OutcomesAndTheLastStatus) {
    LoadFilters();
    // Whatever the first tick raises is taken and dropped here, so the exact lists below hold only
    // the outcomes of the saves.
    Tick();
    host.raised.clear();
    // No avatar: 17.
    ASSERT_TRUE(OnlineClientSetAvatar(kUser, 32, kAvatarNone));
    const std::u16string none = W(work.File("none.png"));
    Save(0, {0, T(none)});
    Tick();
    EXPECT_EQ(host.raised, std::vector<int32_t>{6});
    EXPECT_EQ(Object().lastStatus, 17);
    // The path is recorded for a failed save too, so the error condition can be matched to its
    // file.
    EXPECT_EQ(Object().lastSavedImagePath, none);
    EXPECT_FALSE(fs::exists(work.File("none.png")));

    // A folder that cannot be made: 41.
    ASSERT_TRUE(OnlineClientSetAvatar(kUser, 64, kAvatarReady));
    { std::FILE* f = std::fopen(work.File("plainfile").c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    // "plainfile" is an ordinary file, so no folder can be made below it and the save fails before
    // any image is written.
    Save(1, {0, T(W(work.File("plainfile/sub/x.png")))});
    Tick();
    EXPECT_EQ(host.raised, (std::vector<int32_t>{6, 6}));
    EXPECT_EQ(Object().lastStatus, 41);

    // Success keeps the last status.
    const std::u16string good = W(work.File("deep/er/ok.png"));
    Save(1, {0, T(good)});
    Tick();
    EXPECT_EQ(host.raised, (std::vector<int32_t>{6, 6, 5}));
    EXPECT_EQ(Object().lastStatus, 41);
    EXPECT_EQ(Object().lastSavedImagePath, good);
    EXPECT_TRUE(fs::exists(work.File("deep/er/ok.png")));
    // Failed and successful requests alike leave the session list once their outcome has been
    // raised.
    EXPECT_TRUE(Object().sessions.empty());
}

TEST_F(VaporhubAvatars, AFetchedAvatarServesEveryWaitingRequest) {
    LoadFilters();
    Tick();
    host.raised.clear();
    // While the client is still fetching the image a save cannot finish at once, so its session
    // stays in the list until the callback arrives.
    ASSERT_TRUE(OnlineClientSetAvatar(kUser, 64, kAvatarFetching));
    const std::u16string one = W(work.File("one.png")), two = W(work.File("two.png"));
    Save(1, {0, T(one)});
    Save(1, {0, T(one)}); // identical: joins the first
    Save(1, {static_cast<intptr_t>(kUser), T(two)});
    // Three requests make two sessions. The first two share user and path; the third differs in
    // both, though 0 and kUser mean the same account.
    EXPECT_EQ(Object().sessions.size(), 2u);
    Tick(); // the image arrives inside this tick's callbacks
    EXPECT_EQ(host.raised, (std::vector<int32_t>{5, 5}));
    EXPECT_TRUE(fs::exists(work.File("one.png")));
    EXPECT_TRUE(fs::exists(work.File("two.png")));
    EXPECT_TRUE(Object().sessions.empty());
    EXPECT_EQ(Object().lastStatus, 0);

    // A callback for another size or user continues nothing; a done session is not saved again.
    AvatarImageLoaded_t other{SteamIdOfUser(kUser), 5, 32, 32};
    ASSERT_TRUE(OnlineClientPost(kCallbackAvatarImageLoaded, &other, sizeof other));
    Tick();
    EXPECT_EQ(host.raised, (std::vector<int32_t>{5, 5}));
}

TEST_F(VaporhubAvatars, NotReadyNothingHappens) {
    // The client was started in SetUp and only the flag is taken away, so the action's own ready
    // test is what keeps a session from being made.
    Module().steam.ready = false;
    Save(0, {0, T(W(work.File("x.png")))});
    EXPECT_TRUE(Object().sessions.empty());
}

} // namespace
