// The state behind one object's conditions, actions and expressions, and the
// object's record as the runtime allocates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/bridge.h"
#include "modules/extensions/vaporhub/sessions.h"
#include "modules/online_client/online_client.h"
#include "quillrun/app/base/extension_api.h"
#include "quillrun/app/base/runtime_services.h"

namespace vaporhub {

using namespace quillrun;

class EventLoop;
class ExtensionKit;
struct LeaderboardRecord;
struct CloudFileList;
class CloudFileLoop;
class ApiDataUGCSearch;
class ApiDataUGCResult;
class ApiSessionUGCPublish;
class ApiSessionUGCContentDownload;

class Extension {
public:
    explicit Extension(ObjectRecord* record);
    Extension(const Extension&) = delete;
    Extension& operator=(const Extension&) = delete;
    ~Extension();

    // Once per tick: the first-frame start, the pump, then the purge; 0
    // keeps the object being called, without a redraw.
    intptr_t Handle();
    // On the first tick, with the client ready: condition 0 queued when
    // connected, then the controllers' automatic start.
    void FirstFrameStart();
    // With the client ready: its callbacks, the overlay poll, one pass over
    // the sessions (those added meanwhile included) and over the
    // notifications queued when the pass began.
    void PumpCallbacks();

    // The list takes over the session's construction reference.
    ApiSession* AddSession(ApiSession* session, bool start);
    // The first session of the kind, with exactly that id when one is given.
    ApiSession* FindSession(int32_t kind, const std::u16string* id) const;
    // The given session or the one found, unless none or done; a silent one
    // takes the flag, and the listener is added.
    ApiSession* SessionForAction(int32_t kind, const std::u16string* id, uint8_t postsNotifications,
                                 ApiSession* listener, ApiSession* session);
    void CancelSessionsOfKind(int32_t kind);
    // The queue takes the notification over.
    void PostNotification(ApiNotification* notification);
    // The one way to replace the last content record: the same record
    // changes nothing; otherwise the held one is released and the new one
    // held, the id and subscribed flag taken from it (none: 0 and false),
    // and the vote direction cleared.
    void SetLastContent(ApiDataUGCResult* record);
    // Texts for expressions, in a buffer the runtime owns.
    char16_t* NewRuntimeString(const std::u16string& text) const;
    char16_t* NewRuntimeStringFromUtf8(const char* text) const;

    // The connection callbacks: each queues its condition.
    void OnSteamServersConnected(SteamServersConnected_t* data);
    void OnSteamServersDisconnected(SteamServersDisconnected_t* data);
    void OnSteamServerConnectFailure(SteamServerConnectFailure_t* data);
    void OnSteamShutdown(SteamShutdown_t* data);
    // The overlay and avatar callbacks.
    void OnGameOverlayActivated(GameOverlayActivated_t* data);
    void OnAvatarImageLoaded(AvatarImageLoaded_t* data);
    // The statistics and achievements callbacks, and the aggregated
    // statistics' call result (user_data.cpp).
    void OnUserStatsReceived(UserStatsReceived_t* data);
    void OnUserStatsStored(UserStatsStored_t* data);
    void OnUserAchievementIconFetched(UserAchievementIconFetched_t* data);
    void OnUserAchievementStored(UserAchievementStored_t* data);
    void OnGlobalStatsReceived(GlobalStatsReceived_t* data, bool ioFailure);
    // The client's announcements of a subscription or unsubscription of any
    // item of any application (content_items.cpp).
    void OnPublishedFileSubscribed(RemoteStoragePublishedFileSubscribed_t* data);
    void OnPublishedFileUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t* data);

    ObjectRecord* record = nullptr;
    RunHeader* runHeader = nullptr;
    RuntimeBridge bridge;
    bool firstFrame = true;
    std::list<ApiSession*> sessions;
    std::deque<std::unique_ptr<ApiNotification>> notifications;

    // Last-event fields.
    std::u16string lastSavedImagePath;
    ApiStatus lastStatus = kStatusNone;
    std::u16string lastAchievementName;
    std::u16string lastCloudFilePath;
    int32_t lastCloudFileSize = 0;
    std::u16string lastLeaderboardName;
    std::u16string lastUGCSessionId;
    uint64_t lastUGCContentId = 0;
    // The last content event's item record (one reference held, or none) and
    // fields.
    ApiDataUGCResult* lastUGCContent = nullptr;
    int32_t lastUGCAction = 0; // 0 played, 1 completed
    bool lastUGCVoteUp = false;
    bool lastUGCSubscribed = false;
    std::u16string lastUGCDownloadPath;
    int32_t lastUGCLoopIndex = 0;
    // The download last started, found or reported, of files and of
    // previews: not counted, cleared by the session's destruction.
    ApiSessionUGCContentDownload* lastFileDownload = nullptr;
    ApiSessionUGCContentDownload* lastPreviewDownload = nullptr;

