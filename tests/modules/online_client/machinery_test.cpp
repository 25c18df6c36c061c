// Registrations and deliveries: callbacks to every object of their id in the
// order they registered, call results once to their handle, all of it only
// inside SteamAPI_RunCallbacks and when due on the platform's clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/modules/online_client/client_fixture.h"

namespace {

using quilltest::Outcome;

// A call result of the tests' own.
struct TestResult_t {
    static constexpr int32_t kCallbackId = 9001;
    int32_t value;
};

struct Owner {
    explicit Owner(std::string name, std::vector<std::string>* journal) : name(std::move(name)), journal(journal) {}

    void OnShutdown(SteamShutdown_t*) { journal->push_back(name + " shutdown"); }
    void OnOverlay(GameOverlayActivated_t* r) { journal->push_back(name + " overlay " + std::to_string(r->active)); }
    void OnResult(TestResult_t* r, bool ioFailure) {
        journal->push_back(name + " result " + std::to_string(r->value) + (ioFailure ? " failed" : ""));
    }
    void OnDisconnected(SteamServersDisconnected_t* r, bool) {
        journal->push_back(name + " disconnected " + std::to_string(r->result));
    }

    std::string name;
    std::vector<std::string>* journal;
};

using Journal = std::vector<std::string>;

class Machinery : public quilltest::OnlineClientFixture {
protected:
    void PostShutdown() {
        SteamShutdown_t r{};
        ASSERT_TRUE(OnlineClientPost(r.kCallbackId, &r, sizeof r));
    }
    void PostOverlay(uint8_t active) {
        GameOverlayActivated_t r{};
        r.active = active;
        ASSERT_TRUE(OnlineClientPost(r.kCallbackId, &r, sizeof r));
    }
    SteamCallHandle Call(int32_t value, const char* operation = "test") {
        TestResult_t r{value};
        return OnlineClientStartCall(operation, r.kCallbackId, &r, sizeof r);
    }

    Journal journal_;
};

TEST_F(Machinery, RegistrationBeforeStartUpIsCalledAfterIt) {
    Owner owner("a", &journal_);
    CCallback<Owner, SteamShutdown_t> callback(&owner, &Owner::OnShutdown);
    EXPECT_EQ(callback.flags & CCallbackBase::kRegistered, CCallbackBase::kRegistered);
    EXPECT_EQ(callback.callbackId, kCallbackSteamShutdown);
    EXPECT_EQ(callback.GetCallbackSizeBytes(), static_cast<int>(sizeof(SteamShutdown_t)));
    Start();
    PostShutdown();
    EXPECT_TRUE(journal_.empty()) << "nothing before RunCallbacks";
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"a shutdown"}));
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_.size(), 1u) << "delivered once";
}

TEST_F(Machinery, TwoObjectsOnOneIdBothInTheOrderTheyRegistered) {
    Owner a("a", &journal_), b("b", &journal_), c("c", &journal_);
    CCallback<Owner, GameOverlayActivated_t> second(&b, &Owner::OnOverlay);
    CCallback<Owner, GameOverlayActivated_t> first(&a, &Owner::OnOverlay);
    CCallback<Owner, SteamShutdown_t> other(&c, &Owner::OnShutdown);
    PostOverlay(1);
    PostShutdown();
    PostOverlay(0);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"b overlay 1", "a overlay 1", "c shutdown", "b overlay 0", "a overlay 0"}));
}

TEST_F(Machinery, DestructionAndUnregisteringEndDeliveries) {
    Owner a("a", &journal_), b("b", &journal_);
    CCallback<Owner, SteamShutdown_t> kept(&a, &Owner::OnShutdown);
    {
        CCallback<Owner, SteamShutdown_t> gone(&b, &Owner::OnShutdown);
    }
    PostShutdown();
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"a shutdown"}));
    kept.Unregister();
    EXPECT_EQ(kept.flags & CCallbackBase::kRegistered, 0);
    PostShutdown();
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_.size(), 1u);
}

