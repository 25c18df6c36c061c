/*
 * Keeps counted objects alive until a purge deletes them, and carries a session from its start to
 * one finish that listeners hear about. Each listener entry holds one reference on the session it
 * listens to, so dropping the entry may be what ends that session. A last release finishes an
 * undone session as cancelled, then puts it on the module's pending list, where it stays valid
 * until PurgePendingReleases runs.
 */
#include "modules/extensions/vaporhub/sessions.h"

#include <algorithm>

#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/module_state.h"

namespace vaporhub {

namespace {

std::vector<ApiInterfaceRefCount*>& Pending() { return Module().pendingReleases; }

} // namespace

ApiInterfaceRefCount::~ApiInterfaceRefCount() = default;

void ApiInterfaceRefCount::Release() {
    if (releasePending) return;
    if (refCount == 1) {
        // Runs before queueing, so a nested Release from here can queue the object first;
        // QueueForRelease then ignores the second request and the purge deletes it once.
        OnFinalRelease();
        QueueForRelease();
    } else {
        --refCount;
    }
}

void ApiInterfaceRefCount::QueueForRelease() {
    if (releasePending) return;
    releasePending = true;
    Pending().push_back(this);
}

void PurgePendingReleases() {
    std::vector<ApiInterfaceRefCount*>& list = Pending();
    std::vector<ApiInterfaceRefCount*> kept;
    // By index: deletions may append to the list.
    for (size_t i = 0; i < list.size(); ++i) {
        ApiInterfaceRefCount* object = list[i];
        // A linked object is carried over to the next purge, since its list still points at it.
        if (object->StillLinked()) {
            kept.push_back(object);
            continue;
        }
        list[i] = nullptr;
        delete object;
    }
    list = std::move(kept);
}

const std::vector<ApiInterfaceRefCount*>& PendingReleaseList() { return Pending(); }

void ForgetPendingRelease(ApiInterfaceRefCount* object) {
    std::vector<ApiInterfaceRefCount*>& list = Pending();
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

ApiSession::ApiSession(std::u16string id, Extension* owner_, uint8_t posts)
    : idText(std::move(id)), postsNotifications(posts), owner(owner_) {}

// Leaves the child's listener list, which would otherwise keep a pointer to a deleted session.
ApiSession::~ApiSession() { StopWaiting(); }

void ApiSession::OnFinalRelease() {
    if (done) return;
    StopWaiting();
    Finish(kStatusErrorCancelled);
}

void ApiSession::Begin() {
    if (started) return;
    activated = true;
    started = true;
    inStart = true;
    Start();
    inStart = false;
}

void ApiSession::Finish(ApiStatus finishStatus) {
    activated = true;
    if (done) return;
    status = finishStatus;
    // Set before any callback, so a Finish made from within one returns early and the first status
    // stands.
    done = true;
    OnStop();
    if (ShouldNotify()) Notify();
    // A listener may stop listening while it is told.
    const std::vector<ApiSession*> told = listeners;
    // Checks the live list for each entry of the copy: a listener removed by an earlier one is
    // skipped.
    for (ApiSession* listener : told)
        if (HasListener(listener)) listener->OnSessionFinished(this);
}

void ApiSession::Post(ApiNotification* notification) {
    if (!notification) return;
    if (postsNotifications == 1 && owner) owner->PostNotification(notification);
    else delete notification;
}

void ApiSession::AddListener(ApiSession* listener) {
    if (!listener || HasListener(listener)) return;
    listeners.push_back(listener);
    AddRef();
}

bool ApiSession::HasListener(const ApiSession* listener) const {
    return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
}

bool ApiSession::RemoveListener(ApiSession* listener) {
    auto at = std::find(listeners.begin(), listeners.end(), listener);
    if (at == listeners.end()) return false;
    // Erased before the release, so a session that this release finishes does not call the
    // departed listener.
    listeners.erase(at);
    Release();
    return true;
}

void ApiSession::StopWaiting() {
    if (!waitingOn) return;
    ApiSession* child = waitingOn;
    // Cleared first, so a nested call finds nothing to leave.
    waitingOn = nullptr;
    child->RemoveListener(this);
}

ApiSession* ApiSession::RegisterWith(ApiSession* child, bool start) {
    if (!child) return nullptr;
    // Listens before the child can start, so a finish during AddSession is still heard; waitingOn
    // is left to the caller.
    child->AddListener(this);
    if (owner) owner->AddSession(child, start);
    return child;
}

ApiSession* ApiSession::ListenToSession(int32_t kind, const std::u16string* id, uint8_t posts) {
    return owner ? owner->SessionForAction(kind, id, posts, this, nullptr) : nullptr;
}

void ApiNotification::Trigger(Extension& extension) {
    if (primaryCondition != -1) extension.bridge.RaiseConditionNow(primaryCondition);
    // A pair such as 12 and 12 raises condition 12 once.
    if (secondaryCondition != -1 && secondaryCondition != primaryCondition)
        extension.bridge.RaiseConditionNow(secondaryCondition);
}

} // namespace vaporhub
