#pragma once
// Runs a whole signal through a plug-in instance block by block, as a host with a
// playing transport would, and collects its output audio, notes and output parameters.

#include "tools/vst3host/audio/AudioData.h"
#include "tools/vst3host/PluginInstance.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <string>
#include <vector>

namespace kvxhost {

// The fastest sample rate a render runs at: twice the fastest rate audio interfaces
// offer (768 kHz). A file that claims more is damaged or made up, and a plug-in
// would size its buffers from it.
inline constexpr double kMaxRenderSampleRate = 1536000.0;

struct ParameterSetting {
    Steinberg::Vst::ParamID id = 0;
    Steinberg::Vst::ParamValue normalized = 0.0;
};

struct RenderOptions {
    Steinberg::int32 blockSize = 512;
    Steinberg::int32 processMode = Steinberg::Vst::kRealtime;  // or kOffline
    // Sent in the first block (one point at offset 0 each) and set on the controller.
    std::vector<ParameterSetting> settings;
};

struct MidiNote {
    Steinberg::int64 sampleOffset = 0;  // from the start of the signal
    bool noteOn = false;
    Steinberg::int16 channel = 0;
    Steinberg::int16 pitch = 0;
    float velocity = 0.0f;  // 0..1 as the event carries it
};

struct OutputParameter {
    Steinberg::Vst::ParamID id = 0;
    Steinberg::Vst::ParamValue value = 0.0;  // the last point of the last block that had one
    // Blocks in which the value rose from below 0.5 to 0.5 or more (from 0 at the start):
    // for a switch such as "Gate Open", how often it turned on.
    Steinberg::int64 timesSwitchedOn = 0;
};

struct RenderResult {
    AudioData output;  // main output: the input's channel count, length and rate; not shifted
    Steinberg::uint32 latencySamples = 0;  // getLatencySamples after the last block
    std::vector<MidiNote> notes;  // note-on and note-off events, in order
    std::vector<OutputParameter> outputParameters;  // ascending id
    Steinberg::int64 droppedEvents = 0;  // output events beyond the per-block capacity
};

// The main input has 1 or 2 channels and a sample rate up to kMaxRenderSampleRate; the
// optional sidechain has 1 or 2 channels and the input's sample rate, and goes to the first aux audio input bus, which is activated for
// the render only (a shorter sidechain is padded with silence). The instance is set up
// at the input's rate, activated, run and deactivated, so it can render again. False,
// with the reason in error, when the plug-in refuses a step; result is then incomplete.
bool renderAudio(PluginInstance& plugin, const AudioData& input, const AudioData* sidechain,
                 const RenderOptions& options, RenderResult& result, std::string& error);

}  // namespace kvxhost
