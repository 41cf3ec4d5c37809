// The whole processor's process call on the peer benchmark's burst signal, one
// benchmark per settings row, timed as the peer host times the open-source gates:
// 60 s of stereo at 48 kHz in blocks of 512, only the process calls on the clock,
// FTZ/DAZ on as in hosts, one warm-up pass, then one pass per repetition.
// scripts/peer-compare runs the peers and these rows back to back and sets each row
// beside its peer. KVX_PEER_SECONDS shortens the signal for a quick look.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include "bench/BurstSignal.h"
#include "plugin/ProcessorMessages.h"
#include "plugin/parameters/ParamCurves.h"
#include "plugin/processor/KorvaneVXProcessor.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/host/ProcessBlock.h"
#include "tests/host/TestHostContext.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kBlock = 512;
constexpr double kRate = 48000.0;

struct PeerRow {
    const char* label;
    bool sidechain;   // stereo sidechain bus active, the key a copy of the input
    bool editorOpen;  // the editor-open message sent, so the meters run
    std::vector<std::pair<ParamID, double>> values;
};

// The peer table's settings, normalized by parameter id.
const std::vector<std::pair<ParamID, double>> kCommon{
    {101, 0.5}, {103, 0.394128498}, {104, 0.141421356}, {105, 0.44815352}, {106, 0.666666667}};

std::vector<std::pair<ParamID, double>> common(std::vector<std::pair<ParamID, double>> more) {
    auto v = kCommon;
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

std::vector<std::pair<ParamID, double>> multiband(double phase) {
    using KorvaneVX::curveToNormalized;
    using KorvaneVX::kFrequencyCurve;
    return {{2000, 1}, {2001, 1}, {2002, curveToNormalized(kFrequencyCurve, 250.0)},
            {2003, curveToNormalized(kFrequencyCurve, 4000.0)}, {2004, phase}};
}

const std::vector<PeerRow>& peerRows() {
    static const std::vector<PeerRow> rows{
        {"kvx-defaults", false, false, {}},
        {"kvx-common", false, false, kCommon},
        {"kvx-keyfilt", false, false, common({{300, 1}, {301, 0.232990001}, {302, 1}, {303, 1}, {304, 0.86735333}, {305, 1}})},
        {"kvx-worst", false, false,
         common({{300, 1}, {301, 0.232990001}, {302, 1}, {303, 1}, {304, 0.86735333}, {305, 1}, {306, 1}, {600, 1},
                 {603, 1}, {604, 1}, {400, 1}, {110, 0}})},
        {"kvx-la5", false, false, common({{109, 0.5}})},
        {"kvx-ext", true, false, common({{111, 1}})},
        {"kvx-midi", false, false, common({{500, 1}})},
        {"kvx-midi-meters", false, true, common({{500, 1}})},
        // Beyond the peer table's rows: the common settings with the editor open (its
        // meters composed and sent), and three bands split at the multiband peer's
        // 250 Hz and 4 kHz, with either crossover.
        {"kvx-common-editor", false, true, kCommon},
        {"kvx-mb3-zl", false, false, common(multiband(0.0))},
        {"kvx-mb3-lp", false, false, common(multiband(1.0))},
    };
    return rows;
}

double signalSeconds() {
    const char* s = std::getenv("KVX_PEER_SECONDS");
    const double v = s ? std::atof(s) : 60.0;
    return v > 0.1 ? v : 60.0;
}

const kvxbench::StereoSignal& signal() {
    static const auto s = kvxbench::burstSignal(static_cast<size_t>(signalSeconds() * kRate), kRate);
    return s;
}

void sendEditorOpen(KorvaneVX::KorvaneVXProcessor& processor) {
    auto message = owned(new HostMessage);
    message->setMessageID(KorvaneVX::kEditorOpenMessage);
    message->getAttributes()->setInt(KorvaneVX::kEditorOpenAttr, 1);
    processor.notify(message);
}

void runPeerRow(benchmark::State& state, const PeerRow& row) {
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    const auto& sig = signal();
    const size_t blocks = sig.left.size() / kBlock;

    auto host = owned(new kvxtest::TestHostContext);
    auto processor = owned(new KorvaneVX::KorvaneVXProcessor);
    processor->initialize(host->unknownCast());
    if (row.sidechain) processor->activateBus(kAudio, kInput, 1, true);
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    processor->setupProcessing(setup);
    processor->setActive(true);
    if (row.editorOpen) sendEditorOpen(*processor);

    kvxtest::ProcessBlock block({2, 2}, {2}, kBlock);
    if (!row.sidechain) block.data().numInputs = 1;
    bool first = true;
    auto pass = [&] {
        std::chrono::steady_clock::duration busy{};
        for (size_t b = 0; b < blocks; ++b) {
            block.next(kBlock);
            if (first) {
                for (const auto& [id, value] : row.values) block.inputParameters().add(id, 0, value);
                first = false;
            }
            const auto from = static_cast<std::ptrdiff_t>(b * kBlock), to = from + kBlock;
            std::copy(sig.left.begin() + from, sig.left.begin() + to, block.input(0, 0));
            std::copy(sig.right.begin() + from, sig.right.begin() + to, block.input(0, 1));
            if (row.sidechain) {
                std::copy(sig.left.begin() + from, sig.left.begin() + to, block.input(1, 0));
                std::copy(sig.right.begin() + from, sig.right.begin() + to, block.input(1, 1));
            }
            const auto t0 = std::chrono::steady_clock::now();
            processor->process(block.data());
            busy += std::chrono::steady_clock::now() - t0;
            benchmark::DoNotOptimize(block.output(0, 0));
        }
        return std::chrono::duration<double>(busy).count();
    };
    pass();  // warm-up, as the peer host does
    double seconds = 0;
    for (auto _ : state) {
        seconds = pass();
        state.SetIterationTime(seconds);
    }
    processor->setActive(false);
    processor->terminate();
    state.counters["ns_smp_ch"] = seconds * 1e9 / static_cast<double>(blocks * kBlock * 2);
}

const bool registered = [] {
    for (const auto& row : peerRows()) {
        benchmark::RegisterBenchmark((std::string("BM_PeerRow/") + row.label).c_str(),
                                     [&row](benchmark::State& s) { runPeerRow(s, row); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", [](const std::vector<double>& v) {
                double m = v.empty() ? 0.0 : v.front();
                for (double x : v) m = x < m ? x : m;
                return m;
            });
    }
    return true;
}();

}  // namespace
