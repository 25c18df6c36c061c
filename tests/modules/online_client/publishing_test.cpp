// The client library's content publishing: new items from cloud files, and
// update requests whose changes are applied at a successful commit.
#include <string>
#include <vector>

#include "modules/online_client/online_client.h"
#include "tests/modules/online_client/client_fixture.h"

namespace {

using quilltest::OnlineClientFixture;
using quilltest::Outcome;

// Takes the call results of both kinds.
struct Receiver {
    // Copies the record, since the pointer is good for the delivery only. Each new record
    // overwrites the last, so a test that needs an earlier one keeps the value its helper
    // returned.
    void OnPublished(RemoteStoragePublishFileResult_t* r, bool io) {
        published = *r;
        ioFailure = io;
        ++calls;
    }
    void OnUpdated(RemoteStorageUpdatePublishedFileResult_t* r, bool io) {
        updated = *r;
        ioFailure = io;
        ++calls;
    }
    // Leaves ioFailure and calls alone, so looking up details does not disturb what the last
    // publish or commit reported.
    void OnDetails(RemoteStorageGetPublishedFileDetailsResult_t* r, bool) { details = *r; }
    RemoteStoragePublishFileResult_t published{};
    RemoteStorageGetPublishedFileDetailsResult_t details{};
    RemoteStorageUpdatePublishedFileResult_t updated{};
    bool ioFailure = false;
    int calls = 0;
};

// Starts the client and puts three files in the cloud, since a publish names its file and preview
// by cloud name and not by bytes. Publish, Commit and Details each bind a call to the shared
// receiver, run one pass and return a copy of the record received.
class ClientPublishing : public OnlineClientFixture {
protected:
    void SetUp() override {
        OnlineClientFixture::SetUp();
        Start();
        storage = SteamRemoteStorage();
        ASSERT_NE(storage, nullptr);
        // Their sizes serve as marks in the tests: 9 bytes for level1.map and 10 each for the
        // preview and level2.map.
        Write("level1.map", "map bytes");
        Write("level1_preview.jpg", "jpeg bytes");
        Write("level2.map", "second map");
    }
    void Write(const std::string& name, const std::string& bytes) {
        // The length is passed, so no terminator is stored and the item's size later equals the
        // text's length.
        ASSERT_TRUE(storage->FileWrite(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    // Publishes and delivers: the result record.
    RemoteStoragePublishFileResult_t Publish(const char* file, const char* preview, std::vector<const char*> tags,
                                             const char* title = "Level One") {
        // Without tags the array is a null pointer with a count of 0. Otherwise it points into the
        // tags parameter, which lives until this method returns and so outlasts the request.
        SteamParamStringArray_t array{tags.empty() ? nullptr : tags.data(), static_cast<int32_t>(tags.size())};
        const SteamCallHandle h =
            storage->PublishWorkshopFile(file, preview, 1000, title, "First", 0, &array, 0);
        // A refused publish has no handle and would fail here; tests of refusals call the storage
        // directly.
        EXPECT_NE(h, 0u);
        // The call object ends with this method, so the record has to arrive in the single pass
        // below.
        CCallResult<Receiver, RemoteStoragePublishFileResult_t> call;
        call.Set(h, &receiver, &Receiver::OnPublished);
        SteamAPI_RunCallbacks();
        return receiver.published;
    }
    // Ends the request and returns the commit's record. It expects a call handle, so it suits
    // commits that are sent, whether they then succeed or fail; a request that is unknown or
    // already committed is tested on the storage itself.
    RemoteStorageUpdatePublishedFileResult_t Commit(PublishedFileUpdateHandle request) {
        const SteamCallHandle h = storage->CommitPublishedFileUpdate(request);
        EXPECT_NE(h, 0u);
        CCallResult<Receiver, RemoteStorageUpdatePublishedFileResult_t> call;
        call.Set(h, &receiver, &Receiver::OnUpdated);
        SteamAPI_RunCallbacks();
        return receiver.updated;
    }

    // The item's details as the client gives them (result 9: none such).
    RemoteStorageGetPublishedFileDetailsResult_t Details(PublishedFileId id) {
        // The lookup is a request like the others and needs a pass of its own, which would also
        // deliver any other record that was waiting.
        CCallResult<Receiver, RemoteStorageGetPublishedFileDetailsResult_t> call;
        call.Set(storage->GetPublishedFileDetails(id, 0), &receiver, &Receiver::OnDetails);
        SteamAPI_RunCallbacks();
        return receiver.details;
    }

    ISteamRemoteStorage* storage = nullptr;
    Receiver receiver;
};

TEST_F(ClientPublishing, APublishMakesAnItemFromCloudFiles) {
    const auto first = Publish("level1.map", "level1_preview.jpg", {"maps", "easy"});
    EXPECT_EQ(first.result, 1);
    EXPECT_NE(first.publishedFileId, 0u);
    EXPECT_EQ(LogLines("SteamRemoteStorage.PublishWorkshopFile(file=\"level1.map\", preview=\"level1_preview.jpg\", "
                       "app=1000, title=\"Level One\", description=\"First\", visibility=0, "
                       "tags=[\"maps\", \"easy\"], type=0)")
                  .size(),
              1u);
    const auto details = Details(first.publishedFileId);
    EXPECT_EQ(details.result, 1);
    EXPECT_STREQ(details.title, "Level One");
    EXPECT_STREQ(details.description, "First");
    // The array of tags is stored as one text, joined by commas with no space between.
    EXPECT_STREQ(details.tags, "maps,easy");
    EXPECT_STREQ(details.fileName, "level1.map");
    // The sizes of "map bytes" and "jpeg bytes", which shows that the contents were taken from the
    // cloud files.
    EXPECT_EQ(details.fileSize, 9);
    EXPECT_EQ(details.previewFileSize, 10);
    EXPECT_EQ(details.consumerAppId, 1000u);
    EXPECT_EQ(static_cast<uint32_t>(details.owner), 1001u);
    // Each item has its own id.
    const auto second = Publish("level2.map", nullptr, {});
    EXPECT_EQ(second.result, 1);
    // The first id is compared from its own copy, as the receiver now holds the second record.
    EXPECT_NE(second.publishedFileId, first.publishedFileId);
    // A file or preview that is not in the cloud: result 9, no id.
    EXPECT_EQ(Publish("none.map", nullptr, {}).result, 9);
    // The receiver still holds the record of the call just above, so its id can be checked without
    // publishing again.
    EXPECT_EQ(receiver.published.publishedFileId, 0u);
    EXPECT_EQ(Publish("level1.map", "none.jpg", {}).result, 9);
    // An empty name and a path that climbs out of the folder get the same answer as a missing
    // file.
    EXPECT_EQ(Publish("", nullptr, {}).result, 9);
    EXPECT_EQ(Publish("../outside", nullptr, {}).result, 9);
}

TEST_F(ClientPublishing, OutcomesOfThePublish) {
    auto refused = Outcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("PublishWorkshopFile", &refused);
    SteamParamStringArray_t none{nullptr, 0};
    // Called directly, since Publish expects a handle other than 0. A null title and description
    // are passed here.
    EXPECT_EQ(storage->PublishWorkshopFile("level1.map", nullptr, 1000, nullptr, nullptr, 0, &none, 0), 0u);
    auto failed = Outcome();
    failed.result = 2;
    OnlineClientQueueOutcome("PublishWorkshopFile", &failed);
    // The record is kept for the id in it, which is looked up after the next publish has
    // overwritten the receiver.
    const auto failedResult = Publish("level1.map", nullptr, {});
    EXPECT_EQ(failedResult.result, 2);
    auto io = Outcome();
    io.ioFailure = 1;
    OnlineClientQueueOutcome("PublishWorkshopFile", &io);
    const auto ioResult = Publish("level1.map", nullptr, {});
    // The flag tells this outcome from the failed one above; it has to be read before another
    // publish sets it anew.
    EXPECT_TRUE(receiver.ioFailure);
    // Neither made an item, though their records named one.
    EXPECT_EQ(Details(failedResult.publishedFileId).result, 9);
    EXPECT_EQ(Details(ioResult.publishedFileId).result, 9);
    // A successful publish's id is not one of theirs.
    const auto made = Publish("level1.map", nullptr, {});
    EXPECT_EQ(Details(made.publishedFileId).result, 1);
    // The id named by the failed record is not given to the next item, so a caller who kept it
    // cannot find a stranger's item under it.
    EXPECT_NE(made.publishedFileId, failedResult.publishedFileId);
}

TEST_F(ClientPublishing, UpdateRequestsOfUnknownItemsAndHandles) {
    EXPECT_EQ(storage->CreatePublishedFileUpdateRequest(0), 0u);
    // An id that names no item is refused at once with handle 0, with no call result to wait for.
    EXPECT_EQ(storage->CreatePublishedFileUpdateRequest(123456), 0u);
    EXPECT_FALSE(storage->UpdatePublishedFileTitle(99, "x"));
    EXPECT_FALSE(storage->UpdatePublishedFileVisibility(99, 1));
    EXPECT_EQ(storage->CommitPublishedFileUpdate(99), 0u);
    // Another user's item cannot be changed.
    RemoteStorageGetPublishedFileDetailsResult_t fields{};
    fields.owner = 0x0110000100000000ull | 1002;
    // Set up through the client's own function, because an item made by a publish request would
    // belong to the current user.
    const PublishedFileId theirs = OnlineClientPublishItem(&fields, "x", 1, nullptr, 0);
    ASSERT_NE(theirs, 0u);
    EXPECT_EQ(storage->CreatePublishedFileUpdateRequest(theirs), 0u);
    // A commit that comes to nothing is still logged, with its return value after the arguments.
    EXPECT_EQ(LogLines("SteamRemoteStorage.CommitPublishedFileUpdate(request=99) = 0").size(), 1u);
}

TEST_F(ClientPublishing, AnUpdateRecordsItsChangesAndCommitsThem) {
    // Starts with the tag "a", a 9-byte file and no preview, so each of these differs from what
    // the update sets.
    const PublishedFileId item = Publish("level1.map", nullptr, {"a"}).publishedFileId;
    ASSERT_NE(item, 0u);
    const PublishedFileUpdateHandle request = storage->CreatePublishedFileUpdateRequest(item);
    ASSERT_NE(request, 0u);
    EXPECT_TRUE(storage->UpdatePublishedFileFile(request, "level2.map"));
    // A file missing from the cloud is refused when it is named, not at the commit. The request
    // stays usable, and the next line sets a preview that exists.
    EXPECT_FALSE(storage->UpdatePublishedFilePreviewFile(request, "none.jpg"));
    EXPECT_TRUE(storage->UpdatePublishedFilePreviewFile(request, "level1_preview.jpg"));
    EXPECT_TRUE(storage->UpdatePublishedFileTitle(request, "Renamed"));
    EXPECT_TRUE(storage->UpdatePublishedFileDescription(request, "Changed"));
    // Visibility 2 is taken and 3 is refused; the refused value does not spoil the request, which
    // ends with 2.
    EXPECT_FALSE(storage->UpdatePublishedFileVisibility(request, 3));
    EXPECT_TRUE(storage->UpdatePublishedFileVisibility(request, 2));
    const char* tags[] = {"b", "c"};
    SteamParamStringArray_t array{tags, 2};
    EXPECT_TRUE(storage->UpdatePublishedFileTags(request, &array));
    auto refused = Outcome();
    refused.refused = 1;
    // The refused call must leave the title recorded earlier in place, so the commit below gives
    // "Renamed" and not "Refused".
    OnlineClientQueueOutcome("UpdatePublishedFileTitle", &refused);
    EXPECT_FALSE(storage->UpdatePublishedFileTitle(request, "Refused"));
    // Nothing changes before the commit's result.
    EXPECT_STREQ(Details(item).title, "Level One");
    const auto result = Commit(request);
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.publishedFileId, item);
    const auto details = Details(item);
    EXPECT_STREQ(details.title, "Renamed");
    EXPECT_STREQ(details.description, "Changed");
    EXPECT_EQ(details.visibility, 2);
    // The new tags replace the old one; had they been added, "a" would still be here.
    EXPECT_STREQ(details.tags, "b,c");
    EXPECT_STREQ(details.fileName, "level2.map");
    // Now the size of "second map", 10 bytes, where level1.map had 9.
    EXPECT_EQ(details.fileSize, 10);
    EXPECT_EQ(details.previewFileSize, 10);
    // A failed commit changes nothing.
    const PublishedFileUpdateHandle second = storage->CreatePublishedFileUpdateRequest(item);
    EXPECT_TRUE(storage->UpdatePublishedFileTitle(second, "Not applied"));
    auto failed = Outcome();
    failed.result = 2;
    OnlineClientQueueOutcome("CommitPublishedFileUpdate", &failed);
    // The commit is sent and answers with 2, so there is a record to read, but the title recorded
    // in the request is dropped.
    EXPECT_EQ(Commit(second).result, 2);
    EXPECT_STREQ(Details(item).title, "Renamed");
    // The request ended with its commit.
    EXPECT_FALSE(storage->UpdatePublishedFileTitle(request, "Again"));
    // A request is good for one commit; a second gives 0, as an unknown handle does.
    EXPECT_EQ(storage->CommitPublishedFileUpdate(request), 0u);
}

} // namespace
