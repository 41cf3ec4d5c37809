// The engine's side of the link: the clock from the project position, the
// per-block send, the read D samples behind, the merge into the gate's key,
// and a group change, with instances that share one hub.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/link/LinkHub.h"
#include "engine/link/LinkSettings.h"
#include "engine/link/LinkState.h"
#include "tests/support/AllocCounter.h"

using namespace VxLink;

namespace {

// One linked instance as the full path drives it.
struct Instance {
    GateSettings settings;
    LinkState link;
    int32_t slot = -1;

    // The slot is acquired before it is attached, and reconfigure comes last because it is what
    // writes group and role into that slot. Nothing here gives the slot back: each test makes its
    // own Hub, which ends with the test.
    Instance(Hub* hub, int32_t group, int32_t role) {
        settings.linkGroup = group;
        settings.linkRole = role;
        slot = hub ? hub->acquireSlot() : -1;
        link.attachLinkSlot(hub ? hub->slots : nullptr, slot);
        link.reconfigure(settings);
    }
    // Keeps slot and ring and changes only what the slot announces. The new group stands in the
    // slot on return, without waiting for the next block.
    void regroup(int32_t group, int32_t role) {
        settings.linkGroup = group;
        settings.linkRole = role;
        link.reconfigure(settings);
    }

