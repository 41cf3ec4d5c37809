#pragma once
// Small types shared by the engine and the processor around it.

#include <cstdint>

enum MonitorMode : int32_t {
    kMonitorOff = 0,    // normal output
    kMonitorKey = 1,    // the filtered key
    kMonitorDelta = 2,  // what the gain removes
    kMonitorFocus = 3,  // the key through Key Focus alone (full path only)
    kMonitorNotch = 4,  // what Key Notch removes from the key (full path only)
};

// What one block did, for the "Gain Reduction" and "Gate Open" outputs.
struct BlockResult {
    double minGain = 1.0;
    bool anyOpen = false;
};

struct MidiOutEvent {
    int32_t sampleOffset = 0;
    bool noteOn = false;
    int32_t channel = 9;  // zero-based
    int32_t pitch = 36;
    int32_t velocity = 0;
};

// Fixed-size event queue filled by the engine on the audio thread.
struct MidiOutQueue {
    static constexpr int32_t kCapacity = 512;
    MidiOutEvent events[kCapacity];
    int32_t count = 0;

    // Dropped silently when full.
    void append(const MidiOutEvent& e) {
        if (count < kCapacity) events[count++] = e;
    }
};

// One sample of both channels.
struct StereoPair {
    double left = 0.0;
    double right = 0.0;
};
