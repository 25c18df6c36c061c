// The client library's cloud files: files in the user's remote folder, their
// side file kept across starts, streams, refused names, outcomes and quota.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/modules/online_client/client_fixture.h"

namespace {

namespace fs = std::filesystem;
using quilltest::Outcome;

// Calls the remote storage of a started client and compares its answers with the files found below
// the scratch root. Whole writes show up under remote at once, streams when they are closed, and
// the streams folder must be empty after that. The interface pointer belongs to one start, so a
// test that resets the library has to fetch it again. Queued outcomes are matched by the name of
// the call and used up in order, which is why a test queues them just before the calls they are
// meant for.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ClientCloud : public quilltest::OnlineClientFixture {
protected:
    void SetUp() override {
        // The base sets the root and the current folder, and both must be in place before the
        // start.
        OnlineClientFixture::SetUp();
        Start();
        s_ = SteamRemoteStorage();
        ASSERT_NE(s_, nullptr);
    }
    // 1001 is the built-in account and 1000 the id used when no steam_appid.txt exists; these
    // tests write none.
    std::string User() const { return root_.path() + "/userdata/1001/1000"; }
    std::string Remote(const std::string& name) const { return User() + "/remote/" + name; }
    bool Write(const char* name, const std::string& bytes) {
        // The length comes from the string's size, so empty contents and zero bytes pass through
        // unchanged.
        return s_->FileWrite(name, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    std::vector<std::pair<std::string, int32_t>> Files() {
        std::vector<std::pair<std::string, int32_t>> files;
        const int32_t count = s_->GetFileCount();
        for (int32_t i = 0; i < count; ++i) {
            // Starts at -1, which no real file has, so a size that was not filled in shows in the
            // comparison.
            int32_t size = -1;
            const char* name = s_->GetFileNameAndSize(i, &size);
            files.emplace_back(name, size);
        }
        return files;
    }

    ISteamRemoteStorage* s_ = nullptr;
};

TEST_F(ClientCloud, FilesLiveInTheRemoteFolder) {
    ASSERT_TRUE(Write("b.txt", "bbb"));
    // Backslashes separate folders too, and the name is listed with forward slashes.
    ASSERT_TRUE(Write("a\\deep\\c.txt", "c"));
    ASSERT_TRUE(Write("a.txt", ""));
    EXPECT_EQ(ReadAll(Remote("b.txt")), "bbb");
    EXPECT_EQ(ReadAll(Remote("a/deep/c.txt")), "c");
    using List = std::vector<std::pair<std::string, int32_t>>;
    // Sorted by name, not by the order of writing; a.txt comes before a/deep/c.txt because the dot
    // sorts before the slash.
    EXPECT_EQ(Files(), (List{{"a.txt", 0}, {"a/deep/c.txt", 1}, {"b.txt", 3}}));
    int32_t size = 7;
    // Three files have the indexes 0 to 2, so 3 is past the end and gives an empty name and a size
    // of 0.
    EXPECT_STREQ(s_->GetFileNameAndSize(3, &size), "");
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(s_->FileExists("a/deep/c.txt"));
    EXPECT_FALSE(s_->FileExists("a/deep"));
    EXPECT_EQ(s_->GetFileSize("b.txt"), 3);
    char buffer[8] = {};
    EXPECT_EQ(s_->FileRead("b.txt", buffer, 8), 3);
    // A read stops at the buffer's size and answers the bytes it copied.
    EXPECT_EQ(s_->FileRead("b.txt", buffer, 2), 2);
    EXPECT_EQ(s_->FileRead("none.txt", buffer, 8), 0);
    // Overwritten whole.
    ASSERT_TRUE(Write("b.txt", "x"));
    EXPECT_EQ(ReadAll(Remote("b.txt")), "x");
    EXPECT_TRUE(s_->FileDelete("b.txt"));
    EXPECT_FALSE(s_->FileDelete("b.txt"));
    EXPECT_FALSE(fs::exists(Remote("b.txt")));
}

TEST_F(ClientCloud, SettingsOutliveARestart) {
    ASSERT_TRUE(Write("s.txt", "12345"));
    // Kept for the comparison after the restart, where the stored time must come back unchanged.
    const int64_t written = s_->GetFileTimestamp("s.txt");
    EXPECT_GT(written, 0);
    EXPECT_TRUE(s_->FilePersisted("s.txt"));
    // A file whose platforms were not set has all the bits on.
    EXPECT_EQ(s_->GetSyncPlatforms("s.txt"), 0xFFFFFFFFu);
    EXPECT_TRUE(s_->SetSyncPlatforms("s.txt", 9));
    EXPECT_FALSE(s_->SetSyncPlatforms("none.txt", 9));
    ASSERT_TRUE(Write("f.txt", "1"));
    // Forgetting a file ends its persisted state but leaves it in the folder, as the checks after
    // the restart show.
    EXPECT_TRUE(s_->FileForget("f.txt"));
    s_->SetCloudEnabledForApp(false);
    // A new start of the library finds everything again.
    OnlineClientReset();
    // The same root again, because the reset keeps the files and the new start has to find them
    // there.
    ASSERT_TRUE(OnlineClientSetRoot(root_.path().c_str()));
    Start();
    s_ = SteamRemoteStorage();
    EXPECT_EQ(s_->GetSyncPlatforms("s.txt"), 9u);
    EXPECT_EQ(s_->GetFileTimestamp("s.txt"), written);
    EXPECT_FALSE(s_->FilePersisted("f.txt"));
    EXPECT_TRUE(s_->FileExists("f.txt"));
    EXPECT_FALSE(s_->IsCloudEnabledForApp());
    EXPECT_TRUE(s_->IsCloudEnabledForAccount());
    // The account's switch is separate from the application's, which is still off from before the
    // restart.
    OnlineClientSetCloudEnabledForAccount(false);
    EXPECT_FALSE(s_->IsCloudEnabledForAccount());
    // Written again: persisted again.
    ASSERT_TRUE(Write("f.txt", "2"));
    EXPECT_TRUE(s_->FilePersisted("f.txt"));
}

TEST_F(ClientCloud, StreamsCommitAtTheirClose) {
    const uint64_t stream = s_->FileWriteStreamOpen("dir/big.bin");
    ASSERT_NE(stream, 0u);
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(stream, "abc", 3));
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(stream, "de", 2));
    // Until the close, the chunks are visible neither by name nor in the count.
    EXPECT_FALSE(s_->FileExists("dir/big.bin"));
    EXPECT_EQ(s_->GetFileCount(), 0);
    EXPECT_TRUE(s_->FileWriteStreamClose(stream));
    EXPECT_EQ(ReadAll(Remote("dir/big.bin")), "abcde");
    // A close ends the number's life, so a second close and a further chunk are both refused.
    EXPECT_FALSE(s_->FileWriteStreamClose(stream));
    EXPECT_FALSE(s_->FileWriteStreamWriteChunk(stream, "x", 1));
    // Cancelled: nothing written; its close answers false, once.
    const uint64_t other = s_->FileWriteStreamOpen("dir/big.bin");
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(other, "zz", 2));
    EXPECT_TRUE(s_->FileWriteStreamCancel(other));
    EXPECT_FALSE(s_->FileWriteStreamCancel(other));
    EXPECT_FALSE(s_->FileWriteStreamWriteChunk(other, "x", 1));
    EXPECT_FALSE(s_->FileWriteStreamClose(other));
    EXPECT_FALSE(s_->FileWriteStreamClose(other));
    // The cancelled stream had the same name, and the contents committed earlier survive it.
    EXPECT_EQ(ReadAll(Remote("dir/big.bin")), "abcde");
    EXPECT_TRUE(fs::is_empty(User() + "/streams"));
    // Outcomes: a refused open, a refused second chunk.
    auto refused = Outcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("FileWriteStreamOpen", &refused);
    EXPECT_EQ(s_->FileWriteStreamOpen("x.bin"), 0u);
    const auto ok = Outcome();
    OnlineClientQueueOutcome("FileWriteStreamWriteChunk", &ok);
    // Outcomes of one call are used in the order queued: the first chunk succeeds, the second is
    // refused, and the third finds none left and succeeds. The file therefore holds 13.
    OnlineClientQueueOutcome("FileWriteStreamWriteChunk", &refused);
    const uint64_t third = s_->FileWriteStreamOpen("x.bin");
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(third, "1", 1));
    EXPECT_FALSE(s_->FileWriteStreamWriteChunk(third, "2", 1));
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(third, "3", 1));
    EXPECT_TRUE(s_->FileWriteStreamClose(third));
    EXPECT_EQ(ReadAll(Remote("x.bin")), "13");
}

