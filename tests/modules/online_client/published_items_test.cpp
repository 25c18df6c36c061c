// The client library's published items: details and votes, the requests that
// change an item or the user's relation to it (taking effect only with a
// successful record), the subscription callbacks, downloads at a set rate
// and reads of the downloaded bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/modules/online_client/client_fixture.h"

namespace {

using quilltest::Outcome;

// Catches the records of one kind: each call result and callback delivered.
template <class Record> struct Catch {
    // Passed by address to the call result, or to a CCallback that a test makes itself. OnResult
    // fills both lists in step, so failures[i] belongs to results[i]; OnCallback has no I/O flag
    // and fills results alone.
    struct Receiver {
        void OnResult(Record* r, bool io) {
            // The record is copied so that a test can read it after the dispatch has returned.
            results.push_back(*r);
            failures.push_back(io);
        }
        void OnCallback(Record* r) { results.push_back(*r); }
        std::vector<Record> results;
        std::vector<bool> failures;
    };
    Receiver receiver;
    CCallResult<Receiver, Record> call;
    // Binding again replaces the handle but keeps what was caught, so a second request's record
    // lands at index 1. The call holds the receiver's address, so the Catch has to stay in place
    // until the record is delivered.
    void Bind(SteamCallHandle h) { call.Set(h, &receiver, &Receiver::OnResult); }
};

// Runs each test against a started client with no items of its own. The helpers Details and Result
// each issue or take one request, run one callback pass and hand back what that pass delivered, so
// a test reads like a row of plain calls.
class ClientPublishedItems : public quilltest::OnlineClientFixture {
protected:
    void SetUp() override {
        OnlineClientFixture::SetUp();
        Start();
        s_ = SteamRemoteStorage();
        // A fatal failure here makes gtest skip the test body, so no test runs with a null s_.
        ASSERT_NE(s_, nullptr);
    }
    // Makes an item directly in the client, without a publish request. A consumer or owner of 0
    // and the times left at 0 are filled in by the client: application 1000, account 1001 and the
    // clock's present time, as the details test shows. The file name follows the title: "Map"
    // gives "Map.dat".
    PublishedFileId Publish(const std::string& title, const std::string& bytes, uint32_t consumer = 0,
                            SteamId owner = 0, const std::string& preview = "") {
        RemoteStorageGetPublishedFileDetailsResult_t f{};
        std::strcpy(f.title, title.c_str());
        std::strcpy(f.fileName, (title + ".dat").c_str());
        std::strcpy(f.tags, "a,b");
        f.consumerAppId = consumer;
        f.owner = owner;
        f.acceptedForUse = 1;
        // Both sizes are passed along with the bytes, so no terminator is counted: "0123456789" is
        // 10 bytes. An empty preview goes in with size 0, which leaves the item without a preview
        // handle.
        return OnlineClientPublishItem(&f, bytes.data(), static_cast<int32_t>(bytes.size()), preview.data(),
                                       static_cast<int32_t>(preview.size()));
    }
    // Asks for the details and runs one pass to get them. If no record came, the expectation fails
    // and a zeroed record is returned; its result of 0 is neither the 1 nor the 9 the tests look
    // for.
    RemoteStorageGetPublishedFileDetailsResult_t Details(PublishedFileId id) {
        Catch<RemoteStorageGetPublishedFileDetailsResult_t> c;
        c.Bind(s_->GetPublishedFileDetails(id, 0));
        SteamAPI_RunCallbacks();
        EXPECT_EQ(c.receiver.results.size(), 1u);
        return c.receiver.results.empty() ? RemoteStorageGetPublishedFileDetailsResult_t{} : c.receiver.results[0];
    }
    // Runs one pass and gives the record's own result code, or -1 unless exactly one record
    // arrived. The I/O flag is not looked at, so a call that failed in transit still shows the
    // code in its record. Record must be the type belonging to the request behind the handle.
    template <class Record> int32_t Result(SteamCallHandle h) {
        Catch<Record> c;
        c.Bind(h);
        SteamAPI_RunCallbacks();
        return c.receiver.results.size() == 1 ? c.receiver.results[0].result : -1;
    }
    // Starts at -1, so a state that was not written can be told from "not subscribed" (0) and
    // "subscribed" (1). Null is passed for the fields that are not wanted.
    int32_t Subscribed(PublishedFileId id) {
        int32_t subscribed = -1;
        OnlineClientItemUserState(id, &subscribed, nullptr, nullptr, nullptr);
        return subscribed;
    }

