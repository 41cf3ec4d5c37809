#include "plugin/processor/KorvaneVXProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "engine/multiband/SpareBuffers.h"
#include "plugin/HostBoundary.h"
#include "plugin/meters/MeterBlockComposer.h"
#include "plugin/meters/MeterQueueConfig.h"
#include "plugin/processor/BlockOutputs.h"
#include "plugin/processor/Latency.h"
#include "plugin/PluginIds.h"
#include "plugin/ProcessorMessages.h"
#include "plugin/state/ProcessorState.h"
#include "plugin/state/ReadWholeStream.h"
#include "plugin/ReaperHostApplication.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace KorvaneVX {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kSidechainBus = 1;
// Both the fill level at which process sends a block and the most slices one send removes, so each
// pass of its loop lowers the count.
constexpr int32 kSlicesPerMeterBlock = 32;

// REAPER names the project that contains the instance; every other host shares key 0.
uint64 reaperProjectKey(FUnknown* context) {
    FUnknownPtr<IReaperHostApplication> reaper(context);
    if (!reaper) return 0;
    // The pointer serves only as a number that tells projects apart; it is not dereferenced here.
    return static_cast<uint64>(reinterpret_cast<uintptr_t>(reaper->getReaperParent(3)));
}

// Slot of a latency parameter in the announced values, or -1.
int32 latencySlot(uint32 id) {
    for (size_t i = 0; i < kLatencyParams.size(); ++i) {
        if (kLatencyParams[i].id == id) return static_cast<int32>(i);
    }
    return -1;
}

bool isMonoOrStereo(SpeakerArrangement arr) { return arr == SpeakerArr::kMono || arr == SpeakerArr::kStereo; }

// One value per block, placed at sample offset 0. The host may give no queue, and then the value
// is dropped. index first receives the queue's position and is then reused for the point's.
void addOutputPoint(IParameterChanges& changes, ParamID id, double value) {
    int32 index = 0;
    if (IParamValueQueue* queue = changes.addParameterData(id, index)) queue->addPoint(0, value, index);
}

}  // namespace

KorvaneVXProcessor::KorvaneVXProcessor() : engine(&SpareBuffers::process()), meterSender(this, &meterQueueConfig) {
    for (auto& v : paramValues) v.store(0.0f, std::memory_order_relaxed);
    for (auto& v : announcedLatencyValues) v.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    setControllerClass(kControllerUID);
    resetStoreAndRaiseDirty();
}

KorvaneVXProcessor::~KorvaneVXProcessor() {
    stopTakingSpares();
    leaveLinkHub();
}

FUnknown* KorvaneVXProcessor::createInstance(void* /*context*/) {
    try {
        // The cast picks one of several FUnknown bases; a direct conversion would be ambiguous.
        // The catch below keeps exceptions from crossing the factory.
        return static_cast<IAudioProcessor*>(new KorvaneVXProcessor);
    } catch (...) {
        return nullptr;
    }
}

//--- Parameter store

bool KorvaneVXProcessor::setParam(uint32 id, double value) {
    const int32 index = paramIndex(id);
    if (index < 0 || !std::isfinite(value)) return false;
    paramValues[index].store(static_cast<float>(std::clamp(value, 0.0, 1.0)), std::memory_order_relaxed);
    // The store has caught up, or automation or a state has overtaken the announcement.
    if (const int32 slot = latencySlot(id); slot >= 0)
        announcedLatencyValues[slot].store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    return true;
}

float KorvaneVXProcessor::getParam(uint32 id) const {
    const int32 index = paramIndex(id);
    return index < 0 ? 0.0f : paramValues[index].load(std::memory_order_relaxed);
}

// Does not raise the dirty flag. Callers do that once all their values are in, so that setState
// can store its pairs on top of the defaults first.
void KorvaneVXProcessor::resetParamValues() {
    for (ParamId id : kParamIdList) setParam(id, defaultNormalized(id));
}

void KorvaneVXProcessor::resetStoreAndRaiseDirty() {
    resetParamValues();
    // Last on purpose: the release store makes the values written before it visible to the block
    // that takes the flag.
    raiseSettingsDirty();
}