TEST_F(ClientCloud, NamesOutsideTheFolderAreRefused) {
    const char* names[] = {"", "/abs.txt", "\\abs.txt", "../up.txt", "a/../../up.txt", "..", "a/./b", "a//b", "a/",
                           "tab\tname", "..\\up.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // A bad name has to be refused by every way in, not just by the whole write.
        EXPECT_FALSE(Write(name, "x"));
        EXPECT_EQ(s_->FileWriteStreamOpen(name), 0u);
        EXPECT_FALSE(s_->FileExists(name));
        EXPECT_EQ(s_->FileShare(name), 0u);
    }
    EXPECT_FALSE(s_->FileWrite(nullptr, "x", 1));
    // Seen from remote, ../up.txt and a/../../up.txt both lead here, and so does the backslash
    // form once its separator is translated.
    EXPECT_FALSE(fs::exists(User() + "/up.txt"));
    EXPECT_FALSE(fs::exists(root_.path() + "/userdata/1001/up.txt"));
    EXPECT_EQ(s_->GetFileCount(), 0);
    // Names with dots inside a part are names like others.
    EXPECT_TRUE(Write("a..b/.c", "x"));
}

// Names the records can carry (259 bytes) with parts a folder holds (255
// bytes): a longer one is refused by every call, a stream's open included.
TEST_F(ClientCloud, NamesWithinTheirLimits) {
    const std::string part255(255, 'p');
    // Two bytes and a part of 255: the longest part allowed, with the whole name still under its
    // own limit.
    const std::string fits = "a/" + part255; // 257 bytes
    // 100 + 1 + 100 + 1 + 57 = 259 bytes, the longest whole name, with its parts far below theirs.
    const std::string longest = std::string(100, 'x') + "/" + std::string(100, 'y') + "/" + std::string(57, 'z');
    ASSERT_EQ(longest.size(), 259u);
    for (const std::string& name : {fits, longest}) {
        SCOPED_TRACE(name.size());
        EXPECT_TRUE(Write(name.c_str(), "ok"));
        const uint64_t stream = s_->FileWriteStreamOpen(name.c_str());
        EXPECT_NE(stream, 0u);
        // A stream closed without a chunk still commits, leaving an empty file under the name.
        EXPECT_TRUE(s_->FileWriteStreamClose(stream));
        EXPECT_TRUE(s_->FileExists(name.c_str()));
    }
    // Each name breaks one limit alone: the first has 258 bytes in all but a part of 256, the
    // second has 260 bytes in all but short parts.
    for (const std::string& name : {"a/" + part255 + "q", longest + "w"}) {
        SCOPED_TRACE(name.size());
        EXPECT_FALSE(Write(name.c_str(), "no"));
        EXPECT_EQ(s_->FileWriteStreamOpen(name.c_str()), 0u);
        EXPECT_FALSE(s_->FileExists(name.c_str()));
        EXPECT_EQ(s_->FileShare(name.c_str()), 0u);
    }
    EXPECT_TRUE(fs::is_empty(User() + "/streams"));
}