    ISteamRemoteStorage* s_ = nullptr;
};

TEST_F(ClientPublishedItems, DetailsOfAPublishedItem) {
    const PublishedFileId id = Publish("Map", "0123456789", 0, 0, "PNG!");
    ASSERT_NE(id, 0u);
    // Five seconds pass between publishing and asking, so the times checked below must come from
    // the publishing and not from the request.
    clock_.Advance(5000);
    const auto d = Details(id);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.publishedFileId, id);
    EXPECT_STREQ(d.title, "Map");
    EXPECT_STREQ(d.fileName, "Map.dat");
    EXPECT_STREQ(d.tags, "a,b");
    EXPECT_EQ(d.fileSize, 10);
    EXPECT_EQ(d.previewFileSize, 4);
    EXPECT_NE(d.file, 0u);
    EXPECT_NE(d.previewFile, 0u);
    EXPECT_NE(d.file, d.previewFile);
    // Publish passed 0 for the consumer and set no creator; both come back as the running
    // application.
    EXPECT_EQ(d.creatorAppId, 1000u);
    EXPECT_EQ(d.consumerAppId, 1000u);
    // The cast drops the upper half of the 64-bit id and leaves the account number.
    EXPECT_EQ(static_cast<uint32_t>(d.owner), 1001u);
    EXPECT_EQ(d.timeCreated, kClientClockEpoch);
    EXPECT_EQ(d.timeUpdated, kClientClockEpoch);
    // Unknown: result 9 with the id asked for.
    const auto none = Details(id + 1000);
    EXPECT_EQ(none.result, 9);
    EXPECT_EQ(none.publishedFileId, id + 1000);
    // An id taken is refused; no preview, no preview handle.
    RemoteStorageGetPublishedFileDetailsResult_t f{};
    f.publishedFileId = id;
    EXPECT_EQ(OnlineClientPublishItem(&f, nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(OnlineClientPublishItem(&f, nullptr, -1, nullptr, 0), 0u);
    const auto bare = Details(Publish("Bare", ""));
    EXPECT_EQ(bare.previewFile, 0u);
    // An item with no bytes still gets a file handle; its size is simply 0.
    EXPECT_NE(bare.file, 0u);
    EXPECT_EQ(bare.fileSize, 0);
}

TEST_F(ClientPublishedItems, VotesAndScore) {
    const PublishedFileId id = Publish("Map", "x");
    // Sets the tally that the user's own vote is later added to.
    ASSERT_TRUE(OnlineClientSetItemVotes(id, 2, 1));
    Catch<RemoteStorageGetPublishedItemVoteDetailsResult_t> c;
    c.Bind(s_->GetPublishedItemVoteDetails(id));
    SteamAPI_RunCallbacks();
    ASSERT_EQ(c.receiver.results.size(), 1u);
    EXPECT_EQ(c.receiver.results[0].votesFor, 2);
    EXPECT_EQ(c.receiver.results[0].votesAgainst, 1);
    // The score is the share of votes in favour: 2 / (2 + 1).
    EXPECT_FLOAT_EQ(c.receiver.results[0].score, 2.0f / 3.0f);
    // The user's vote counts once and can be turned.
    EXPECT_EQ(Result<RemoteStorageUpdateUserPublishedItemVoteResult_t>(s_->UpdateUserPublishedItemVote(id, false)), 1);
    // The vote against made the tally 2 to 2. Turning it takes that vote back and adds one in
    // favour, giving 3 to 1; if the old vote stayed, the check below would find 3 to 2.
    EXPECT_EQ(Result<RemoteStorageUpdateUserPublishedItemVoteResult_t>(s_->UpdateUserPublishedItemVote(id, true)), 1);
    int32_t vote = 0;
    ASSERT_TRUE(OnlineClientItemUserState(id, nullptr, &vote, nullptr, nullptr));
    EXPECT_EQ(vote, 1);
    // The same Catch is bound again, so the first record stays at index 0 and the new one is read
    // at index 1.
    c.Bind(s_->GetPublishedItemVoteDetails(id));
    SteamAPI_RunCallbacks();
    ASSERT_EQ(c.receiver.results.size(), 2u);
    EXPECT_EQ(c.receiver.results[1].votesFor, 3);
    EXPECT_EQ(c.receiver.results[1].votesAgainst, 1);
}

TEST_F(ClientPublishedItems, ChangesTakeEffectOnlyWithASuccessfulRecord) {
    const PublishedFileId id = Publish("Map", "x");
    // Refused: handle 0, nothing changes.
    auto refused = Outcome();
    refused.refused = 1;
    // Outcomes are queued under a method's name and used up by a call of that method, so each one
    // is queued just before the call it is meant for.
    OnlineClientQueueOutcome("SubscribePublishedFile", &refused);
    EXPECT_EQ(s_->SubscribePublishedFile(id), 0u);
    EXPECT_EQ(Subscribed(id), 0);
    // A failed record or an I/O failure: no change.
    auto failed = Outcome();
    failed.result = 2;
    OnlineClientQueueOutcome("SubscribePublishedFile", &failed);
    // The queued result reaches the caller in the record, and the subscription stays at 0.
    EXPECT_EQ(Result<RemoteStorageSubscribePublishedFileResult_t>(s_->SubscribePublishedFile(id)), 2);
    EXPECT_EQ(Subscribed(id), 0);
    auto io = Outcome();
    io.ioFailure = 1;
    OnlineClientQueueOutcome("SubscribePublishedFile", &io);
    // The record itself still says 1 here, because Result does not report the I/O flag. The
    // subscription staying at 0 is what shows that the failure was heeded.
    EXPECT_EQ(Result<RemoteStorageSubscribePublishedFileResult_t>(s_->SubscribePublishedFile(id)), 1);
    EXPECT_EQ(Subscribed(id), 0);
    // A held record: the change comes with its delivery.
    auto held = Outcome();
    held.held = 1;
    OnlineClientQueueOutcome("SubscribePublishedFile", &held);
    // A Catch of its own is needed: Result runs a single pass and then drops its receiver, while
    // this record arrives only in a later pass, after the release.
    Catch<RemoteStorageSubscribePublishedFileResult_t> c;
    c.Bind(s_->SubscribePublishedFile(id));
    SteamAPI_RunCallbacks();
    EXPECT_EQ(Subscribed(id), 0);
    // Releasing lets the record go out, but the change is checked after the next pass, which
    // delivers it.
    OnlineClientRelease("SubscribePublishedFile");
    SteamAPI_RunCallbacks();
    EXPECT_EQ(Subscribed(id), 1);
    // Actions: played and completed; another action is an invalid parameter.
    EXPECT_EQ(Result<RemoteStorageSetUserPublishedFileActionResult_t>(s_->SetUserPublishedFileAction(id, 1)), 1);
    // Action 5 answers with 8 and leaves the flags as action 1 set them: completed 1, played 0.
    EXPECT_EQ(Result<RemoteStorageSetUserPublishedFileActionResult_t>(s_->SetUserPublishedFileAction(id, 5)), 8);
    int32_t played = -1, completed = -1;
    ASSERT_TRUE(OnlineClientItemUserState(id, nullptr, nullptr, &played, &completed));
    EXPECT_EQ(played, 0);
    EXPECT_EQ(completed, 1);
    // Unknown items: result 9 for every request.
    EXPECT_EQ(Result<RemoteStorageSubscribePublishedFileResult_t>(s_->SubscribePublishedFile(77)), 9);
    EXPECT_EQ(Result<RemoteStorageUnsubscribePublishedFileResult_t>(s_->UnsubscribePublishedFile(77)), 9);
    EXPECT_EQ(Result<RemoteStorageUpdateUserPublishedItemVoteResult_t>(s_->UpdateUserPublishedItemVote(77, true)), 9);
    EXPECT_EQ(Result<RemoteStorageSetUserPublishedFileActionResult_t>(s_->SetUserPublishedFileAction(77, 0)), 9);
    EXPECT_EQ(Result<RemoteStorageDeletePublishedFileResult_t>(s_->DeletePublishedFile(77)), 9);
}

TEST_F(ClientPublishedItems, DeletionByTheOwnerOnly) {
    const PublishedFileId mine = Publish("Mine", "x");
    // The upper bits of a user id joined with account 1002, so the item belongs to someone other
    // than the client's user, 1001.
    const PublishedFileId theirs = Publish("Theirs", "y", 0, 0x0110000100000000ull | 1002);
    // Result 15 tells "not yours" apart from 9, "no such item"; the details that follow show that
    // the item is still there.
    EXPECT_EQ(Result<RemoteStorageDeletePublishedFileResult_t>(s_->DeletePublishedFile(theirs)), 15);
    EXPECT_EQ(Details(theirs).result, 1);
    // Taken before the deletion, because afterwards the details give 9 and the file handle could
    // no longer be learned.
    const auto before = Details(mine);
    EXPECT_EQ(Result<RemoteStorageDeletePublishedFileResult_t>(s_->DeletePublishedFile(mine)), 1);
    EXPECT_EQ(Details(mine).result, 9);
    EXPECT_FALSE(OnlineClientItemUserState(mine, nullptr, nullptr, nullptr, nullptr));
    // Its file is gone with it.
    EXPECT_EQ(Result<RemoteStorageDownloadUGCResult_t>(s_->UGCDownload(before.file, 0)), 9);
}

TEST_F(ClientPublishedItems, SubscriptionCallbacksOfAnyApplication) {
    // The item belongs to application 2000 while the client runs as 1000, so the appId in the
    // callback must come from the item.
    const PublishedFileId other = Publish("Other", "x", 2000);
    // The receivers are declared before the callbacks that point to them. Locals are destroyed in
    // reverse order, so each callback is gone before its receiver.
    Catch<RemoteStoragePublishedFileSubscribed_t>::Receiver subscribed;
    Catch<RemoteStoragePublishedFileUnsubscribed_t>::Receiver unsubscribed;
    CCallback<decltype(subscribed), RemoteStoragePublishedFileSubscribed_t> a(&subscribed, &decltype(subscribed)::OnCallback);
    CCallback<decltype(unsubscribed), RemoteStoragePublishedFileUnsubscribed_t> b(&unsubscribed,
                                                                                &decltype(unsubscribed)::OnCallback);
    // The request's record in one pass, the callback in the next.
    EXPECT_EQ(Result<RemoteStorageSubscribePublishedFileResult_t>(s_->SubscribePublishedFile(other)), 1);
    // Result has already run one pass. That pass carried the request's record alone, and the
    // callback waits for the next.
    EXPECT_TRUE(subscribed.results.empty());
    SteamAPI_RunCallbacks();
    ASSERT_EQ(subscribed.results.size(), 1u);
    EXPECT_EQ(subscribed.results[0].publishedFileId, other);
    EXPECT_EQ(subscribed.results[0].appId, 2000u);
    // A subscription that changes nothing posts nothing.
    EXPECT_EQ(Result<RemoteStorageSubscribePublishedFileResult_t>(s_->SubscribePublishedFile(other)), 1);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(subscribed.results.size(), 1u);
    // From outside the application.
    ASSERT_TRUE(OnlineClientSubscribe(other, false));
    SteamAPI_RunCallbacks();
    ASSERT_EQ(unsubscribed.results.size(), 1u);
    EXPECT_EQ(unsubscribed.results[0].publishedFileId, other);
    // An id that names no item is reported by the return value.
    EXPECT_FALSE(OnlineClientSubscribe(12345, true));
}

TEST_F(ClientPublishedItems, DownloadsArriveAtTheRate) {
    const std::string bytes(1000, 'z');
    const PublishedFileId id = Publish("Big", bytes);
    const auto d = Details(id);
    OnlineClientSetDownloadRate(400); // 2.5 s for the whole
    int32_t in = -1, all = -1;
    // Until a download has been asked for, there is no progress to report, even for a valid
    // handle.
    EXPECT_FALSE(s_->GetUGCDownloadProgress(d.file, &in, &all));
    Catch<RemoteStorageDownloadUGCResult_t> c;
    c.Bind(s_->UGCDownload(d.file, 3));
    ASSERT_TRUE(c.call.IsActive());
    std::vector<int32_t> seen;
    // Each round reads the progress and then moves the clock 800 ms on, which is 320 bytes at 400
    // bytes a second. The readings fall at 0, 800, 1600 and 2400 ms, hence 0, 320, 640 and 960.
    // The last step reaches 3200 ms, past the 2500 ms needed, so the pass after the loop delivers
    // the record.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(s_->GetUGCDownloadProgress(d.file, &in, &all));
        EXPECT_EQ(all, 1000);
        seen.push_back(in);
        char buffer[8];
        // Bytes cannot be read piece by piece as they arrive: even at 960 of 1000 the read gives
        // 0.
        EXPECT_EQ(s_->UGCRead(d.file, buffer, 8, 0, 0), 0); // not in yet
        SteamAPI_RunCallbacks();
        EXPECT_TRUE(c.receiver.results.empty());
        clock_.Advance(800);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 320, 640, 960}));
    clock_.Advance(0);
    SteamAPI_RunCallbacks();
    ASSERT_EQ(c.receiver.results.size(), 1u);
    const auto r = c.receiver.results[0];
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.sizeInBytes, 1000);
    EXPECT_STREQ(r.fileName, "Big.dat");
    ASSERT_TRUE(s_->GetUGCDownloadProgress(d.file, &in, &all));
    // 3.2 seconds at this rate would make 1280 bytes; the progress stops at the file's size.
    EXPECT_EQ(in, 1000);
    // Reads from an offset, to the end.
    std::vector<char> buffer(600, 0);
    EXPECT_EQ(s_->UGCRead(d.file, buffer.data(), 600, 0, 0), 600);
    // Only 400 bytes lie beyond offset 600, so the count returned is less than was asked for. An
    // offset at the very end and a negative count both give 0.
    EXPECT_EQ(s_->UGCRead(d.file, buffer.data(), 600, 600, 0), 400);
    EXPECT_EQ(s_->UGCRead(d.file, buffer.data(), 600, 1000, 0), 0);
    EXPECT_EQ(s_->UGCRead(d.file, buffer.data(), -1, 0, 0), 0);
    // A short read from the outcome.
    auto shorter = Outcome();
    // For UGCRead the outcome's result is the number of bytes held back: 100 asked for, less 7,
    // gives 93.
    shorter.result = 7;
    OnlineClientQueueOutcome("UGCRead", &shorter);
    EXPECT_EQ(s_->UGCRead(d.file, buffer.data(), 100, 0, 0), 93);
    // An updated item: a new handle and time; the old handle keeps its bytes.
    ASSERT_TRUE(OnlineClientUpdateItemFile(id, "new", 3, 1700000000));
    const auto updated = Details(id);
    EXPECT_NE(updated.file, d.file);
    EXPECT_EQ(updated.fileSize, 3);
    EXPECT_EQ(updated.timeUpdated, 1700000000u);
    // The old handle was downloaded before the update, and its full 1000 bytes can be read
    // although the item now has 3.
    EXPECT_EQ(s_->UGCRead(d.file, buffer.data(), 600, 0, 0), 600);
}

TEST_F(ClientPublishedItems, FailedDownloadsReadNothing) {
    const PublishedFileId id = Publish("Map", "abc");
    const auto d = Details(id);
    auto failed = Outcome();
    failed.result = 2;
    OnlineClientQueueOutcome("UGCDownload", &failed);
    EXPECT_EQ(Result<RemoteStorageDownloadUGCResult_t>(s_->UGCDownload(d.file, 0)), 2);
    char buffer[8];
    // The handle is valid and the item has bytes, but the download did not succeed, so there is
    // nothing to read.
    EXPECT_EQ(s_->UGCRead(d.file, buffer, 8, 0, 0), 0);
    // Handle 0 names no file. The request is still accepted and the answer comes as result 9,
    // unlike the refusal below, which gives no call handle.
    EXPECT_EQ(Result<RemoteStorageDownloadUGCResult_t>(s_->UGCDownload(0, 0)), 9);
    auto refused = Outcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("UGCDownload", &refused);
    EXPECT_EQ(s_->UGCDownload(d.file, 0), 0u);
}

} // namespace
