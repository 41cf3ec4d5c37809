// The longest single process call while a host automates both crossover
// frequencies every block in three-band linear-phase mode, through the whole
// processor: the figure that decides whether a block can miss its deadline.
// Reports the worst block, the 99th percentile and the mean in microseconds and
// the worst block as a share of the block's real-time budget. Arguments: the
// sample rate, the block size and, when 1, a band count that also switches
// between 2 and 3 every half second (a fade out, a rebuild, a fade in).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <vector>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include "bench/BurstSignal.h"
#include "plugin/parameters/ParamCurves.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/processor/KorvaneVXProcessor.h"
#include "tests/host/ProcessBlock.h"
#include "tests/host/TestHostContext.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

void BM_CrossoverAutomationWorstBlock(benchmark::State& state) {
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    const double rate = static_cast<double>(state.range(0));
    const auto blockSize = static_cast<int32>(state.range(1));
    const bool switchBands = state.range(2) != 0;
    constexpr double kSeconds = 4.0;
    const auto sig = kvxbench::burstSignal(static_cast<size_t>(kSeconds * rate), rate);
    const size_t blocks = sig.left.size() / static_cast<size_t>(blockSize);

    auto host = owned(new kvxtest::TestHostContext);
    auto processor = owned(new KorvaneVX::KorvaneVXProcessor);
    processor->initialize(host->unknownCast());
    ProcessSetup setup{kRealtime, kSample32, blockSize, rate};
    processor->setupProcessing(setup);
    processor->setActive(true);
    kvxtest::ProcessBlock block({2}, {2}, blockSize, rate);

    using KorvaneVX::curveToNormalized;
    using KorvaneVX::kFrequencyCurve;
    std::vector<double> times(blocks);
    size_t n = 0;
    auto pass = [&](bool timed) {
        for (size_t b = 0; b < blocks; ++b, ++n) {
            block.next(blockSize);
            auto& p = block.inputParameters();
            if (n == 0) {
                p.add(KorvaneVX::kMultiband, 0, 1.0);
                p.add(KorvaneVX::kBands, 0, 1.0);
                p.add(KorvaneVX::kCrossoverPhase, 0, 1.0);
            }
            // Slow sweeps, a new point every block: 150..400 Hz and 2.5..5 kHz.
            const double t = static_cast<double>(n) * blockSize / rate;
            const auto halfSecond = static_cast<size_t>(rate / 2 / blockSize);
            if (switchBands && n % halfSecond == 0) p.add(KorvaneVX::kBands, 0, (n / halfSecond) % 2 ? 0.0 : 1.0);
            p.add(KorvaneVX::kCrossoverLow, 0, curveToNormalized(kFrequencyCurve, 250.0 + 120.0 * std::sin(1.3 * t)));
            p.add(KorvaneVX::kCrossoverHigh, 0, curveToNormalized(kFrequencyCurve, 3600.0 + 1200.0 * std::sin(0.7 * t)));
            const auto from = static_cast<std::ptrdiff_t>(b * static_cast<size_t>(blockSize)), to = from + blockSize;
            std::copy(sig.left.begin() + from, sig.left.begin() + to, block.input(0, 0));
            std::copy(sig.right.begin() + from, sig.right.begin() + to, block.input(0, 1));
            const auto t0 = std::chrono::steady_clock::now();
            processor->process(block.data());
            const auto t1 = std::chrono::steady_clock::now();
            if (timed) times[b] = std::chrono::duration<double, std::micro>(t1 - t0).count();
            benchmark::DoNotOptimize(block.output(0, 0));
        }
    };
    pass(false);  // warm-up: the settings arrive and the first sweeps run
    for (auto _ : state) {
        pass(true);
        state.SetIterationTime(1e-6 * std::accumulate(times.begin(), times.end(), 0.0));
    }
    processor->setActive(false);
    processor->terminate();

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double budget = 1e6 * blockSize / rate;
    state.counters["worst_us"] = sorted.back();
    state.counters["p99_us"] = sorted[sorted.size() * 99 / 100];
    state.counters["mean_us"] = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(sorted.size());
    state.counters["worst_of_budget"] = sorted.back() / budget;
}

}  // namespace

BENCHMARK(BM_CrossoverAutomationWorstBlock)
    ->Args({192000, 64, 0})
    ->Args({48000, 512, 0})
    ->Args({192000, 64, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