// A stream meets the limits of a whole write before its close: a quota
// without room refuses its open, and a chunk that would take it past 100 MiB
// or past the quota is refused (the stream keeps what it had); its close
// checks again, and a refused close stores nothing.
TEST_F(ClientCloud, StreamsMeetTheLimitsOfAWholeWrite) {
    // 100 MiB in all: a larger chunk is refused before a byte of it is read.
    uint64_t stream = s_->FileWriteStreamOpen("big.bin");
    ASSERT_NE(stream, 0u);
    // The length is one byte over 100 MiB while the text has two bytes, so the refusal has to come
    // from the length.
    EXPECT_FALSE(s_->FileWriteStreamWriteChunk(stream, "x", 104857601));
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(stream, "1", 1));
    // This chunk would fit by itself, but with the byte already held the stream would be one over.
    EXPECT_FALSE(s_->FileWriteStreamWriteChunk(stream, "x", 104857600));
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(stream, "2", 1));
    EXPECT_TRUE(s_->FileWriteStreamClose(stream));
    EXPECT_EQ(ReadAll(Remote("big.bin")), "12");
    // The quota: 10 bytes, 2 of them taken by big.bin.
    OnlineClientSetCloudQuota(10);
    stream = s_->FileWriteStreamOpen("s.bin");
    ASSERT_NE(stream, 0u);
    // Eight bytes are free, and this chunk leaves room for three.
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(stream, "12345", 5));
    // Four bytes, the text's closing zero included, would make nine; the three of the next call
    // fill the quota exactly.
    EXPECT_FALSE(s_->FileWriteStreamWriteChunk(stream, "678", 4));
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(stream, "678", 3));
    EXPECT_TRUE(s_->FileWriteStreamClose(stream));
    EXPECT_EQ(ReadAll(Remote("s.bin")), "12345678");
    // Full: a new name gets no stream; a file's own name may replace it.
    EXPECT_EQ(s_->FileWriteStreamOpen("t.bin"), 0u);
    // The eight bytes of s.bin are counted as free when it is to be replaced, so the open succeeds
    // with the quota full.
    stream = s_->FileWriteStreamOpen("s.bin");
    ASSERT_NE(stream, 0u);
    EXPECT_TRUE(s_->FileWriteStreamWriteChunk(stream, "abc", 3));
    // A refused close stores nothing and leaves nothing behind.
    auto refused = Outcome();
    refused.refused = 1;
    // Queued after the chunk was accepted, so the refusal falls on the close; the old contents
    // must then still be there.
    OnlineClientQueueOutcome("FileWriteStreamClose", &refused);
    EXPECT_FALSE(s_->FileWriteStreamClose(stream));
    EXPECT_EQ(ReadAll(Remote("s.bin")), "12345678");
    EXPECT_TRUE(fs::is_empty(User() + "/streams"));
}

