/*
 * Builds the audio buses, the parameter and event containers and the process context behind one
 * ProcessData, then hands that same ProcessData out for each block. The constructor wires the
 * pointers once, so the bus, channel and pointer vectors must not be resized afterwards. next()
 * only moves time on, sets the sample count and empties the containers. Bus and channel lookups
 * use at(), so an index out of range throws.
 */
#include "tests/host/ProcessBlock.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kvxtest {

void ProcessBlock::makeBuses(const std::vector<int32>& counts, int32 samples, std::vector<Bus>& buses,
                             std::vector<AudioBusBuffers>& buffers) {
    buses.resize(counts.size());
    buffers.resize(counts.size());
    for (std::size_t b = 0; b < counts.size(); ++b) {
        // A negative count gives a bus with no channels; the bus itself still exists, so later bus
        // indexes do not shift.
        const auto n = static_cast<std::size_t>(std::max<int32>(0, counts[b]));
        buses[b].channels.assign(n, std::vector<float>(static_cast<std::size_t>(samples), 0.0f));
        // The addresses are taken only once all channels are in place, and channelBuffers32 below
        // only once pointers has stopped growing; growth after either step could leave dangling
        // pointers.
        for (auto& channel : buses[b].channels) buses[b].pointers.push_back(channel.data());
        buffers[b].numChannels = static_cast<int32>(n);
        buffers[b].silenceFlags = 0;
        buffers[b].channelBuffers32 = buses[b].pointers.data();
    }
}

ProcessBlock::ProcessBlock(std::vector<int32> inputChannels, std::vector<int32> outputChannels, int32 maxSamples,
                           double sampleRate)
    : capacity(std::max<int32>(0, maxSamples)) {
    makeBuses(inputChannels, capacity, inBuses, inBuffers);
    makeBuses(outputChannels, capacity, outBuses, outBuffers);

    processContext.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid;
    processContext.sampleRate = sampleRate;

    processData.processMode = kRealtime;
    processData.symbolicSampleSize = kSample32;
    processData.numInputs = static_cast<int32>(inBuffers.size());
    processData.numOutputs = static_cast<int32>(outBuffers.size());
    processData.inputs = inBuffers.empty() ? nullptr : inBuffers.data();
    processData.outputs = outBuffers.empty() ? nullptr : outBuffers.data();
    processData.inputParameterChanges = &inParams;
    processData.outputParameterChanges = &outParams;
    processData.inputEvents = &inEvents;
    processData.outputEvents = &outEvents;
    processData.processContext = &processContext;
}

ProcessData& ProcessBlock::next(int32 numSamples) {
    // Time moves by the block before, so the first call adds 0: next(64), next(32), next(64) give
    // project times 0, 64 and 96.
    if (processContext.state & ProcessContext::kPlaying) {
        processContext.projectTimeSamples += previousSamples;
        processContext.continousTimeSamples += previousSamples;
    }
    // The upper bound keeps the plug-in inside the channel buffers, which hold capacity samples.
    previousSamples = std::clamp<int32>(numSamples, 0, capacity);
    processData.numSamples = previousSamples;
    inParams.clear();
    outParams.clear();
    inEvents.clear();
    outEvents.clear();
    return processData;
}

AudioBusBuffers& ProcessBlock::inputBus(int32 bus) { return inBuffers.at(static_cast<std::size_t>(bus)); }

AudioBusBuffers& ProcessBlock::outputBus(int32 bus) { return outBuffers.at(static_cast<std::size_t>(bus)); }

float* ProcessBlock::input(int32 bus, int32 channel) {
    return inBuses.at(static_cast<std::size_t>(bus)).channels.at(static_cast<std::size_t>(channel)).data();
}

float* ProcessBlock::output(int32 bus, int32 channel) {
    return outBuses.at(static_cast<std::size_t>(bus)).channels.at(static_cast<std::size_t>(channel)).data();
}

}  // namespace kvxtest
