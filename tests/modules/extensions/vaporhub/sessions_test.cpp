// The extension's framework: reference counts and the purge, sessions and
// their listeners, notifications, and the per-tick pump on the fake host with
// the client library's static form.
#include <algorithm>
#include <string>
#include <vector>

#include "modules/extensions/vaporhub/extension.h"
#include "modules/extensions/vaporhub/sessions.h"
#include "modules/extensions/vaporhub/startup.h"
#include "tests/modules/extensions/vaporhub/vaporhub_fixture.h"


namespace {

using namespace vaporhub;
using vaporhubtest::VaporhubTest;

// Both Counted and TestSession add to this from their destructors, so it shows how many objects a
// purge or the extension's destruction deleted. SetUp zeroes it between tests.
int g_deleted = 0;

// Records what the reference counting does to an object. OnFinalRelease counts the last release.
// StillLinked answers from `linked`, which lets a test hold a pending object back from the purge.
struct Counted : ApiInterfaceRefCount {
    ~Counted() override { ++g_deleted; }
    void OnFinalRelease() override { ++finalReleases; }
    bool StillLinked() const override { return linked; }
    int finalReleases = 0;
    bool linked = false;
    // Read by Chained's destructor, which gives up one reference on the object. Null means nothing
    // is released.
    Counted* releaseOnDelete = nullptr;
};

// Releases another object from its destructor (the purge meets it after).
struct Chained : Counted {
    // Runs before ~Counted, so the other object is released while the purge is still deleting this
    // one. ~Counted then does the counting.
    ~Chained() override {
        if (releaseOnDelete) releaseOnDelete->Release();
    }
};

// A session that reports its outcome as condition `condition` (secondary
// `condition + 1` on failure) and counts what happens to it.
struct CallRecord {
    static constexpr int32_t kCallbackId = 9001;
    int32_t value;
};

struct TestSession : ApiSession {
    // `posts` goes to the base and decides whether finishing notifies: 0 makes a silent session.
    // `condition` is what Notify posts.
    TestSession(const std::u16string& id, Extension* owner, uint8_t posts, int32_t condition = 10)
        : ApiSession(id, owner, posts), condition_(condition) {}
    ~TestSession() override { ++g_deleted; }
    // These sessions share one kind, so the lookup tests tell them apart by id alone.
    int32_t GetType() const override { return kSessionAccountSaveAvatar; }
    void Start() override {
        ++starts;
        // Copies the base's flag while Start is running. After Begin returns the flag is false
        // again, so it has to be caught here.
        startedInStart = inStart;
        // The record carries 5, which OnResult takes as success; another value would finish with
        // 40. The result arrives when a later tick runs the client's callbacks.
        if (callClient) {
            CallRecord record{5};
            call.Set(OnlineClientStartCall("test", CallRecord::kCallbackId, &record, sizeof record), this,
                     &TestSession::OnResult);
        }
    }
    void Update() override { ++updates; }
    void OnStop() override { ++stops; }
    void Notify() override {
        ++notifies;
        // Success posts one condition, failure two: with condition 20 a failed session posts 20
        // and 21. The status value itself is not part of the notification.
        Post(status == kStatusSuccess ? new ApiNotification(condition_) : new ApiNotification(condition_, condition_ + 1));
    }
    void OnSessionFinished(ApiSession* session) override { told.push_back(session); }
    void OnResult(CallRecord* record, bool) { Finish(record->value == 5 ? kStatusSuccess : 40); }

