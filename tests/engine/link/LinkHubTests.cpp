// The link hub: one per project key through the registry, its 64 slots,
// membership, the lock rules of join and leave, and what a reader accepts
// from a ring.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/link/LinkHubRegistry.h"
#include "engine/link/LinkMembership.h"

using namespace VxLink;

namespace {

// Keys of their own, so no test meets another's hub.
constexpr uint64_t kKeyA = 0xA000;
constexpr uint64_t kKeyB = 0xB000;

int32_t usedSlots(const Hub& hub) {
    int32_t n = 0;
    for (const LinkSlot& s : hub.slots) n += s.used.load() ? 1 : 0;
    return n;
}

TEST(LinkRegistry, OneHubPerKeySharedByItsMembersAndEndedByTheLastLeave) {
    LinkMembership a1, a2, b1;
    a1.join(kKeyA);
    a2.join(kKeyA);
    b1.join(kKeyB);
    ASSERT_NE(a1.hub(), nullptr);
    EXPECT_EQ(a1.hub(), a2.hub());
    EXPECT_NE(a1.hub(), b1.hub());
    EXPECT_EQ(a1.hub(), acquireLinkHub(kKeyA).get());
    EXPECT_EQ(a1.slot(), 0);
    EXPECT_EQ(a2.slot(), 1);
    EXPECT_EQ(b1.slot(), 0);

    std::weak_ptr<Hub> hubA = acquireLinkHub(kKeyA);
    a1.leave();
    EXPECT_FALSE(hubA.expired());
    EXPECT_EQ(a1.hub(), nullptr);
    EXPECT_EQ(a1.slot(), -1);
    a2.leave();
    EXPECT_TRUE(hubA.expired());  // the registry held it only weakly

    // The same key afterwards: a fresh hub, empty but for the new member.
    a1.join(kKeyA);
    EXPECT_TRUE(hubA.expired());
    EXPECT_EQ(a1.slot(), 0);
    EXPECT_EQ(usedSlots(*a1.hub()), 1);
}

TEST(LinkRegistry, AcquireDropsTheEntriesOfEndedHubs) {
    LinkMembership a;
    a.join(kKeyA);
    acquireLinkHub(kKeyB);  // made and ended at once
    LinkHubRegistry& registry = LinkHubRegistry::instance();
    EXPECT_EQ(registry.entryCount(), 2u);
    acquireLinkHub(kKeyA);
    EXPECT_EQ(registry.entryCount(), 1u);
}

TEST(LinkMembership, SixtyFourSlotsThenNoneAndALaterJoinTakesTheLowestFreeSlot) {
    std::vector<LinkMembership> members(kHubSlotCount + 1);
    for (LinkMembership& m : members) m.join(kKeyA);
    Hub* hub = members[0].hub();
    for (int32_t i = 0; i < kHubSlotCount; ++i) EXPECT_EQ(members[i].slot(), i);
    // The 65th holds the hub but no slot: it takes no part in the exchange.
    LinkMembership& extra = members[kHubSlotCount];
    EXPECT_EQ(extra.hub(), hub);
    EXPECT_EQ(extra.slot(), -1);

    // Leave frees the slot and keeps its ring and last stamp for the next member.
    hub->writeLevel(5, 1000, 0.5f);
    LinkRingWord* ring = hub->slots[5].ring.load();
    members[5].leave();
    EXPECT_FALSE(hub->slots[5].used.load());
    EXPECT_EQ(hub->slots[5].ring.load(), ring);
    EXPECT_EQ(hub->slots[5].lastStamp.load(), 1000);

    extra.join(kKeyA);
    EXPECT_EQ(extra.slot(), 5);
    EXPECT_EQ(hub->slots[5].ring.load(), ring);
    EXPECT_EQ(hub->slots[5].lastStamp.load(), kNoLinkStamp);
    for (int32_t e = 0; e < kLinkRingSize; ++e) ASSERT_EQ(ring[e].load(), kEmptyLinkWord) << e;
}

TEST(LinkMembership, JoinLeavesFirstAndDestructionLeaves) {
    std::shared_ptr<Hub> hub = acquireLinkHub(kKeyA);
    {
        LinkMembership m;
        m.join(kKeyA);
        m.join(kKeyA);
        EXPECT_EQ(m.slot(), 0);
        EXPECT_EQ(usedSlots(*hub), 1);
        m.join(kKeyB);
        EXPECT_EQ(usedSlots(*hub), 0);
        LinkMembership other;
        other.join(kKeyA);
        EXPECT_EQ(usedSlots(*hub), 1);
    }
    EXPECT_EQ(usedSlots(*hub), 0);
}

// Runs f on another thread and tells whether it finished while the test held
// `held`; a call blocked on that lock does not. On failure the lock is let go,
// so the test reports instead of hanging.
template <class Lock>
bool finishesWhileHeld(Lock& held, std::function<void()> f) {
    auto done = std::async(std::launch::async, std::move(f));
    const bool finished = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished && held.owns_lock()) held.unlock();
    return finished;
}