// A handler that posts, and one that destroys the next object on its id.
struct Poster {
    void OnShutdown(SteamShutdown_t*) {
        journal->push_back("poster");
        GameOverlayActivated_t r{};
        r.active = 1;
        OnlineClientPost(r.kCallbackId, &r, sizeof r);
        SteamAPI_RunCallbacks(); // inside a delivery: nothing
        victim.reset();
    }
    Journal* journal;
    std::unique_ptr<CCallback<Owner, SteamShutdown_t>> victim;
};

TEST_F(Machinery, APostDuringADeliveryWaitsAndAnObjectGoneMeanwhileIsNotCalled) {
    Owner owner("o", &journal_), victimOwner("victim", &journal_);
    Poster poster{&journal_, nullptr};
    CCallback<Poster, SteamShutdown_t> first(&poster, &Poster::OnShutdown);
    poster.victim = std::make_unique<CCallback<Owner, SteamShutdown_t>>(&victimOwner, &Owner::OnShutdown);
    CCallback<Owner, GameOverlayActivated_t> overlay(&owner, &Owner::OnOverlay);
    PostShutdown();
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"poster"}));
    EXPECT_EQ(OnlineClientPendingCount(), 1);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"poster", "o overlay 1"}));
}

TEST_F(Machinery, ACallResultOnceNeverAfterCancelOrRebinding) {
    Owner owner("o", &journal_);
    CCallResult<Owner, TestResult_t> result;
    const SteamCallHandle first = Call(1);
    ASSERT_NE(first, 0u);
    result.Set(first, &owner, &Owner::OnResult);
    EXPECT_TRUE(result.IsActive());
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"o result 1"}));
    EXPECT_FALSE(result.IsActive());
    EXPECT_EQ(result.flags & CCallbackBase::kRegistered, 0);

    // Rebinding before the first call's result: only the second one arrives.
    const SteamCallHandle second = Call(2), third = Call(3);
    ASSERT_NE(second, third);
    result.Set(second, &owner, &Owner::OnResult);
    result.Set(third, &owner, &Owner::OnResult);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"o result 1", "o result 3"}));

    // Cancelled: never.
    result.Set(Call(4), &owner, &Owner::OnResult);
    result.Cancel();
    EXPECT_EQ(result.flags & CCallbackBase::kRegistered, 0);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_.size(), 2u);

    // Handle 0 is no call: nothing registers, nothing comes.
    result.Set(0, &owner, &Owner::OnResult);
    EXPECT_FALSE(result.IsActive());
    EXPECT_EQ(result.flags & CCallbackBase::kRegistered, 0);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_.size(), 2u);
    // A Run for a handle that is not pending does nothing.
    TestResult_t stray{9};
    result.Run(&stray, false, 77);
    result.Run(&stray);
    EXPECT_EQ(journal_.size(), 2u);
}

TEST_F(Machinery, DestroyingACallResultUnregistersIt) {
    Owner owner("o", &journal_);
    {
        CCallResult<Owner, TestResult_t> result;
        result.Set(Call(1), &owner, &Owner::OnResult);
    }
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(journal_.empty());
    EXPECT_EQ(OnlineClientPendingCount(), 0) << "the result was due and went to no one";
}

TEST_F(Machinery, AResultDueAt100IsNotDeliveredAt99AndIsAt100) {
    Owner owner("o", &journal_);
    CCallResult<Owner, TestResult_t> late, early;
    OnlineClientOutcome o = Outcome();
    o.latencyMs = 100;
    OnlineClientQueueOutcome("test", &o);
    o.latencyMs = 40;
    OnlineClientQueueOutcome("test", &o);
    late.Set(Call(100), &owner, &Owner::OnResult);
    early.Set(Call(40), &owner, &Owner::OnResult);
    clock_.Set(39);
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(journal_.empty());
    clock_.Set(99);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"o result 40"}));
    clock_.Set(100);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"o result 40", "o result 100"}));
}