    // Statistics and achievements.
    bool statsStorePending = false;          // a store of the user's data is outstanding
    EventLoop* achievementLoop = nullptr;    // the achievement loop while it runs
    bool globalStatsPending = false;         // a request of the aggregated statistics is outstanding
    CCallResult<Extension, GlobalStatsReceived_t> globalStatsCall;
    // Leaderboards: a record per name asked for, kept to the end; the one
    // the last-score expressions read (none: null).
    std::list<LeaderboardRecord> leaderboards;
    LeaderboardRecord* lastLeaderboardScore = nullptr;
    // The cloud-file loop and the list it walks, while it runs.
    CloudFileLoop* cloudFileLoop = nullptr;
    CloudFileList* cloudFileList = nullptr;
    // Content searching: the record the custom-search actions change (it
    // holds its reference while the record is not listed), and the records
    // submitted at least once, in order, each holding one reference.
    ApiDataUGCSearch* editedSearch = nullptr;
    std::vector<ApiDataUGCSearch*> searchList;
    // Content publishing: the staged session, owned here until it is
    // uploaded, dropped or replaced.
    ApiSessionUGCPublish* pendingPublish = nullptr;

private:
    // The client's callbacks, registered in this order at construction and
    // unregistered in the reverse order at destruction.
    CCallback<Extension, SteamServersConnected_t> serversConnected_{this, &Extension::OnSteamServersConnected};
    CCallback<Extension, SteamServersDisconnected_t> serversDisconnected_{this, &Extension::OnSteamServersDisconnected};
    CCallback<Extension, SteamServerConnectFailure_t> serverConnectFailure_{this,
                                                                            &Extension::OnSteamServerConnectFailure};
    CCallback<Extension, SteamShutdown_t> shutdown_{this, &Extension::OnSteamShutdown};
    CCallback<Extension, GameOverlayActivated_t> overlayActivated_{this, &Extension::OnGameOverlayActivated};
    CCallback<Extension, AvatarImageLoaded_t> avatarImageLoaded_{this, &Extension::OnAvatarImageLoaded};
    CCallback<Extension, UserStatsReceived_t> userStatsReceived_{this, &Extension::OnUserStatsReceived};
    CCallback<Extension, UserStatsStored_t> userStatsStored_{this, &Extension::OnUserStatsStored};
    CCallback<Extension, UserAchievementIconFetched_t> achievementIconFetched_{
        this, &Extension::OnUserAchievementIconFetched};
    CCallback<Extension, UserAchievementStored_t> achievementStored_{this, &Extension::OnUserAchievementStored};
    CCallback<Extension, RemoteStoragePublishedFileSubscribed_t> publishedFileSubscribed_{
        this, &Extension::OnPublishedFileSubscribed};
    CCallback<Extension, RemoteStoragePublishedFileUnsubscribed_t> publishedFileUnsubscribed_{
        this, &Extension::OnPublishedFileUnsubscribed};
};

// The routine of the triggered conditions that only announce an event.
intptr_t AlwaysTrueCondition(Extension& extension, const intptr_t* values);
// Puts the routines of the framework and of the connection into the kit.
void AssignFrameworkRoutines(ExtensionKit& kit);
// Once per module load, on a first tick with the client ready: the
// controllers started with the last configuration path given.
void ControllersAutoStart(Extension& extension);
// Until the client first reports the overlay enabled: asks, and queues
// condition 8 at that answer.
void PollOverlayAvailable(Extension& extension);

// The object's own part of its record, at ObjectHeader::typeDataOffset: 16
// bytes zeroed at creation, then its Extension.
struct SteamRunData {
    uint8_t zeroed[16];
    Extension* extension;
};

// Room for the runtime's blocks whatever the definition's flags, then the
// object's own part.
inline constexpr intptr_t kRunObjectDataSize = static_cast<intptr_t>(
    sizeof(ObjectRecord) + sizeof(MovementBlock) + sizeof(AnimationBlock) + sizeof(SpriteBlock) +
    sizeof(AlterableValuesBlock) + 64 + sizeof(SteamRunData));

// The object's own part, null when its record has no room for it.
SteamRunData* RunDataOf(ObjectRecord* record);
// The object's Extension, null when it has none.
Extension* ExtensionOf(ObjectRecord* record);

} // namespace vaporhub
