#pragma once
// What the controller gathered from the meter blocks since the editor page
// last asked: peaks held, counts summed, the newest slices kept in order.

#include <cstdint>
#include <vector>

#include "engine/meters/MeterSlice.h"

namespace KorvaneVX {

struct MeterSnapshot {
    static constexpr size_t kMaxSlices = 4096;

    bool fresh = false;
    float inputPeakDb[2] = {-200.0f, -200.0f};
    float keyPeakDb = -200.0f;
    float outputPeakDb[2] = {-200.0f, -200.0f};
    float gainReductionDb = 0.0f;
    int32_t gateState = 0;
    int32_t triggerCount = 0;
    int32_t lastVelocity = 0;
    uint32_t statusFlags = 0;
    int32_t latencySamples = 0;
    bool sidechainActive = false;
    float sliceSeconds = 0.0025f;
    float sampleRate = 0.0f;
    std::vector<MeterSlice> slices;  // oldest first
    int32_t bandCount = 2;
    float bandGainReductionDb[3] = {0.0f, 0.0f, 0.0f};
    int32_t linkMembers = 0;
    int32_t linkSenders = 0;
    int32_t linkLate = 0;
    int32_t linkReads = 0;
};

}  // namespace KorvaneVX