std::vector<StatePair> KorvaneVXProcessor::collectParamPairs() const {
    std::vector<StatePair> pairs;
    pairs.reserve(kParamIdList.size());
    // Walks the ids rather than the slots, so the saved state does not depend on the order of the
    // array.
    for (ParamId id : kParamIdList) {
        pairs.push_back(floatPair(id, getParam(id)));
    }
    return pairs;
}

// Each value is read whole, but the set is not taken at one instant: a setState running meanwhile
// can leave a mix of old and new. The flag it raises at its end makes a later block rebuild from
// the full set.
std::array<float, kNumWritableParams> KorvaneVXProcessor::storeSnapshot() const {
    std::array<float, kNumWritableParams> store{};
    for (size_t i = 0; i < store.size(); ++i) store[i] = paramValues[i].load(std::memory_order_relaxed);
    return store;
}

GateSettings KorvaneVXProcessor::upcomingSettings() const {
    auto store = storeSnapshot();
    for (size_t i = 0; i < kLatencyParams.size(); ++i) {
        const float announced = announcedLatencyValues[i].load(std::memory_order_relaxed);
        if (!std::isnan(announced)) store[static_cast<size_t>(paramIndex(kLatencyParams[i].id))] = announced;
    }
    return settingsFromParams(store);
}

void KorvaneVXProcessor::startTakingSpares() {
    stopTakingSpares();
    try {
        SpareBuffers::process().addUser(engine.sampleRate(), engine.alignment().capacity());
    } catch (const std::system_error&) {
        return;  // its lock could not be had: the engine waits for buffers of its own
    }
    spareRate = engine.sampleRate();
    spareCapacity = engine.alignment().capacity();
}

void KorvaneVXProcessor::stopTakingSpares() {
    if (spareCapacity == 0) return;
    try {
        SpareBuffers::process().removeUser(spareRate, spareCapacity);
    } catch (const std::system_error&) {
    }
    spareRate = 0.0;
    spareCapacity = 0;
}

// Called only from process, before the block's audio runs, so settings needs no lock.
void KorvaneVXProcessor::rebuildSettings() {
    const auto store = storeSnapshot();
    settings = settingsFromParams(store);
    engine.applySettings(settings, false);
}

bool KorvaneVXProcessor::prepareEngine(double rate, int32 blockSize) {
    try {
        engine.prepare(rate, blockSize);
        engineUsable = true;
        return true;
    } catch (const std::bad_alloc&) {
    }
    // Back to the preparation before. Its buffers fit in the memory they held, so this
    // normally needs none; should it fail too, the engine is not run (the output is
    // silence) until a set-up succeeds.
    try {
        // sampleRate and maxBlockSize still describe the last successful set-up, because
        // setupProcessing changes them only after this method returns true.
        engine.prepare(sampleRate, maxBlockSize);
        engineUsable = true;
    } catch (const std::bad_alloc&) {
        engineUsable = false;
    }
    return false;
}

// Bit 0 stands for the sidechain bus. The atomic or/and changes that bit alone and leaves the
// other bits as they are.
void KorvaneVXProcessor::setSidechainBusActive(bool active) {
    if (active)
        auxActiveMask.fetch_or(1u, std::memory_order_relaxed);
    else
        auxActiveMask.fetch_and(static_cast<uint8_t>(~1u), std::memory_order_relaxed);
}

//--- Link hub

void KorvaneVXProcessor::joinLinkHub() {
    linkMembership.join(linkProjectKey);
    // Without a hub the engine gets a null slot array; initialize does not treat that as an error,
    // so the instance still loads.
    VxLink::Hub* hub = linkMembership.hub();
    // The next settings rebuild writes group and roles into the slot.
    engine.attachLinkSlot(hub ? hub->slots : nullptr, linkMembership.slot());
}

// The engine lets go of the slot before the slot is freed, so it never writes
// into a slot that another instance may take.
void KorvaneVXProcessor::leaveLinkHub() {
    engine.attachLinkSlot(nullptr, -1);
    linkMembership.leave();
}

//--- IPluginBase

