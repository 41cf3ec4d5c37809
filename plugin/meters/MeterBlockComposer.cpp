/*
 * Turns the engine's current readings into one self-contained block, returned by value. Block-wide
 * figures come first, then the per-slice columns, then bands and link counters; peaks and gains
 * become decibels on the way, while slice values are copied as the recorder holds them. Nothing
 * here clears the meters, which are read through const references, and no state is kept between
 * calls.
 */
#include "plugin/meters/MeterBlockComposer.h"

#include <algorithm>

#include "engine/GateEngine.h"
#include "engine/meters/MeterSlice.h"

namespace KorvaneVX {

float meterReductionDb(double gain) { return gain > 0.0 ? gainReductionDb(gain) : 90.0f; }

MeterBlock composeMeterBlock(const GateEngine& engine, const MeterBlockContext& context) {
    const MeterRecorder& meters = engine.meters();
    const LinkState& link = engine.link();
    // Zeroing the whole block up front is what leaves the slice columns past n at zero.
    MeterBlock b{};
    b.blockVersion = kMeterBlockVersion;
    // Bounds the loop below to the 32-entry arrays and keeps a negative count from wrapping in the
    // unsigned cast: 40 gives 32, -1 gives 0.
    const int32_t n = std::clamp(meters.sliceCount(), 0, kMeterBlockSlices);
    b.sliceCount = static_cast<uint32_t>(n);
    // In seconds, so a full block of 32 slices spans 80 ms.
    b.sliceSeconds = 0.0025f;
    b.sampleRate = static_cast<float>(context.sampleRate);
    b.sidechainActive = context.sidechainActive ? 1u : 0u;

    uint32_t flags = 0;
    if (engine.bleedStageActive()) flags |= MeterStatus::kBleedStageActive;
    // One mode value drives both bits, so at most one of them is set; modes other than 1 and 2 set
    // neither.
    const int32_t monitor = engine.audibleMonitorMode();
    if (monitor == 1) flags |= MeterStatus::kKeyListenAudible;
    if (monitor == 2) flags |= MeterStatus::kDeltaAudible;
    if (context.transportStopped) flags |= MeterStatus::kTransportStopped;
    if (engine.isMultibandAudible()) flags |= MeterStatus::kMultibandAudible;
    if (link.linkClockRunning()) flags |= MeterStatus::kLinkClockRunning;
    if (link.linkSlotHeld()) flags |= MeterStatus::kLinkSlotHeld;
    if (context.linkGroupSet) flags |= MeterStatus::kLinkGroupSet;
    b.statusFlags = flags;

    b.latencySamples = engine.latencySamples();
    b.inputPeakDb[0] = meterDb(meters.blockInPeakL());
    b.inputPeakDb[1] = meterDb(meters.blockInPeakR());
    b.keyPeakDb = meterDb(meters.blockKeyPeak());
    b.outputPeakDb[0] = meterDb(meters.blockOutPeakL());
    b.outputPeakDb[1] = meterDb(meters.blockOutPeakR());
    b.gainReductionDb = meterReductionDb(meters.blockMinGain());
    b.gateState = engine.gateMachine(0).state;
    b.triggerCount = meters.triggerCount();
    b.lastVelocity = meters.lastVelocity();

    const MeterSlice* slices = meters.slices();
    for (int32_t i = 0; i < n; ++i) {
        const MeterSlice& s = slices[i];
        b.sliceKeyDb[i] = s.keyDb;
        b.sliceInputDb[i] = s.inDb;
        b.sliceOutputDb[i] = s.outDb;
        b.sliceGrDb[i] = s.grDb;
        b.sliceGateState[i] = s.gateState;
        b.sliceTrigger[i] = s.trigger;
        b.sliceVelocity[i] = s.velocity;
    }

    b.bandCount = engine.alignment().current().bands;
    // Fills all three entries whatever bandCount says.
    for (int32_t band = 0; band < kMeterBlockBands; ++band)
        b.bandGainReductionDb[band] = meterReductionDb(engine.mixer().bandMinGain(band));
    b.linkMembers = std::max(link.linkMembers(), 0);
    b.linkSenders = std::max(link.linkSenders(), 0);
    b.linkLate = std::max(link.linkLate(), 0);
    b.linkReads = std::max(link.linkReads(), 0);
    return b;
}

}  // namespace KorvaneVX
