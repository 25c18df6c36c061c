// Cloud files: copies whole and in chunks across pump passes, texts saved and
// loaded, the file loop, settings, quota, real paths, cloud names and the
// share session, over the client library's static form and its files.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/cloud_files.h"
#include "modules/extensions/vaporhub/paths.h"
#include "modules/extensions/vaporhub/texts.h"
#include "tests/modules/extensions/vaporhub/feature_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace vaporhub;
using vaporhubtest::FeatureTest;
using vaporhubtest::NoOutcome;
using Raised = std::vector<int32_t>;

// The i / 251 term breaks the 256-byte period of i * 7. Without it every chunk of 102400 bytes,
// which is 400 periods, would be identical and a swapped or repeated chunk would go unseen. With
// it the first chunk starts with 0 and the second with 151.
std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// A missing file gives an empty string, so a test for an empty file also has to ask whether the
// file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class VaporhubCloud : public FeatureTest {
protected:
    // The client has to be running before the user's folder is asked for, since the paths below
    // are built from it. They let the tests look at the stored files directly, without going
    // through the client.
    void SetUp() override {
        FeatureTest::SetUp();
        StartClient();
        Object();
        user_ = WideToUtf8(SteamUserDataRoot());
        remote_ = user_ + "/remote/";
    }
    // A local file of the bytes; its path.
    std::u16string Local(const std::string& name, const std::string& bytes) {
        const std::string path = work.File(name);
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return Utf8ToWide(path);
    }
    std::string Remote(const std::string& name) const { return remote_ + name; }
    ApiStatus Status() { return Object().lastStatus; }

    quilltest::ScratchDir work;
    std::string user_;   // the user's folder for the application
    std::string remote_;
};

TEST_F(VaporhubCloud, ChunkSizes) {
    // 0 asks for the largest chunk, 104857600 bytes or 100 MiB. Anything below 102400, negatives
    // included, is raised to 102400, and 104857601 is cut back to the maximum.
    const std::pair<int32_t, int32_t> cases[] = {{0, 104857600}, {1, 102400},      {-5, 102400},
                                                 {102400, 102400}, {200000, 200000}, {104857601, 104857600}};
    for (const auto& [given, used] : cases) EXPECT_EQ(NormaliseCloudChunkSize(given), used) << given;
}

TEST_F(VaporhubCloud, ACopyInOnePiece) {
    const std::string bytes = Pattern(50 * 1024);
    const std::u16string source = Local("small.bin", bytes);
    // The third value is the chunk size. With 0 the 51200 bytes fit into one chunk, so a plain
    // write is used and no stream is opened.
    A(29, {T(source), T(u"saves/small.bin"), 0});
    // Written by the action itself, in one call.
    EXPECT_EQ(Count("FileWrite(name=\"saves/small.bin\", size=51200) = 1"), 1u);
    EXPECT_EQ(Count("FileWriteStreamOpen"), 0u);
    EXPECT_EQ(ReadAll(Remote("saves/small.bin")), bytes);
    // The file is already stored, but its outcome is raised on the next Tick: 29 for success, 28
    // for failure.
    EXPECT_EQ(Tick(), Raised{29});
    EXPECT_EQ(EText(21), u"saves/small.bin");
    EXPECT_EQ(Status(), 1);
    // An empty source makes an empty cloud file.
    A(29, {T(Local("empty.bin", "")), T(u"empty.bin"), 0});
    EXPECT_EQ(Tick(), Raised{29});
    ASSERT_TRUE(fs::exists(Remote("empty.bin")));
    EXPECT_EQ(fs::file_size(Remote("empty.bin")), 0u);
    // A missing source: 20.
    const std::u16string missing = Utf8ToWide(work.File("none.bin"));
    A(29, {T(missing), T(u"none.bin"), 0});
    EXPECT_EQ(Tick(), Raised{28});
    EXPECT_EQ(EText(26), u"statusErrorNotFoundSource");
    // The cloud name is recorded for a failed copy as well, so the handler of 28 can tell which
    // file it concerns.
    EXPECT_EQ(EText(21), u"none.bin");
    // A folder is no source; a device opens but is no file to read: 46.
    A(29, {T(Utf8ToWide(work.path())), T(u"folder.bin"), 0});
    EXPECT_EQ(Tick(), Raised{28});
    EXPECT_EQ(EText(26), u"statusErrorNotFoundSource");
    A(29, {T(u"/dev/null"), T(u"device.bin"), 0});
    EXPECT_EQ(Tick(), Raised{28});
    EXPECT_EQ(EText(26), u"statusErrorFailedToReadFromSourceFile");
    // A refused write: 5.
    auto refused = NoOutcome();
    // An outcome queued for a named client call replaces that call's answer once; later calls
    // behave normally again.
    refused.refused = 1;
    OnlineClientQueueOutcome("FileWrite", &refused);
    A(29, {T(source), T(u"refused.bin"), 0});
    EXPECT_EQ(Tick(), Raised{28});
    EXPECT_EQ(Status(), 5);
    EXPECT_FALSE(fs::exists(Remote("refused.bin")));
}