TEST_F(ClientCloud, OutcomesAndQuota) {
    ASSERT_TRUE(Write("q.txt", "12345"));
    auto refused = Outcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("FileWrite", &refused);
    EXPECT_FALSE(Write("q.txt", "9"));
    EXPECT_EQ(ReadAll(Remote("q.txt")), "12345");
    auto shortRead = Outcome();
    shortRead.result = 2;
    OnlineClientQueueOutcome("FileRead", &shortRead);
    char buffer[8] = {};
    // The file has 5 bytes and the outcome's result is 2, so the read answers 3.
    EXPECT_EQ(s_->FileRead("q.txt", buffer, 8), 3);
    auto size = Outcome();
    size.result = 200 << 20;
    OnlineClientQueueOutcome("GetFileSize", &size);
    // Here the outcome's result is the answer itself; the next call finds no outcome and gives the
    // real size.
    EXPECT_EQ(s_->GetFileSize("q.txt"), 200 << 20);
    EXPECT_EQ(s_->GetFileSize("q.txt"), 5);
    // Quota: the total less the persisted files.
    OnlineClientSetCloudQuota(10);
    int32_t total = 0, available = 0;
    ASSERT_TRUE(s_->GetQuota(&total, &available));
    EXPECT_EQ(total, 10);
    // The five bytes of q.txt are taken from the ten.
    EXPECT_EQ(available, 5);
    EXPECT_TRUE(Write("q.txt", "1234567890")); // replaces its own bytes
    EXPECT_FALSE(Write("r.txt", "1"));
    // A forgotten file no longer counts, so its ten bytes are free again and r.txt fits, leaving
    // nine.
    EXPECT_TRUE(s_->FileForget("q.txt"));
    EXPECT_TRUE(Write("r.txt", "1"));
    s_->GetQuota(&total, &available);
    EXPECT_EQ(available, 9);
    // Over 100 MiB at once: refused.
    EXPECT_FALSE(s_->FileWrite("huge", "x", 104857601));
}

TEST_F(ClientCloud, Sharing) {
    ASSERT_TRUE(Write("s.txt", "1"));
    struct Receiver {
        void On(RemoteStorageFileShareResult_t* r, bool) { result = *r; }
        RemoteStorageFileShareResult_t result{};
    } receiver;
    CCallResult<Receiver, RemoteStorageFileShareResult_t> call;
    // The share answers with a call handle; the receiver gets its record when the callbacks run.
    call.Set(s_->FileShare("s.txt"), &receiver, &Receiver::On);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(receiver.result.result, 1);
    EXPECT_NE(receiver.result.content, 0u);
    EXPECT_STREQ(receiver.result.name, "s.txt");
    call.Set(s_->FileShare("none.txt"), &receiver, &Receiver::On);
    SteamAPI_RunCallbacks();
    // The receiver still held the 1 of the first share, so another value shows that the second
    // record arrived.
    EXPECT_NE(receiver.result.result, 1);
}

} // namespace
