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
    RemoteStoragePublishFileResult_t published{};
    RemoteStorageUpdatePublishedFileResult_t updated{};
    bool ioFailure = false;
    int calls = 0;
};

class ClientPublishing : public OnlineClientFixture {
protected:
    void SetUp() override {
        OnlineClientFixture::SetUp();
        Start();
        storage = SteamRemoteStorage();
        ASSERT_NE(storage, nullptr);
        Write("level1.map", "map bytes");
        Write("level1_preview.jpg", "jpeg bytes");
        Write("level2.map", "second map");
    }
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(storage->FileWrite(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    // Publishes and delivers: the result record.
    RemoteStoragePublishFileResult_t Publish(const char* file, const char* preview, std::vector<const char*> tags,
                                             const char* title = "Level One") {
        SteamParamStringArray_t array{tags.empty() ? nullptr : tags.data(), static_cast<int32_t>(tags.size())};
        const SteamCallHandle h =
            storage->PublishWorkshopFile(file, preview, 1000, title, "First", 0, &array, 0);
        EXPECT_NE(h, 0u);
        CCallResult<Receiver, RemoteStoragePublishFileResult_t> call;
        call.Set(h, &receiver, &Receiver::OnPublished);
        SteamAPI_RunCallbacks();
        return receiver.published;
    }
    RemoteStorageUpdatePublishedFileResult_t Commit(PublishedFileUpdateHandle request) {
        const SteamCallHandle h = storage->CommitPublishedFileUpdate(request);
        EXPECT_NE(h, 0u);
        CCallResult<Receiver, RemoteStorageUpdatePublishedFileResult_t> call;
        call.Set(h, &receiver, &Receiver::OnUpdated);
        SteamAPI_RunCallbacks();
        return receiver.updated;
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
    // Each item has its own id.
    const auto second = Publish("level2.map", nullptr, {});
    EXPECT_EQ(second.result, 1);
    EXPECT_NE(second.publishedFileId, first.publishedFileId);
    // A file or preview that is not in the cloud: result 9, no id.
    EXPECT_EQ(Publish("none.map", nullptr, {}).result, 9);
    EXPECT_EQ(receiver.published.publishedFileId, 0u);
    EXPECT_EQ(Publish("level1.map", "none.jpg", {}).result, 9);
    EXPECT_EQ(Publish("", nullptr, {}).result, 9);
    EXPECT_EQ(Publish("../outside", nullptr, {}).result, 9);
}

TEST_F(ClientPublishing, OutcomesOfThePublish) {
    auto refused = Outcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("PublishWorkshopFile", &refused);
    SteamParamStringArray_t none{nullptr, 0};
    EXPECT_EQ(storage->PublishWorkshopFile("level1.map", nullptr, 1000, nullptr, nullptr, 0, &none, 0), 0u);
    auto failed = Outcome();
    failed.result = 2;
    OnlineClientQueueOutcome("PublishWorkshopFile", &failed);
    EXPECT_EQ(Publish("level1.map", nullptr, {}).result, 2);
    auto io = Outcome();
    io.ioFailure = 1;
    OnlineClientQueueOutcome("PublishWorkshopFile", &io);
    Publish("level1.map", nullptr, {});
    EXPECT_TRUE(receiver.ioFailure);
}

TEST_F(ClientPublishing, UpdateRequestsOfUnknownItemsAndHandles) {
    EXPECT_EQ(storage->CreatePublishedFileUpdateRequest(0), 0u);
    EXPECT_EQ(storage->CreatePublishedFileUpdateRequest(123456), 0u);
    EXPECT_FALSE(storage->UpdatePublishedFileTitle(99, "x"));
    EXPECT_FALSE(storage->UpdatePublishedFileVisibility(99, 1));
    EXPECT_EQ(storage->CommitPublishedFileUpdate(99), 0u);
    EXPECT_EQ(LogLines("SteamRemoteStorage.CommitPublishedFileUpdate(request=99) = 0").size(), 1u);
}

TEST_F(ClientPublishing, AnUpdateRecordsItsChangesAndCommitsThem) {
    const PublishedFileId item = Publish("level1.map", nullptr, {"a"}).publishedFileId;
    ASSERT_NE(item, 0u);
    const PublishedFileUpdateHandle request = storage->CreatePublishedFileUpdateRequest(item);
    ASSERT_NE(request, 0u);
    EXPECT_TRUE(storage->UpdatePublishedFileFile(request, "level2.map"));
    EXPECT_FALSE(storage->UpdatePublishedFilePreviewFile(request, "none.jpg"));
    EXPECT_TRUE(storage->UpdatePublishedFilePreviewFile(request, "level1_preview.jpg"));
    EXPECT_TRUE(storage->UpdatePublishedFileTitle(request, "Renamed"));
    EXPECT_TRUE(storage->UpdatePublishedFileDescription(request, "Changed"));
    EXPECT_FALSE(storage->UpdatePublishedFileVisibility(request, 3));
    EXPECT_TRUE(storage->UpdatePublishedFileVisibility(request, 2));
    const char* tags[] = {"b", "c"};
    SteamParamStringArray_t array{tags, 2};
    EXPECT_TRUE(storage->UpdatePublishedFileTags(request, &array));
    auto refused = Outcome();
    refused.refused = 1;
    OnlineClientQueueOutcome("UpdatePublishedFileTitle", &refused);
    EXPECT_FALSE(storage->UpdatePublishedFileTitle(request, "Refused"));
    const auto result = Commit(request);
    EXPECT_EQ(result.result, 1);
    EXPECT_EQ(result.publishedFileId, item);
    // The request ended with its commit.
    EXPECT_FALSE(storage->UpdatePublishedFileTitle(request, "Again"));
    EXPECT_EQ(storage->CommitPublishedFileUpdate(request), 0u);
}

} // namespace