    // One block at pos: sends key(p) (already relative to a threshold of 1)
    // per sample and hands each sample's received key to seen.
    void block(int64_t pos, int32_t n, const std::function<double(int64_t)>& key = {}, int32_t delay = 0,
               const std::function<void(int64_t, bool, const LinkedKey&)>& seen = {}, bool playing = true) {
        // Position first, then the block set-up, then the samples: the state of the clock for this
        // block follows from the position given here.
        link.setTransport(playing, pos);
        link.beginBlock(settings, n);
        for (int32_t i = 0; i < n; ++i) {
            const double k = key ? key(pos + i) : 0.0;
            // Sent for every role, receivers included; the role in the settings decides whether
            // the level reaches the ring.
            link.send(i, k, k, true, true, 1.0);
            // A fresh key per sample, since receive merges into what it is given and a reused one
            // would carry the previous sample's result along.
            LinkedKey in;
            const bool merged = link.receive(i, delay, 1.0, in);
            if (seen) seen(pos + i, merged, in);
        }
    }
};

// Sender key of a sample: varies within and across 16-sample blocks.
double senderKey(int64_t p) { return static_cast<double>((p * 7919) % 1000) / 64.0; }
// The float cast loses nothing: the keys are multiples of 1/64 below 16, so the tests can compare
// levels for equality. Block 0 peaks at p = 13, where 13 * 7919 = 102947 leaves 947, and 947 / 64
// = 14.796875.
float blockMaximum(int64_t block) {
    double m = 0.0;
    for (int64_t p = block * 16; p < block * 16 + 16; ++p) m = std::max(m, senderKey(p));
    return static_cast<float>(m);
}

// The latency has to cover the worse order, in which the receiver runs a cycle before the sender
// has written it. With a D of 544 and 512 samples per call, the receiver's last sample reads 33
// samples before the call's start, and that 16-sample block ends before the sender's last written
// sample.
TEST(LinkExchange, ReceiverSeesTheSendersBlockMaximumExactlyTheLinkLatencyLaterInEitherOrder) {
    const int32_t maxBlock = 512;
    const int32_t D = linkLatencySamples(maxBlock);
    // Mostly not multiples of 16, so level blocks start in one call and finish in a later one. No
    // size may exceed maxBlock, from which D is derived.
    const int32_t sizes[] = {512, 100, 37, 1, 512, 16, 255, 300};
    for (const bool receiverFirst : {false, true}) {
        Hub hub;
        Instance sender(&hub, 1, kRoleSend);
        Instance receiver(&hub, 1, kRoleReceive);
        int64_t mismatches = 0, merged = 0, unmergedAfterD = 0;
        const auto check = [&](int64_t p, bool m, const LinkedKey& k) {
            // Before D samples have passed, the delayed position is negative and there is no block
            // to read, so a merge here counts as a mismatch.
            if (p < D) {
                mismatches += m ? 1 : 0;
                return;
            }
            if (!m) {
                ++unmergedAfterD;
                return;
            }
            ++merged;
            // Both sides work with a threshold of 1, so the received level arrives unscaled and
            // must equal the sender's maximum exactly.
            const double expected = blockMaximum((p - D) / 16);
            mismatches += (k.detector[0] != expected || k.detector[1] != expected || !k.allowed[0]) ? 1 : 0;
        };
        int64_t pos = 0;
        for (int round = 0; round < 40; ++round) {
            const int32_t n = sizes[round % std::size(sizes)];
            if (receiverFirst) receiver.block(pos, n, {}, D, check);
            sender.block(pos, n, senderKey);
            if (!receiverFirst) receiver.block(pos, n, {}, D, check);
            pos += n;
        }
        SCOPED_TRACE(receiverFirst ? "receiver first" : "sender first");
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(unmergedAfterD, 0);
        EXPECT_EQ(merged, pos - D);
        EXPECT_EQ(receiver.link.linkLate(), 0);
        EXPECT_EQ(receiver.link.linkSenders(), 1);
        // One ring read per 16-sample block, not per sample: the pos - D delayed samples start at
        // 0, so the count is their number divided by 16, rounded up.
        EXPECT_EQ(receiver.link.linkReads(), (pos - D + 15) / 16);
        EXPECT_EQ(receiver.link.linkMembers(), 2);
    }
}

// In decibels: a key of -14 over a threshold of -20 travels as +6, a factor of 1.9953, and 6 above
// the receiver's threshold of -40 gives -34.
TEST(LinkExchange, LevelIsRelativeToTheSendersThresholdAndCarriedToTheReceivers) {
    Hub hub;
    Instance sender(&hub, 3, kRoleSend);
    Instance receiver(&hub, 3, kRoleReceive);
    const double senderThreshold = std::pow(10.0, -20.0 / 20.0);
    const double senderKeyLevel = std::pow(10.0, -14.0 / 20.0);
    const double receiverThreshold = std::pow(10.0, -40.0 / 20.0);

    sender.link.setTransport(true, 0);
    sender.link.beginBlock(sender.settings, 32);
    // 32 samples rather than 16, because a block is published when the first sample of the next
    // one arrives. The second channel is silent, so the level read back also shows that the louder
    // channel counts.
    for (int32_t i = 0; i < 32; ++i) sender.link.send(i, senderKeyLevel, 0.0, true, true, senderThreshold);
    EXPECT_NEAR(hub.readLevels(3, receiver.slot, 0).maxLevel, 1.9953, 1e-4);

    receiver.link.setTransport(true, 0);
    receiver.link.beginBlock(receiver.settings, 16);
    LinkedKey key;
    ASSERT_TRUE(receiver.link.receive(0, 0, receiverThreshold, key));
    EXPECT_NEAR(20.0 * std::log10(key.detector[0]), -34.0, 1e-3);
}

// Allowed verdicts and expander inputs after the merge, for a received level S
// (relative 1 = the receiver's threshold) and the receiver's own key.
TEST(LinkExchange, MergeReplacesOrRaisesTheOwnKey) {
    // Received levels are scaled by this before the merge: 0.5 becomes 0.005, below the threshold,
    // and 1.0 becomes 0.01, exactly on it.
    const double thr = 0.01;
    const struct {
        const char* name;
        int32_t role;
        double received, own;
        bool ownAllowed;
        double detector;
        bool allowed;
        double expander;
    } cases[] = {
        {"receive: linked key alone", kRoleReceive, 0.5, 0.02, false, 0.005, true, 0.005},
        {"both: S and own key below", kRoleSendReceive, 0.5, 0.004, true, 0.005, true, 0.005},
        {"both: S below, own refused", kRoleSendReceive, 0.5, 0.004, false, 0.005, false, 0.005},
        {"both: S at threshold opens a refused key", kRoleSendReceive, 1.0, 0.004, false, 0.01, true, 0.01},
        {"both: own key above S", kRoleSendReceive, 0.5, 0.02, true, 0.02, true, 0.02},
        {"both: refused own key above S feeds S to the expander", kRoleSendReceive, 0.5, 0.02, false, 0.02, false,
         0.005},
    };
    // The level is written straight into a ring, so no second instance or clock is needed. As 0.5
    // and 1.0 are exact in float, the case at the threshold does not slip below it by rounding.
    for (const auto& c : cases) {
        Hub hub;
        const int32_t sender = hub.acquireSlot();
        hub.setSlotRole(sender, 1, kRoleBitSend);
        hub.writeLevel(sender, 0, static_cast<float>(c.received));
        Instance receiver(&hub, 1, c.role);
        receiver.link.setTransport(true, 0);
        receiver.link.beginBlock(receiver.settings, 16);
        LinkedKey key;
        // The own key goes in through the same object the result comes out of. For the receive
        // role it must leave no trace: 0.02 refused turns into 0.005 allowed.
        key.detector[0] = key.detector[1] = c.own;
        key.allowed[0] = key.allowed[1] = c.ownAllowed;
        ASSERT_TRUE(receiver.link.receive(0, 0, thr, key)) << c.name;
        EXPECT_NEAR(key.detector[1], c.detector, 1e-9) << c.name;
        EXPECT_EQ(key.allowed[1], c.allowed) << c.name;
        EXPECT_NEAR(key.expanderInput[1], c.expander, 1e-9) << c.name;
    }
}

TEST(LinkClock, RunsOnlyWhilePlayingAtAMovingPositionWithASlotAndAGroup) {
    // One block and the clock state expected after it; sending and merging are expected to follow
    // that same flag.
    struct Step {
        bool playing;
        int64_t pos;
        int32_t n;
        bool clock;
    };
    const struct {
        const char* name;
        int32_t group;
        bool slot;
        std::vector<Step> steps;
    } cases[] = {
        {"playing", 1, true, {{true, 0, 64, true}, {true, 64, 64, true}}},
        {"stopped", 1, true, {{false, 0, 64, false}, {false, 0, 64, false}}},
        {"repeated position stops it from the second block",
         1, true, {{true, 0, 64, true}, {true, 64, 64, true}, {true, 64, 64, false}, {true, 64, 64, false},
                   {true, 128, 64, true}}},
        {"an empty block moves the position too", 1, true, {{true, 100, 0, true}, {true, 100, 64, false}}},
        {"no group", 0, true, {{true, 0, 64, false}, {true, 64, 64, false}}},
        {"group out of range", 9, true, {{true, 0, 64, false}}},
        {"no slot", 1, false, {{true, 0, 64, false}, {true, 64, 64, false}}},
    };
    for (const auto& c : cases) {
        Hub hub;
        Instance a(&hub, c.group, kRoleSendReceive);
        // The slots pointer stays valid here, so the slot number of -1 alone has to keep the clock
        // from running.
        if (!c.slot) a.link.attachLinkSlot(hub.slots, -1);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            bool merged = false;
            a.block(st.pos, st.n, [](int64_t) { return 1.0; }, 0,
                    [&merged](int64_t, bool m, const LinkedKey&) { merged = merged || m; }, st.playing);
            EXPECT_EQ(a.link.linkClockRunning(), st.clock) << c.name << " block " << i;
            EXPECT_EQ(a.link.sending(), st.clock) << c.name << " block " << i;
            // Receive reports a merge whenever the clock runs, even though this instance is alone
            // and its own slot is not read. An empty block has no samples and so no merge,
            // although its clock runs.
            EXPECT_EQ(merged, st.clock && st.n > 0) << c.name << " block " << i;
            EXPECT_EQ(a.link.linkSlotHeld(), c.slot) << c.name;
        }
        if (!c.slot || c.group != 1) {
            // Nothing was published anywhere.
            for (const LinkSlot& s : hub.slots) EXPECT_EQ(s.lastStamp.load(), kNoLinkStamp) << c.name;
        }
    }
}

