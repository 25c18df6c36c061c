/*
 * Publishes a new workshop item or changes an existing one, from data the application stages
 * action by action. StartPublish puts a session into the extension's pendingPublish, the staging
 * routines alter it there, and UploadAction hands it to the extension's sessions. From then on
 * Update walks numbered steps: fetch the details of an existing item, copy local files to the
 * cloud, share them, then submit. Child sessions and the client's call results move it past the
 * steps that wait. Notify posts the outcome, and the notification stores the session id and status
 * in the extension for the conditions to read.
 */
#include "modules/extensions/vaporhub/publishing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/cloud_files.h"
#include "modules/extensions/vaporhub/content_items.h"
#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/extensions/vaporhub/ugc_records.h"

namespace vaporhub {


namespace {

// The steps that wait: for the details, a copy, a share, the call result.
enum : int32_t {
    kStepDetails = 2,
    kStepPreviewUpload = 7,
    kStepFileUpload = 9,
    kStepPreviewShare = 14,
    kStepFileShare = 16,
    kStepResult = 19,
};

bool Ready() { return Module().steam.ready; }

// The values hold addresses of null-terminated texts as integers. A null array and a null address
// both read as the empty text.
std::u16string TextAt(const intptr_t* values, int i) {
    const auto* text = values ? reinterpret_cast<const char16_t*>(values[i]) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

// Keeps the low 32 bits of the value; without an array the answer is 0.
int32_t IntAt(const intptr_t* values, int i) { return values ? static_cast<int32_t>(values[i]) : 0; }

// The text is taken by value, so the caller's string keeps its full length.
std::u16string Cut(std::u16string text, size_t length) {
    TruncateWide(text, length);
    return text;
}

// ---- notifications ----

class ApiNotificationUGCPublishSuccess : public ApiNotification {
public:
    // The number is the condition it raises; AssignPublishingRoutines gives 52 and 53 the routine
    // that matches the last session id.
    explicit ApiNotificationUGCPublishSuccess(std::u16string id_) : ApiNotification(52), id(std::move(id_)) {}
    void Trigger(Extension& extension) override {
        // The id and status are stored before the base Trigger, so that whatever runs under the
        // condition reads this session's values and not those of an earlier one.
        extension.lastUGCSessionId = id;
        extension.lastStatus = kStatusSuccess;
        ApiNotification::Trigger(extension);
    }
    std::u16string id;
};

class ApiNotificationUGCPublishError : public ApiNotification {
public:
    ApiNotificationUGCPublishError(std::u16string id_, ApiStatus status_)
        : ApiNotification(53), id(std::move(id_)), status(status_) {}
    void Trigger(Extension& extension) override {
        extension.lastUGCSessionId = id;
        extension.lastStatus = status;
        ApiNotification::Trigger(extension);
    }
    std::u16string id;
    ApiStatus status;
};

class ApiNotificationUGCPublishSessionInUse : public ApiNotification {
public:
    // Stores the id but leaves lastStatus alone, as no session has ended here.
    explicit ApiNotificationUGCPublishSessionInUse(std::u16string id_) : ApiNotification(51), id(std::move(id_)) {}
    void Trigger(Extension& extension) override {
        extension.lastUGCSessionId = id;
        ApiNotification::Trigger(extension);
    }
    std::u16string id;
};

// ---- children ----

ApiSession* MakeDetails(ApiSessionUGCPublish& parent, const std::u16string& id) {
    // The item's published details only.
    return new ApiSessionUGCContentGetDetails(id, parent.owner, 0, parent.contentId, true, false);
}

ApiSession* MakePreviewCopy(ApiSessionUGCPublish& parent, const std::u16string& id) {
    return NewCloudSaveFile(parent.previewLocalPath, id, parent.owner, 0, 0);
}

ApiSession* MakeFileCopy(ApiSessionUGCPublish& parent, const std::u16string& id) {
    return NewCloudSaveFile(parent.fileLocalPath, id, parent.owner, 0, 0);
}

ApiSession* MakeShare(ApiSessionUGCPublish& parent, const std::u16string& id) {
    return new ApiSessionCloudShareFile(id, parent.owner);
}

// Without a storage interface the answer is false, so the name test in UploadStep does not stop
// the session then.
bool CloudFileExists(ISteamRemoteStorage* storage, const std::u16string& name) {
    return storage && storage->FileExists(WideToUtf8Static(name).c_str());
}

// The UTF-8 copies of the staged tags, and the array the client reads.
struct TagArray {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    SteamParamStringArray_t array{nullptr, 0};

    // The pointers are collected in a second loop, after the last push_back: a growing vector
    // moves its strings, and a short string's characters move with it. The array points into this
    // object, so it must outlive the client's call and must not be copied for use elsewhere.
    explicit TagArray(const std::vector<std::u16string>& tags) {
        for (const std::u16string& tag : tags) texts.push_back(WideToUtf8Alloc(tag));
        for (const std::string& text : texts) pointers.push_back(text.c_str());
        array.strings = pointers.empty() ? nullptr : pointers.data();
        array.count = static_cast<int32_t>(pointers.size());
    }
};

} // namespace

// ---- the session ----

ApiSessionUGCPublish::ApiSessionUGCPublish(std::u16string id, Extension* owner_, uint8_t posts)
    : ApiSession(std::move(id), owner_, posts) {}

// The call results hold a pointer to this session, so they are cancelled before it goes; a late
// answer would otherwise reach a destroyed object.
ApiSessionUGCPublish::~ApiSessionUGCPublish() {
    ClearTags();
    publishCall.Cancel();
    updateCall.Cancel();
}

// The step goes back to 5 or 12 after a part, so the percentage follows the furthest step and
// never falls: after step 9 it is 36 and stays 36 at step 5. The waiting step 19 gives 76.
void ApiSessionUGCPublish::SetStep(int32_t next) {
    step = next;
    furthestStep = std::max(furthestStep, next);
    percent = 4 * furthestStep;
}

void ApiSessionUGCPublish::StartChild(int32_t waitStep,
                                      ApiSession* (*make)(ApiSessionUGCPublish&, const std::u16string&), int32_t kind,
                                      const std::u16string& id) {
    SetStep(waitStep);
    // When a session of this kind and id can be listened to, this one waits on it and makes no
    // child of its own.
    if (ApiSession* joined = ListenToSession(kind, &id, 0)) {
        waitingOn = joined;
        return;
    }
    ApiSession* child = make(*this, id);
    // Linked before it starts: a child that finishes in its start finds the
    // waiting link and moves the step on.
    waitingOn = RegisterWith(child, false);
    if (child) child->Begin();
}

// Runs on through the steps until one has to wait. New content with a local file and a local
// preview takes 0, 1, 3, 4, 5, 6, 7, 5, 8, 9, 5, 10, 11, 12, 13, 14, 12, 15, 16, 12, 17, 18, 19.
// An existing item goes from 1 to 2 and then to 3. A child that finishes inside its own start has
// already moved the step, so the loop continues without waiting for another update.
void ApiSessionUGCPublish::Update() {
    while (!IsDone()) {
        switch (step) {
        case 0: {
            // The content type counts for new content only, since SubmitUpdate sends no type. An
            // application id alone is no change either.
            const bool changed = fileChanged || previewChanged || titleChanged || descriptionChanged ||
                                 visibilityChanged || tagsChanged || (!modifyExisting && typeChanged);
            if (!changed) {
                Finish(kStatusErrorNoChangesSpecified);
                return;
            }
            SetStep(1);
            break;
        }
        case 1:
            if (!modifyExisting) {
                SetStep(3);
                break;
            }
            {
                // Large enough for the longest result, 20 characters with the sign, and its
                // terminator.
                char decimal[24];
                std::snprintf(decimal, sizeof decimal, "%lld", static_cast<long long>(contentId));
                StartChild(kStepDetails, &MakeDetails, kSessionUGCContentGetDetails, Utf8ToWide(decimal));
            }
            break;
        case 3:
            SetStep(4);
            break;
        case 4:
            // The two flags serve both passes. They are cleared here for the copying and again at
            // step 11 for the sharing; without the second clearing, step 12 would take the copied
            // parts as already shared.
            previewStepDone = fileStepDone = 0;
            SetStep(5);
            break;
        case 5:
            // The preview goes before the file. Each finished part comes back to this step, which
            // moves on when both are done or unchanged.
            if (previewChanged && !previewStepDone) SetStep(6);
            else if (fileChanged && !fileStepDone) SetStep(8);
            else SetStep(10);
            break;
        case 6:
            UploadStep(true);
            break;
        case 8:
            UploadStep(false);
            break;
        case 10:
            SetStep(11);
            break;
        case 11:
            previewStepDone = fileStepDone = 0;
            SetStep(12);
            break;
        case 12:
            if (previewChanged && !previewStepDone) SetStep(13);
            else if (fileChanged && !fileStepDone) SetStep(15);
            else SetStep(17);
            break;
        case 13:
            ShareStep(true);
            break;
        case 15:
            ShareStep(false);
            break;
        case 17:
            SetStep(18);
            break;
        case 18:
            Submit();
            break;
        // Steps 2, 7, 9, 14 and 16 are left through OnSessionFinished, step 19 through OnPublished
        // or OnUpdated.
        default: // a step that waits
            return;
        }
    }
}

// Settles the part's cloud name and starts the copy. The name is either the one staged by the
// application or one made from the content file's local path, the preview adding "_preview" and
// ".jpg".
void ApiSessionUGCPublish::UploadStep(bool preview) {
    // A part staged as an existing cloud file is not copied: it is shared as
    // it stands.
    if (!(preview ? previewFromLocal : fileFromLocal)) {
        (preview ? previewStepDone : fileStepDone) = 1;
        // Back to the choice at step 5; the flag just set keeps the same part from being chosen
        // again.
        SetStep(5);
        return;
    }
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    uint8_t& nameGiven = preview ? previewNameGiven : fileNameGiven;
    std::u16string& cloudName = preview ? previewCloudName : fileCloudName;
    const bool overwrite = (preview ? previewOverwrite : fileOverwrite) != 0;
    if (!nameGiven) {
        // The preview is named after the content file, so only a file copied
        // from a local path can name it.
        if (preview && !fileFromLocal) {
            Finish(kStatusErrorInvalidSourceFile);
            return;
        }
        // From here the made name counts as given, and the later sharing and submitting read it
        // from the same field.
        nameGiven = 1;
        const std::u16string jpg = u".jpg";
        cloudName = preview ? MakeCloudFileName(fileLocalPath, u"_preview", &jpg, overwrite)
                            : MakeCloudFileName(fileLocalPath, std::u16string(), nullptr, overwrite);
    } else if (!overwrite && CloudFileExists(storage, cloudName)) {
        Finish(kStatusErrorCloudFileAlreadyExists);
        return;
    }
    StartChild(preview ? kStepPreviewUpload : kStepFileUpload, preview ? &MakePreviewCopy : &MakeFileCopy,
               kSessionCloudSaveFile, cloudName);
}

// Works on the cloud name alone, so copied files and files staged from the cloud are treated
// alike.
void ApiSessionUGCPublish::ShareStep(bool preview) {
    StartChild(preview ? kStepPreviewShare : kStepFileShare, &MakeShare, kSessionCloudShareFile,
               preview ? previewCloudName : fileCloudName);
}

// Counts a child only when its kind fits the step now waited at, so a session that ends late or
// belongs to another step changes nothing.
void ApiSessionUGCPublish::OnSessionFinished(ApiSession* child) {
    if (IsDone() || !child) return;
    const int32_t kind = child->GetType();
    const bool copy = kind == kSessionCloudSaveFile && (step == kStepPreviewUpload || step == kStepFileUpload);
    const bool share = kind == kSessionCloudShareFile && (step == kStepPreviewShare || step == kStepFileShare);
    const bool details = kind == kSessionUGCContentGetDetails && step == kStepDetails;
    if (!copy && !share && !details) return;
    // Must run while step still holds the waiting step, for that is what tells the preview from
    // the file.
    if (copy || share) (step == kStepPreviewUpload || step == kStepPreviewShare ? previewStepDone : fileStepDone) = 1;
    StopWaiting();
    if (child->status != kStatusSuccess) {
        // The child's failure becomes this session's own status and so reaches the error
        // notification.
        Finish(child->status);
        return;
    }
    // The next update goes on from here.
    if (details) SetStep(3);
    else if (copy) SetStep(5);
    else SetStep(12);
}

void ApiSessionUGCPublish::Submit() {
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    // Stays alive in this scope until the submit call returns, as the array passed on points into
    // it. With unchanged tags it is empty: a null pointer and a count of 0.
    const TagArray tagArray(tagsChanged ? TagTexts() : std::vector<std::u16string>());
    if (modifyExisting) SubmitUpdate(storage, tagArray.array);
    else SubmitNew(storage, tagArray.array);
}

void ApiSessionUGCPublish::SubmitNew(ISteamRemoteStorage* storage, const SteamParamStringArray_t& tagArray) {
    // The converted texts are named locals because the call below takes bare pointers into them.
    // An unchanged preview, title or description is passed as null instead of an empty text.
    const std::string file = WideToUtf8Alloc(fileCloudName);
    const std::string preview = WideToUtf8Alloc(previewCloudName);
    const std::string titleText = WideToUtf8Alloc(title);
    const std::string descriptionText = WideToUtf8Alloc(description);
    const SteamCallHandle h =
        storage ? storage->PublishWorkshopFile(file.c_str(), previewChanged ? preview.c_str() : nullptr, consumerAppId,
                                               titleChanged ? titleText.c_str() : nullptr,
                                               descriptionChanged ? descriptionText.c_str() : nullptr, visibility,
                                               &tagArray, contentType)
                : 0;
    if (h == 0) {
        Finish(kStatusErrorFailedToPublishContent);
        return;
    }
    SetStep(kStepResult);
    publishCall.Set(h, this, &ApiSessionUGCPublish::OnPublished);
}

void ApiSessionUGCPublish::SubmitUpdate(ISteamRemoteStorage* storage, const SteamParamStringArray_t& tagArray) {
    // A null storage also gives 0 and returns below, so the later calls use the pointer without a
    // test.
    updateHandle = storage ? storage->CreatePublishedFileUpdateRequest(contentId) : 0;
    if (updateHandle == 0) {
        Finish(kStatusErrorNotFoundContent);
        return;
    }
    // The first change refused ends the session and skips the others; the
    // commit still carries those made before it.
    auto apply = [this](bool wanted, ApiStatus failure, auto call) {
        if (IsDone() || !wanted) return;
        if (!call()) Finish(failure);
    };
    apply(fileChanged, kStatusErrorInvalidCloudFile, [&] {
        return storage->UpdatePublishedFileFile(updateHandle, WideToUtf8Alloc(fileCloudName).c_str());
    });
    apply(previewChanged, kStatusErrorInvalidPreviewCloudFile, [&] {
        return storage->UpdatePublishedFilePreviewFile(updateHandle, WideToUtf8Alloc(previewCloudName).c_str());
    });
    apply(titleChanged, kStatusErrorInvalidTitle,
          [&] { return storage->UpdatePublishedFileTitle(updateHandle, WideToUtf8Alloc(title).c_str()); });
    apply(descriptionChanged, kStatusErrorInvalidDescription, [&] {
        return storage->UpdatePublishedFileDescription(updateHandle, WideToUtf8Alloc(description).c_str());
    });
    apply(visibilityChanged, kStatusErrorInvalidVisibility,
          [&] { return storage->UpdatePublishedFileVisibility(updateHandle, visibility); });
    apply(tagsChanged, kStatusErrorInvalidTags, [&] { return storage->UpdatePublishedFileTags(updateHandle, &tagArray); });
    const SteamCallHandle h = storage->CommitPublishedFileUpdate(updateHandle);
    if (h == 0) {
        Finish(kStatusErrorFailedToModifyContent);
        return;
    }
    // A refused change has already ended the session with its own status, so the result of the
    // commit is not waited for.
    if (IsDone()) return;
    SetStep(kStepResult);
    updateCall.Set(h, this, &ApiSessionUGCPublish::OnUpdated);
}

// Success needs a result, a nonzero item id, the result code 1 and no transport failure together.
// An answer that comes after the session has ended is ignored, so its status is not replaced.
void ApiSessionUGCPublish::OnPublished(RemoteStoragePublishFileResult_t* result, bool ioFailure) {
    if (IsDone()) return;
    if (result && result->publishedFileId != 0 && result->result == 1 && !ioFailure) {
        contentId = result->publishedFileId;
        Finish(kStatusSuccess);
    } else {
        Finish(kStatusErrorFailedToPublishContent);
    }
}

void ApiSessionUGCPublish::OnUpdated(RemoteStorageUpdatePublishedFileResult_t* result, bool ioFailure) {
    if (IsDone()) return;
    if (result && result->publishedFileId != 0 && result->result == 1 && !ioFailure) {
        contentId = result->publishedFileId;
        Finish(kStatusSuccess);
    } else {
        Finish(kStatusErrorFailedToModifyContent);
    }
}

// Chooses the notification by the final status: success raises condition 52, any other status
// raises 53 and carries that status along.
void ApiSessionUGCPublish::Notify() {
    if (status == kStatusSuccess) Post(new ApiNotificationUGCPublishSuccess(idText));
    else Post(new ApiNotificationUGCPublishError(idText, status));
}

// ---- staging ----

void ApiSessionUGCPublish::StageFromLocal(bool preview, const std::u16string& localPath,
                                          const std::u16string& cloudName, bool overwrite) {
    (preview ? previewChanged : fileChanged) = 1;
    (preview ? previewFromLocal : fileFromLocal) = 1;
    (preview ? previewOverwrite : fileOverwrite) = overwrite ? 1 : 0;
    (preview ? previewLocalPath : fileLocalPath) = localPath;
    (preview ? previewNameGiven : fileNameGiven) = cloudName.empty() ? 0 : 1;
    // An empty name leaves the old one in the field, but the cleared name flag makes UploadStep
    // replace it with a made one.
    if (!cloudName.empty()) (preview ? previewCloudName : fileCloudName) = cloudName;
}

void ApiSessionUGCPublish::StageCloudFile(bool preview, const std::u16string& cloudName) {
    (preview ? previewChanged : fileChanged) = 1;
    (preview ? previewFromLocal : fileFromLocal) = 0;
    (preview ? previewNameGiven : fileNameGiven) = 1;
    (preview ? previewCloudName : fileCloudName) = cloudName;
}

// A tag beyond the limit and one equal to a staged tag are dropped without a sign to the caller.
// The list holds the reference to each tag it creates and gives it back in RemoveTag or ClearTags.
void ApiSessionUGCPublish::AddTag(const std::u16string& text) {
    if (tags.size() >= kPublishMaxTags) return;
    for (const ApiDataTag* tag : tags)
        if (tag->Equals(text.c_str())) return;
    tags.push_back(new ApiDataTag(text.c_str()));
}

void ApiSessionUGCPublish::RemoveTag(const std::u16string& text) {
    for (auto at = tags.begin(); at != tags.end(); ++at)
        if ((*at)->Equals(text.c_str())) {
            (*at)->Release();
            // Erasing invalidates the iterator, so the search ends here. One match is enough, as
            // AddTag admits no equal tags.
            tags.erase(at);
            return;
        }
}

void ApiSessionUGCPublish::ClearTags() {
    // The list is emptied by the swap before the first tag is released, so it never shows a
    // released tag.
    std::vector<ApiDataTag*> released;
    released.swap(tags);
    for (ApiDataTag* tag : released) tag->Release();
}

// Splits at commas and keeps blanks. "a,,b," calls AddTag with "a", an empty text and "b"; the
// empty piece after the last comma is left out.
void ApiSessionUGCPublish::AddTagList(const std::u16string& text) {
    size_t begin = 0;
    while (true) {
        const size_t comma = text.find(u',', begin);
        if (comma == std::u16string::npos) {
            if (begin < text.size()) AddTag(text.substr(begin));
            return;
        }
        AddTag(text.substr(begin, comma - begin));
        begin = comma + 1;
    }
}

// Copies the texts, so the result does not depend on the tags staying in the list.
std::vector<std::u16string> ApiSessionUGCPublish::TagTexts() const {
    std::vector<std::u16string> texts;
    for (const ApiDataTag* tag : tags) texts.push_back(tag->text);
    return texts;
}

// ---- starting and dropping ----

void DropStagedPublish(Extension& extension) {
    ApiSessionUGCPublish* staged = extension.pendingPublish;
    if (!staged) return;
    // The slot is cleared first, so nothing called below can reach the dropped session through the
    // extension.
    extension.pendingPublish = nullptr;
    // Dropped, not failed: cancelled first, so its release posts nothing.
    staged->Cancel();
    staged->Release();
}

// Stages a session without starting it; a content id of 0 means a new item, any other an existing
// one. The extension holds one staged session at a time.
void StartPublish(Extension& extension, const std::u16string& sessionId, uint64_t contentId) {
    if (!Ready()) return;
    // Shortened before the search, so that the lookup compares the same id the session would
    // carry. Two long ids that differ only past the limit count as the same session.
    const std::u16string id = Cut(sessionId, kPublishSessionIdLength);
    if (extension.FindSession(kSessionUGCPublish, &id)) {
        extension.PostNotification(new ApiNotificationUGCPublishSessionInUse(id));
        return;
    }
    // Comes after the test for a session in use, so a refused start leaves the staged session as
    // it was.
    DropStagedPublish(extension);
    auto* session = new ApiSessionUGCPublish(id, &extension, 1);
    if (contentId != 0) {
        session->modifyExisting = 1;
        session->contentId = contentId;
    }
    extension.pendingPublish = session;
}

namespace {

// ---- routines ----

// The staged session that still takes changes.
ApiSessionUGCPublish* Staged(Extension& e) {
    // An activated session is refused, so that changes do not reach one that is already running.
    ApiSessionUGCPublish* staged = e.pendingPublish;
    return staged && !staged->activated ? staged : nullptr;
}

// The common form of the staging actions: the change runs on the staged session, and without one
// the action does nothing. The result is 0 either way.
template <class Change>
intptr_t Stage(Extension& e, Change change) {
    if (ApiSessionUGCPublish* s = Staged(e)) change(*s);
    return 0;
}

// For new content this does nothing, so a staged file stays, also under ResetAllAction.
void ResetFile(ApiSessionUGCPublish& s) {
    if (!s.modifyExisting) return;
    s.fileChanged = s.fileFromLocal = s.fileNameGiven = 0;
}
void ResetPreview(ApiSessionUGCPublish& s) { s.previewChanged = s.previewFromLocal = s.previewNameGiven = 0; }
// The texts are emptied along with their flags, so nothing of them is left for a later submission.
void ResetDetails(ApiSessionUGCPublish& s) {
    s.appIdChanged = s.titleChanged = s.descriptionChanged = 0;
    s.title.clear();
    s.description.clear();
}
void ResetOptions(ApiSessionUGCPublish& s) { s.visibilityChanged = s.typeChanged = 0; }
void ResetTags(ApiSessionUGCPublish& s) {
    s.tagsChanged = 0;
    s.ClearTags();
}

intptr_t IsPublishActive(Extension& e, const intptr_t* v) {
    if (!Ready()) return 0;
    const std::u16string id = TextAt(v, 0);
    // An empty id is searched as null, not as a session with an empty name.
    return e.FindSession(kSessionUGCPublish, id.empty() ? nullptr : &id) != nullptr;
}

intptr_t DropAction(Extension& e, const intptr_t*) {
    DropStagedPublish(e);
    return 0;
}
intptr_t StartNewAction(Extension& e, const intptr_t* v) {
    StartPublish(e, TextAt(v, 0), 0);
    return 0;
}
intptr_t StartModifyAction(Extension& e, const intptr_t* v) {
    // Widened through the unsigned type so that the sign is not extended: an argument of -1
    // becomes 4294967295 and not a 64-bit value with all bits set. An argument of 0 starts new
    // content.
    StartPublish(e, TextAt(v, 1), static_cast<uint32_t>(IntAt(v, 0)));
    return 0;
}
intptr_t FileFromLocalAction(Extension& e, const intptr_t* v) {
    ApiSessionUGCPublish* s = Staged(e);
    if (!s) return 0;
    const std::u16string local = TextAt(v, 0);
    // Nothing to upload: the session fails, and takes no further change.
    if (local.empty()) s->Finish(kStatusErrorInvalidSourceFile);
    else s->StageFromLocal(false, local, TextAt(v, 1), IntAt(v, 2) != 0);
    return 0;
}
intptr_t FileFromCloudAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) { s.StageCloudFile(false, TextAt(v, 0)); });
}
intptr_t ResetFileAction(Extension& e, const intptr_t*) { return Stage(e, &ResetFile); }
intptr_t PreviewFromLocalAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) {
        const std::u16string local = TextAt(v, 0);
        // Unlike an empty content file, which fails the session, an empty preview path takes the
        // preview out of the staged changes.
        if (local.empty()) ResetPreview(s);
        else s.StageFromLocal(true, local, TextAt(v, 1), IntAt(v, 2) != 0);
    });
}
intptr_t PreviewFromCloudAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) { s.StageCloudFile(true, TextAt(v, 0)); });
}
intptr_t ResetPreviewAction(Extension& e, const intptr_t*) { return Stage(e, &ResetPreview); }
intptr_t AppIdAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) {
        const uint32_t value = static_cast<uint32_t>(IntAt(v, 0));
        s.appIdChanged = 1;
        // An argument of 0 stands for the application the client runs for, taken from the module
        // state.
        s.consumerAppId = value != 0 ? value : Module().steam.appId;
    });
}
intptr_t TitleAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) {
        s.titleChanged = 1;
        s.title = Cut(TextAt(v, 0), kPublishTitleLength);
    });
}
intptr_t DescriptionAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) {
        s.descriptionChanged = 1;
        s.description = Cut(TextAt(v, 0), kPublishDescriptionLength);
    });
}
intptr_t ResetDetailsAction(Extension& e, const intptr_t*) { return Stage(e, &ResetDetails); }
intptr_t VisibilityAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) {
        const int32_t value = IntAt(v, 0);
        s.visibilityChanged = 1;
        // Values other than 1 and 2 fall back to 0, so 3 and -1 both give 0.
        s.visibility = value == 1 || value == 2 ? value : 0;
    });
}
intptr_t TypeAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) {
        s.typeChanged = 1;
        s.contentType = IntAt(v, 0) == 1 ? 1 : 0;
    });
}
intptr_t ResetOptionsAction(Extension& e, const intptr_t*) { return Stage(e, &ResetOptions); }
intptr_t TagsAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) {
        s.tagsChanged = 1;
        // Adds to the tags already staged and does not replace them.
        s.AddTagList(TextAt(v, 0));
    });
}
intptr_t AddTagAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) {
        s.tagsChanged = 1;
        s.AddTag(TextAt(v, 0));
    });
}
intptr_t RemoveTagAction(Extension& e, const intptr_t* v) {
    return Stage(e, [v](ApiSessionUGCPublish& s) { s.RemoveTag(TextAt(v, 0)); });
}
intptr_t ClearTagsAction(Extension& e, const intptr_t*) {
    return Stage(e, [](ApiSessionUGCPublish& s) { s.ClearTags(); });
}
intptr_t ResetTagsAction(Extension& e, const intptr_t*) { return Stage(e, &ResetTags); }
intptr_t ResetAllAction(Extension& e, const intptr_t*) {
    return Stage(e, [](ApiSessionUGCPublish& s) {
        ResetFile(s);
        ResetPreview(s);
        ResetDetails(s);
        ResetOptions(s);
        ResetTags(s);
    });
}
intptr_t UploadAction(Extension& e, const intptr_t*) {
    ApiSessionUGCPublish* staged = e.pendingPublish;
    if (!staged) return 0;
    // The slot is emptied before the session is handed over. The staging actions and
    // DropStagedPublish work through this slot, so they can no longer change or release it, and a
    // new session can be staged beside it.
    e.pendingPublish = nullptr;
    e.AddSession(staged, true);
    return 0;
}