    int starts = 0, updates = 0, stops = 0, notifies = 0;
    bool startedInStart = false;
    bool callClient = false;
    std::vector<ApiSession*> told;
    CCallResult<TestSession, CallRecord> call;

private:
    int32_t condition_;
};

class VaporhubSessions : public VaporhubTest {
protected:
    void SetUp() override {
        VaporhubTest::SetUp();
        g_deleted = 0;
        PurgePendingReleases();
    }
    // The base teardown comes first because destroying the extension can release further objects.
    // The purge after it deletes those, so they do not reach the next test.
    void TearDown() override {
        VaporhubTest::TearDown();
        PurgePendingReleases();
    }
    // The client started as Initialize starts it.
    void StartClient(bool succeeds = true) {
        // The result has to be set before StartSteam, which reads it while starting the client.
        // `steam.ready` then matches it.
        OnlineClientSetInitResult(succeeds);
        Module().runtimeMode = true;
        StartSteam(0, 0);
        // A failed ASSERT returns from this helper, not from the test that called it.
        ASSERT_EQ(Module().steam.ready, succeeds);
    }
};

TEST_F(VaporhubSessions, ReferenceCountsAndThePurge) {
    struct Case {
        const char* what;
        int addRefs, releases;
        bool linked;
        int32_t count;
        bool pending;
        int finalReleases;
        int deletedByPurge;
    };
    // The last release leaves the count at 1 and marks the object pending instead of going to 0.
    // With one AddRef and two releases the count goes 1, 2, 1, and the second release sets pending
    // with the count still 1.
    const Case cases[] = {
        {"one reference released", 0, 1, false, 1, true, 1, 1},
        {"released twice: the second does nothing", 0, 2, false, 1, true, 1, 1},
        {"two references, one released", 1, 1, false, 1, false, 0, 0},
        {"two references, both released", 1, 2, false, 1, true, 1, 1},
        {"none released", 0, 0, false, 1, false, 0, 0},
        {"released but still linked", 0, 1, true, 1, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_deleted = 0;
        auto* object = new Counted;
        object->linked = c.linked;
        for (int i = 0; i < c.addRefs; ++i) object->AddRef();
        for (int i = 0; i < c.releases; ++i) object->Release();
        EXPECT_EQ(object->refCount, c.count);
        EXPECT_EQ(object->releasePending, c.pending);
        EXPECT_EQ(object->finalReleases, c.finalReleases);
        // A released object has just been queued, so it must be at the back of the list. The empty
        // check comes first because back() on an empty list is undefined.
        const bool listed = !PendingReleaseList().empty() && PendingReleaseList().back() == object;
        EXPECT_EQ(listed, c.pending);
        PurgePendingReleases();
        EXPECT_EQ(g_deleted, c.deletedByPurge);
        if (c.deletedByPurge) continue;
        // Still alive: let it go and purge.
        object->linked = false;
        // The linked case is pending already and must not be queued twice; clearing `linked` is
        // enough for the next purge to delete it. Objects that still hold a reference are queued
        // directly, whatever their count.
        if (!object->releasePending) object->QueueForRelease();
        PurgePendingReleases();
        EXPECT_EQ(g_deleted, 1);
        EXPECT_TRUE(PendingReleaseList().empty());
    }
}

TEST_F(VaporhubSessions, ThePurgeDeletesWhatDeletionsRelease) {
    auto* second = new Counted;
    auto* first = new Chained;
    // `second` has one reference, so its release from the destructor queues it in the middle of
    // the purge. One purge call must delete both, which means it also handles entries added while
    // it runs.
    first->releaseOnDelete = second;
    first->Release();
    PurgePendingReleases();
    EXPECT_EQ(g_deleted, 2);
    EXPECT_TRUE(PendingReleaseList().empty());
}

TEST_F(VaporhubSessions, BeginFinishAndCancel) {
    Extension& ext = Object();
    auto* session = new TestSession(u"id", &ext, 1);
    EXPECT_TRUE(session->IsIdle());
    ext.AddSession(session, true);
    // AddSession with true has already begun the session, so this second Begin must do nothing and
    // `starts` stays at 1.
    session->Begin();
    EXPECT_EQ(session->starts, 1);
    EXPECT_TRUE(session->startedInStart);
    EXPECT_FALSE(session->inStart);
    EXPECT_TRUE(session->IsRunning());
    EXPECT_TRUE(session->activated);

    session->Finish(kStatusSuccess);
    // The first Finish decides the outcome. A later one with another status must not change it,
    // stop the session again or post a second notification.
    session->Finish(40);
    EXPECT_EQ(session->status, kStatusSuccess);
    EXPECT_EQ(session->stops, 1);
    EXPECT_EQ(session->notifies, 1);
    EXPECT_EQ(ext.notifications.size(), 1u);
    EXPECT_TRUE(session->IsDone());

    // Cancelled: no notification, but the listeners are told.
    auto* child = new TestSession(u"child", &ext, 1);
    auto* parent = new TestSession(u"parent", &ext, 1);
    ext.AddSession(parent, true);
    // Registering as a listener takes a reference on the child, so its count goes from 1 to 2.
    // RemoveListener gives it back below.
    parent->RegisterWith(child, true);
    EXPECT_TRUE(child->HasListener(parent));
    EXPECT_EQ(child->refCount, 2);
    // Cancel marks the session but does not end it. Finish still runs afterwards: it tells the
    // listeners and skips Notify.
    child->Cancel();
    child->Finish(kStatusSuccess);
    EXPECT_EQ(child->notifies, 0);
    EXPECT_EQ(ext.notifications.size(), 1u);
    ASSERT_EQ(parent->told.size(), 1u);
    EXPECT_EQ(parent->told[0], child);
    EXPECT_TRUE(child->RemoveListener(parent));
    EXPECT_FALSE(child->RemoveListener(parent));
    EXPECT_EQ(child->refCount, 1);
}

TEST_F(VaporhubSessions, TheLastReleaseEndsASessionCancelled) {
    Extension& ext = Object();
    // Running: finishes with 4 and posts its failure at once.
    auto* running = new TestSession(u"run", &ext, 1, 20);
    ext.AddSession(running, true);
    // This drops the session's one reference. Since it is running, the release finishes it as
    // cancelled, and the failure pair 20 and 21 is posted before Release returns.
    running->Release();
    EXPECT_TRUE(running->IsDone());
    EXPECT_EQ(running->status, kStatusErrorCancelled);
    ASSERT_EQ(ext.notifications.size(), 1u);
    EXPECT_EQ(ext.notifications[0]->primaryCondition, 20);
    EXPECT_EQ(ext.notifications[0]->secondaryCondition, 21);
    // Still listed: a purge leaves it.
    PurgePendingReleases();
    EXPECT_EQ(g_deleted, 0);
    // A silent session posts nothing.
    auto* silent = new TestSession(u"silent", &ext, 0);
    ext.AddSession(silent, true);
    silent->Release();
    EXPECT_EQ(silent->status, kStatusErrorCancelled);
    EXPECT_EQ(ext.notifications.size(), 1u);
}

TEST_F(VaporhubSessions, SessionForActionJoinsARunningRequest) {
    Extension& ext = Object();
    auto* first = new TestSession(u"same", &ext, 0);
    ext.AddSession(first, true);
    // Ids are compared with case, so `Same` does not match `same`. A null id matches on the kind
    // alone.
    const std::u16string same = u"same", other = u"Same";
    EXPECT_EQ(ext.FindSession(kSessionAccountSaveAvatar, &same), first);
    EXPECT_EQ(ext.FindSession(kSessionAccountSaveAvatar, &other), nullptr);
    EXPECT_EQ(ext.FindSession(kSessionAccountSaveAvatar, nullptr), first);
    EXPECT_EQ(ext.FindSession(kSessionCloudSaveFile, nullptr), nullptr);
    auto* listener = new TestSession(u"l", &ext, 1);
    ext.AddSession(listener, false);
    // An equal request joins the running session instead of starting another. The silent session
    // takes over the caller's wish for notifications, its flag going from 0 to 1, and gains the
    // listener.
    EXPECT_EQ(ext.SessionForAction(kSessionAccountSaveAvatar, &same, 1, listener, nullptr), first);
    EXPECT_EQ(first->postsNotifications, 1);
    EXPECT_TRUE(first->HasListener(listener));
    ext.CancelSessionsOfKind(kSessionAccountSaveAvatar);
    EXPECT_TRUE(first->cancelled);
    first->Finish(kStatusSuccess);
    // The cancelled and finished session is still in the list, but a new request must not join it,
    // so nothing is returned.
    EXPECT_EQ(ext.SessionForAction(kSessionAccountSaveAvatar, &same, 1, nullptr, nullptr), nullptr);
    // A very long id is kept whole.
    const std::u16string longId(2000, u'x');
    auto* long1 = new TestSession(longId, &ext, 0);
    // Added without being begun, so the lookup below also shows that FindSession returns idle
    // sessions.
    ext.AddSession(long1, false);
    EXPECT_EQ(ext.FindSession(kSessionAccountSaveAvatar, &longId), long1);
}

TEST_F(VaporhubSessions, TriggerRaisesEachConditionOnce) {
    Extension& ext = Object();
    struct Case {
        int32_t primary, secondary;
        std::vector<int32_t> raised;
    };
    // -1 stands for no condition and is not raised. A secondary equal to the primary is dropped: 5
    // and 5 raise 5 once, while 5 and 6 raise both in that order.
    const Case cases[] = {{5, -1, {5}}, {5, 5, {5}}, {5, 6, {5, 6}}, {-1, 6, {6}}, {-1, -1, {}}};
    for (const Case& c : cases) {
        host.raised.clear();
        ApiNotification(c.primary, c.secondary).Trigger(ext);
        EXPECT_EQ(host.raised, c.raised) << c.primary << " " << c.secondary;
    }
    host.raised.clear();
    ApiNotification(9).Trigger(ext);
    EXPECT_EQ(host.raised, std::vector<int32_t>{9});
}

TEST_F(VaporhubSessions, ACallResultRaisesItsConditionInTheSameTick) {
    StartClient();
    Extension& ext = Object();
    Tick();
    // Connected on the first tick; then the controllers' start and the overlay.
    EXPECT_EQ(host.queued, (std::vector<int32_t>{0, 91, 8}));
    host.queued.clear();
    auto* session = new TestSession(u"call", &ext, 1, 30);
    // Must be set before AddSession, which runs Start at once.
    session->callClient = true;
    ext.AddSession(session, true);
    ASSERT_TRUE(session->call.IsActive());
    host.raised.clear();
    Tick();
    // The tick runs the client's callbacks before it triggers notifications, so the result
    // finishes the session and its condition is raised in one pass. The record's 5 means success,
    // so 30 comes without 31.
    EXPECT_EQ(host.raised, std::vector<int32_t>{30});
    // Unlinked by the pump and deleted by the purge of the same tick.
    EXPECT_TRUE(ext.sessions.empty());
    EXPECT_EQ(g_deleted, 1);

    // Finished inside an action: raised by the next tick.
    auto* direct = new TestSession(u"direct", &ext, 1, 40);
    ext.AddSession(direct, true);
    // Finishing only stores the notification in the extension; nothing is raised until the pump
    // runs. 50 is a failure status, so the next tick raises 40 and 41.
    direct->Finish(50);
    EXPECT_EQ(host.raised, std::vector<int32_t>{30});
    Tick();
    EXPECT_EQ(host.raised, (std::vector<int32_t>{30, 40, 41}));
    EXPECT_TRUE(host.queued.empty());
}

TEST_F(VaporhubSessions, TheUpdateRunsOnlyForRunningSessions) {
    StartClient();
    Extension& ext = Object();
    auto* idle = new TestSession(u"idle", &ext, 1);
    auto* running = new TestSession(u"running", &ext, 1);
    ext.AddSession(idle, false);
    ext.AddSession(running, true);
    Tick();
    Tick();
    // The idle session is neither updated nor unlinked by the pump; it stays in the list until
    // something begins it.
    EXPECT_EQ(idle->updates, 0);
    EXPECT_EQ(running->updates, 2);
    EXPECT_EQ(ext.sessions.size(), 2u);
    EXPECT_TRUE(idle->IsIdle());
}

TEST_F(VaporhubSessions, WithoutTheClientThePurgeStillRuns) {
    StartClient(false);
    Extension& ext = Object();
    ext.PostNotification(new ApiNotification(7));
    (new Counted)->Release();
    SteamShutdown_t shutdown{};
    // Posted to see whether the tick fetches it. With the client not ready it must stay in the
    // client's queue, which the pending count of 1 shows below.
    ASSERT_TRUE(OnlineClientPost(kCallbackSteamShutdown, &shutdown, sizeof shutdown));
    Tick();
    EXPECT_TRUE(host.queued.empty());
    EXPECT_TRUE(host.raised.empty());
    EXPECT_EQ(ext.notifications.size(), 1u);
    EXPECT_EQ(OnlineClientPendingCount(), 1); // the client's callbacks are not run
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(VaporhubSessions, AnEventThatPostsAtEveryEvaluationDoesNotLoop) {
    StartClient();
    Extension& ext = Object();
    Tick();
    host.onCondition = [&](int32_t n) {
        // Posts again while the pump is triggering. The pump must leave this new notification for
        // the next tick, or the tick would not end.
        if (n == 12) ext.PostNotification(new ApiNotification(12));
    };
    ext.PostNotification(new ApiNotification(12));
    Tick();
    EXPECT_EQ(host.raised, std::vector<int32_t>{12});
    EXPECT_EQ(ext.notifications.size(), 1u);
    Tick();
    EXPECT_EQ(host.raised, (std::vector<int32_t>{12, 12}));
    // The handler holds references to this test's locals and the host outlives the test body, so
    // it has to be removed before they go out of scope.
    host.onCondition = nullptr;
}

TEST_F(VaporhubSessions, ASessionReleasedFromATriggeredEvent) {
    StartClient();
    Extension& ext = Object();
    Tick();
    auto* download = new TestSession(u"download", &ext, 1, 60);
    ext.AddSession(download, true);
    host.onCondition = [&](int32_t n) {
        // Runs inside the pump, while a notification is being triggered. The release finishes the
        // session as cancelled and posts 60 and 61, which wait for the next tick.
        if (n == 12) download->Release(); // the action drops the list's reference
    };
    ext.PostNotification(new ApiNotification(12));
    Tick();
    // Finished cancelled, still listed: the purge of this tick leaves it.
    EXPECT_EQ(download->status, kStatusErrorCancelled);
    EXPECT_EQ(g_deleted, 0);
    EXPECT_EQ(ext.sessions.size(), 1u);
    host.onCondition = nullptr;
    // This tick raises the cancelled session's pair, unlinks it and purges it. The object was
    // pending since its release; being listed was what kept it alive.
    Tick();
    EXPECT_TRUE(ext.sessions.empty());
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(host.raised, (std::vector<int32_t>{12, 60, 61}));
    EXPECT_TRUE(PendingReleaseList().empty());
}

TEST_F(VaporhubSessions, DestructionDeletesEachSessionOnce) {
    Extension& ext = Object();
    auto* parent = new TestSession(u"parent", &ext, 1);
    ext.AddSession(parent, true);
    auto* child = new TestSession(u"child", &ext, 1);
    parent->RegisterWith(child, true);
    parent->waitingOn = child;
    auto* released = new TestSession(u"released", &ext, 1);
    ext.AddSession(released, true);
    released->Release(); // pending, not yet unlinked
    // Done and unlinked earlier, still waited on by a listed session.
    auto* unlinked = new TestSession(u"unlinked", &ext, 1);
    auto* waiter = new TestSession(u"waiter", &ext, 1);
    ext.AddSession(waiter, true);
    waiter->RegisterWith(unlinked, true);
    waiter->waitingOn = unlinked;
    unlinked->Finish(kStatusSuccess);
    // Takes the session out by hand, as the pump does with a finished one. The list entry and the
    // `listed` flag have to change together.
    ext.sessions.remove(unlinked);
    unlinked->listed = false;
    unlinked->Release();
    // The reference left is the one the waiter took when it registered, so the session is not
    // pending yet.
    EXPECT_EQ(unlinked->refCount, 1);
    ext.PostNotification(new ApiNotification(3));

    DestroyRunObject(object_, 0);
    EXPECT_EQ(g_deleted, 4); // parent, child, released, waiter
    PurgePendingReleases();
    // Destroying the waiter gives up that last reference, which queues the session instead of
    // deleting it on the spot. It therefore takes the purge to reach 5.
    EXPECT_EQ(g_deleted, 5); // the unlinked one, released by its waiter
    EXPECT_TRUE(PendingReleaseList().empty());
    // The fixture's teardown must not destroy it again.
    object_ = nullptr;
}

TEST_F(VaporhubSessions, TheConnectionCallbacksQueueTheirConditions) {
    StartClient();
    Object();
    Tick();
    ASSERT_FALSE(host.queued.empty());
    ASSERT_EQ(host.queued.front(), 0);
    struct Case {
        int32_t id;
        bool loggedOn;
        int32_t condition;
        bool connected;
    };
    // The connected callback also depends on the logged-on state: logged on it queues 0, otherwise
    // 2, the same condition as a connect failure.
    const Case cases[] = {
        {kCallbackSteamServersConnected, true, 0, true},
        {kCallbackSteamServersDisconnected, true, 1, false},
        {kCallbackSteamServersConnected, false, 2, false},
        {kCallbackSteamServerConnectFailure, true, 2, false},
        {kCallbackSteamShutdown, true, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        OnlineClientSetLoggedOn(c.loggedOn);
        // Starts from the opposite of the expected value, so the check after the tick proves that
        // the callback changed it.
        Module().steam.connected = !c.connected;
        host.queued.clear();
        bool posted = false;
        switch (c.id) {
        case kCallbackSteamServersConnected: {
            SteamServersConnected_t r{};
            posted = OnlineClientPost(c.id, &r, sizeof r);
            break;
        }
        case kCallbackSteamServersDisconnected: {
            SteamServersDisconnected_t r{};
            posted = OnlineClientPost(c.id, &r, sizeof r);
            break;
        }
        case kCallbackSteamServerConnectFailure: {
            SteamServerConnectFailure_t r{};
            posted = OnlineClientPost(c.id, &r, sizeof r);
            break;
        }
        default: {
            SteamShutdown_t r{};
            posted = OnlineClientPost(c.id, &r, sizeof r);
        }
        }
        ASSERT_TRUE(posted);
        Tick();
        EXPECT_EQ(host.queued, std::vector<int32_t>{c.condition});
        EXPECT_EQ(Module().steam.connected, c.connected);
    }
}

TEST_F(VaporhubSessions, NotConnectedOnTheFirstTickQueuesNothing) {
    // Set before the client starts, so the first tick already finds it logged off.
    OnlineClientSetLoggedOn(false);
    StartClient();
    Tick();
    Tick();
    // Looks for condition 0 alone, so other conditions in the queue do not disturb the check.
    EXPECT_EQ(std::count(host.queued.begin(), host.queued.end(), 0), 0);
}

TEST_F(VaporhubSessions, RuntimeStringsAndTheTriggeredRoutines) {
    Extension& ext = Object();
    char16_t* text = ext.NewRuntimeString(u"abc");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"abc");
    // Five UTF-8 bytes become three UTF-16 units: each C3 A9 pair is U+00E9, with the plain t
    // between them.
    char16_t* wide = ext.NewRuntimeStringFromUtf8("\xC3\xA9t\xC3\xA9");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"\u00e9t\u00e9");
    // A null input gives an empty string, not a null pointer, so the result can be read without a
    // check.
    EXPECT_EQ(std::u16string(ext.NewRuntimeStringFromUtf8(nullptr)), u"");
    EXPECT_EQ(AlwaysTrueCondition(ext, nullptr), 1);
}

} // namespace