TEST(LinkClock, ResetRestartsItAtAnyPosition) {
    Hub hub;
    Instance a(&hub, 1, kRoleSend);
    a.block(500, 64);
    a.block(500, 64);
    EXPECT_FALSE(a.link.linkClockRunning());
    // Reset forgets the last position, so 500 counts as a first block again instead of a repeated
    // one.
    a.link.reset();
    a.block(500, 64);
    EXPECT_TRUE(a.link.linkClockRunning());
}

TEST(LinkMembers, CountedPerBlockForTheGroupInEffect) {
    Hub hub;
    Instance a(&hub, 2, kRoleSend);
    Instance b(&hub, 2, kRoleReceive);
    Instance c(&hub, 4, kRoleSendReceive);
    // An empty block is enough, since members are counted in the block set-up. The later block at
    // the same position 0 has a stopped clock and still gets a new count.
    a.block(0, 0);
    EXPECT_EQ(a.link.linkMembers(), 2);
    c.regroup(2, kRoleSendReceive);
    a.block(0, 0);
    EXPECT_EQ(a.link.linkMembers(), 3);
    a.regroup(0, kRoleSend);
    a.block(0, 16);
    EXPECT_EQ(a.link.linkMembers(), 0);
    EXPECT_EQ(a.link.linkSenders(), 0);
}

