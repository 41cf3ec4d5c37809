#pragma once
// Host-visible parameter ids and the one fixed order of the writable ones.

#include <array>
#include <cstddef>
#include <cstdint>

namespace KorvaneVX {

enum ParamId : uint32_t {
    kBypass = 1,

    kMode = 100,
    kThreshold = 101,
    kHysteresis = 102,
    kAttack = 103,
    kHold = 104,
    kRelease = 105,
    kRange = 106,
    kRatio = 107,
    kKnee = 108,
    kLookahead = 109,
    kStereoLink = 110,
    kKeySource = 111,
    kOutput = 112,

    kKeyHp = 300,
    kKeyHpFreq = 301,
    kKeyHpSlope = 302,
    kKeyLp = 303,
    kKeyLpFreq = 304,
    kKeyLpSlope = 305,
    kKeyBand = 306,
    kKeyBandFreq = 307,
    kKeyBandQ = 308,

    kBleedReject = 400,
    kRejectFreq = 401,
    kRejectQ = 402,
    kRejectMargin = 403,
    kRejectSource = 404,

    kMidiOut = 500,
    kMidiNote = 501,
    kMidiChannel = 502,
    kVelocityMode = 503,
    kVelocitySpan = 504,
    kFixedVelocity = 505,
    kRetriggerSensitivity = 506,
    kRetriggerTime = 507,
    kNoteLength = 508,

    kKeyFocus = 600,
    kFocusFreq = 601,
    kFocusWidth = 602,
    kFocusSlope = 603,
    kKeyNotch = 604,
    kNotchFreq = 605,
    kNotchQ = 606,
    kNotchDepth = 607,

    kGainReduction = 900,
    kGateOpen = 901,

    kLinkGroup = 1000,
    kLinkRole = 1001,

    kMultiband = 2000,
    kBands = 2001,
    kCrossoverLow = 2002,
    kCrossoverHigh = 2003,
    kCrossoverPhase = 2004,
    kBand1Gate = 2016,
    kBand1Depth = 2017,
    kBand2Gate = 2032,
    kBand2Depth = 2033,
    kBand3Gate = 2048,
    kBand3Depth = 2049,
};

inline constexpr size_t kNumWritableParams = 58;
inline constexpr size_t kNumParams = 60;

// Registration order of the writable parameters, and the order of processor-state
// pairs, preset lines and every walk. Bypass sits after the MIDI block on purpose:
// the host's parameter indices were fixed with it there.
inline constexpr std::array<ParamId, kNumWritableParams> kParamIdList{
    kMode, kThreshold, kHysteresis, kAttack, kHold, kRelease, kRange, kRatio, kKnee, kLookahead,
    kStereoLink, kKeySource, kOutput,
    kKeyHp, kKeyHpFreq, kKeyHpSlope, kKeyLp, kKeyLpFreq, kKeyLpSlope, kKeyBand, kKeyBandFreq,
    kKeyBandQ,
    kBleedReject, kRejectFreq, kRejectQ, kRejectMargin, kRejectSource,
    kMidiOut, kMidiNote, kMidiChannel, kVelocityMode, kVelocitySpan, kFixedVelocity,
    kRetriggerSensitivity, kRetriggerTime, kNoteLength,
    kBypass,
    kKeyFocus, kFocusFreq, kFocusWidth, kFocusSlope, kKeyNotch, kNotchFreq, kNotchQ, kNotchDepth,
    kLinkGroup, kLinkRole,
    kMultiband, kBands, kCrossoverLow, kCrossoverHigh, kCrossoverPhase,
    kBand1Gate, kBand1Depth, kBand2Gate, kBand2Depth, kBand3Gate, kBand3Depth,
};

// Band b (0..2) of the multiband section.
constexpr uint32_t bandGateId(int b) { return 2016u + 16u * static_cast<uint32_t>(b); }
constexpr uint32_t bandDepthId(int b) { return 2017u + 16u * static_cast<uint32_t>(b); }

}  // namespace KorvaneVX
