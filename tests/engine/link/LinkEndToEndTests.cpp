// Two linked engines in one hub, rendered offline the way a host runs them:
// per cycle the sender's block and then the receiver's, with the same project
// positions.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/GateEngine.h"
#include "engine/link/LinkMembership.h"
#include "tests/support/EngineHarness.h"

using kvxtest::StereoBuffer;

namespace {

constexpr int32_t kBlock = 512;
constexpr uint64_t kProject = 0x14a11;

struct LinkedPair {
    VxLink::LinkMembership senderMember, receiverMember;
    GateEngine sender, receiver;
    std::unique_ptr<MidiOutQueue> queue = std::make_unique<MidiOutQueue>();

    explicit LinkedPair(int32_t receiverRole) {
        senderMember.join(kProject);
        receiverMember.join(kProject);
        GateSettings s;
        s.keySource = kKeyExternal;  // the receiver's own key is silent
        s.keyHpOn = false;
        s.linkGroup = 1;
        GateSettings r = s;
        s.linkRole = kRoleSend;
        r.linkRole = receiverRole;
        for (GateEngine* e : {&sender, &receiver}) e->prepare(48000.0, kBlock);
        sender.applySettings(s, true);
        receiver.applySettings(r, true);
        sender.attachLinkSlot(senderMember.hub()->slots, senderMember.slot());
        receiver.attachLinkSlot(receiverMember.hub()->slots, receiverMember.slot());
        sender.applySettings(s, false);  // writes group and roles into the slots
        receiver.applySettings(r, false);
    }
    ~LinkedPair() {
        sender.attachLinkSlot(nullptr, -1);
        receiver.attachLinkSlot(nullptr, -1);
    }

    // One cycle at the project position: the sender's block, then the receiver's.
    void cycle(int64_t position, bool playing, float* audio, const float* senderKey, const float* silence,
               float* senderOut, float* receiverOut, BlockResult& sr, BlockResult& rr) {
        const float* ins[2] = {audio, audio};
        const float* skey[2] = {senderKey, senderKey};
        const float* rkey[2] = {silence, silence};
        float* so[2] = {senderOut, senderOut + kBlock};
        float* ro[2] = {receiverOut, receiverOut + kBlock};
        sender.setTransport(playing, position);
        sender.process(ins, so, 2, skey, 2, kBlock, *queue, sr);
        receiver.setTransport(playing, position);
        receiver.process(ins, ro, 2, rkey, 2, kBlock, *queue, rr);
    }
};

// The sender's key: 0.5 over [start, end), so that its detector level (the
// maximum over the last 1200 samples) rises and falls on 16-sample block edges.
std::vector<float> keyBursts(size_t n) {
    std::vector<float> k(n, 0.0f);
    for (size_t start : {1600u, 24000u, 40000u}) {
        const size_t end = start + 6401;  // level falls at end + 1199, a block edge
        for (size_t i = start; i < end && i < n; ++i) k[i] = 0.5f;
    }
    return k;
}

TEST(LinkEndToEnd, ReceiverOpensAndClosesWithTheSenderDelayedByTheLinkLatency) {
    for (int32_t role : {kRoleReceive, kRoleSendReceive}) {
        SCOPED_TRACE(role);
        LinkedPair p(role);
        const int32_t linkLatency = p.receiver.alignment().current().alignmentDelay;
        ASSERT_EQ(linkLatency, 544);
        ASSERT_EQ(p.receiver.latencySamples(), 48 + 544);
        ASSERT_EQ(p.sender.latencySamples(), 48);

        const size_t n = 60 * kBlock;
        const std::vector<float> key = keyBursts(n);
        std::vector<float> audio(kBlock, 0.25f), silence(kBlock, 0.0f);
        std::vector<float> sOut(n), rOut(n);
        for (size_t pos = 0; pos < n; pos += kBlock) {
            BlockResult sr, rr;
            std::vector<float> so(2 * kBlock), ro(2 * kBlock);
            p.cycle(static_cast<int64_t>(pos), true, audio.data(), key.data() + pos, silence.data(), so.data(),
                    ro.data(), sr, rr);
            std::copy(so.begin(), so.begin() + kBlock, sOut.begin() + static_cast<std::ptrdiff_t>(pos));
            std::copy(ro.begin(), ro.begin() + kBlock, rOut.begin() + static_cast<std::ptrdiff_t>(pos));
            EXPECT_TRUE(p.receiver.link().linkClockRunning());
        }
        // The same gate, heard linkLatency samples later, to the sample.
        for (size_t i = static_cast<size_t>(linkLatency); i < n; ++i)
            ASSERT_EQ(rOut[i], sOut[i - static_cast<size_t>(linkLatency)]) << i;
        EXPECT_GT(sOut[3000], 0.2f);  // it did open
        EXPECT_LT(sOut[20000], 0.05f);  // and close again
        EXPECT_EQ(p.receiver.link().linkLate(), 0);
        EXPECT_GT(p.receiver.link().linkReads(), 0);
        EXPECT_EQ(p.receiver.link().linkMembers(), 2);
    }
}

TEST(LinkEndToEnd, StoppedOrRepeatingTransportStopsTheClock) {
    struct Case {
        const char* name;
        bool playing;
        bool repeat;
    };
    const Case cases[] = {{"stopped", false, false}, {"playing, same position every block", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedPair p(kRoleReceive);
        const std::vector<float> key = keyBursts(40 * kBlock);
        std::vector<float> audio(kBlock, 0.25f), silence(kBlock, 0.0f), so(2 * kBlock), ro(2 * kBlock);
        bool senderOpened = false;
        for (size_t b = 0; b < 40; ++b) {
            BlockResult sr, rr;
            const int64_t position = c.repeat ? 96000 : static_cast<int64_t>(b) * kBlock;
            p.cycle(position, c.playing, audio.data(), key.data() + b * kBlock, silence.data(), so.data(), ro.data(),
                    sr, rr);
            senderOpened = senderOpened || sr.anyOpen;
            // The first block after a reset starts the clock; a repeated position stops it.
            if (b >= 1) {
                EXPECT_FALSE(p.receiver.link().linkClockRunning()) << b;
                EXPECT_FALSE(rr.anyOpen) << b;  // gates on its own, silent key
            }
        }
        EXPECT_TRUE(senderOpened);
    }
}

}  // namespace
