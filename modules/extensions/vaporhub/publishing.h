// Content publishing: a publishing session staged under the application's id,
// its changes set by the staging actions, then uploaded to the session list,
// where it runs its steps across pump passes (the item's details for a
// change, the preview and the file copied into the cloud and shared, then the
// publish or the update request and its commit) and reports under that id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/sessions.h"
#include "modules/online_client/online_client.h"

namespace vaporhub {

class ApiDataTag;
class Extension;
class ExtensionKit;

// Session ids are cut to this many characters; a staged session holds at
// most this many tags, and a title and a description these many characters.
inline constexpr size_t kPublishSessionIdLength = 520;
inline constexpr size_t kPublishMaxTags = 1025;
inline constexpr size_t kPublishTitleLength = 129;
inline constexpr size_t kPublishDescriptionLength = 8000;

// Statuses of publishing.
inline constexpr ApiStatus kStatusErrorNoChangesSpecified = 7;
inline constexpr ApiStatus kStatusErrorNotFoundContent = 24;
inline constexpr ApiStatus kStatusErrorInvalidSourceFile = 29;
inline constexpr ApiStatus kStatusErrorInvalidCloudFile = 30;
inline constexpr ApiStatus kStatusErrorInvalidPreviewCloudFile = 32;
inline constexpr ApiStatus kStatusErrorInvalidTitle = 34;
inline constexpr ApiStatus kStatusErrorInvalidDescription = 35;
inline constexpr ApiStatus kStatusErrorInvalidVisibility = 36;
inline constexpr ApiStatus kStatusErrorInvalidTags = 37;
inline constexpr ApiStatus kStatusErrorFailedToPublishContent = 52;
inline constexpr ApiStatus kStatusErrorFailedToModifyContent = 53;
inline constexpr ApiStatus kStatusErrorCloudFileAlreadyExists = 63;

// A publishing session (kind 10): the staged changes and the step machine.
class ApiSessionUGCPublish : public ApiSession {
public:
    ApiSessionUGCPublish(std::u16string id, Extension* owner, uint8_t postsNotifications);
    ~ApiSessionUGCPublish() override;

    void OnSessionFinished(ApiSession* child) override;
    int32_t GetType() const override { return kSessionUGCPublish; }
    void Start() override { Update(); }
    // Runs the steps that do not wait, one after another, until a step waits
    // or the session has finished.
    void Update() override;
    void OnStop() override { percent = 100; }
    void Notify() override;

    void OnPublished(RemoteStoragePublishFileResult_t* result, bool ioFailure);
    void OnUpdated(RemoteStorageUpdatePublishedFileResult_t* result, bool ioFailure);

    // Staging.
    void StageFromLocal(bool preview, const std::u16string& localPath, const std::u16string& cloudName,
                        bool overwrite);
    void StageCloudFile(bool preview, const std::u16string& cloudName);
    // Adds the tag unless an equal one is staged or the list is full.
    void AddTag(const std::u16string& text);
    void RemoveTag(const std::u16string& text);
    void ClearTags();
    // Every piece before a comma, and the last one when it is not empty.
    void AddTagList(const std::u16string& text);
    std::vector<std::u16string> TagTexts() const;

    CCallResult<ApiSessionUGCPublish, RemoteStoragePublishFileResult_t> publishCall;
    CCallResult<ApiSessionUGCPublish, RemoteStorageUpdatePublishedFileResult_t> updateCall;
    int32_t step = 0;
    int32_t furthestStep = 0;
    uint64_t contentId = 0;
    uint8_t modifyExisting = 0;
    uint64_t updateHandle = 0;
    int32_t percent = 0;
    uint8_t previewChanged = 0, previewFromLocal = 0, previewNameGiven = 0, previewOverwrite = 0;
    std::u16string previewLocalPath, previewCloudName;
    uint8_t previewStepDone = 0;
    uint8_t fileChanged = 0, fileFromLocal = 0, fileNameGiven = 0, fileOverwrite = 0;
    std::u16string fileLocalPath, fileCloudName;
    uint8_t fileStepDone = 0;
    uint8_t appIdChanged = 0;
    uint32_t consumerAppId = 0;
    uint8_t titleChanged = 0;
    std::u16string title;
    uint8_t descriptionChanged = 0;
    std::u16string description;
    uint8_t visibilityChanged = 0;
    int32_t visibility = 0;
    uint8_t typeChanged = 0;
    int32_t contentType = 0;
    uint8_t tagsChanged = 0;
    std::vector<ApiDataTag*> tags; // one reference each

private:
    void SetStep(int32_t next);
    void UploadStep(bool preview);
    void ShareStep(bool preview);
    // Joins an unfinished session of the kind and id, or makes one; the
    // step that waits for it is set before it starts.
    void StartChild(int32_t waitStep, ApiSession* (*make)(ApiSessionUGCPublish&, const std::u16string&),
                    int32_t kind, const std::u16string& id);
    void Submit();
    void SubmitNew(ISteamRemoteStorage* storage, const SteamParamStringArray_t& tagArray);
    void SubmitUpdate(ISteamRemoteStorage* storage, const SteamParamStringArray_t& tagArray);
};

// Stages a new publishing session (content id 0: a new item), as
// "Start publishing new content" and "Start modifying existing content" do.
void StartPublish(Extension& extension, const std::u16string& sessionId, uint64_t contentId);
// Drops the staged session, if any, without a notification.
void DropStagedPublish(Extension& extension);

// Puts the routines of this area into the kit.
void AssignPublishingRoutines(ExtensionKit& kit);

} // namespace vaporhub