TEST_F(VaporhubCloud, ACopyInChunksOnePerPass) {
    // 300 KiB is exactly three chunks of 102400 bytes: the action writes the first and the next
    // two passes write one each.
    const std::string bytes = Pattern(300 * 1024);
    const std::u16string source = Local("big.bin", bytes);
    // The chunk size 1 is raised to the smallest allowed, 102400, as the logged size shows.
    A(29, {T(source), T(u"big.bin"), 1});
    EXPECT_EQ(Count("FileWriteStreamWriteChunk(stream=1, size=102400) = 1"), 1u);
    // The same copy again while it runs adds nothing.
    A(29, {T(source), T(u"big.bin"), 1});
    EXPECT_EQ(Object().sessions.size(), 1u);
    EXPECT_EQ(Count("FileWriteStreamOpen"), 1u);
    EXPECT_EQ(Tick(), Raised{});
    EXPECT_EQ(Count("FileWriteStreamWriteChunk(stream=1, size=102400) = 1"), 2u);
    // Two chunks are written, but the cloud file appears only when the stream is closed.
    EXPECT_FALSE(fs::exists(Remote("big.bin")));
    EXPECT_EQ(Tick(), Raised{29});
    EXPECT_EQ(Count("FileWriteStreamWriteChunk(stream=1, size=102400) = 1"), 3u);
    EXPECT_EQ(Count("FileWriteStreamClose(stream=1) = 1"), 1u);
    EXPECT_EQ(ReadAll(Remote("big.bin")), bytes);
    // A last chunk cut to what remains.
    const std::string odd = Pattern(250 * 1024 + 3);
    A(29, {T(Local("odd.bin", odd)), T(u"odd.bin"), 102400});
    Tick();
    EXPECT_EQ(Tick(), Raised{29});
    EXPECT_EQ(Count("size=51203) = 1"), 1u);
    EXPECT_EQ(ReadAll(Remote("odd.bin")), odd);
}

TEST_F(VaporhubCloud, FailedCopiesLeaveNoFile) {
    const std::u16string source = Local("big.bin", Pattern(300 * 1024));
    auto refused = NoOutcome();
    refused.refused = 1;
    // The stream refused: 30.
    OnlineClientQueueOutcome("FileWriteStreamOpen", &refused);
    A(29, {T(source), T(u"big.bin"), 1});
    EXPECT_EQ(Tick(), Raised{28});
    EXPECT_EQ(EText(26), u"statusErrorInvalidCloudFile");
    // Chunk 2 failing: cancelled, then closed (which answers false), 5.
    const auto ok = NoOutcome();
    // Outcomes queued for the same call are used in order: the action's first chunk succeeds and
    // the second, written in the Tick, is refused.
    OnlineClientQueueOutcome("FileWriteStreamWriteChunk", &ok);
    OnlineClientQueueOutcome("FileWriteStreamWriteChunk", &refused);
    OnlineClientClearLog();
    A(29, {T(source), T(u"big.bin"), 1});
    EXPECT_EQ(Tick(), Raised{28});
    EXPECT_EQ(Status(), 5);
    const std::string log = OnlineClientLog();
    ASSERT_NE(log.find("FileWriteStreamCancel(stream=1) = 1"), std::string::npos) << log;
    // The cancel has to come first. Closing is what stores the file, so closing an uncancelled
    // stream would leave a partial copy in the cloud.
    EXPECT_LT(log.find("FileWriteStreamCancel(stream=1) = 1"), log.find("FileWriteStreamClose(stream=1) = 0"));
    EXPECT_FALSE(fs::exists(Remote("big.bin")));
    EXPECT_TRUE(fs::is_empty(user_ + "/streams"));
    // A source past the 32-bit size (sparse): 8.
    const std::string huge = work.File("huge.bin");
    std::ofstream(huge).close();
    // 2^31 is one more than the largest 32-bit signed size, 2147483647. Setting the length without
    // writing data keeps the test file from filling the disk.
    ASSERT_EQ(::truncate(huge.c_str(), (int64_t{1} << 31)), 0);
    A(29, {T(Utf8ToWide(huge)), T(u"huge.bin"), 0});
    EXPECT_EQ(Tick(), Raised{28});
    EXPECT_EQ(EText(26), u"statusErrorSourceTooLarge");
    // The size is checked before the client is involved, so the name never reaches its log.
    EXPECT_EQ(Count("huge.bin"), 0u);
}

