/*
 * Holds one complete set of gate settings as a plain value that can be copied and compared whole.
 * GateEngine::reconfigure hands the same struct to the mixer, alignment, link and monitor stages,
 * so they all work from one snapshot.
 */
#pragma once
// Every user setting of one instance, in plain units. The member initialisers
// are the factory defaults of the whole plug-in; nothing here validates (the
// engine sanitises its own copy on every apply).

#include <cstdint>

// Unscoped with a fixed int32_t base, so the values convert straight into the int32_t fields
// below; the type does not stop a field from holding a number outside its enum.
enum GateMode : int32_t { kModeGate = 0, kModeExpand = 1, kModeDuck = 2 };
enum KeySource : int32_t { kKeyInternal = 0, kKeyExternal = 1 };
enum KeySlope : int32_t { kSlope12dB = 0, kSlope24dB = 1 };
enum FocusSlope : int32_t { kFocus24dB = 0, kFocus48dB = 1 };
enum RejectSource : int32_t { kRejectBand = 0, kRejectSidechain = 1 };
enum VelocityMode : int32_t { kVelocityFixed = 0, kVelocityDynamic = 1 };
enum CrossoverPhase : int32_t { kPhaseZeroLatency = 0, kPhaseLinear = 1 };
enum LinkRole : int32_t { kRoleSendReceive = 0, kRoleSend = 1, kRoleReceive = 2 };

struct GateSettings {
    int32_t gateMode = kModeGate;
    double thresholdDb = -40.0;
    // Distance in dB from the opening to the closing level: -40 dB less 4 dB closes at -44 dB, or
    // 0.01 and about 0.0063 linear, the defaults of GateStateMachine.
    double hysteresisDb = 4.0;
    double attackMs = 0.5;
    // At 48 kHz, 50 ms is 2400 samples.
    double holdMs = 50.0;
    double releaseMs = 250.0;
    double rangeDb = 40.0;
    double ratio = 2.0;
    double kneeDb = 6.0;
    double lookaheadMs = 1.0;
    bool stereoLink = true;
    int32_t keySource = kKeyInternal;
    double outputDb = 0.0;

    bool keyHpOn = true;
    double keyHpHz = 30.0;
    int32_t keyHpSlope = kSlope12dB;
    bool keyLpOn = false;
    double keyLpHz = 8000.0;
    int32_t keyLpSlope = kSlope12dB;
    bool keyBandOn = false;
    double keyBandHz = 150.0;
    double keyBandQ = 2.0;

    bool keyFocusOn = false;
    double focusHz = 150.0;
    double focusWidthOct = 0.5;
    int32_t focusSlope = kFocus24dB;
    bool keyNotchOn = false;
    double notchHz = 250.0;
    double notchQ = 5.0;
    double notchDepthDb = 30.0;

    bool bleedRejectOn = false;
    int32_t rejectSource = kRejectBand;
    double rejectHz = 250.0;
    double rejectQ = 2.0;
    double rejectMarginDb = 0.0;

    bool midiOut = false;
    int32_t midiNote = 36;
    // MIDI status bytes count channels from zero, so 10 is sent as 9.
    int32_t midiChannel = 10;  // one-based
    int32_t velocityMode = kVelocityDynamic;
    double velocitySpanDb = 30.0;
    int32_t fixedVelocity = 100;
    double retriggerSensDb = 6.0;
    double retriggerMs = 40.0;
    double noteLengthMs = 20.0;

    bool bypass = false;

    bool multiband = false;
    int32_t bands = 2;
    double crossoverLowHz = 250.0;
    double crossoverHighHz = 2500.0;
    int32_t crossoverPhase = kPhaseZeroLatency;
    // Sized for three bands whatever the band count, so the third entry counts in the comparison
    // even with two bands.
    bool bandGate[3] = {true, true, true};
    double bandDepth[3] = {1.0, 1.0, 1.0};  // fraction 0..1

    int32_t linkGroup = 0;  // 0 off, 1..8 groups A..H
    int32_t linkRole = kRoleSendReceive;

    // Compares every field by value, arrays element by element; a NaN in any double makes a set
    // unequal even to itself.
    bool operator==(const GateSettings&) const = default;
};
