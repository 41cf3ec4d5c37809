/*
 * Builds a VST 3 note event from a MIDI note record and converts a linear gain into decibels of
 * reduction.
 */
#include "plugin/processor/BlockOutputs.h"

#include <algorithm>
#include <cmath>

namespace KorvaneVX {

using namespace Steinberg;
using namespace Steinberg::Vst;

Event makeNoteEvent(const MidiOutEvent& note, int32 numSamples) {
    Event e{};
    e.busIndex = 0;
    // The inner maximum keeps the upper bound at 0 for an empty block, as std::clamp needs its
    // bounds in order.
    e.sampleOffset = std::clamp<int32>(note.sampleOffset, 0, std::max<int32>(numSamples - 1, 0));
    e.ppqPosition = 0.0;
    e.flags = Event::kIsLive;
    if (note.noteOn) {
        e.type = Event::kNoteOnEvent;
        e.noteOn.channel = static_cast<int16>(note.channel);
        e.noteOn.pitch = static_cast<int16>(note.pitch);
        e.noteOn.tuning = 0.0f;
        e.noteOn.velocity = static_cast<float>(note.velocity) * (1.0f / 127.0f);
        e.noteOn.length = 0;
        e.noteOn.noteId = -1;
    } else {
        e.type = Event::kNoteOffEvent;
        e.noteOff.channel = static_cast<int16>(note.channel);
        e.noteOff.pitch = static_cast<int16>(note.pitch);
        e.noteOff.velocity = 0.0f;
        e.noteOff.noteId = -1;
        e.noteOff.tuning = 0.0f;
    }
    return e;
}

double gainReductionDb(double minGain) {
    // Written as a negation so that NaN gives 90 too, like zero, whose logarithm is not finite.
    if (!(minGain > 0.0)) return 90.0;
    // A gain of 0.5 gives about 6.02; a gain above 1 gives 0.
    return std::clamp(-20.0 * std::log10(minGain), 0.0, 90.0);
}

}  // namespace KorvaneVX
