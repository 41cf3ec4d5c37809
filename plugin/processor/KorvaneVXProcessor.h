#pragma once
// The audio processor component of one plug-in instance: it owns the parameter
// store, the settings built from it and the gate engine, and per block stores
// automation, runs the engine, emits trigger notes and the two output
// parameters, sends meter blocks while the editor is open, and reports the
// latency the settings ask for.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/GateEngine.h"
#include "engine/GateSettings.h"
#include "engine/link/LinkMembership.h"
#include "plugin/state/PairChunk.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/ProcessorMessages.h"
#include "public.sdk/source/vst/utility/dataexchange.h"
#include "public.sdk/source/vst/vstaudioeffect.h"

namespace KorvaneVX {

// The highest sample rate setupProcessing accepts: twice the fastest rate audio
// interfaces run at (768 kHz). Far above it, buffers sized from the rate would
// take gigabytes and the reported latency would be absurd, so such a set-up is
// refused before anything is allocated.
inline constexpr double kMaxSampleRate = 1536000.0;

class KorvaneVXProcessor : public Steinberg::Vst::AudioEffect
{
public:
    KorvaneVXProcessor();
    ~KorvaneVXProcessor() override;

    // For the class factory: a new processor through IAudioProcessor with one
    // reference, or null when it cannot be made.
    static Steinberg::FUnknown* createInstance(void* context);

    //--- IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;

    //--- IConnectionPoint
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    //--- IComponent
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

    //--- IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;

    //--- Parameter store: one float each, no lock.
    // False for an id outside the store or a value that is not finite; else
    // stores the value clamped to 0..1 and returns true, changed or not.
    bool setParam(Steinberg::uint32 id, double value);
    // 0 for an id outside the store.
    float getParam(Steinberg::uint32 id) const;
    void resetParamValues();
    // {id, bits of the stored float} for every writable id, in list order.
    std::vector<StatePair> collectParamPairs() const;

    // Fills and sends one meter block; audio thread only. Removes up to 32 of the
    // engine's slices and starts new block meters whether or not a block went out.
    void sendMeterBlock(bool sidechainActive);

    // The host project that keys this instance's link hub: REAPER's current
    // project, or 0 in every other host.
    Steinberg::uint64 projectKey() const { return linkProjectKey; }
    // This instance's hub and slot there (none and -1 before initialize and after terminate).
    const VxLink::LinkMembership& linkHubMembership() const { return linkMembership; }
    // The engine, for reading what it holds; never while process runs.
    const GateEngine& gateEngine() const { return engine; }

private:
    std::array<float, kNumWritableParams> storeSnapshot() const;
    // The settings the next blocks are heading for: the store with the latency
    // values the controller announced laid over it.
    GateSettings upcomingSettings() const;
    // While active, the engine may take the process's spare full-path buffers
    // of its rate and ring capacity.
    void startTakingSpares();
    void stopTakingSpares();
    void takeAnnouncedLatencyValues(Steinberg::Vst::IMessage& message);
    void rebuildSettings();
    // Prepares the engine for the set-up; when memory runs out on the way, prepares it
    // again as it was before. False when memory ran out.
    bool prepareEngine(double rate, Steinberg::int32 blockSize);
    void resetStoreAndRaiseDirty();
    void raiseSettingsDirty() { settingsDirty.store(true, std::memory_order_release); }
    bool sidechainBusActive() const { return (auxActiveMask.load(std::memory_order_relaxed) & 1u) != 0; }
    void setSidechainBusActive(bool active);
    // Membership in the project's link hub, made in initialize and ended in
    // terminate and the destructor.
    void joinLinkHub();
    void leaveLinkHub();

    std::atomic<float> paramValues[kNumWritableParams];
    // The latency values the controller announced ahead of the host's delivery, in
    // kLatencyParams order; NaN where none waits. Any store of that parameter ends it.
    std::atomic<float> announcedLatencyValues[kLatencyParams.size()];
    std::atomic<bool> settingsDirty{true};
    GateSettings settings{};
    GateEngine engine;
    // The rate and ring capacity registered with the process's spares; 0 while none.
    double spareRate = 0.0;
    Steinberg::int32 spareCapacity = 0;
    std::atomic<uint8_t> auxActiveMask{0};
    double sampleRate = 48000.0;
    Steinberg::int32 maxBlockSize = 4096;
    // False only after a preparation and its undoing both ran out of memory.
    bool engineUsable = true;
    MidiOutQueue midiQueue{};
    VxLink::LinkMembership linkMembership;
    Steinberg::uint64 linkProjectKey = 0;
    bool transportStopped = false;
    Steinberg::Vst::DataExchangeHandler meterSender;
    // Between setActive(true) and setActive(false): a reconnection opens the meter queue again.
    std::atomic<bool> processorActive{false};
    std::atomic<bool> editorOpen{false};
    std::atomic<Steinberg::int32> monitorMode{0};
    bool lastEditorOpen = false;
    Steinberg::int64 meterSampleCounter = 0;
    Steinberg::int64 meterPeriodSamples = 800;
};

}  // namespace KorvaneVX
