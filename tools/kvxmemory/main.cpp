// kvxmemory: what one instance of a VST 3 bundle costs in memory. Loads the bundle,
// creates and activates N instances (component and controller, connected, state
// handed over, set up and active as a host leaves them before playback) and prints the
// growth of the resident set and of the heap over N, after each step of the set-up and
// after some blocks have run. One instance made first and kept stays out of the sums,
// so what the process makes once (factory, registries, the first link hub) does not
// count.
//   kvxmemory BUNDLE [-n N] [-r RATE] [-b BLOCK] [-p BLOCKS] [--set ID_OR_TITLE=NORMALIZED ...]

#include "tools/vst3host/audio/AudioData.h"
#include "tools/vst3host/OfflineRenderer.h"
#include "tools/vst3host/ParameterSettingText.h"
#include "tools/vst3host/module/PluginDescription.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/module/Vst3Module.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace kvxhost;

const char* const kUsage =
    "usage: kvxmemory BUNDLE [-n N] [-r RATE] [-b BLOCK] [-p BLOCKS] [--set ID_OR_TITLE=NORMALIZED ...]\n"
    "  -n  instances to measure (default 64)\n"
    "  -r  sample rate (default 48000)\n"
    "  -b  maximum block size (default 512)\n"
    "  -p  blocks each instance processes after activation (default 100)\n"
    "  --set  a parameter in effect from the start, as a restored project has it\n";

// One reading of the whole process, in bytes; only the difference between two readings says
// something about the instances. Doubles let printStep divide without integer rounding.
struct Sample {
    double rssBytes = 0.0;
    double heapBytes = 0.0;
};

// The second field of statm is the resident set in pages, hence the factor of the page size: 1000
// pages of 4096 bytes are 4096000 bytes. The heap figure adds blocks in use inside malloc's arenas
// to those it maps separately, so that large buffers count too.
Sample sampleNow() {
    Sample s;
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    s.rssBytes = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
    const struct mallinfo2 m = mallinfo2();
    s.heapBytes = static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
    return s;
}

// Growth since base per instance in units of 1024 bytes: 67108864 bytes over 64 instances print as
// 1024.0. The callers pass the same base for each step, so the rows are cumulative and a step's
// own cost is the difference from the row before. n must not be 0.
void printStep(const char* step, const Sample& base, const Sample& now, int n) {
    std::printf("%-34s %10.1f %10.1f\n", step, (now.rssBytes - base.rssBytes) / n / 1024.0,
                (now.heapBytes - base.heapBytes) / n / 1024.0);
}

// The instance's buffers and the calls a host makes to run one block.
class BlockRunner {
public:
    // The bus structures point at the pointer arrays, and those at the vectors' storage, all
    // inside this object. The vectors must therefore not be resized after this, and a plain copy
    // of the object would still refer to the original's buffers.
    BlockRunner(int32 blockSize, double sampleRate) : rate(sampleRate), frames(blockSize) {
        for (auto& c : in) c.assign(static_cast<size_t>(blockSize), 0.0f);
        for (auto& c : out) c.assign(static_cast<size_t>(blockSize), 0.0f);
        inPtr[0] = in[0].data();
        inPtr[1] = in[1].data();
        outPtr[0] = out[0].data();
        outPtr[1] = out[1].data();
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inPtr;
        outBus.channelBuffers32 = outPtr;
    }

    // Decaying noise bursts, a new one every 500 ms, like the peer benchmark's signal.
    void fill(int64 start) {
        for (int32 i = 0; i < frames; ++i) {
            const double t = static_cast<double>(start + i) / rate;
            // The envelope starts at 0.5 and falls by a factor of e every 60 ms: about 0.184 at t
            // = 0.06 s, nearly nothing just before 0.5 s, where fmod returns to 0 and the next
            // burst begins. Time comes from the absolute position, so bursts run on across block
            // borders.
            const double env = 0.5 * std::exp(-std::fmod(t, 0.5) / 0.06);
            for (auto& c : in) {
                // A xorshift generator whose state carries over from block to block; it must start
                // nonzero, since zero would stay zero. Each channel draws its own number, so left
                // and right differ.
                seed ^= seed >> 12;
                seed ^= seed << 25;
                seed ^= seed >> 27;
                // The shift by 11 keeps the top 53 bits, which a double holds exactly. Scaling by
                // 2 / 2^53 and subtracting 1 maps them to the range from -1 up to, but not
                // including, 1.
                const double u = static_cast<double>((seed * 0x2545F4914F6CDD1Dull) >> 11) * (2.0 / 9007199254740992.0) - 1.0;
                c[static_cast<size_t>(i)] = static_cast<float>(env * u);
            }
        }
    }

    // Expects a processor that is set up for 32-bit samples and at least this block size, and is
    // active. It passes one stereo bus each way and no events or parameter changes. The output
    // buffers are shared by all instances and simply overwritten.
    bool run(IAudioProcessor* processor, int64 start) {
        ProcessContext context{};
        context.state = ProcessContext::kPlaying;
        context.sampleRate = rate;
        context.projectTimeSamples = start;
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.processContext = &context;
        return processor->process(data) == kResultOk;
    }

private:
    double rate;
    int32 frames;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    std::vector<float> in[2], out[2];
    float* inPtr[2] = {};
    float* outPtr[2] = {};
    AudioBusBuffers inBus{}, outBus{};
};

