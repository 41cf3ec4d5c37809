// Cost of the processor's whole process call per stereo sample frame at 48 kHz,
// blocks of 512, beside the engine's own figures: the difference is what the
// processor adds (automation, settings rebuilds, events, output parameters).

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bench/DrumSignal.h"
#include "plugin/processor/KorvaneVXProcessor.h"
#include "tests/host/ProcessBlock.h"
#include "tests/host/TestHostContext.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kBlock = 512;

// Brings the processor up in the order initialize, setupProcessing, setActive before the first
// process call, and takes it down in reverse after the loop. Both benchmarks share this path, so
// their difference is the cost of the parameter changes.
void runProcessor(benchmark::State& state, bool automate) {
    // The smart pointers take over the initial references. The host is declared first, so it is
    // released after the processor that was initialized with it.
    auto host = owned(new kvxtest::TestHostContext);
    auto processor = owned(new KorvaneVX::KorvaneVXProcessor);
    processor->initialize(host->unknownCast());
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    processor->setupProcessing(setup);
    processor->setActive(true);

    // One stereo input bus and one stereo output bus, with no sidechain.
    kvxtest::ProcessBlock block({2}, {2}, kBlock);
    const size_t length = 48000;
    const auto l = kvxbench::drumSignal(length, 0.0), r = kvxbench::drumSignal(length, 0.7);
    size_t pos = 0;
    int64 n = 0;
    for (auto _ : state) {
        block.next(kBlock);
        std::copy(l.begin() + static_cast<std::ptrdiff_t>(pos), l.begin() + static_cast<std::ptrdiff_t>(pos + kBlock),
                  block.input(0, 0));
        std::copy(r.begin() + static_cast<std::ptrdiff_t>(pos), r.begin() + static_cast<std::ptrdiff_t>(pos + kBlock),
                  block.input(0, 1));
        if (automate) {
            // Steps from 0 to 0.15 over 16 blocks and then drops back, so consecutive blocks never
            // carry the same values: the threshold runs 0.60, 0.61 and so on to 0.75, then 0.60
            // again.
            const double wobble = 0.01 * static_cast<double>(n % 16);
            block.inputParameters().add(KorvaneVX::kThreshold, 0, 0.6 + wobble);
            block.inputParameters().add(KorvaneVX::kRelease, 0, 0.4 + wobble);
            block.inputParameters().add(KorvaneVX::kOutput, 0, 0.5 + wobble);
        }
        processor->process(block.data());
        benchmark::DoNotOptimize(block.output(0, 0));
        pos += kBlock;
        // Start positions run from 0 to 47104 in steps of 512, which keeps both copies inside the
        // 48000 samples.
        if (pos + kBlock > length) pos = 0;
        ++n;
    }
    processor->setActive(false);
    processor->terminate();
    state.counters["per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ProcessorDefault(benchmark::State& state) { runProcessor(state, false); }
void BM_ProcessorAutomated(benchmark::State& state) { runProcessor(state, true); }

}  // namespace

BENCHMARK(BM_ProcessorDefault);
BENCHMARK(BM_ProcessorAutomated);