// A chunked copy stores the file at its stream's close: the close's answer
// is the copy's outcome. A quota too small for the file and a name the
// client cannot store fail the copy, and nothing is stored.
TEST_F(VaporhubCloud, AChunkedCopyEndsAsItsStreamCloses) {
    const std::u16string source = Local("big.bin", Pattern(300 * 1024));
    const std::u16string longName = u"saves/" + std::u16string(300, u'n') + u".bin";
    struct Row {
        const char* name;
        std::u16string cloudName;
        int32_t quota;           // 0: the client's own
        bool closeRefused;
        ApiStatus status;
    };
    // The first two rows fail when the stream closes, with status 5. The third fails when it is
    // opened, with 30.
    const Row rows[] = {
        {"the close refused", u"big.bin", 0, true, 5},
        {"a quota smaller than the file", u"big.bin", 150 * 1024, false, 5},
        {"a name the client cannot store", longName, 0, false, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set for every row, because the small quota of the second one would otherwise stay in
        // force for the third.
        OnlineClientSetCloudQuota(row.quota ? row.quota : 1 << 30);
        if (row.closeRefused) {
            auto refused = NoOutcome();
            refused.refused = 1;
            OnlineClientQueueOutcome("FileWriteStreamClose", &refused);
        }
        A(29, {T(source), T(row.cloudName), 1});
        Raised raised;
        // The rows fail at different passes, so the loop stops at the first condition raised and
        // gives up after four passes.
        for (int pass = 0; pass < 4 && raised.empty(); ++pass) raised = Tick();
        EXPECT_EQ(raised, Raised{28});
        EXPECT_EQ(Status(), row.status);
        EXPECT_FALSE(fs::exists(Remote("big.bin")));
        EXPECT_EQ(E(39), 0); // no cloud file
        // The streams folder may not exist at all if no stream was ever opened, and that counts as
        // empty.
        EXPECT_TRUE(!fs::exists(user_ + "/streams") || fs::is_empty(user_ + "/streams"));
    }
}

// An object destroyed while its chunked copy runs stops the copy's stream:
// the client drops it and what was written of it.
TEST_F(VaporhubCloud, AnObjectDestroyedDuringACopyStopsItsStream) {
    A(29, {T(Local("big.bin", Pattern(300 * 1024))), T(u"big.bin"), 1});
    // Two of the three chunks are written by now, so the stream is still open when the object goes
    // away.
    EXPECT_EQ(Tick(), Raised{});
    ASSERT_FALSE(fs::is_empty(user_ + "/streams"));
    OnlineClientClearLog();
    DestroyObjects();
    object_ = nullptr;
    EXPECT_EQ(Count("FileWriteStreamCancel(stream=1) = 1"), 1u);
    EXPECT_TRUE(fs::is_empty(user_ + "/streams"));
    // The stream's number is no longer valid: a further chunk is refused, which shows that the
    // client let go of it.
    EXPECT_FALSE(SteamRemoteStorage()->FileWriteStreamWriteChunk(1, "x", 1));
    EXPECT_FALSE(fs::exists(Remote("big.bin")));
}

TEST_F(VaporhubCloud, TextsSavedAndLoaded) {
    // Covers characters of one to four UTF-8 bytes, including one that takes a surrogate pair in
    // UTF-16.
    const std::u16string text = u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600 end";
    A(35, {T(u"notes/text.txt"), T(text)});
    EXPECT_EQ(Tick(), Raised{29});
    EXPECT_EQ(ReadAll(Remote("notes/text.txt")), WideToUtf8(text));
    // The expression returns the text directly, and the outcome follows on the next Tick: 31 for a
    // load that worked, 30 for one that failed.
    EXPECT_EQ(EText(27, {T(u"notes/text.txt")}), text);
    EXPECT_EQ(Tick(), Raised{31});
    EXPECT_EQ(EText(21), u"notes/text.txt");
    // Missing: 21; too large: 62; short: 44; each an empty text.
    EXPECT_EQ(EText(27, {T(u"missing.txt")}), u"");
    EXPECT_EQ(Tick(), Raised{30});
    EXPECT_EQ(EText(26), u"statusErrorNotFoundCloudFile");
    auto big = NoOutcome();
    // Reports 209715200 bytes for a small file, twice the 100 MiB limit, so no such file has to be
    // made.
    big.result = 200 << 20;
    OnlineClientQueueOutcome("GetFileSize", &big);
    EXPECT_EQ(EText(27, {T(u"notes/text.txt")}), u"");
    EXPECT_EQ(Tick(), Raised{30});
    EXPECT_EQ(EText(26), u"statusErrorCloudFileTooLarge");
    auto shortRead = NoOutcome();
    // The read reports a single byte, fewer than the file's size, and a partial text is discarded
    // rather than returned.
    shortRead.result = 1;
    OnlineClientQueueOutcome("FileRead", &shortRead);
    EXPECT_EQ(EText(27, {T(u"notes/text.txt")}), u"");
    EXPECT_EQ(Tick(), Raised{30});
    EXPECT_EQ(EText(26), u"statusErrorFailedToReadFromCloudFile");
    // A text ends at its first NUL.
    ASSERT_TRUE(SteamRemoteStorage()->FileWrite("nul.txt", "ab\0cd", 5));
    EXPECT_EQ(EText(27, {T(u"nul.txt")}), u"ab");
}

TEST_F(VaporhubCloud, AnOverLongTextIsRefused) {
    // 3 bytes of UTF-8 each: just over 100 MiB.
    const std::u16string text(104857600 / 3 + 1, u'\u4e00');
    A(35, {T(u"long.txt"), T(text)});
    EXPECT_EQ(Tick(), Raised{28});
    EXPECT_EQ(Status(), 8);
    EXPECT_EQ(Count("FileWrite("), 0u);
    EXPECT_FALSE(fs::exists(Remote("long.txt")));
}

TEST_F(VaporhubCloud, ALoadInItsOwnEventPostsOncePerPass) {
    A(35, {T(u"a.txt"), T(u"x")});
    Tick();
    int loads = 0;
    // Each handled 31 loads the file again and so brings about another 31. The new one has to wait
    // for the next pass, or the first Tick would never end.
    host.onCondition = [&](int32_t n) {
        if (n == 31) ++loads, EText(27, {T(u"a.txt")});
    };
    EText(27, {T(u"a.txt")});
    EXPECT_EQ(Tick(), Raised{31});
    EXPECT_EQ(Tick(), Raised{31});
    EXPECT_EQ(loads, 2);
    // The handler refers to variables of this test, so it is taken off before they go out of
    // scope.
    host.onCondition = nullptr;
}

TEST_F(VaporhubCloud, TheFileLoop) {
    // No files: only 26.
    A(30);
    // The loop runs inside the action itself, so its conditions have been raised when A(30)
    // returns, without a Tick.
    EXPECT_EQ(host.raised, Raised{26});
    for (const char* name : {"b.txt", "a.txt", "dir/c.txt"}) A(35, {T(Utf8ToWide(name)), T(u"12345")});
    // Rewrites a.txt with one byte instead of five, so the sizes seen in the loop also show that
    // the newer content counts.
    A(35, {T(u"a.txt"), T(u"1")});
    Tick();
    std::vector<std::pair<std::u16string, int32_t>> seen;
    host.onCondition = [&](int32_t n) {
        if (n != 25) return;
        seen.emplace_back(EText(21), static_cast<int32_t>(E(22)));
        // Deleting a file inside the loop keeps the snapshot whole.
        if (seen.size() == 1) A(32, {T(u"b.txt")});
    };
    host.raised.clear();
    A(30);
    EXPECT_EQ(host.raised, (Raised{25, 25, 25, 26}));
    const std::vector<std::pair<std::u16string, int32_t>> expected = {{u"a.txt", 1}, {u"b.txt", 5}, {u"dir/c.txt", 5}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(fs::exists(Remote("b.txt")));
    // Both the loop and its list of files are released when the loop ends.
    EXPECT_EQ(Object().cloudFileLoop, nullptr);
    EXPECT_EQ(Object().cloudFileList, nullptr);
    // Restarted from the second item, then stopped at the second one after.
    seen.clear();
    int restarts = 1;
    // b.txt is gone, so the files are a.txt and dir/c.txt. The second visit restarts the loop, the
    // third is a.txt again and the fourth stops it: four times 25. The restart reuses the running
    // loop instead of nesting one, hence the single 26.
    host.onCondition = [&](int32_t n) {
        if (n != 25) return;
        seen.emplace_back(EText(21), 0);
        if (seen.size() == 2 && restarts-- > 0) A(30);
        else if (seen.size() == 4) A(31);
    };
    host.raised.clear();
    A(30);
    EXPECT_EQ(host.raised, (Raised{25, 25, 25, 25, 26}));
    EXPECT_EQ(seen[2].first, u"a.txt");
    host.onCondition = nullptr;
    // "Clear files" deletes every one.
    A(34);
    EXPECT_EQ(E(39), 0);
}

TEST_F(VaporhubCloud, SettingsOfFilesAndOfTheApplication) {
    A(35, {T(u"s.txt"), T(u"12345")});
    Tick();
    EXPECT_EQ(C(27, {T(u"s.txt")}), 1);
    EXPECT_EQ(C(27, {T(u"t.txt")}), 0);
    EXPECT_EQ(E(38, {T(u"s.txt")}), 1);
    EXPECT_EQ(E(28, {T(u"s.txt")}), 5);
    EXPECT_EQ(E(39), 1);
    EXPECT_EQ(EText(40, {0}), u"s.txt");
    EXPECT_EQ(EText(40, {1}), u"");
    EXPECT_EQ(EText(40, {-1}), u"");
    const int64_t now = time(nullptr);
    // Allows five seconds between the write and the reading of the clock.
    EXPECT_LE(std::abs(static_cast<int64_t>(E(29, {T(u"s.txt")})) - now), 5);

    // Conditions 32 to 35 and expressions 30 to 33 report the same four platforms in the same
    // order, so a correct result repeats its first half.
    auto bits = [&] {
        std::vector<intptr_t> got;
        for (int n = 32; n <= 35; ++n) got.push_back(C(n, {T(u"s.txt")}));
        for (int n = 30; n <= 33; ++n) got.push_back(E(n, {T(u"s.txt")}));
        return got;
    };
    A(38, {T(u"s.txt")});
    EXPECT_EQ(bits(), (std::vector<intptr_t>{0, 0, 0, 0, 0, 0, 0, 0}));
    A(39, {T(u"s.txt"), 1, 0, 0, 1});
    // The four switches are worth 1, 2, 4 and 8, so the first and the last together make 9.
    EXPECT_EQ(Count("SetSyncPlatforms(name=\"s.txt\", platforms=9) = 1"), 1u);
    EXPECT_EQ(bits(), (std::vector<intptr_t>{1, 0, 0, 1, 1, 0, 0, 1}));
    A(37, {T(u"s.txt")});
    EXPECT_EQ(bits(), (std::vector<intptr_t>{1, 1, 1, 1, 1, 1, 1, 1}));
    // The arguments are not plain switches. A first argument of 2 gives 3 and -1 sets all 32 bits,
    // while 5 as the second gives just 2.
    const std::tuple<int32_t, int32_t, int32_t, int32_t, uint32_t> masks[] = {
        {0, 0, 0, 0, 0}, {1, 1, 1, 1, 15}, {2, 0, 0, 0, 3}, {0, 5, 0, 0, 2}, {-1, 0, 0, 0, 0xFFFFFFFFu}};
    for (const auto& [w, o, p, l, mask] : masks) EXPECT_EQ(CloudPlatformMask(w, o, p, l), mask);

    // Persisted until forgotten; the quota counts persisted files only.
    OnlineClientSetCloudQuota(1000000);
    EXPECT_EQ(C(39, {T(u"s.txt")}), 1);
    EXPECT_EQ(E(23), 1000000);
    EXPECT_EQ(E(24), 5);
    // The quota less the persisted bytes: 1000000 - 5 = 999995.
    EXPECT_EQ(E(25), 999995);
    A(33, {T(u"s.txt")});
    EXPECT_EQ(E(37, {T(u"s.txt")}), 0);
    EXPECT_EQ(E(24), 0);
    // A forgotten file is still there and can be read; it merely stops counting against the quota.
    EXPECT_EQ(C(27, {T(u"s.txt")}), 1);
    // A write past the quota fails.
    OnlineClientSetCloudQuota(3);
    // Four bytes against a quota of three. The forgotten s.txt does not count, so the new text
    // alone exceeds it.
    A(35, {T(u"q.txt"), T(u"1234")});
    EXPECT_EQ(Tick(), Raised{28});
    EXPECT_EQ(Status(), 5);

    // The application's flag, stored with the files; the account's.
    EXPECT_EQ(C(36), 1);
    A(41);
    EXPECT_EQ(C(37), 0);
    EXPECT_EQ(C(36), 0);
    EXPECT_EQ(E(35), 0);
    // Action 42 turns the application's flag over: the first call switches it on again and the
    // second switches it off. Action 41 switches it off and 40 on.
    A(42);
    EXPECT_EQ(C(37), 1);
    A(42);
    EXPECT_EQ(E(35), 0);
    A(40);
    EXPECT_EQ(E(34), 1);
    OnlineClientSetCloudEnabledForAccount(false);
    EXPECT_EQ(C(38), 0);
    EXPECT_EQ(E(36), 0);
    // Condition 36 needs both flags. The account's is off now, so it answers 0 although the
    // application's own flag is still on.
    EXPECT_EQ(C(36), 0);
    EXPECT_EQ(C(37), 1);
}

TEST_F(VaporhubCloud, RealPathsAndNames) {
    A(35, {T(u"saves/game1.sav"), T(u"data")});
    Tick();
    const std::u16string real = EText(41, {T(u"saves/game1.sav")});
    EXPECT_EQ(real, SteamUserDataRoot() + u"/remote/saves/game1.sav");
    EXPECT_EQ(ReadAll(WideToUtf8(real)), "data");
    // A backslash in the name counts as a separator and leads to the same file.
    EXPECT_EQ(EText(41, {T(u"saves\\game1.sav")}), real);
    EXPECT_EQ(EText(41, {T(u"saves/none.sav")}), u"");

    const std::u16string jpg = u".jpg";
    EXPECT_EQ(MakeCloudFileName(u"c:\\data\\level1.map", u"_preview", &jpg, false), u"level1_preview.jpg");
    // With no extension given the file keeps its own, .map; a given one replaces it, as in the
    // line before.
    EXPECT_EQ(MakeCloudFileName(u"/data/level1.map", u"", nullptr, false), u"level1.map");
    // The dot in the folder name v1.2 must not be taken for the start of an extension.
    EXPECT_EQ(MakeCloudFileName(u"/data/v1.2/level", u"_x", nullptr, false), u"level_x");
    EXPECT_EQ(MakeCloudFileName(u"", u"_preview", &jpg, false), u"");
    A(35, {T(u"level1_preview.jpg"), T(u"1")});
    // With false the name must be free: level1_preview.jpg exists, so a number is added, starting
    // at 2. With true the plain name is returned even though the file exists.
    EXPECT_EQ(MakeCloudFileName(u"/data/level1.map", u"_preview", &jpg, false), u"level1_preview2.jpg");
    EXPECT_EQ(MakeCloudFileName(u"/data/level1.map", u"_preview", &jpg, true), u"level1_preview.jpg");
    A(35, {T(u"level1_preview2.jpg"), T(u"2")});
    EXPECT_EQ(MakeCloudFileName(u"/data/level1.map", u"_preview", &jpg, false), u"level1_preview3.jpg");
}

TEST_F(VaporhubCloud, SharingAFile) {
    A(35, {T(u"shared.txt"), T(u"s")});
    Tick();
    auto share = [&](const char16_t* name) {
        auto* session = new ApiSessionCloudShareFile(name, &Object());
        // This reference belongs to the test. It keeps the session readable after the object has
        // dropped it from its list, and done() gives it back.
        session->AddRef();
        Object().AddSession(session, true);
        return session;
    };
    auto done = [&](ApiSessionCloudShareFile* session) {
        // -1 stands for a session that is still running, so it cannot be mistaken for a real
        // status.
        const ApiStatus status = session->IsDone() ? session->status : -1;
        session->Release();
        return status;
    };
    // A missing file ends the session as soon as it is added, without a Tick.
    EXPECT_EQ(done(share(u"missing.txt")), 21);
    auto refused = NoOutcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("FileShare", &refused);
    EXPECT_EQ(done(share(u"shared.txt")), 45);
    auto failing = NoOutcome();
    // Here the client accepts the request and its answer reports the failure, so the session ends
    // only with the Tick that delivers it. A refused request, as above, ends at once with the same
    // 45.
    failing.result = 2;
    OnlineClientQueueOutcome("FileShare", &failing);
    ApiSessionCloudShareFile* failed = share(u"shared.txt");
    EXPECT_EQ(Tick(), Raised{});
    EXPECT_EQ(failed->shareResult, 2);
    EXPECT_EQ(done(failed), 45);
    ApiSessionCloudShareFile* shared = share(u"shared.txt");
    EXPECT_FALSE(shared->IsDone());
    EXPECT_EQ(Tick(), Raised{});
    EXPECT_EQ(shared->shareResult, 1);
    EXPECT_EQ(done(shared), 1);
    Tick();
}

TEST_F(VaporhubCloud, NamesThatWouldLeaveTheFolderAreRefused) {
    const fs::path user = user_;
    // Covers a parent folder, an absolute path, a path that enters a folder and then climbs out of
    // it, a backslash used as separator, and an empty name.
    for (const char16_t* name : {u"../escape.txt", u"/abs.txt", u"a/../../escape.txt", u"..\\escape.txt", u""}) {
        A(35, {T(name), T(u"x")});
        EXPECT_EQ(Tick(), Raised{28}) << WideToUtf8(name);
        EXPECT_EQ(Status(), 5);
    }
    A(29, {T(Local("big.bin", Pattern(200 * 1024))), T(u"../escape.bin"), 1});
    EXPECT_EQ(Tick(), Raised{28});
    // The chunked way is refused when its stream is opened, hence 30 and not the 5 of a plain
    // write.
    EXPECT_EQ(Status(), 30);
    EXPECT_FALSE(fs::exists(user / "escape.txt"));
    EXPECT_FALSE(fs::exists(user / "escape.bin"));
    // The folder above the user's own is checked too, since ../ from the user's folder would end
    // there.
    EXPECT_FALSE(fs::exists(user.parent_path() / "escape.txt"));
    EXPECT_EQ(E(39), 0);
}

TEST_F(VaporhubCloud, NothingBeforeStartUp) {
    // Only the flag is cleared while the client keeps running, so the routines' own ready test has
    // to stop every call below.
    Module().steam.ready = false;
    A(35, {T(u"a.txt"), T(u"x")});
    A(29, {T(Local("a.bin", "x")), T(u"a.bin"), 0});
    A(30);
    EXPECT_EQ(EText(27, {T(u"a.txt")}), u"");
    EXPECT_EQ(C(36), 0);
    EXPECT_EQ(E(23), 0);
    EXPECT_EQ(EText(41, {T(u"a.txt")}), u"");
    // With the client ready even an empty file loop raises 26, so an empty list shows that the
    // loop was not entered.
    EXPECT_EQ(host.raised, Raised{});
    EXPECT_TRUE(Object().notifications.empty());
    EXPECT_TRUE(Object().sessions.empty());
}

} // namespace
