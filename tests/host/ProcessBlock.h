#pragma once
// The buffers, containers and process context of a host's process call, made
// once and reused block after block: next() prepares a block without allocating,
// so allocation counts around process calls see only the plug-in's.

#include "tests/host/EventList.h"
#include "tests/host/ParameterChanges.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <vector>

namespace kvxtest {

class ProcessBlock {
public:
    // Channel counts per audio input and output bus; every channel holds maxSamples.
    ProcessBlock(std::vector<Steinberg::int32> inputChannels, std::vector<Steinberg::int32> outputChannels,
                 Steinberg::int32 maxSamples, double sampleRate = 48000.0);
    ProcessBlock(const ProcessBlock&) = delete;
    ProcessBlock& operator=(const ProcessBlock&) = delete;

    // Starts a block of numSamples (clamped to 0..maxSamples): when the context
    // says playing at this call, its project and continuous time move on by the
    // previous block's length; all four parameter and event containers are emptied. Audio
    // buffers keep their contents, and whatever a test changed in data() other
    // than numSamples stays as it was.
    Steinberg::Vst::ProcessData& next(Steinberg::int32 numSamples);

    // Runs blocks calls of next(numSamples), before(*this, i), process(data()),
    // after(*this, i). Returns how many calls returned kResultOk.
    template <class Before, class After>
    Steinberg::int32 run(Steinberg::Vst::IAudioProcessor& processor, Steinberg::int32 blocks,
                         Steinberg::int32 numSamples, Before&& before, After&& after) {
        Steinberg::int32 ok = 0;
        for (Steinberg::int32 i = 0; i < blocks; ++i) {
            next(numSamples);
            before(*this, i);
            if (processor.process(processData) == Steinberg::kResultOk) ++ok;
            after(*this, i);
        }
        return ok;
    }
    Steinberg::int32 run(Steinberg::Vst::IAudioProcessor& processor, Steinberg::int32 blocks,
                         Steinberg::int32 numSamples) {
        auto nothing = [](ProcessBlock&, Steinberg::int32) {};
        return run(processor, blocks, numSamples, nothing, nothing);
    }

    Steinberg::Vst::ProcessData& data() { return processData; }
    Steinberg::Vst::ProcessContext& context() { return processContext; }
    Steinberg::Vst::AudioBusBuffers& inputBus(Steinberg::int32 bus);
    Steinberg::Vst::AudioBusBuffers& outputBus(Steinberg::int32 bus);
    // The host's own buffer of that channel (the bus buffers may be redirected by a test).
    float* input(Steinberg::int32 bus, Steinberg::int32 channel);
    float* output(Steinberg::int32 bus, Steinberg::int32 channel);
    ParameterChanges& inputParameters() { return inParams; }
    ParameterChanges& outputParameters() { return outParams; }
    EventList& inputEvents() { return inEvents; }
    EventList& outputEvents() { return outEvents; }
    Steinberg::int32 maxSamples() const { return capacity; }

private:
    struct Bus {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };
    static void makeBuses(const std::vector<Steinberg::int32>& counts, Steinberg::int32 samples, std::vector<Bus>& buses,
                          std::vector<Steinberg::Vst::AudioBusBuffers>& buffers);

    Steinberg::int32 capacity;
    std::vector<Bus> inBuses;
    std::vector<Bus> outBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> inBuffers;
    std::vector<Steinberg::Vst::AudioBusBuffers> outBuffers;
    ParameterChanges inParams;
    ParameterChanges outParams;
    EventList inEvents;
    EventList outEvents;
    Steinberg::Vst::ProcessContext processContext{};
    Steinberg::Vst::ProcessData processData;
    Steinberg::int32 previousSamples = 0;
};

}  // namespace kvxtest
