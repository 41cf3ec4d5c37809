#pragma once
// What one engine block becomes for the host: VST note events from the queued
// trigger notes, and the values of the "Gain Reduction" and "Gate Open" outputs.
// Pure and allocation-free, for the audio thread.

#include "engine/EngineTypes.h"
#include "pluginterfaces/vst/ivstevents.h"

namespace KorvaneVX {

// A live event on bus 0 at the queued offset clamped into the block; note-on
// velocities become velocity * (1/127) in single precision.
Steinberg::Vst::Event makeNoteEvent(const MidiOutEvent& note, Steinberg::int32 numSamples);

// Reduction in dB of the block's smallest gain, 0..90: 90 when that gain is 0 or NaN.
double gainReductionDb(double minGain);

// Normalized values of the two output parameters.
inline double gainReductionValue(double minGain) { return gainReductionDb(minGain) / 90.0; }
inline double gateOpenValue(bool anyOpen) { return anyOpen ? 1.0 : 0.0; }

}  // namespace KorvaneVX
