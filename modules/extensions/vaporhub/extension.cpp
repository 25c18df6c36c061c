/*
 * Does one object's work for each tick: it lets Steam deliver its callbacks, advances the listed
 * sessions, then triggers the queued notifications. The session list holds a reference to each
 * entry until the session is done or the object goes, and the destructor must cut the links
 * between sessions before it deletes them. The connection callbacks keep the module's connected
 * flag up to date and queue conditions 0 to 3, whose routine simply answers true. The functions at
 * the end find an Extension again from the runtime's record.
 */
#include "modules/extensions/vaporhub/extension.h"

#include <algorithm>
#include <cstring>

#include "modules/extensions/vaporhub/account.h"
#include "modules/extensions/vaporhub/cloud_files.h"
#include "modules/extensions/vaporhub/content_items.h"
#include "modules/extensions/vaporhub/content_search.h"
#include "modules/extensions/vaporhub/kit.h"
#include "modules/extensions/vaporhub/leaderboards.h"
#include "modules/extensions/vaporhub/module_state.h"
#include "modules/extensions/vaporhub/publishing.h"
#include "modules/extensions/vaporhub/startup.h"
#include "modules/extensions/vaporhub/texts.h"
#include "modules/extensions/vaporhub/ugc_records.h"
#include "modules/extensions/vaporhub/user_data.h"

