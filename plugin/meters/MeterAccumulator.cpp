/*
 * Merges arriving meter blocks and hands the result to a poller. receive checks and copies each
 * block, then fold merges it into the shared snapshot: peaks and reductions by maximum, counts by
 * clamped sum, state by the newest block, slices by appending. take moves that snapshot out and
 * leaves a reset one behind. Both hold the same mutex throughout, so a poll falls between whole
 * batches.
 */
#include "plugin/meters/MeterAccumulator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "plugin/meters/MeterBlock.h"

namespace KorvaneVX {

namespace {

// Sums that a damaged block or a page that never polls cannot overflow.
int32_t addClamped(int32_t a, int32_t b) {
    // Widened to 64 bits first: INT32_MAX + 1 becomes 2147483648 here and is then clamped to
    // 2147483647.
    const int64_t sum = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

void fold(MeterSnapshot& s, const MeterBlock& b) {
    s.fresh = true;
    for (int c = 0; c < 2; ++c) {
        // The held value comes first, so a NaN from the block compares false and leaves it
        // standing.
        s.inputPeakDb[c] = std::max(s.inputPeakDb[c], b.inputPeakDb[c]);
        s.outputPeakDb[c] = std::max(s.outputPeakDb[c], b.outputPeakDb[c]);
    }
    s.keyPeakDb = std::max(s.keyPeakDb, b.keyPeakDb);
    s.gainReductionDb = std::max(s.gainReductionDb, b.gainReductionDb);
    s.gateState = b.gateState;
    s.triggerCount = addClamped(s.triggerCount, b.triggerCount);
    // Velocity 0 does not replace an earlier one: 96 followed by 0 still reads 96 at the next
    // take.
    if (b.lastVelocity != 0) s.lastVelocity = b.lastVelocity;
    s.statusFlags = b.statusFlags;
    s.latencySamples = b.latencySamples;
    s.sidechainActive = b.sidechainActive != 0;
    s.sliceSeconds = b.sliceSeconds;
    s.sampleRate = b.sampleRate;
    s.bandCount = b.bandCount;
    for (int band = 0; band < 3; ++band)
        s.bandGainReductionDb[band] = std::max(s.bandGainReductionDb[band], b.bandGainReductionDb[band]);
    s.linkMembers = b.linkMembers;
    s.linkSenders = b.linkSenders;
    s.linkLate = addClamped(s.linkLate, b.linkLate);
    s.linkReads = addClamped(s.linkReads, b.linkReads);

    const uint32_t n = std::min<uint32_t>(b.sliceCount, kMeterBlockSlices);
    for (uint32_t i = 0; i < n; ++i) {
        s.slices.push_back(MeterSlice{b.sliceKeyDb[i], b.sliceInputDb[i], b.sliceOutputDb[i], b.sliceGrDb[i],
                                      b.sliceGateState[i], b.sliceTrigger[i], b.sliceVelocity[i]});
    }
    // Drops the oldest from the front: 4090 held plus 32 new makes 4122, so the first 26 go.
    if (s.slices.size() > MeterSnapshot::kMaxSlices)
        s.slices.erase(s.slices.begin(), s.slices.end() - MeterSnapshot::kMaxSlices);
}

}  // namespace

void MeterAccumulator::receive(Steinberg::uint32 numBlocks, const Steinberg::Vst::DataExchangeBlock* blocks) {
    if (blocks == nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex);
    for (Steinberg::uint32 i = 0; i < numBlocks; ++i) {
        const Steinberg::Vst::DataExchangeBlock& block = blocks[i];
        if (block.data == nullptr || block.size < kMeterBlockBytes) continue;
        MeterBlock b;
        std::memcpy(&b, block.data, kMeterBlockBytes);
        if (b.blockVersion != kMeterBlockVersion) continue;
        fold(snapshot, b);
    }
}

MeterSnapshot MeterAccumulator::take() {
    const std::lock_guard<std::mutex> lock(mutex);
    MeterSnapshot taken = std::move(snapshot);
    // Without this reset the old peaks would survive the move and hold their maxima into the next
    // poll.
    snapshot = MeterSnapshot{};
    snapshot.gateState = taken.gateState;
    snapshot.statusFlags = taken.statusFlags;
    snapshot.latencySamples = taken.latencySamples;
    snapshot.sidechainActive = taken.sidechainActive;
    snapshot.sliceSeconds = taken.sliceSeconds;
    snapshot.sampleRate = taken.sampleRate;
    snapshot.bandCount = taken.bandCount;
    snapshot.linkMembers = taken.linkMembers;
    snapshot.linkSenders = taken.linkSenders;
    return taken;
}

}  // namespace KorvaneVX