TEST(LinkGroupChange, WritesTheSlotAtOnceAndDropsWhatWasGatheredForTheOldGroup) {
    Hub hub;
    Instance a(&hub, 1, kRoleSendReceive);
    EXPECT_EQ(hub.slots[a.slot].group.load(), 1);
    EXPECT_EQ(hub.slots[a.slot].roleBits.load(), kRoleBitSend | kRoleBitReceive);
    LinkRingWord* ring = hub.slots[a.slot].ring.load();

    a.block(0, 8, [](int64_t) { return 100.0; });  // half of block 0, not yet published
    a.regroup(5, kRoleSend);
    EXPECT_EQ(hub.slots[a.slot].group.load(), 5);
    EXPECT_EQ(hub.slots[a.slot].roleBits.load(), kRoleBitSend);
    // Samples 8 to 15 complete block 0 with 0.5 alone; had the 100 survived the group change, it
    // would be the maximum. Block 1 is gathered up to sample 31 but stays unpublished, which is
    // why the last stamp is still 0.
    a.block(8, 24, [](int64_t) { return 0.5; });

    EXPECT_EQ(a.link.ownSlot(), a.slot);
    EXPECT_EQ(hub.slots[a.slot].ring.load(), ring);
    EXPECT_EQ(hub.readLevels(5, -1, 0).maxLevel, 0.5f);  // the old group's maximum is gone
    EXPECT_EQ(hub.slots[a.slot].lastStamp.load(), 0);

    // A role change within the group keeps what was gathered.
    a.regroup(5, kRoleSendReceive);
    // Sample 32 belongs to block 2, and its arrival publishes block 1. Reading 0.5 there shows
    // that the role change did not discard the gathered level.
    a.block(32, 1, [](int64_t) { return 0.25; });
    EXPECT_EQ(hub.readLevels(5, -1, 1).maxLevel, 0.5f);
}

TEST(LinkAttach, ClearsTheSlotsRolesAndMakesTheNextReconfigureWriteThem) {
    Hub hub;
    Instance a(&hub, 1, kRoleSend);
    a.link.attachLinkSlot(hub.slots, a.slot);
    EXPECT_EQ(hub.slots[a.slot].group.load(), 0);
    // The settings are the same as before, yet they must be written again: attaching has to make
    // the link forget what it last wrote, or the slot would stay in group 0.
    a.link.reconfigure(a.settings);
    EXPECT_EQ(hub.slots[a.slot].group.load(), 1);
    // Detached: no slot, and nothing is written into the old one.
    a.link.attachLinkSlot(nullptr, 7);
    EXPECT_EQ(a.link.ownSlot(), -1);
    a.regroup(2, kRoleSend);
    EXPECT_EQ(hub.slots[a.slot].group.load(), 1);
}

// The receiver keeps reading while the sender's last stamp stands still. Blocks 1 to 4095 past
// that stamp count as late and block 4096 no longer does; the 5000 further blocks carry the
// reading beyond that limit, so the total has stopped growing by the end.
TEST(LinkLate, ASenderThatStopsIsLateForOneRingOfBlocksAndThenNoLonger) {
    Hub hub;
    Instance sender(&hub, 1, kRoleSend);
    Instance receiver(&hub, 1, kRoleReceive);
    const int32_t D = linkLatencySamples(256);
    int64_t pos = 0;
    for (; pos < 4096; pos += 256) {
        sender.block(pos, 256, senderKey);
        receiver.block(pos, 256, {}, D);
    }
    ASSERT_EQ(receiver.link.linkLate(), 0);
    const int64_t lastStamp = hub.slots[sender.slot].lastStamp.load();
    for (; pos < 4096 + 16 * 5000; pos += 256) {
        // The sender is still called but not playing, so it publishes nothing, while its slot
        // stays used with the send role. That is why it still counts as one sender at the end.
        sender.block(pos, 256, senderKey, 0, {}, false);
        receiver.block(pos, 256, {}, D);
    }
    // Every block read after the sender's last one, up to 4095 blocks on.
    EXPECT_EQ(receiver.link.linkLate(), kLinkRingSize - 1);
    EXPECT_EQ(receiver.link.linkSenders(), 1);
    EXPECT_EQ(hub.slots[sender.slot].lastStamp.load(), lastStamp);
    receiver.link.clearLateAndReads();
    EXPECT_EQ(receiver.link.linkLate(), 0);
    EXPECT_EQ(receiver.link.linkReads(), 0);
}

TEST(LinkRealtime, BlockSetUpSendAndReceiveAllocateNothing) {
    Hub hub;
    std::vector<std::unique_ptr<Instance>> others;
    // With the two instances below, these fill all 64 slots, so each read walks a full hub. Eight
    // of them share group 1; none runs a block, so their rings stay empty.
    for (int i = 0; i < 62; ++i) others.push_back(std::make_unique<Instance>(&hub, 1 + i % 8, kRoleSendReceive));
    Instance a(&hub, 1, kRoleSendReceive);
    Instance b(&hub, 1, kRoleReceive);
    // Starts counting only after every instance exists, because setting them up does allocate.
    kvxtest::AllocCounter counter;
    for (int64_t pos = 0; pos < 48000; pos += 480) {
        // senderKey is a plain function, which std::function can hold without the heap; a lambda
        // with large captures could allocate here and fail the test for a reason outside the link.
        a.block(pos, 480, senderKey, 544);
        b.block(pos, 480, {}, 544);
        // 24000 is the fiftieth multiple of 480, so the loop does hit it, and the group change
        // falls under the same count as the blocks.
        if (pos == 24000) a.regroup(2, kRoleSendReceive);
    }
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