tresult PLUGIN_API KorvaneVXProcessor::initialize(FUnknown* context) try {
    if (AudioEffect::initialize(context) != kResultOk) return kResultFalse;

    // The key has to be known before joinLinkHub, which uses it to choose the hub.
    linkProjectKey = reaperProjectKey(context);
    joinLinkHub();

    // The order of these calls fixes the bus indexes: the sidechain is the second audio input and
    // so has index kSidechainBus. It starts inactive, which matches the cleared auxActiveMask.
    addAudioInput(STR16("Main In"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioOutput(STR16("Main Out"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
    addEventOutput(STR16("MIDI Out"), 1, kMain, BusInfo::kDefaultActive);
    return kResultOk;
} catch (...) {
    return resultOfEscapedException();
}

tresult PLUGIN_API KorvaneVXProcessor::terminate() {
    stopTakingSpares();
    leaveLinkHub();
    // The base lets go of a peer the host never disconnected; the meter queue goes with it.
    meterSender.onDisconnect(getPeer());
    return AudioEffect::terminate();
}

//--- IConnectionPoint

tresult PLUGIN_API KorvaneVXProcessor::connect(IConnectionPoint* other) {
    const tresult result = AudioEffect::connect(other);
    if (result != kResultOk) return result;
    meterSender.onConnect(other, hostContext);
    // A host that reconnects an active instance gets its meters back at once, not
    // only after the next activation.
    if (processorActive.load(std::memory_order_acquire)) meterSender.onActivate(processSetup, false);
    return kResultOk;
}

tresult PLUGIN_API KorvaneVXProcessor::disconnect(IConnectionPoint* other) {
    // Only the peer's own disconnection closes the meter queue.
    if (other != nullptr && other == getPeer()) meterSender.onDisconnect(other);
    return AudioEffect::disconnect(other);
}

tresult PLUGIN_API KorvaneVXProcessor::notify(IMessage* message) {
    if (message == nullptr) return kInvalidArgument;
    const FIDString id = message->getMessageID();
    const auto readInt = [message](const char* name) {
        int64 value = 0;
        IAttributeList* attributes = message->getAttributes();
        if (attributes == nullptr || attributes->getInt(name, value) != kResultOk) value = 0;
        return value;
    };
    if (id != nullptr && std::strcmp(id, kEditorOpenMessage) == 0) {
        const int64 open = readInt(kEditorOpenAttr);
        editorOpen.store(open != 0, std::memory_order_relaxed);
        if (open == 0) monitorMode.store(kMonitorOff, std::memory_order_relaxed);
        return kResultOk;
    }
    if (id != nullptr && std::strcmp(id, kLatencyValuesMessage) == 0) {
        takeAnnouncedLatencyValues(*message);
        return kResultOk;
    }
    if (id != nullptr && std::strcmp(id, kMonitorMessage) == 0) {
        const int64 mode = readInt(kMonitorModeAttr);
        const bool known = mode >= kMonitorKey && mode <= kMonitorNotch;
        monitorMode.store(known ? static_cast<int32>(mode) : kMonitorOff, std::memory_order_relaxed);
        return kResultOk;
    }
    return AudioEffect::notify(message);
}

// Values that are absent or not finite announce nothing; others are kept as the
// store would keep them.
void KorvaneVXProcessor::takeAnnouncedLatencyValues(IMessage& message) {
    IAttributeList* attributes = message.getAttributes();
    if (attributes == nullptr) return;
    for (size_t i = 0; i < kLatencyParams.size(); ++i) {
        double value = 0.0;
        if (attributes->getFloat(kLatencyParams[i].attribute, value) != kResultOk || !std::isfinite(value)) continue;
        announcedLatencyValues[i].store(static_cast<float>(std::clamp(value, 0.0, 1.0)), std::memory_order_relaxed);
    }
}

//--- IComponent

tresult PLUGIN_API KorvaneVXProcessor::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    const tresult result = AudioEffect::activateBus(type, dir, index, state);
    // The flag follows the host only once the base class has accepted the bus. While it is clear,
    // process ignores the sidechain even if buffers are passed for it.
    if (result == kResultTrue && type == kAudio && dir == kInput && index == kSidechainBus)
        setSidechainBusActive(state != 0);
    return result;
}

tresult PLUGIN_API KorvaneVXProcessor::setActive(TBool state) {
    // The buffers the settings ask for are made here, off the audio thread. With
    // the stored settings in effect at once (as the first block would have them,
    // nothing having been heard since the reset), those no longer needed go.
    if (state) engine.fitBuffers(upcomingSettings());
    engine.reset();
    if (state) {
        rebuildSettings();
        engine.fitBuffers(upcomingSettings());
        startTakingSpares();
    } else {
        stopTakingSpares();
    }
    meterSampleCounter = 0;
    raiseSettingsDirty();
    // Stored first, so that a connect on another thread either sees it or comes
    // before the queue opens here and is seen by it.
    processorActive.store(state != 0, std::memory_order_release);
    if (state)
        meterSender.onActivate(processSetup, false);
    else
        meterSender.onDeactivate();
    return AudioEffect::setActive(state);
}

tresult PLUGIN_API KorvaneVXProcessor::getState(IBStream* state) try {
    if (state == nullptr) return kResultFalse;
    const std::vector<uint8_t> bytes = buildProcessorState(collectParamPairs());
    const auto size = static_cast<int32>(bytes.size());
    int32 written = 0;
    // Cast only for the SDK's signature: write never changes the buffer.
    void* data = const_cast<uint8_t*>(bytes.data());
    // A short write counts as a failure, so the host is not told that a truncated state was saved.
    if (state->write(data, size, &written) != kResultOk || written != size) return kResultFalse;
    return kResultOk;
} catch (...) {
    return resultOfEscapedException();
}

tresult PLUGIN_API KorvaneVXProcessor::setState(IBStream* state) try {
    if (state == nullptr) return kResultFalse;
    const std::vector<uint8_t> bytes = readWholeStream(state);
    std::vector<StatePair> pairs;
    // Until the payload is recognized nothing is touched, so a refused stream leaves the current
    // parameters in place.
    if (!readProcessorState(bytes.data(), bytes.size(), pairs)) return kResultFalse;

    // Parameters that the state does not mention get their defaults instead of keeping whatever
    // they held before.
    resetParamValues();
    // A damaged payload still restores every pair read before the damage.
    for (const StatePair& pair : pairs) setParam(pair.key, pairFloat(pair));
    raiseSettingsDirty();
    return kResultOk;
} catch (...) {
    return resultOfEscapedException();
}

//--- IAudioProcessor

tresult PLUGIN_API KorvaneVXProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts) {
    if (numOuts != 1 || (numIns != 1 && numIns != 2) || inputs == nullptr || outputs == nullptr)
        return kResultFalse;
    // The main input and output must match, while the sidechain may differ: stereo in and out with
    // a mono sidechain passes, mono in with stereo out does not.
    if (!isMonoOrStereo(outputs[0]) || outputs[0] != inputs[0]) return kResultFalse;
    if (numIns == 2 && !isMonoOrStereo(inputs[1])) return kResultFalse;
    return AudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API KorvaneVXProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    // Because only 32-bit samples are accepted, process uses channelBuffers32 without looking at
    // the sample size.
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API KorvaneVXProcessor::getLatencySamples() {
    return static_cast<uint32>(totalLatencySamples(sampleRate, maxBlockSize, upcomingSettings()));
}

tresult PLUGIN_API KorvaneVXProcessor::setupProcessing(ProcessSetup& setup) {
    // Not positive or not finite counts as 48000, like everywhere else; a finite rate
    // beyond any audio interface's is refused.
    const bool usable = std::isfinite(setup.sampleRate) && setup.sampleRate > 0.0;
    if (usable && setup.sampleRate > kMaxSampleRate) return kResultFalse;
    const ProcessSetup previous = processSetup;
    const tresult result = AudioEffect::setupProcessing(setup);
    if (result != kResultOk) return result;
    const double rate = usable ? setup.sampleRate : 48000.0;
    const int32 blockSize = setup.maxSamplesPerBlock > 0 ? setup.maxSamplesPerBlock : 4096;
    if (!prepareEngine(rate, blockSize)) {
        processSetup = previous;
        return kOutOfMemory;
    }
    engine.fitBuffers(upcomingSettings());
    sampleRate = rate;
    maxBlockSize = blockSize;
    // Capped only so that an absurd rate cannot overflow the conversion.
    meterPeriodSamples = std::max<int64>(1, static_cast<int64>(std::min(sampleRate * (1.0 / 60.0), 1e18)));
    raiseSettingsDirty();
    return kResultOk;
}

uint32 PLUGIN_API KorvaneVXProcessor::getTailSamples() { return 0; }

tresult PLUGIN_API KorvaneVXProcessor::process(ProcessData& data) {
    // 1. Automation: only the last point of each queue counts.
    bool changed = false;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        for (int32 q = 0; q < queues; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr) continue;
            const int32 points = queue->getPointCount();
            if (points <= 0) continue;
            int32 offset = 0;
            ParamValue value = 0.0;
            // With points 0.2 at offset 0 and 0.8 at offset 300, the whole block runs with 0.8.
            if (queue->getPoint(points - 1, offset, value) == kResultOk && setParam(queue->getParameterId(), value))
                changed = true;
        }
    }

    // 2. Settings, also in blocks without audio.
    const bool dirty = settingsDirty.exchange(false, std::memory_order_acq_rel);
    // The exchange reads and clears the flag in one step, so a change announced after it is kept
    // for the next block.
    if (dirty || changed) rebuildSettings();

    // 3. Nothing more without audio. A missing bus array counts as no buses.
    const int32 numInputs = data.inputs != nullptr ? data.numInputs : 0;
    const int32 numOutputs = data.outputs != nullptr ? data.numOutputs : 0;
    if (numInputs <= 0 || numOutputs <= 0 || data.numSamples <= 0) return kResultOk;
    const int32 numSamples = data.numSamples;

    // 4. Transport.
    if (const ProcessContext* context = data.processContext) {
        const bool playing = (context->state & ProcessContext::kPlaying) != 0;
        const bool recording = (context->state & ProcessContext::kRecording) != 0;
        // Recording alone also counts as running. Without a context the state is unknown and is
        // not reported as stopped.
        transportStopped = !playing && !recording;
        engine.setTransport(playing, playing ? context->projectTimeSamples : 0);
    } else {
        transportStopped = false;
        engine.setTransport(false, 0);
    }

    // 5. Output buffers.
    AudioBusBuffers& out = data.outputs[0];
    if (out.channelBuffers32 == nullptr) return kResultOk;
    // No channel is declared silent, even when zeros are written below; the host then simply reads
    // the buffers.
    out.silenceFlags = 0;

    // 6. Editor state: a closed editor always hears the normal output.
    const bool open = editorOpen.load(std::memory_order_relaxed);
    if (open && !lastEditorOpen) {
        meterSampleCounter = 0;
        // The band minima run on while the editor is closed; a fresh opening starts them anew.
        engine.resetBandMinGains();
    }
    lastEditorOpen = open;
    engine.setMetersEnabled(open);
    engine.setMonitorMode(open ? monitorMode.load(std::memory_order_relaxed) : kMonitorOff);

    // 7. Sidechain.
    const float* const* sidechain = nullptr;
    int32 sidechainChannels = 0;
    if (sidechainBusActive() && numInputs >= 2) {
        const AudioBusBuffers& side = data.inputs[kSidechainBus];
        if (side.numChannels >= 1 && side.channelBuffers32 != nullptr && side.channelBuffers32[0] != nullptr) {
            sidechain = side.channelBuffers32;
            // A stereo sidechain whose second pointer is null is used as mono.
            sidechainChannels = (side.numChannels >= 2 && side.channelBuffers32[1] != nullptr) ? 2 : 1;
        }
    }

    // 8. Audio.
    const AudioBusBuffers& in = data.inputs[0];
    float* const* outs = out.channelBuffers32;
    const float* const* ins = in.channelBuffers32;
    // The channels both main buses have: a mono input with a stereo output gives 1.
    const int32 n = std::min(in.numChannels, out.numChannels);
    // Stands for a block without reduction and with a closed gate, in case the engine does not
    // run.
    BlockResult result{1.0, false};
    const bool usable = engineUsable && ins != nullptr && n >= 1 && ins[0] != nullptr && outs[0] != nullptr &&
                        (n < 2 || (ins[1] != nullptr && outs[1] != nullptr));
    const auto frameBytes = static_cast<size_t>(numSamples) * sizeof(float);
    if (usable) {
        const int32 processed = std::min(n, 2);
        engine.process(ins, outs, processed, sidechain, sidechainChannels, numSamples, midiQueue, result);
        // Every output channel the engine did not write is a copy or silence, also the
        // second channel of a stereo output fed from a mono input.
        for (int32 c = processed; c < out.numChannels; ++c) {
            float* dst = outs[c];
            if (dst == nullptr) continue;
            const float* src = c < in.numChannels ? ins[c] : nullptr;
            // A host may process in place. The samples are then already where they belong, and
            // memcpy must not be given overlapping buffers.
            if (src == dst) continue;
            if (src != nullptr)
                std::memcpy(dst, src, frameBytes);
            else
                std::memset(dst, 0, frameBytes);
        }
    } else {
        for (int32 c = 0; c < out.numChannels; ++c)
            if (outs[c] != nullptr) std::memset(outs[c], 0, frameBytes);
        // The engine did not run and so did not empty the queue; the previous block's notes would
        // be sent again.
        midiQueue.count = 0;
        result = BlockResult{1.0, false};
    }

    // 9. Trigger notes. The engine empties the queue at the start of its next block.
    if (IEventList* events = data.outputEvents) {
        for (int32 i = 0; i < midiQueue.count; ++i) {
            Event e = makeNoteEvent(midiQueue.events[i], numSamples);
            events->addEvent(e);
        }
    }

    // 10. Output parameters.
    if (IParameterChanges* outChanges = data.outputParameterChanges) {
        // A smallest gain of 1 reports 0, and a gain of 0 reports 90 dB, which is the value 1.0.
        addOutputPoint(*outChanges, kGainReduction, gainReductionValue(result.minGain));
        addOutputPoint(*outChanges, kGateOpen, gateOpenValue(result.anyOpen));
    }

    // 11. Meters: at once whenever a block's worth of slices waits, and periodically.
    if (open) {
        meterSampleCounter += numSamples;
        // True only if the engine was given sidechain audio in this block, not merely when the bus
        // is active. With 70 slices waiting, the loop sends two blocks and leaves 6 slices.
        const bool sidechainUsed = sidechainChannels > 0;
        while (engine.meters().sliceCount() >= kSlicesPerMeterBlock) sendMeterBlock(sidechainUsed);
        if (meterSampleCounter >= meterPeriodSamples) {
            // Keeps the remainder so that the rate does not drift. At 48 kHz the period is 800
            // samples: blocks of 512 count 512, then 1024, which sends and leaves 224. The period
            // is at least 1, so this never divides by zero.
            meterSampleCounter %= meterPeriodSamples;
            sendMeterBlock(sidechainUsed);
        }
    }
    return kResultOk;
}

void KorvaneVXProcessor::sendMeterBlock(bool sidechainActive) {
    const int32 n = std::min(engine.meters().sliceCount(), kSlicesPerMeterBlock);
    const DataExchangeBlock block = meterSender.getCurrentOrNewBlock();
    if (block.blockID != InvalidDataExchangeBlockID && block.data != nullptr && block.size >= kMeterBlockBytes) {
        const MeterBlockContext context{sampleRate, sidechainActive, transportStopped, settings.linkGroup > 0};
        const MeterBlock composed = composeMeterBlock(engine, context);
        std::memcpy(block.data, &composed, kMeterBlockBytes);
        // The late and read sums start afresh only once a block carries them.
        engine.clearLinkLateAndReads();
        meterSender.sendCurrentBlock();
    } else if (block.blockID != InvalidDataExchangeBlockID) {
        // Too small or without memory: back at once, or a later close would wait for it.
        meterSender.discardCurrentBlock();
    }
    // Sent or not, the period's slices and block meters are done with.
    engine.dropMeterSlices(n);
    engine.takeBlockMeters();
    engine.resetBandMinGains();
}

}  // namespace KorvaneVX
