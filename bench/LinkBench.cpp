// Cost of the link steps per sample for one instance that sends and receives
// in a full hub (63 other members, a third of them senders of its group),
// blocks of 512 at project positions that move on.

#include <benchmark/benchmark.h>

#include <memory>

#include "engine/link/LinkHub.h"
#include "engine/link/LinkState.h"

namespace {

constexpr int32_t kBlock = 512;

void BM_LinkSendAndReceive(benchmark::State& state) {
    auto hub = std::make_unique<VxLink::Hub>();
    for (int i = 0; i < VxLink::kHubSlotCount - 1; ++i) {
        const int32_t slot = hub->acquireSlot();
        hub->setSlotRole(slot, i % 3 == 0 ? 1 : 2, VxLink::kRoleBitSend);
        for (int64_t b = 0; b < VxLink::kLinkRingSize; ++b) hub->writeLevel(slot, b, 0.001f * static_cast<float>(i));
    }
    GateSettings settings;
    settings.linkGroup = 1;
    LinkState link;
    link.attachLinkSlot(hub->slots, hub->acquireSlot());
    link.reconfigure(settings);
    int64_t pos = 0;
    double sum = 0.0;
    for (auto _ : state) {
        link.setTransport(true, pos);
        link.beginBlock(settings, kBlock);
        for (int32_t i = 0; i < kBlock; ++i) {
            const double key = 0.01 * static_cast<double>((i * 37) % 100);
            link.send(i, key, key, true, true, 0.01);
            LinkedKey k;
            k.detector[0] = k.detector[1] = key;
            link.receive(i, 544, 0.01, k);
            sum += k.detector[0];
        }
        pos = (pos + kBlock) % (int64_t{VxLink::kLinkRingSize} * VxLink::kLinkBlockSamples);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_LinkSendAndReceive);

}  // namespace