int fail(const std::string& why) {
    std::fprintf(stderr, "kvxmemory: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bundle;
    int n = 64;
    double rate = 48000.0;
    int32 block = 512;
    int blocks = 100;
    std::vector<std::string> settingTexts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // A flag given last, without a value, matches none of these branches and ends in the usage
        // error, as does a second bundle path. Unlike the bundle, --set may be repeated, each
        // taking exactly one setting.
        if (a == "-n" && hasValue) n = std::atoi(argv[++i]);
        else if (a == "-r" && hasValue) rate = std::atof(argv[++i]);
        else if (a == "-b" && hasValue) block = std::atoi(argv[++i]);
        else if (a == "-p" && hasValue) blocks = std::atoi(argv[++i]);
        else if (a == "--set" && hasValue) settingTexts.push_back(argv[++i]);
        else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-' && bundle.empty()) bundle = a;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // n and block are divisor and buffer size, so both must be at least 1; 0 blocks is allowed and
    // skips processing. The negated comparison also refuses a NaN rate.
    if (bundle.empty() || n < 1 || block < 1 || blocks < 0 || !(rate > 0.0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::string error;
    auto module = Vst3Module::load(bundle, error);
    if (!module) return fail(error);
    // One host application for every instance, as in a DAW.
    HostApplication host;

    // The first instance takes the settings and gives the state every other one is
    // restored from; it stays alive, outside the sums.
    auto first = PluginInstance::createFirstAudioModule(module->factory(), error, &host);
    if (!first) return fail(error);
    RenderOptions options;
    options.blockSize = block;
    const std::vector<ParameterDescription> parameters = readParameters(first->controller());
    for (const std::string& text : settingTexts) {
        ParameterSetting setting;
        const std::string problem = resolveSetting(text, parameters, setting);
        if (!problem.empty()) return fail(problem);
        options.settings.push_back(setting);
    }
    AudioData silence;
    silence.sampleRate = rate;
    silence.channels.assign(2, std::vector<float>(static_cast<size_t>(block), 0.0f));
    RenderResult rendered;
    // Rendering one block of silence is what brings the settings into the processor; the state
    // saved afterwards then carries them to the other instances. Saving before this would miss
    // them.
    if (!renderAudio(*first, silence, nullptr, options, rendered, error)) return fail(error);
    std::vector<char> state;
    if (!first->saveComponentState(state, error)) return fail(error);
    ProcessSetup setup{kRealtime, kSample32, block, rate};
    first->processor()->setupProcessing(setup);
    first->component()->setActive(true);

    std::vector<std::unique_ptr<PluginInstance>> instances;
    // The vector's storage and the runner's buffers are allocated before the base reading, so
    // neither is counted as a cost of the instances.
    instances.reserve(static_cast<size_t>(n));
    BlockRunner runner(block, rate);
    // Hands free heap pages back to the system. Otherwise new instances could fill pages that are
    // already resident, and the resident set would grow by less than they use.
    malloc_trim(0);
    const Sample base = sampleNow();

    // Each stage is finished for all instances before the next reading, so a reading separates
    // creation, set-up, activation and processing. VST 3 wants this order too: set up while
    // inactive, then activate, then start processing.
    for (int i = 0; i < n; ++i) {
        auto instance = PluginInstance::createFirstAudioModule(module->factory(), error, &host);
        if (!instance) return fail(error);
        if (!instance->loadComponentState(state, error)) return fail(error);
        instances.push_back(std::move(instance));
    }
    const Sample created = sampleNow();
    for (auto& instance : instances)
        if (instance->processor()->setupProcessing(setup) != kResultOk) return fail("setupProcessing refused");
    const Sample prepared = sampleNow();
    for (auto& instance : instances) {
        if (instance->component()->setActive(true) != kResultOk) return fail("setActive refused");
        instance->processor()->setProcessing(true);
    }
    const Sample active = sampleNow();
    for (int b = 0; b < blocks; ++b) {
        // One input block is made and then given to every instance, so they all process the same
        // signal. Widening before the multiplication keeps long runs from overflowing int; block 2
        // of 512 samples starts at 1024.
        runner.fill(static_cast<int64>(b) * block);
        for (auto& instance : instances)
            if (!runner.run(instance->processor(), static_cast<int64>(b) * block)) return fail("process failed");
    }
    const Sample processed = sampleNow();

    // Printing waits until the last reading is done, so output buffering doesn't enter the sums.
    // front() is valid because n is at least 1.
    std::printf("%d instances at %.0f Hz, maximum block %d, latency %u samples\n", n, rate, block,
                instances.front()->processor()->getLatencySamples());
    std::printf("%-34s %10s %10s\n", "kB per instance, from the start", "resident", "heap");
    printStep("created (initialized, connected)", base, created, n);
    printStep("set up", base, prepared, n);
    printStep("activated", base, active, n);
    char label[64];
    std::snprintf(label, sizeof label, "after %d blocks", blocks);
    printStep(label, base, processed, n);

    // Undoes the start in reverse, processing off before the component is deactivated, and
    // releases every instance while the module and the host application still exist.
    for (auto& instance : instances) {
        instance->processor()->setProcessing(false);
        instance->component()->setActive(false);
    }
    instances.clear();
    first->component()->setActive(false);
    first.reset();
    return 0;
}
