/*
 * Runs one instance's side of the link: it publishes its own key level per 16-sample block of
 * project time and merges the group's highest level into its key. reconfigure writes group and
 * role into the held slot, and beginBlock settles per host block whether the link clock runs.
 * sendSample and receive then work per sample, but go to the hub only when their block number
 * changes.
 */
#include "engine/link/LinkState.h"

#include <algorithm>
#include <cstdint>

#include "engine/link/LinkSettings.h"

using VxLink::kNoLinkStamp;

namespace {
// The sums run while no meter block clears them; they stop at the top.
void addSaturated(int32_t& sum, int32_t n) { sum = n > INT32_MAX - sum ? INT32_MAX : sum + n; }
}  // namespace

void LinkState::attachLinkSlot(VxLink::LinkSlot* slots, int32_t index) {
    hubSlots_ = slots;
    ownSlot_ = slots ? index : -1;
    if (VxLink::LinkSlot* own = ownSlotPtr()) VxLink::setSlotRole(*own, 0, 0);
    // No group or role value is -1, so the next reconfigure writes the slot even when both are 0.
    lastGroupWritten_ = lastRoleBitsWritten_ = -1;
}

void LinkState::reconfigure(const GateSettings& s) {
    const int32_t group = ::linkGroupInEffect(s);
    const int32_t roleBits = linkRoleBits(s);
    if (hubSlots_ && ownSlot_ >= 0 && (group != lastGroupWritten_ || roleBits != lastRoleBitsWritten_)) {
        if (VxLink::LinkSlot* own = ownSlotPtr()) VxLink::setSlotRole(*own, group, roleBits);
        lastGroupWritten_ = group;
        lastRoleBitsWritten_ = roleBits;
    }
    if (group != linkGroupInEffect_) {
        // A maximum gathered for the old group must not go out to the new one.
        sendMaximum_ = 0.0f;
        lastSendBlock_ = kNoLinkStamp;
        lastReadBlock_ = kNoLinkStamp;
        receivedLevel_ = 0.0;
        linkGroupInEffect_ = group;
    }
}

void LinkState::reset() {
    sendMaximum_ = 0.0f;
    receivedLevel_ = 0.0;
    previousBlockEnd_ = kNoLinkStamp;
    lastSendBlock_ = kNoLinkStamp;
    lastReadBlock_ = kNoLinkStamp;
}

void LinkState::beginBlock(const GateSettings& s, int32_t numSamples) {
    const bool slotHeld = hubSlots_ && ownSlot_ >= 0;
    // A transport that reports playing but repeats its position is not moving.
    const bool clock = transportPlaying_ && slotHeld && linkGroupInEffect_ >= 1 &&
                       (previousBlockEnd_ == kNoLinkStamp || projectPosition_ != previousPosition_);
    // Two calls at position 4800 stop the clock on the second; the first call after a reset has
    // nothing to compare with.
    previousPosition_ = projectPosition_;
    previousBlockEnd_ = projectPosition_ + std::max(numSamples, 0);

    send_ = clock && s.linkGroup >= 1 && s.linkRole != kRoleReceive;
    // Unlike send_, this does not depend on the clock; receive tests that itself and falls back to
    // the own key.
    receive_ = s.linkGroup >= 1 && s.linkRole != kRoleSend;
    receiveOnly_ = s.linkRole == kRoleReceive;
    linkClockRunning_ = clock;
    linkSlotHeld_ = slotHeld;

    if (slotHeld && linkGroupInEffect_ >= 1) {
        linkMembers_ = VxLink::countGroupMembers(hubSlots_, linkGroupInEffect_);
    } else {
        linkMembers_ = 0;
        linkSenders_ = 0;
    }
}

void LinkState::sendSample(int64_t pos, double detectorL, double detectorR, bool allowedL, bool allowedR,
                           double openThreshold) {
    const double key = std::max(allowedL ? detectorL : 0.0, allowedR ? detectorR : 0.0);
    // A key of 0.2 against a threshold of 0.1 is sent as 2, which a receiver with threshold 0.05
    // turns into 0.1.
    const double level = std::min(key / openThreshold, 1e6);
    const int64_t block = pos / VxLink::kLinkBlockSamples;
    // Position 32 opens block 2 and publishes block 1, the maximum over samples 16 to 31.
    if (block != lastSendBlock_) {
        // The previous block is complete (or the position jumped): publish it.
        if (lastSendBlock_ != kNoLinkStamp) {
            if (VxLink::LinkSlot* own = ownSlotPtr()) VxLink::writeLevel(*own, lastSendBlock_, sendMaximum_);
        }
        lastSendBlock_ = block;
        sendMaximum_ = 0.0f;
    }
    sendMaximum_ = std::max(sendMaximum_, static_cast<float>(level));
}

bool LinkState::receive(int32_t i, int32_t alignmentDelay, double openThreshold, LinkedKey& key) {
    const int64_t pos = projectPosition_ + i - alignmentDelay;
    if (!receive_ || !linkClockRunning_ || pos < 0) {
        for (int c = 0; c < 2; ++c) key.expanderInput[c] = key.allowed[c] ? key.detector[c] : 0.0;
        return false;
    }
    const int64_t block = pos / VxLink::kLinkBlockSamples;
    // One read serves the whole block; a level published after it is not fetched again.
    if (block != lastReadBlock_) {
        const VxLink::LinkReadResult r = VxLink::readLevels(hubSlots_, linkGroupInEffect_, ownSlot_, block);
        addSaturated(linkLate_, r.pendingCount);
        addSaturated(linkReads_, r.senderCount);
        linkSenders_ = r.senderCount;
        lastReadBlock_ = block;
        receivedLevel_ = r.maxLevel;
    }
    // The sender's level relative to its threshold, carried over to ours.
    const double S = receivedLevel_ * openThreshold;
    if (receiveOnly_) {
        for (int c = 0; c < 2; ++c) {
            key.detector[c] = S;
            key.allowed[c] = true;
            key.expanderInput[c] = S;
        }
    } else {
        for (int c = 0; c < 2; ++c) {
            // This must come before allowed changes. With an own detector of 0.3 not allowed, S
            // 0.2 and threshold 0.1, the expander gets 0.2; afterwards allowed is true and would
            // let the 0.3 through.
            key.expanderInput[c] = std::max(key.allowed[c] ? key.detector[c] : 0.0, S);
            key.detector[c] = std::max(key.detector[c], S);
            key.allowed[c] = key.allowed[c] || S >= openThreshold;
        }
    }
    return true;
}