intptr_t PublishPercent(Extension& e, const intptr_t* v) {
    // 100 is also the answer when the client is not ready or no session has the id, so it does not
    // by itself mean that a publication succeeded.
    if (!Ready()) return 100;
    const std::u16string id = TextAt(v, 0);
    ApiSession* session = e.FindSession(kSessionUGCPublish, &id);
    return session ? static_cast<ApiSessionUGCPublish*>(session)->percent : 100;
}

void Set(std::vector<Routine>& table, int n, Routine routine) {
    // A number outside the table is ignored, so the tables must have their size before the
    // routines are assigned.
    if (n >= 0 && static_cast<size_t>(n) < table.size()) table[static_cast<size_t>(n)] = routine;
}

} // namespace

// The numbers index the kit's tables and must agree with the notifications above, which raise
// conditions 51 to 53. Action 64 gets no routine here.
void AssignPublishingRoutines(ExtensionKit& kit) {
    auto& c = kit.conditionRoutines;
    auto& a = kit.actionRoutines;
    Set(c, 50, &IsPublishActive);
    Set(c, 51, &AlwaysTrueCondition);
    Set(c, 52, &MatchLastUGCSessionId);
    Set(c, 53, &MatchLastUGCSessionId);
    Set(a, 52, &DropAction);
    Set(a, 53, &StartNewAction);
    Set(a, 54, &StartModifyAction);
    Set(a, 55, &FileFromLocalAction);
    Set(a, 56, &FileFromCloudAction);
    Set(a, 57, &ResetFileAction);
    Set(a, 58, &PreviewFromLocalAction);
    Set(a, 59, &PreviewFromCloudAction);
    Set(a, 60, &ResetPreviewAction);
    Set(a, 61, &AppIdAction);
    Set(a, 62, &TitleAction);
    Set(a, 63, &DescriptionAction);
    Set(a, 65, &ResetDetailsAction);
    Set(a, 66, &VisibilityAction);
    Set(a, 67, &TypeAction);
    Set(a, 68, &ResetOptionsAction);
    Set(a, 69, &TagsAction);
    Set(a, 70, &AddTagAction);
    Set(a, 71, &RemoveTagAction);
    Set(a, 72, &ClearTagsAction);
    Set(a, 73, &ResetTagsAction);
    Set(a, 74, &ResetAllAction);
    Set(a, 75, &UploadAction);
    Set(kit.expressionRoutines, 54, &PublishPercent);
}

} // namespace vaporhub
