/*
 * Plays a signal, with an optional sidechain, through a plug-in block by block and collects what
 * comes out: audio, notes, and the last value of each output parameter. renderAudio first checks
 * the signals, then agrees on the bus arrangements, sets up processing and activates the plug-in,
 * in that order, because buffer sizes and channel counts depend on what was agreed. One
 * ProcessData then serves the whole run; it points at bus buffers and queues that are refilled for
 * each block. Every refusal returns false with a message in error, and a failure while processing
 * still passes through the shutdown at the end.
 */
#include "tools/vst3host/OfflineRenderer.h"

#include "tools/vst3host/events/HostEventList.h"
#include "tools/vst3host/events/HostParameterChanges.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace kvxhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kMaxBlockSize = 65536;
constexpr int32 kOutputEventCapacity = 4096;
constexpr int32 kOutputPointsPerParameter = 64;
constexpr double kTempo = 120.0;

// Mono has a speaker bit of its own, so it cannot come from the mask below, whose lowest bit means
// left. Other counts take that many low bits: 6 channels give (1 << 6) - 1 = 63. From 64 on all
// bits are set, because shifting a 64-bit value by 64 is undefined.
SpeakerArrangement arrangementFor(int32 channels) {
    if (channels == 1) return SpeakerArr::kMono;
    if (channels == 2) return SpeakerArr::kStereo;
    if (channels <= 0) return SpeakerArr::kEmpty;
    return channels >= 64 ? ~SpeakerArrangement(0) : (SpeakerArrangement(1) << channels) - 1;
}

// Sample buffers of one bus and the channel pointer array the plug-in sees.
struct BusStorage {
    std::vector<std::vector<float>> samples;
    // Points into samples, so it is valid only until samples is resized or assigned again.
    std::vector<float*> pointers;

    // The pointers are collected after samples has its final size, since assign may move the data.
    // A bus of zero channels ends with both lists empty.
    void allocate(int32 channels, int32 frames) {
        samples.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
        pointers.clear();
        for (std::vector<float>& s : samples) pointers.push_back(s.data());
    }
    // Copies one block and writes silence wherever the source has nothing: no source at all, a
    // channel it lacks, or a position past its end. A mono sidechain on a stereo bus thus leaves
    // the right channel silent, and a short sidechain is padded to the input's length.
    void fill(const AudioData* source, int64 start, int32 frames) {
        for (std::size_t c = 0; c < samples.size(); ++c) {
            float* out = samples[c].data();
            for (int32 i = 0; i < frames; ++i) {
                const int64 at = start + i;
                const bool have = source && c < source->channels.size() && at < source->frameCount();
                out[i] = have ? source->channels[c][static_cast<std::size_t>(at)] : 0.0f;
            }
        }
    }
};

// The search starts at 1 because bus 0 is taken as the main input. The first auxiliary bus wins,
// and -1 means there is none.
int32 findSidechainBus(IComponent* component, int32 inputBusCount) {
    for (int32 index = 1; index < inputBusCount; ++index) {
        BusInfo info{};
        if (component->getBusInfo(kAudio, kInput, index, info) == kResultOk && info.busType == kAux)
            return index;
    }
    return -1;
}

bool checkSignal(const AudioData& audio, const char* what, std::string& error) {
    if (audio.channelCount() < 1 || audio.channelCount() > 2) {
        error = std::string("the ") + what + " must be mono or stereo";
        return false;
    }
    // BusStorage::fill compares a position with frameCount only, not with the length of the
    // channel it reads, so unequal channels could be read past their end.
    for (const std::vector<float>& channel : audio.channels) {
        if (static_cast<int64>(channel.size()) != audio.frameCount()) {
            error = std::string("the ") + what + "'s channels differ in length";
            return false;
        }
    }
    // The negated comparison also refuses NaN; infinity passes it and is caught by isfinite.
    if (!(audio.sampleRate > 0.0) || !std::isfinite(audio.sampleRate)) {
        error = std::string("the ") + what + " has no valid sample rate";
        return false;
    }
    if (audio.sampleRate > kMaxRenderSampleRate) {
        char text[160];
        std::snprintf(text, sizeof text, "the %s's sample rate of %.10g Hz is beyond %.10g Hz, faster than any audio interface",
                      what, audio.sampleRate, kMaxRenderSampleRate);
        error = text;
        return false;
    }
    return true;
}

