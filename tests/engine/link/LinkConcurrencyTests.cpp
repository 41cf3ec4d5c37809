// The link exchange across threads: the publication of a slot by `used`, and
// instances that send and receive on their own threads while others join and
// leave. Run under ThreadSanitizer as well, where a missing release or
// acquire shows as a race on the ring's memory.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/link/LinkHubRegistry.h"
#include "engine/link/LinkMembership.h"
#include "engine/link/LinkState.h"

using namespace VxLink;

namespace {

// A reader that finds a slot used must find its ring made and filled: the
// rings here are made by the join that the reader races with.
TEST(LinkPublication, AFreshSlotsRingIsVisibleToEveryReaderThatSeesItUsed) {
    constexpr int kHubs = 48;
    std::vector<std::unique_ptr<Hub>> hubs;
    for (int i = 0; i < kHubs; ++i) hubs.push_back(std::make_unique<Hub>());
    std::atomic<bool> done{false};
    std::atomic<int64_t> badReads{0}, validReads{0};

    std::thread reader([&] {
        while (!done.load()) {
            for (const auto& hub : hubs) {
                const LinkReadResult r = hub->readLevels(1, -1, 7);
                if (r.maxLevel == 1.0f) validReads.fetch_add(1);
                else if (r.maxLevel != 0.0f) badReads.fetch_add(1);
            }
        }
    });
    std::thread joiner([&] {
        for (const auto& hub : hubs) {
            const int32_t slot = hub->acquireSlot();
            hub->setSlotRole(slot, 1, kRoleBitSend);
            hub->writeLevel(slot, 7, 1.0f);
            std::this_thread::yield();
        }
        done.store(true);
    });
    joiner.join();
    reader.join();
    EXPECT_EQ(badReads.load(), 0);
    for (const auto& hub : hubs) EXPECT_EQ(hub->readLevels(1, -1, 7).maxLevel, 1.0f);
}

// A reused ring still holds the last member's entries; at the moment the slot
// turns used again they must already be gone, and its fields cleared.
TEST(LinkPublication, AReusedSlotIsEmptiedBeforeItTurnsUsed) {
    Hub hub;
    constexpr int kRounds = 200;
    std::atomic<int> armed{-1}, checked{-1};
    std::atomic<int> dirtyRounds{0};

    std::thread observer([&] {
        const LinkSlot& s = hub.slots[0];
        for (int round = 0; round < kRounds; ++round) {
            while (armed.load() != round) std::this_thread::yield();
            while (!s.used.load(std::memory_order_acquire)) {
            }
            bool clean = s.group.load(std::memory_order_relaxed) == 0 &&
                         s.roleBits.load(std::memory_order_relaxed) == 0 &&
                         s.lastStamp.load(std::memory_order_relaxed) == kNoLinkStamp;
            const LinkRingWord* ring = s.ring.load(std::memory_order_relaxed);
            for (int32_t e = 0; e < kLinkRingSize && clean; ++e)
                clean = ring[e].load(std::memory_order_relaxed) == kEmptyLinkWord;
            if (!clean) dirtyRounds.fetch_add(1);
            checked.store(round);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        // A member that fills every ring place and leaves.
        ASSERT_EQ(hub.acquireSlot(), 0);
        hub.setSlotRole(0, 1, kRoleBitSend | kRoleBitReceive);
        for (int64_t b = 0; b < kLinkRingSize; ++b) hub.writeLevel(0, round * 10000 + b, 0.5f);
        hub.releaseSlot(0);
        armed.store(round);
        ASSERT_EQ(hub.acquireSlot(), 0);
        while (checked.load() != round) std::this_thread::yield();
        hub.releaseSlot(0);
    }
    observer.join();
    EXPECT_EQ(dirtyRounds.load(), 0);
}

// Every sender sends the same level for a block, g(block); whatever a receiver
// reads is therefore g(block) or, while no sender has written that block yet,
// nothing. Once each sender has covered the span, every read is g(block).
TEST(LinkThreads, InstancesSendAndReceiveOnTheirOwnThreadsWhileOthersJoinAndLeave) {
    constexpr uint64_t kKey = 0xC000;
    constexpr int64_t kSpan = 16 * 2048;
    constexpr int32_t kDelay = 48;
    constexpr int kSenders = 3, kReceivers = 2, kChurners = 2;
    const auto g = [](int64_t block) { return static_cast<double>(1 + block % 13); };

    std::atomic<bool> stop{false};
    std::atomic<int> sendersCovered{0};
    std::atomic<int64_t> wrongReads{0}, missingFinalReads{0}, finalReads{0};

    const auto instance = [&](int32_t role, int32_t blockSize, bool sender) {
        LinkMembership member;
        member.join(kKey);
        LinkState link;
        link.attachLinkSlot(member.hub()->slots, member.slot());
        GateSettings s;
        s.linkGroup = 2;
        s.linkRole = role;
        link.reconfigure(s);
        bool covered = false;
        for (int pass = 0;; ++pass) {
            const bool final = !sender && sendersCovered.load() == kSenders && !covered;
            for (int64_t pos = 0; pos < kSpan; pos += blockSize) {
                const int32_t n = static_cast<int32_t>(std::min<int64_t>(blockSize, kSpan - pos));
                link.setTransport(true, pos);
                link.beginBlock(s, n);
                for (int32_t i = 0; i < n; ++i) {
                    const double level = g((pos + i) / 16);
                    link.send(i, level, level, true, true, 1.0);
                    LinkedKey key;
                    if (!link.receive(i, kDelay, 1.0, key)) continue;
                    const double expected = g((pos + i - kDelay) / 16);
                    const double got = key.detector[0];
                    if (got != expected && !(got == 0.0 && !final) && !(role == kRoleSendReceive && got == level))
                        wrongReads.fetch_add(1);
                    if (final) {
                        finalReads.fetch_add(1);
                        if (role == kRoleReceive && got != expected) missingFinalReads.fetch_add(1);
                    }
                }
            }
            if (sender && pass == 1) sendersCovered.fetch_add(1);
            if (final) covered = true;
            if (sender ? stop.load() : covered) break;
        }
    };
    const auto churner = [&] {
        while (!stop.load()) {
            LinkMembership m;
            m.join(kKey);
            if (m.slot() >= 0) m.hub()->setSlotRole(m.slot(), 2, kRoleBitSend);
            std::this_thread::yield();
        }
    };

    LinkMembership witness;
    witness.join(kKey);
    Hub* hub = witness.hub();

    std::vector<std::thread> senders, others;
    const int32_t senderBlocks[kSenders] = {64, 100, 512};
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back(instance, i == 0 ? kRoleSendReceive : kRoleSend, senderBlocks[i], true);
    for (int i = 0; i < kReceivers; ++i) others.emplace_back(instance, kRoleReceive, i == 0 ? 128 : 37, false);
    for (int i = 0; i < kChurners; ++i) others.emplace_back(churner);
    for (int i = 0; i < kReceivers; ++i) others[static_cast<size_t>(i)].join();
    stop.store(true);
    for (auto& t : senders) t.join();
    for (int i = kReceivers; i < kReceivers + kChurners; ++i) others[static_cast<size_t>(i)].join();

    EXPECT_EQ(wrongReads.load(), 0);
    EXPECT_EQ(missingFinalReads.load(), 0);
    EXPECT_EQ(finalReads.load(), kReceivers * (kSpan - kDelay));
    // Everyone else has left their slot; the hub ends with its last member.
    for (int32_t i = 0; i < kHubSlotCount; ++i) EXPECT_EQ(hub->slots[i].used.load(), i == witness.slot()) << i;
    std::weak_ptr<Hub> weak = acquireLinkHub(kKey);
    witness.leave();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
