#pragma once
// The controller's fold of arriving meter blocks into one snapshot, taken
// (and started afresh) by the editor page's poll. One mutex guards it, held
// for one whole fold or take and never while calling out.

#include <mutex>

#include "plugin/meters/MeterSnapshot.h"
#include "pluginterfaces/vst/ivstdataexchange.h"

namespace KorvaneVX {

class MeterAccumulator {
public:
    // Blocks that are null, shorter than a meter block or of another version are
    // skipped; every other one is folded in, in order.
    void receive(Steinberg::uint32 numBlocks, const Steinberg::Vst::DataExchangeBlock* blocks);
    // The accumulation so far; the next starts from the defaults, keeping the
    // latest known state (gate state, flags, latency, rates, bands, link members).
    MeterSnapshot take();

private:
    std::mutex mutex;
    MeterSnapshot snapshot;
};

}  // namespace KorvaneVX
