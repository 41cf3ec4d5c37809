#pragma once
// Open / hold / release decision of one detector channel, with hysteresis.

#include <cstdint>

enum GateState : int32_t { kStateClosed = 0, kStateOpen = 1, kStateHold = 2, kStateReleased = 3 };

// Meter priority of a state code: open 3, hold 2, released 1, anything else 0.
inline int32_t statePriority(int32_t code) {
    switch (code) {
        case kStateOpen: return 3;
        case kStateHold: return 2;
        case kStateReleased: return 1;
        default: return 0;
    }
}

struct GateStateMachine {
    double openThreshold = 0.01;
    double closeThreshold = 0.0063;
    int32_t holdSamples = 0;  // H; may be 0 or negative (releases at once)
    int32_t state = kStateReleased;
    int32_t holdCounter = 0;

    void configure(double open, double close, int32_t hold) {
        openThreshold = open;
        closeThreshold = close < open ? close : open;
        holdSamples = hold;
    }
    void reset() {
        state = kStateReleased;
        holdCounter = 0;
    }
    // True when open or holding after this sample.
    bool step(double level, bool allowed) {
        switch (state) {
            case kStateOpen:
                if (level >= closeThreshold) return true;
                if (holdSamples >= 1) {
                    state = kStateHold;
                    holdCounter = holdSamples - 1;
                    return true;
                }
                state = kStateReleased;
                return false;
            case kStateHold:
                if (level >= closeThreshold && allowed) {
                    state = kStateOpen;
                    return true;
                }
                if (holdCounter > 0) {
                    --holdCounter;
                    return true;
                }
                state = kStateReleased;
                return false;
            default:  // closed or released
                if (level >= openThreshold && allowed) {
                    state = kStateOpen;
                    return true;
                }
                return false;
        }
    }
};
