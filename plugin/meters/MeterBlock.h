#pragma once
// The meter block: the 704-byte wire format in which the processor reports to
// the controller what the engine measured since the last block. The struct is
// the layout itself (little-endian, no padding), so a block is composed in a
// local MeterBlock and copied into the queue in one piece.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace KorvaneVX {

inline constexpr uint32_t kMeterBlockVersion = 2;
inline constexpr uint32_t kMeterBlockBytes = 704;
inline constexpr int32_t kMeterBlockSlices = 32;
inline constexpr int32_t kMeterBlockBands = 3;

// Bits of MeterBlock::statusFlags.
namespace MeterStatus {
inline constexpr uint32_t kBleedStageActive = 1;
inline constexpr uint32_t kKeyListenAudible = 2;
inline constexpr uint32_t kDeltaAudible = 4;
inline constexpr uint32_t kTransportStopped = 8;
inline constexpr uint32_t kMultibandAudible = 16;
inline constexpr uint32_t kLinkClockRunning = 32;
inline constexpr uint32_t kLinkSlotHeld = 64;
inline constexpr uint32_t kLinkGroupSet = 128;
}  // namespace MeterStatus

struct MeterBlock {
    uint32_t blockVersion = 0;
    uint32_t sliceCount = 0;
    float sliceSeconds = 0.0f;
    float sampleRate = 0.0f;
    uint32_t sidechainActive = 0;
    uint32_t statusFlags = 0;
    int32_t latencySamples = 0;
    float inputPeakDb[2] = {0.0f, 0.0f};
    float keyPeakDb = 0.0f;
    float outputPeakDb[2] = {0.0f, 0.0f};
    float gainReductionDb = 0.0f;
    int32_t gateState = 0;
    int32_t triggerCount = 0;
    int32_t lastVelocity = 0;
    float sliceKeyDb[kMeterBlockSlices] = {};
    float sliceInputDb[kMeterBlockSlices] = {};
    float sliceOutputDb[kMeterBlockSlices] = {};
    float sliceGrDb[kMeterBlockSlices] = {};
    uint8_t sliceGateState[kMeterBlockSlices] = {};
    uint8_t sliceTrigger[kMeterBlockSlices] = {};
    uint8_t sliceVelocity[kMeterBlockSlices] = {};
    int32_t bandCount = 0;
    float bandGainReductionDb[kMeterBlockBands] = {0.0f, 0.0f, 0.0f};
    int32_t linkMembers = 0;
    int32_t linkSenders = 0;
    int32_t linkLate = 0;
    int32_t linkReads = 0;
};

static_assert(std::endian::native == std::endian::little, "the meter block is little-endian on the wire");
static_assert(sizeof(MeterBlock) == kMeterBlockBytes);
static_assert(offsetof(MeterBlock, latencySamples) == 24 && offsetof(MeterBlock, lastVelocity) == 60);
static_assert(offsetof(MeterBlock, sliceKeyDb) == 64 && offsetof(MeterBlock, sliceGateState) == 576);
static_assert(offsetof(MeterBlock, bandCount) == 672 && offsetof(MeterBlock, linkReads) == 700);

}  // namespace KorvaneVX