TEST_F(Machinery, ResultsComeByDueTimeTheOldestFirstAmongEquals) {
    Owner owner("o", &journal_);
    CCallResult<Owner, TestResult_t> a, b, c;
    OnlineClientOutcome o = Outcome();
    o.latencyMs = 30;
    OnlineClientQueueOutcome("test", &o);
    o.latencyMs = 10;
    OnlineClientQueueOutcome("test", &o);
    OnlineClientQueueOutcome("test", &o);
    a.Set(Call(30), &owner, &Owner::OnResult);
    b.Set(Call(10), &owner, &Owner::OnResult);
    c.Set(Call(11), &owner, &Owner::OnResult);
    clock_.Set(50);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"o result 10", "o result 11", "o result 30"}));
}

TEST_F(Machinery, HeldUntilReleased) {
    Owner owner("o", &journal_);
    CCallResult<Owner, TestResult_t> held, other;
    OnlineClientOutcome o = Outcome();
    o.held = 1;
    OnlineClientQueueOutcome("slow", &o);
    held.Set(Call(1, "slow"), &owner, &Owner::OnResult);
    other.Set(Call(2, "quick"), &owner, &Owner::OnResult);
    clock_.Set(100000);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"o result 2"}));
    EXPECT_EQ(OnlineClientRelease("quick"), 0);
    EXPECT_EQ(OnlineClientRelease("slow"), 1);
    EXPECT_TRUE(held.IsActive()) << "released, not yet delivered";
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"o result 2", "o result 1"}));
}

TEST_F(Machinery, OutcomesRefuseFailOverrideTheRecordAndItsResult) {
    Owner owner("o", &journal_);
    OnlineClientOutcome o = Outcome();
    o.refused = 1;
    OnlineClientQueueOutcome("test", &o);
    EXPECT_EQ(Call(1), 0u);

    // I/O failure and a replaced record.
    o = Outcome();
    o.ioFailure = 1;
    const TestResult_t replacement{55};
    o.record = &replacement;
    o.recordSize = sizeof replacement;
    OnlineClientQueueOutcome("test", &o);
    CCallResult<Owner, TestResult_t> result;
    result.Set(Call(1), &owner, &Owner::OnResult);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_, (Journal{"o result 55 failed"}));

    // The result code of a record that has one; a record of the wrong size is
    // not taken.
    o = Outcome();
    o.result = kResultInvalidParam;
    const uint8_t wrong[3] = {};
    o.record = wrong;
    o.recordSize = sizeof wrong;
    OnlineClientQueueOutcome("disconnect", &o);
    SteamServersDisconnected_t r{kResultOK};
    CCallResult<Owner, SteamServersDisconnected_t> disconnected;
    disconnected.Set(OnlineClientStartCall("disconnect", r.kCallbackId, &r, sizeof r), &owner, &Owner::OnDisconnected);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(journal_.back(), "o disconnected 8");
}

TEST_F(Machinery, BadPostsAndCallsAreRefused) {
    SteamShutdown_t r{};
    EXPECT_FALSE(OnlineClientPost(r.kCallbackId, &r, sizeof r + 1));
    EXPECT_FALSE(OnlineClientPost(12345, &r, sizeof r));
    EXPECT_FALSE(OnlineClientPost(r.kCallbackId, nullptr, sizeof r));
    EXPECT_EQ(OnlineClientStartCall("x", r.kCallbackId, &r, sizeof r + 4), 0u);
    EXPECT_EQ(OnlineClientStartCall("x", 9001, nullptr, 4), 0u);
    EXPECT_EQ(OnlineClientPendingCount(), 0);
    // Null objects are ignored.
    SteamAPI_RegisterCallback(nullptr, kCallbackSteamShutdown);
    SteamAPI_UnregisterCallback(nullptr);
    SteamAPI_RegisterCallResult(nullptr, 1);
    SteamAPI_UnregisterCallResult(nullptr, 1);
}

} // namespace