TEST(LinkLocks, RegistryAndHubMutexAreNeverHeldTogether) {
    std::shared_ptr<Hub> hub = acquireLinkHub(kKeyA);
    LinkMembership member;
    member.join(kKeyA);

    {
        // Finding a hub takes no hub mutex.
        std::unique_lock<std::mutex> hubLock(hub->mutex);
        EXPECT_TRUE(finishesWhileHeld(hubLock, [] { acquireLinkHub(kKeyA); }));
        // A join waiting for the hub mutex has released the registry's.
        LinkMembership waiting;
        auto join = std::async(std::launch::async, [&waiting] { waiting.join(kKeyA); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(finishesWhileHeld(hubLock, [] { acquireLinkHub(kKeyB); }));
        if (hubLock.owns_lock()) hubLock.unlock();
        join.wait();
        EXPECT_EQ(waiting.slot(), 1);
    }
    {
        // Slot search and leave take no registry mutex.
        std::unique_lock<std::mutex> registryLock(LinkHubRegistry::instance().mutex);
        EXPECT_TRUE(finishesWhileHeld(registryLock, [&] { hub->releaseSlot(hub->acquireSlot()); }));
        EXPECT_TRUE(finishesWhileHeld(registryLock, [&] { member.leave(); }));
    }
    EXPECT_EQ(usedSlots(*hub), 0);
}

// --- What a reader accepts

constexpr int64_t kBlock = 70000;  // beyond one ring, so ring places and stamps differ
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

struct Members {
    std::shared_ptr<Hub> hub = std::make_shared<Hub>();
    int32_t reader = hub->acquireSlot();
    int32_t add(int32_t group, int32_t roleBits) {
        const int32_t slot = hub->acquireSlot();
        hub->setSlotRole(slot, group, roleBits);
        return slot;
    }
};

struct ReadCase {
    const char* name;
    std::function<void(Members&)> setUp;
    float maxLevel;
    int32_t senders, pending;
};

TEST(LinkRead, OnlyEntriesStampedWithTheBlockCount) {
    const ReadCase cases[] = {
        {"valid entry", [](Members& m) { m.hub->writeLevel(m.add(1, 3), kBlock, 1.5f); }, 1.5f, 1, 0},
        {"highest of two senders",
         [](Members& m) {
             m.hub->writeLevel(m.add(1, 1), kBlock, 0.25f);
             m.hub->writeLevel(m.add(1, 3), kBlock, 2.0f);
         },
         2.0f, 2, 0},
        {"never written: empty, not late", [](Members& m) { m.add(1, 1); }, 0.0f, 1, 0},
        {"next block not yet written: late",
         [](Members& m) { m.hub->writeLevel(m.add(1, 1), kBlock - 1, 1.0f); }, 0.0f, 1, 1},
        {"stale: same ring place one ring ago",
         [](Members& m) { m.hub->writeLevel(m.add(1, 1), kBlock - kLinkRingSize, 1.0f); }, 0.0f, 1, 0},
        {"negative level", [](Members& m) { m.hub->writeLevel(m.add(1, 1), kBlock, -0.5f); }, 0.0f, 1, 1},
        {"NaN level", [](Members& m) { m.hub->writeLevel(m.add(1, 1), kBlock, kNaNf); }, 0.0f, 1, 1},
        {"infinite level", [](Members& m) { m.hub->writeLevel(m.add(1, 1), kBlock, kInff); }, 0.0f, 1, 1},
        {"zero level is valid", [](Members& m) { m.hub->writeLevel(m.add(1, 1), kBlock, 0.0f); }, 0.0f, 1, 0},
        {"other group", [](Members& m) { m.hub->writeLevel(m.add(2, 3), kBlock, 1.0f); }, 0.0f, 0, 0},
        {"receive only", [](Members& m) { m.hub->writeLevel(m.add(1, 2), kBlock, 1.0f); }, 0.0f, 0, 0},
        {"own slot",
         [](Members& m) {
             m.hub->setSlotRole(m.reader, 1, 3);
             m.hub->writeLevel(m.reader, kBlock, 1.0f);
         },
         0.0f, 0, 0},
        {"slot left",
         [](Members& m) {
             const int32_t s = m.add(1, 1);
             m.hub->writeLevel(s, kBlock, 1.0f);
             m.hub->releaseSlot(s);
         },
         0.0f, 0, 0},
    };
    for (const ReadCase& c : cases) {
        Members m;
        c.setUp(m);
        const LinkReadResult r = m.hub->readLevels(1, m.reader, kBlock);
        EXPECT_EQ(r.maxLevel, c.maxLevel) << c.name;
        EXPECT_EQ(r.senderCount, c.senders) << c.name;
        EXPECT_EQ(r.pendingCount, c.pending) << c.name;
    }
}

TEST(LinkRead, ASenderCountsAsLateWithin4096BlocksOfItsLastStamp) {
    Members m;
    const int32_t sender = m.add(1, 1);
    m.hub->writeLevel(sender, kBlock, 1.0f);
    const struct {
        int64_t read;
        int32_t pending;
    } cases[] = {{kBlock + 1, 1},    {kBlock + 4095, 1}, {kBlock + 4096, 0}, {kBlock + 100000, 0},
                 {kBlock - 1, 1},    {kBlock - 4095, 1}, {kBlock - 4096, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(m.hub->readLevels(1, m.reader, c.read).pendingCount, c.pending) << c.read - kBlock;
    EXPECT_EQ(m.hub->readLevels(0, m.reader, kBlock).senderCount, 0);  // no group, no read
}

}  // namespace
