// The framework every asynchronous request of the extension runs on:
// reference counts with deletion deferred to one purge per tick, sessions
// (idle, running, done) with their listeners, and the notifications a
// finished session posts to raise its conditions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vaporhub {

class Extension;

// A counted object: created with one reference; the last release hands it to
// the module-wide pending list, which the purge deletes.
class ApiInterfaceRefCount {
public:
    ApiInterfaceRefCount() = default;
    ApiInterfaceRefCount(const ApiInterfaceRefCount&) = delete;
    ApiInterfaceRefCount& operator=(const ApiInterfaceRefCount&) = delete;
    virtual ~ApiInterfaceRefCount();
    virtual void OnFinalRelease() {}
    // Whether something still holds the object in a list of its own; the
    // purge leaves such an object pending until it is let go.
    virtual bool StillLinked() const { return false; }

    void AddRef() { ++refCount; }
    // Nothing once pending; the last reference calls OnFinalRelease and then
    // queues the object (the count stays 1).
    void Release();
    void QueueForRelease();

    int32_t refCount = 1;
    bool releasePending = false;
};

// Deletes every pending object in order of release, also those the deletions
// release; objects still linked stay pending for a later purge.
void PurgePendingReleases();
// The objects waiting for the purge (tests read it).
const std::vector<ApiInterfaceRefCount*>& PendingReleaseList();
// Takes an object off the pending list without deleting it.
void ForgetPendingRelease(ApiInterfaceRefCount* object);

class ApiSession;

class ApiInterfaceSessionCallback {
public:
    // A session this one listens to has finished.
    virtual void OnSessionFinished(ApiSession*) {}

protected:
    ~ApiInterfaceSessionCallback() = default;
};

// The session kinds.
enum ApiSessionKind : int32_t {
    kSessionAccountSaveAvatar = 1,
    kSessionUserDataAchievementsSaveIcon = 2,
    kSessionUserDataAchievementsChangeState = 3,
    kSessionUserDataRequest = 4,
    kSessionCloudSaveFile = 5,
    kSessionCloudShareFile = 6,
    kSessionLeaderboardFindOrCreate = 7,
    kSessionLeaderboardDownload = 8,
    kSessionLeaderboardUpload = 9,
    kSessionUGCPublish = 10,
    kSessionUGCSearch = 11,
    kSessionUGCContentGetDetails = 12,
    kSessionUGCContentDelete = 13,
    kSessionUGCContentSubscription = 14,
    kSessionUGCContentVote = 15,
    kSessionUGCContentAction = 16,
    kSessionUGCContentDownload = 17,
    kSessionUGCContentCheckUpdate = 18,
};

// Outcome codes: 0 none yet, 1 success, 4 to 63 errors (4 cancelled).
using ApiStatus = int32_t;
inline constexpr ApiStatus kStatusNone = 0;
inline constexpr ApiStatus kStatusSuccess = 1;
inline constexpr ApiStatus kStatusErrorCancelled = 4;

class ApiSession : public ApiInterfaceSessionCallback, public ApiInterfaceRefCount {
public:
    // The id is kept whole: identical requests find each other by it.
    ApiSession(std::u16string id, Extension* owner, uint8_t postsNotifications);
    ~ApiSession() override;

    virtual int32_t GetType() const { return 0; }
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnStop() {}
    virtual void Notify() {}
    // A session not yet done ends cancelled (status 4) at its last release.
    void OnFinalRelease() override;
    bool StillLinked() const override { return listed; }

    void Begin();
    // Only the first finish counts: status, OnStop, Notify (unless cancelled
    // or silent), then the listeners in order, also for a cancelled session.
    void Finish(ApiStatus status);
    void Cancel() { cancelled = true; }
    bool IsRunning() const { return started && !done; }
    bool IsDone() const { return done; }
    bool IsIdle() const { return !started && !done; }
    bool ShouldNotify() const { return !cancelled && postsNotifications == 1; }
    // Queues the notification on the owner when the session posts (it is
    // destroyed otherwise); takes it over either way.
    void Post(class ApiNotification* notification);
    void AddListener(ApiSession* listener);
    bool HasListener(const ApiSession* listener) const;
    bool RemoveListener(ApiSession* listener);
    void StopWaiting();
    ApiSession* RegisterWith(ApiSession* child, bool start);
    ApiSession* ListenToSession(int32_t kind, const std::u16string* id, uint8_t postsNotifications);
    void UpdateIfStarted() {
        if (started) Update();
    }

    std::u16string idText;
    ApiSession* waitingOn = nullptr;
    bool cancelled = false;
    bool activated = false;
    bool started = false;
    bool done = false;
    bool inStart = false;
    ApiStatus status = kStatusNone;
    uint8_t postsNotifications = 0;
    std::vector<ApiSession*> listeners;
    Extension* owner = nullptr;
    bool listed = false; // in its owner's session list
};

// An outcome that raises one or two conditions when triggered (-1: none).
class ApiNotification {
public:
    explicit ApiNotification(int32_t primary) : primaryCondition(primary) {}
    ApiNotification(int32_t primary, int32_t secondary) : primaryCondition(primary), secondaryCondition(secondary) {}
    virtual ~ApiNotification() = default;
    // Raises the primary, then the secondary when it is another condition,
    // at once on the extension's object.
    virtual void Trigger(Extension& extension);

    int32_t primaryCondition = -1;
    int32_t secondaryCondition = -1;
};

} // namespace vaporhub
