#pragma once
// Shared by the processor tests: one processor instance driven the way a host
// drives it, through its VST 3 interfaces, plus readers for what it stores.

#include <cmath>
#include <initializer_list>
#include <map>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/GateSettings.h"
#include "plugin/processor/KorvaneVXProcessor.h"
#include "plugin/state/PairChunk.h"
#include "plugin/state/ProcessorState.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "plugin/state/StateContainer.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/host/ProcessBlock.h"
#include "tests/host/RecordingStream.h"
#include "tests/host/TestHostContext.h"

namespace KorvaneVX::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

// One processor as the host holds it: initialized in the constructor, and
// deactivated and terminated when it goes.
class HostedProcessor {
public:
    explicit HostedProcessor(kvxtest::FakeReaperHost* reaper = nullptr)
        : object(owned(new KorvaneVXProcessor)), host(owned(new kvxtest::TestHostContext)) {
        if (reaper) host->setReaperExtension(reaper);
        initResult = component().initialize(host->unknownCast());
    }
    ~HostedProcessor() {
        if (active) component().setActive(false);
        component().terminate();
    }
    HostedProcessor(const HostedProcessor&) = delete;
    HostedProcessor& operator=(const HostedProcessor&) = delete;

    IComponent& component() { return *object; }
    IAudioProcessor& audio() { return *object; }
    IConnectionPoint& connection() { return *object; }
    KorvaneVXProcessor& concrete() { return *object; }
    tresult initializeResult() const { return initResult; }

    tresult setup(double sampleRate, int32 maxBlock, int32 sampleSize = kSample32) {
        ProcessSetup s{kRealtime, sampleSize, maxBlock, sampleRate};
        return audio().setupProcessing(s);
    }
    // Set up and activate, as a host does before the first block.
    void start(double sampleRate = 48000.0, int32 maxBlock = 512) {
        ASSERT_EQ(setup(sampleRate, maxBlock), kResultOk);
        ASSERT_EQ(component().setActive(true), kResultOk);
        active = true;
    }

private:
    IPtr<KorvaneVXProcessor> object;
    IPtr<kvxtest::TestHostContext> host;
    tresult initResult = kResultFalse;
    bool active = false;
};

// The normalized value of id for default settings changed by edit.
template <class Edit>
double normalizedFor(uint32 id, Edit edit) {
    GateSettings s;
    edit(s);
    return settingsToNormalized(id, s);
}

// Stores the values through one block of 0 samples.
inline void applyParams(IAudioProcessor& processor, kvxtest::ProcessBlock& block,
                        std::initializer_list<std::pair<ParamID, double>> values) {
    block.next(0);
    for (const auto& [id, value] : values) block.inputParameters().add(id, 0, value);
    EXPECT_EQ(processor.process(block.data()), kResultOk);
}

inline std::vector<uint8_t> stateBytes(IComponent& component) {
    auto stream = owned(new kvxtest::RecordingStream);
    EXPECT_EQ(component.getState(stream), kResultOk);
    return stream->bytes();
}

// Every pair of a processor state, in stored order, as {id, float}.
inline std::vector<std::pair<uint32, float>> storedPairs(const std::vector<uint8_t>& bytes) {
    std::vector<std::pair<uint32, float>> out;
    std::vector<StatePair> pairs;
    readProcessorState(bytes.data(), bytes.size(), pairs);
    for (const StatePair& p : pairs) out.emplace_back(p.key, pairFloat(p));
    return out;
}

inline std::map<uint32, float> storedValues(IComponent& component) {
    std::map<uint32, float> values;
    for (const auto& [id, value] : storedPairs(stateBytes(component))) values[id] = value;
    return values;
}

inline std::vector<uint8_t> processorState(const std::vector<StatePair>& pairs) {
    return buildProcessorState(pairs);
}

// Sends a message the way the controller does; no value means no attribute.
inline tresult sendMessage(IConnectionPoint& target, const char* id, const char* attribute,
                           std::optional<int64> value) {
    auto message = owned(new HostMessage);
    message->setMessageID(id);
    if (value) message->getAttributes()->setInt(attribute, *value);
    return target.notify(message);
}

// A sine of the amplitude in every channel of the bus, continuing from sample `start`.
inline void fillSine(kvxtest::ProcessBlock& block, int32 bus, int32 channels, double amplitude, double hz,
                     int64 start, double sampleRate = 48000.0) {
    for (int32 c = 0; c < channels; ++c) {
        float* x = block.input(bus, c);
        for (int32 i = 0; i < block.maxSamples(); ++i)
            x[i] = static_cast<float>(amplitude *
                                      std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(start + i) / sampleRate));
    }
}

inline void fillConstant(float* x, int32 n, float value) {
    for (int32 i = 0; i < n; ++i) x[i] = value;
}

inline float peak(const float* x, int32 n) {
    float p = 0.0f;
    for (int32 i = 0; i < n; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

}  // namespace KorvaneVX::test
