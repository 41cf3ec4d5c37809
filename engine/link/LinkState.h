#pragma once
// The engine's side of the key-level exchange with linked instances: its slot
// in the hub, the link clock derived from the project position, the level it
// gathers and publishes per 16-sample block, and the level it reads back.
// Audio thread only and lock-free; the hub's slot array is the one thing it
// shares with other instances.
//
// The full path calls, per block, beginBlock before the first sample (also for
// a block of 0 samples) and, per sample, send on the analysis before alignment
// and receive on the delayed analysis.

#include <cstdint>

#include "engine/GateSettings.h"
#include "engine/link/LinkSlot.h"

// The delayed analysis of one sample as the gate stage takes it; receive
// merges the linked level into it.
struct LinkedKey {
    double detector[2] = {0.0, 0.0};
    bool allowed[2] = {true, true};
    // What the expander hold gets per channel: allowed ? detector : 0, or the
    // merged value when a level was received.
    double expanderInput[2] = {0.0, 0.0};
};

class LinkState {
public:
    // The processor's seam: the hub's slot array and the own slot after joining,
    // none and -1 before leaving. Clears the slot's group and roles and makes
    // the next reconfigure write them.
    void attachLinkSlot(VxLink::LinkSlot* slots, int32_t index);
    void setTransport(bool playing, int64_t position) {
        transportPlaying_ = playing;
        projectPosition_ = position;
    }
    // On every settings change: writes group and roles into the own slot when
    // they changed, and starts the exchange afresh when the group changed.
    void reconfigure(const GateSettings& s);
    // Gathered and read levels dropped, the clock restarts at the next block.
    void reset();

    // Link block set-up: clock, send and receive flags, member count.
    void beginBlock(const GateSettings& s, int32_t numSamples);
    // Sample i of the block: its key level relative to the open threshold goes
    // into the block's maximum, published when the next block starts.
    void send(int32_t i, double detectorL, double detectorR, bool allowedL, bool allowedR, double openThreshold) {
        if (!send_) return;
        const int64_t pos = projectPosition_ + i;
        if (pos < 0) return;
        sendSample(pos, detectorL, detectorR, allowedL, allowedR, openThreshold);
    }
    // Sample i, alignmentDelay samples behind: merges the level the group's
    // senders published for that block into key. False when nothing was
    // received (the instance gates on its own key); key.expanderInput is set
    // either way.
    bool receive(int32_t i, int32_t alignmentDelay, double openThreshold, LinkedKey& key);

    // Read by the meter block, which clears the two sums after each block it sends.
    int32_t linkMembers() const { return linkMembers_; }
    int32_t linkSenders() const { return linkSenders_; }
    int32_t linkLate() const { return linkLate_; }
    int32_t linkReads() const { return linkReads_; }
    bool linkClockRunning() const { return linkClockRunning_; }
    bool linkSlotHeld() const { return linkSlotHeld_; }
    void clearLateAndReads() { linkLate_ = linkReads_ = 0; }

    // For tests and the meters.
    int32_t ownSlot() const { return ownSlot_; }
    int32_t linkGroupInEffect() const { return linkGroupInEffect_; }
    bool sending() const { return send_; }
    bool receiving() const { return receive_ && linkClockRunning_; }
    double receivedLevel() const { return receivedLevel_; }

private:
    void sendSample(int64_t pos, double detectorL, double detectorR, bool allowedL, bool allowedR,
                    double openThreshold);
    VxLink::LinkSlot* ownSlotPtr() const {
        return hubSlots_ && VxLink::slotIndexValid(ownSlot_) ? &hubSlots_[ownSlot_] : nullptr;
    }

    VxLink::LinkSlot* hubSlots_ = nullptr;
    int32_t ownSlot_ = -1;
    int32_t lastGroupWritten_ = -1;
    int32_t lastRoleBitsWritten_ = -1;
    int32_t linkGroupInEffect_ = 0;
    bool transportPlaying_ = false;
    int64_t projectPosition_ = 0;
    int64_t previousPosition_ = 0;
    int64_t previousBlockEnd_ = VxLink::kNoLinkStamp;
    int64_t lastSendBlock_ = VxLink::kNoLinkStamp;
    int64_t lastReadBlock_ = VxLink::kNoLinkStamp;
    float sendMaximum_ = 0.0f;
    double receivedLevel_ = 0.0;
    int32_t linkMembers_ = 0;
    int32_t linkSenders_ = 0;
    int32_t linkLate_ = 0;
    int32_t linkReads_ = 0;
    bool linkClockRunning_ = false;
    bool linkSlotHeld_ = false;

    // This block's flags.
    bool send_ = false;
    bool receive_ = false;
    bool receiveOnly_ = false;
};