void fillContext(ProcessContext& context, double sampleRate, int64 position) {
    context = {};
    // These flags tell the plug-in which fields it may read; a field added below needs its flag
    // here.
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                    ProcessContext::kContTimeValid;
    context.sampleRate = sampleRate;
    context.projectTimeSamples = position;
    context.continousTimeSamples = position;
    context.tempo = kTempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.projectTimeMusic = static_cast<double>(position) / sampleRate * (kTempo / 60.0);
    // The start of the current bar, in quarter notes: position 5 gives floor(5 / 4) * 4 = 4.
    context.barPositionMusic = std::floor(context.projectTimeMusic / 4.0) * 4.0;
}

}  // namespace

bool renderAudio(PluginInstance& plugin, const AudioData& input, const AudioData* sidechain,
                 const RenderOptions& options, RenderResult& result, std::string& error) {
    // Cleared first, so a call refused early leaves no data of a previous render behind.
    result = RenderResult{};
    if (options.blockSize < 1 || options.blockSize > kMaxBlockSize) {
        error = "the block size must be 1 to " + std::to_string(kMaxBlockSize);
        return false;
    }
    if (!checkSignal(input, "input", error)) return false;
    if (sidechain) {
        if (!checkSignal(*sidechain, "sidechain", error)) return false;
        // Nothing here resamples: both signals are read at the same sample positions, so their
        // rates must be equal.
        if (sidechain->sampleRate != input.sampleRate) {
            error = "the sidechain's sample rate differs from the input's";
            return false;
        }
    }

    IComponent* component = plugin.component();
    IAudioProcessor* processor = plugin.processor();
    const int32 numInputs = component->getBusCount(kAudio, kInput);
    const int32 numOutputs = component->getBusCount(kAudio, kOutput);
    if (numInputs < 1 || numOutputs < 1) {
        error = "the plug-in has no main audio input and output";
        return false;
    }
    // Stays -1 without a sidechain, and the later uses of the index are guarded by the sidechain
    // pointer.
    const int32 sidechainBus = sidechain ? findSidechainBus(component, numInputs) : -1;
    if (sidechain && sidechainBus < 0) {
        error = "the plug-in has no sidechain (aux audio input) bus";
        return false;
    }

    // Buses the file does not feed keep the arrangement they have.
    std::vector<SpeakerArrangement> inArr(static_cast<std::size_t>(numInputs));
    std::vector<SpeakerArrangement> outArr(static_cast<std::size_t>(numOutputs));
    for (int32 dir = 0; dir < 2; ++dir) {
        std::vector<SpeakerArrangement>& arr = dir == 0 ? inArr : outArr;
        const BusDirection direction = dir == 0 ? kInput : kOutput;
        for (int32 i = 0; i < static_cast<int32>(arr.size()); ++i) {
            BusInfo info{};
            // A plug-in that does not report an arrangement gets one built from the bus's channel
            // count, or an empty one if that is not reported either.
            if (processor->getBusArrangement(direction, i, arr[static_cast<std::size_t>(i)]) != kResultOk)
                arr[static_cast<std::size_t>(i)] = component->getBusInfo(kAudio, direction, i, info) == kResultOk
                                                       ? arrangementFor(info.channelCount)
                                                       : SpeakerArr::kEmpty;
        }
    }
    const int32 channels = input.channelCount();
    // The main output is asked for the same layout as the main input, so the result has as many
    // channels as the input file.
    inArr[0] = outArr[0] = arrangementFor(channels);
    if (sidechain) inArr[static_cast<std::size_t>(sidechainBus)] = arrangementFor(sidechain->channelCount());
    // Any answer but kResultOk counts as refusal, even if the plug-in has adjusted its buses to
    // something near the request.
    if (processor->setBusArrangements(inArr.data(), numInputs, outArr.data(), numOutputs) != kResultOk) {
        error = "the plug-in refused " + std::string(channels == 1 ? "mono" : "stereo") + " main buses" +
                (sidechain ? std::string(" with a ") + (sidechain->channelCount() == 1 ? "mono" : "stereo") +
                                 " sidechain"
                           : std::string());
        return false;
    }
    // What the plug-in now holds decides the channel counts of the buffers.
    for (int32 i = 0; i < numInputs; ++i) processor->getBusArrangement(kInput, i, inArr[static_cast<std::size_t>(i)]);
    for (int32 i = 0; i < numOutputs; ++i) processor->getBusArrangement(kOutput, i, outArr[static_cast<std::size_t>(i)]);
    // The copy after process indexes the main output by the input's channel count, so a plug-in
    // that accepts the request but holds another layout has to be stopped here.
    if (SpeakerArr::getChannelCount(inArr[0]) != channels || SpeakerArr::getChannelCount(outArr[0]) != channels) {
        error = "the plug-in did not take the main bus arrangement it accepted";
        return false;
    }

    if (processor->canProcessSampleSize(kSample32) != kResultTrue) {
        error = "the plug-in cannot process 32-bit samples";
        return false;
    }
    // The block size given here is the maximum; the loop sends blocks of this size or shorter.
    ProcessSetup setup{options.processMode, kSample32, options.blockSize, input.sampleRate};
    if (processor->setupProcessing(setup) != kResultOk) {
        error = "the plug-in refused setupProcessing";
        return false;
    }
    // The bus is switched on while the component is still inactive, and switched off again after
    // it is deactivated.
    if (sidechain && component->activateBus(kAudio, kInput, sidechainBus, true) != kResultOk) {
        error = "the plug-in refused to activate its sidechain bus";
        return false;
    }
    if (component->setActive(true) != kResultOk) {
        if (sidechain) component->activateBus(kAudio, kInput, sidechainBus, false);
        error = "the plug-in refused setActive(true)";
        return false;
    }
    processor->setProcessing(true);  // many plug-ins answer kNotImplemented

    // The controller and the processor are told separately: this updates the controller, and the
    // first block carries the same values to the processor.
    if (IEditController* controller = plugin.controller())
        for (const ParameterSetting& s : options.settings) controller->setParamNormalized(s.id, s.normalized);

    std::vector<BusStorage> inStorage(static_cast<std::size_t>(numInputs));
    std::vector<BusStorage> outStorage(static_cast<std::size_t>(numOutputs));
    std::vector<AudioBusBuffers> inBuses(static_cast<std::size_t>(numInputs));
    std::vector<AudioBusBuffers> outBuses(static_cast<std::size_t>(numOutputs));
    // The bus structures keep the address of each pointer array, so neither the storage vectors
    // nor their buffers may be resized after these two loops.
    for (std::size_t i = 0; i < inStorage.size(); ++i) {
        inStorage[i].allocate(SpeakerArr::getChannelCount(inArr[i]), options.blockSize);
        inBuses[i].numChannels = static_cast<int32>(inStorage[i].pointers.size());
        inBuses[i].channelBuffers32 = inStorage[i].pointers.data();
    }
    for (std::size_t i = 0; i < outStorage.size(); ++i) {
        outStorage[i].allocate(SpeakerArr::getChannelCount(outArr[i]), options.blockSize);
        outBuses[i].numChannels = static_cast<int32>(outStorage[i].pointers.size());
        outBuses[i].channelBuffers32 = outStorage[i].pointers.data();
    }

    // Room for each setting and each parameter of the controller, with 64 to spare for IDs outside
    // both: 3 settings and 20 parameters give 87.
    const int32 parameterCapacity =
        static_cast<int32>(options.settings.size()) + (plugin.controller() ? plugin.controller()->getParameterCount() : 0) + 64;
    HostParameterChanges inChanges(static_cast<int32>(options.settings.size()), 1);
    HostParameterChanges outChanges(parameterCapacity, kOutputPointsPerParameter);
    HostEventList inEvents(1);
    HostEventList outEvents(kOutputEventCapacity);
    ProcessContext context{};

    // The pointers are set once; in the loop only the sample count and the contents behind the
    // pointers change.
    ProcessData data{};
    data.processMode = options.processMode;
    data.symbolicSampleSize = kSample32;
    data.numInputs = numInputs;
    data.numOutputs = numOutputs;
    data.inputs = inBuses.data();
    data.outputs = outBuses.data();
    data.inputParameterChanges = &inChanges;
    data.outputParameterChanges = &outChanges;
    data.inputEvents = &inEvents;
    data.outputEvents = &outEvents;
    data.processContext = &context;

    const int64 total = input.frameCount();
    result.output.sampleRate = input.sampleRate;
    // Allocated at full length in advance, so each block is copied straight to its own position.
    result.output.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(total)));
    // Lives across blocks, so a parameter that reports only once keeps that value to the end.
    std::map<ParamID, OutputParameter> lastOutputValues;
    bool ok = true;

    // A signal of no samples still gets one empty block, which carries the settings.
    int64 start = 0;
    do {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. An
        // empty signal gives 0 frames.
        const auto frames = static_cast<int32>(std::min<int64>(options.blockSize, total - start));
        for (std::size_t i = 0; i < inStorage.size(); ++i) {
            const AudioData* source = i == 0 ? &input
                                      : (sidechain && static_cast<int32>(i) == sidechainBus) ? sidechain
                                                                                            : nullptr;
            // Refilled from the source for each block, so nothing a plug-in may have written into
            // its input buffers carries over.
            inStorage[i].fill(source, start, frames);
            inBuses[i].silenceFlags = 0;
        }
        for (std::size_t i = 0; i < outStorage.size(); ++i) {
            // Zeroed first, so a channel the plug-in leaves unwritten comes out silent and does
            // not repeat the previous block.
            outStorage[i].fill(nullptr, 0, frames);
            outBuses[i].silenceFlags = 0;
        }
        inChanges.clear();
        // The settings are sent once, at offset 0 of the first block, so they are in force from
        // the first sample. Later blocks carry no parameter changes.
        if (start == 0) {
            for (const ParameterSetting& s : options.settings) {
                int32 index = 0;
                if (IParamValueQueue* queue = inChanges.addParameterData(s.id, index))
                    queue->addPoint(0, s.normalized, index);
            }
        }
        outChanges.clear();
        outEvents.clear();
        fillContext(context, input.sampleRate, start);
        data.numSamples = frames;

        // Leaves the loop without returning, so that processing is stopped and the component
        // deactivated below. The blocks copied so far stay in the result.
        if (processor->process(data) != kResultOk) {
            error = "process failed in the block at sample " + std::to_string(start);
            ok = false;
            break;
        }

        // Only the main output bus is kept; other output buses get buffers but their audio is
        // dropped.
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
            std::copy_n(outStorage[0].samples[c].begin(), frames,
                        result.output.channels[c].begin() + static_cast<std::ptrdiff_t>(start));
        // Event offsets count from the start of the block, so the block's position is added:
        // offset 10 in the block at 512 becomes 522. Events other than note on and note off are
        // passed over.
        for (int32 i = 0; i < outEvents.getEventCount(); ++i) {
            Event e{};
            if (outEvents.getEvent(i, e) != kResultOk) continue;
            if (e.type == Event::kNoteOnEvent)
                result.notes.push_back({start + e.sampleOffset, true, e.noteOn.channel, e.noteOn.pitch, e.noteOn.velocity});
            else if (e.type == Event::kNoteOffEvent)
                result.notes.push_back({start + e.sampleOffset, false, e.noteOff.channel, e.noteOff.pitch, e.noteOff.velocity});
        }
        for (int32 i = 0; i < outChanges.getParameterCount(); ++i) {
            IParamValueQueue* queue = outChanges.getParameterData(i);
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue && queue->getPointCount() > 0 && queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk)
            {
                OutputParameter& p = lastOutputValues[queue->getParameterId()];
                // Counts rises through 0.5 between the last values of successive reports. Block
                // ends of 0.0, 1.0, 1.0, 0.2, 0.7 count 2; a switch on and off again within one
                // block is not seen. The comparison must come before the stored value is replaced.
                if (p.value < 0.5 && value >= 0.5) ++p.timesSwitchedOn;
                p.id = queue->getParameterId();
                p.value = value;
            }
        }
        start += frames;
    } while (start < total);

    // Asked while the plug-in is still active and after the settings have reached it. The latency
    // is only reported: the output samples are not shifted by it.
    result.latencySamples = processor->getLatencySamples();
    result.droppedEvents = outEvents.droppedCount();
    // The map is ordered by key, so the parameters come out in ascending ID order.
    for (const auto& entry : lastOutputValues) result.outputParameters.push_back(entry.second);

    // Undoes the start in reverse: processing stops, then the component is deactivated, then the
    // sidechain bus is switched off.
    processor->setProcessing(false);
    component->setActive(false);
    if (sidechain) component->activateBus(kAudio, kInput, sidechainBus, false);
    return ok;
}

}  // namespace kvxhost