namespace vaporhub {

Extension::Extension(ObjectRecord* record_) : record(record_) {
    runHeader = record ? record->header.runHeader : nullptr;
    bridge.record = record;
    bridge.selection.Attach(this, runHeader);
    // The kit belongs to the module, not to this object, so each construction runs the assignment
    // again over the same tables.
    if (ExtensionKit* kit = Kit()) AssignFrameworkRoutines(*kit);
}

Extension::~Extension() {
    // The searches go first: a record whose query still runs stays with its
    // session until the session goes below.
    ReleaseSearches(*this);
    // The staged session was never started: nothing links it, and it goes
    // without a notification.
    if (ApiSessionUGCPublish* staged = pendingPublish) {
        // Cleared first, so the member no longer points at the session while it is cancelled and
        // deleted.
        pendingPublish = nullptr;
        staged->Cancel();
        delete staged;
    }
    // Every session of the list goes exactly once, without a finish or a
    // release: first it leaves the pending list and every link between
    // sessions, then it is deleted.
    auto inList = [this](const ApiSession* s) { return std::find(sessions.begin(), sessions.end(), s) != sessions.end(); };
    for (ApiSession* session : sessions) {
        ForgetPendingRelease(session);
        for (ApiSession* listener : session->listeners)
            if (listener->waitingOn == session) listener->waitingOn = nullptr;
        session->listeners.clear();
    }
    // This needs its own walk, after every listed session has dropped its listeners.
    // RemoveListener is called only on children outside the list; a listed child is deleted below
    // in any case.
    for (ApiSession* session : sessions) {
        ApiSession* child = session->waitingOn;
        session->waitingOn = nullptr;
        // A child already unlinked is done: its release finishes nothing.
        if (child && !inList(child)) child->RemoveListener(session);
    }
    for (ApiSession* session : sessions) {
        session->listed = false;
        delete session;
    }
    sessions.clear();
    notifications.clear();
    if (lastUGCContent) lastUGCContent->Release();
    lastUGCContent = nullptr;
    lastLeaderboardScore = nullptr;
    leaderboards.clear();
}

intptr_t Extension::Handle() {
    if (firstFrame) {
        // Cleared whether or not the client is ready: FirstFrameStart then returns early, and
        // later ticks do not try it again.
        firstFrame = false;
        FirstFrameStart();
    }
    PumpCallbacks();
    PurgePendingReleases();
    return 0;
}

void Extension::FirstFrameStart() {
    const SteamState& steam = Module().steam;
    if (!steam.ready) return;
    if (steam.connected) bridge.QueueCondition(0);
    ControllersAutoStart(*this);
}

void Extension::PumpCallbacks() {
    if (!Module().steam.ready) return;
    SteamAPI_RunCallbacks();
    PollOverlayAvailable(*this);
    // Sessions added during the walk are visited in it.
    for (auto at = sessions.begin(); at != sessions.end();) {
        ApiSession* session = *at;
        if (session->IsRunning()) session->Update();
        if (session->IsDone()) {
            // Taken off the list before Release, which may destroy the session. Adding to a
            // std::list leaves the iterator valid, and erase gives the next position, so the walk
            // goes on correctly in both cases.
            at = sessions.erase(at);
            session->listed = false;
            session->Release();
        } else {
            ++at;
        }
    }
    // Only the notifications queued when the walk began: an event that posts
    // whenever it is evaluated cannot keep the walk going.
    for (size_t n = notifications.size(); n > 0 && !notifications.empty(); --n) {
        // Moved out and popped before Trigger, so whatever Trigger posts goes behind the rest.
        // With 3 queued and 1 more posted by the first, 3 run now and 1 waits for the next pump.
        std::unique_ptr<ApiNotification> notification = std::move(notifications.front());
        notifications.pop_front();
        if (notification) notification->Trigger(*this);
    }
}

// The session is listed and marked before Begin, so code reached from Begin can already find it.
// One that is done as soon as it begins still leaves through the next pump.
ApiSession* Extension::AddSession(ApiSession* session, bool start) {
    if (!session) return nullptr;
    sessions.push_back(session);
    session->listed = true;
    if (start) session->Begin();
    return session;
}

ApiSession* Extension::FindSession(int32_t kind, const std::u16string* id) const {
    for (ApiSession* session : sessions)
        if (session->GetType() == kind && (!id || session->idText == *id)) return session;
    return nullptr;
}

ApiSession* Extension::SessionForAction(int32_t kind, const std::u16string* id, uint8_t posts, ApiSession* listener,
                                        ApiSession* session) {
    if (!session) session = FindSession(kind, id);
    if (!session || session->IsDone()) return nullptr;
    // The first nonzero flag stays: a session holding 1 that is asked for with 2 keeps 1, while
    // one holding 0 takes the 2.
    if (session->postsNotifications == 0) session->postsNotifications = posts;
    if (listener) session->AddListener(listener);
    return session;
}

void Extension::CancelSessionsOfKind(int32_t kind) {
    for (ApiSession* session : sessions)
        if (session->GetType() == kind) session->Cancel();
}

void Extension::PostNotification(ApiNotification* notification) {
    if (notification) notifications.emplace_back(notification);
}

void Extension::SetLastContent(ApiDataUGCResult* content) {
    // Without this test the same record would be released before being referenced again, and could
    // be destroyed in between if this was its last reference.
    if (content == lastUGCContent) return;
    if (lastUGCContent) lastUGCContent->Release();
    lastUGCContent = nullptr;
    if (content) {
        content->AddRef();
        lastUGCContent = content;
        lastUGCContentId = content->publishedFileId;
        lastUGCSubscribed = content->Subscribed();
    } else {
        lastUGCContentId = 0;
        lastUGCSubscribed = false;
    }
    lastUGCVoteUp = false;
}

char16_t* Extension::NewRuntimeString(const std::u16string& text) const {
    char16_t* out = bridge.AllocRuntimeString(text.size() + 1);
    if (!out) return nullptr;
    std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = 0;
    return out;
}

char16_t* Extension::NewRuntimeStringFromUtf8(const char* text) const {
    if (!text) text = "";
    const size_t bytes = std::strlen(text);
    // One unit per byte is enough, since UTF-8 never decodes to more UTF-16 units than it has
    // bytes: a 2-byte character gives 1 unit, a 4-byte one gives 2. The extra unit is the
    // terminator, so a null text yields an empty string.
    char16_t* out = bridge.AllocRuntimeString(bytes + 1);
    if (!out) return nullptr;
    Utf8ToWideInto(out, text, bytes + 1);
    return out;
}

void Extension::OnSteamServersConnected(SteamServersConnected_t*) {
    ISteamUser* user = SteamUser();
    // The event alone is not taken as proof of a login: unless the user is logged on, the flag
    // stays false and condition 2 is queued, the same one as for a failed connection.
    const bool loggedOn = user && user->BLoggedOn();
    Module().steam.connected = loggedOn;
    bridge.QueueCondition(loggedOn ? 0 : 2);
}

void Extension::OnSteamServersDisconnected(SteamServersDisconnected_t*) {
    Module().steam.connected = false;
    bridge.QueueCondition(1);
}

void Extension::OnSteamServerConnectFailure(SteamServerConnectFailure_t*) {
    Module().steam.connected = false;
    bridge.QueueCondition(2);
}

void Extension::OnSteamShutdown(SteamShutdown_t*) {
    Module().steam.connected = false;
    bridge.QueueCondition(3);
}


intptr_t AlwaysTrueCondition(Extension&, const intptr_t*) { return 1; }

void AssignFrameworkRoutines(ExtensionKit& kit) {
    // The size test covers a description that lists fewer than four conditions.
    for (int n = 0; n <= 3; ++n)
        if (kit.conditionRoutines.size() > static_cast<size_t>(n)) kit.conditionRoutines[n] = &AlwaysTrueCondition;
    AssignStartupRoutines(kit);
    AssignAccountRoutines(kit);
    AssignUserDataRoutines(kit);
    AssignLeaderboardRoutines(kit);
    AssignCloudRoutines(kit);
    AssignContentItemRoutines(kit);
    AssignContentSearchRoutines(kit);
    AssignPublishingRoutines(kit);
}

SteamRunData* RunDataOf(ObjectRecord* record) {
    if (!record) return nullptr;
    const ObjectHeader& h = record->header;
    // The offset is compared with recordSize before the subtraction, so the difference cannot go
    // below zero. On a 64-bit build SteamRunData takes 24 bytes, so a record ending 20 bytes past
    // the offset gives null.
    if (h.typeDataOffset < sizeof(ObjectHeader) || h.typeDataOffset > h.recordSize ||
        h.recordSize - h.typeDataOffset < sizeof(SteamRunData) || h.typeDataOffset % alignof(SteamRunData) != 0)
        return nullptr;
    return reinterpret_cast<SteamRunData*>(reinterpret_cast<char*>(record) + h.typeDataOffset);
}

Extension* ExtensionOf(ObjectRecord* record) {
    SteamRunData* data = RunDataOf(record);
    return data ? data->extension : nullptr;
}

} // namespace vaporhub
