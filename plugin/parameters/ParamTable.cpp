/*
 * Holds one compile-time table that describes each parameter: title, kind, units, range, curve,
 * flags, and how to read and write its GateSettings field. Small constexpr builders fill the rows
 * by kind, while field and bandField supply getter and setter pairs that carry a value as a
 * double. Static assertions tie the number, order and flags of the rows to the rest of the
 * parameter code, so a misplaced row fails to compile. The lookups at the end return views of the
 * table or pointers into it, and defaultPlainOf derives defaults from a default-built GateSettings
 * because the rows store none.
 */
#include "plugin/parameters/ParamTable.h"

#include <iterator>
#include <type_traits>
#include <utility>

namespace KorvaneVX {
namespace {

// The member is a template argument, so the two lambdas capture nothing and a row needs no state
// of its own to reach its field.
template <auto Member>
constexpr SettingsField field() {
    using T = std::remove_cvref_t<decltype(std::declval<GateSettings&>().*Member)>;
    // The cast back to T truncates for an integer field, so 2.9 is stored as 2, and makes any
    // non-zero value true for a bool. A caller that wants rounding must round before it calls the
    // setter.
    return {[](const GateSettings& s) { return static_cast<double>(s.*Member); },
            [](GateSettings& s, double v) { s.*Member = static_cast<T>(v); }};
}

// A pointer to member can name the whole array but not one element of it, so the index K is passed
// separately and applied inside the lambdas.
template <auto ArrayMember, int K>
constexpr SettingsField bandField() {
    using T = std::remove_cvref_t<decltype((std::declval<GateSettings&>().*ArrayMember)[K])>;
    return {[](const GateSettings& s) { return static_cast<double>((s.*ArrayMember)[K]); },
            [](GateSettings& s, double v) { (s.*ArrayMember)[K] = static_cast<T>(v); }};
}

// The row keeps a span, not a copy, so the labels must have static storage. The highest value
// follows from their number: three modes from 0 give 0..2, and the two band counts from 2 give
// 2..3.
constexpr ParamDef listParam(ParamId id, const char* title, std::span<const char* const> items,
                              SettingsField f, int32_t firstValue = 0) {
    return {id, title, ParamKind::List, nullptr, items, nullptr, nullptr, nullptr, firstValue,
            firstValue + static_cast<int32_t>(items.size()) - 1, 0, kFlagCanAutomate | kFlagList,
            FieldMapping::Step, f};
}

// Taking the curve as a template argument lets curvePlain and curveNormalized become plain
// one-argument functions for it. The two integer limits stay 0 because the range lives in the
// curve.
template <const ParamCurve& C>
constexpr ParamDef mappedParam(ParamId id, const char* title, const char* units,
                                int32_t precision, SettingsField f,
                                FieldMapping mapping = FieldMapping::Curve) {
    return {id, title, ParamKind::Mapped, units, {}, &C, &curvePlain<C>, &curveNormalized<C>,
            0, 0, precision, kFlagCanAutomate, mapping, f};
}

constexpr ParamDef intParam(ParamId id, const char* title, int32_t lo, int32_t hi,
                             SettingsField f) {
    return {id, title, ParamKind::Integer, nullptr, {}, nullptr, nullptr, nullptr, lo, hi, 0,
            kFlagCanAutomate, FieldMapping::Step, f};
}

// A toggle given an empty field gets the mapping None, since there is no setting to read or write;
// Gate Open is built that way.
constexpr ParamDef toggleParam(ParamId id, const char* title, SettingsField f,
                                int32_t flags = kFlagCanAutomate) {
    return {id,     title, ParamKind::Toggle, nullptr, {}, nullptr, nullptr, nullptr, 0, 1, 0,
            flags, f.get ? FieldMapping::Switch : FieldMapping::None, f};
}

// A label's position decides its number, counted from the firstValue of the row that uses the
// list. Inserting or reordering labels therefore changes what an already stored number means.
constexpr const char* kModeItems[] = {"Gate", "Expand", "Duck"};
constexpr const char* kKeySourceItems[] = {"Internal", "External"};
constexpr const char* kKeySlopeItems[] = {"12 dB/oct", "24 dB/oct"};
constexpr const char* kRejectSourceItems[] = {"Band", "Sidechain"};
constexpr const char* kVelocityModeItems[] = {"Fixed", "Dynamic"};
constexpr const char* kFocusSlopeItems[] = {"24 dB/oct", "48 dB/oct"};
constexpr const char* kLinkGroupItems[] = {"Off", "A", "B", "C", "D", "E", "F", "G", "H"};
constexpr const char* kLinkRoleItems[] = {"Send & Receive", "Send", "Receive"};
constexpr const char* kBandsItems[] = {"2", "3"};
constexpr const char* kCrossoverPhaseItems[] = {"Zero Latency", "Linear Phase"};

using S = GateSettings;

// The writable rows must stand in kParamIdList order with the two outputs after them, as the
// assertions below demand. The band depth rows are marked Fraction because their plain value is a
// percentage while the settings field holds a hundredth of it.
constexpr ParamDef kTable[] = {
    listParam(kMode, "Mode", kModeItems, field<&S::gateMode>()),
    mappedParam<kThresholdCurve>(kThreshold, "Threshold", "dB", 1, field<&S::thresholdDb>()),
    mappedParam<kHysteresisCurve>(kHysteresis, "Hysteresis", "dB", 1, field<&S::hysteresisDb>()),
    mappedParam<kAttackCurve>(kAttack, "Attack", "ms", 2, field<&S::attackMs>()),
    mappedParam<kHoldCurve>(kHold, "Hold", "ms", 1, field<&S::holdMs>()),
    mappedParam<kReleaseCurve>(kRelease, "Release", "ms", 1, field<&S::releaseMs>()),
    mappedParam<kRangeCurve>(kRange, "Range", "dB", 1, field<&S::rangeDb>()),
    mappedParam<kRatioCurve>(kRatio, "Ratio", ":1", 2, field<&S::ratio>()),
    mappedParam<kKneeCurve>(kKnee, "Knee", "dB", 1, field<&S::kneeDb>()),
    mappedParam<kLookaheadCurve>(kLookahead, "Lookahead", "ms", 2, field<&S::lookaheadMs>()),
    toggleParam(kStereoLink, "Stereo Link", field<&S::stereoLink>()),
    listParam(kKeySource, "Key Source", kKeySourceItems, field<&S::keySource>()),
    mappedParam<kOutputCurve>(kOutput, "Output", "dB", 1, field<&S::outputDb>()),

    toggleParam(kKeyHp, "Key HP", field<&S::keyHpOn>()),
    mappedParam<kFrequencyCurve>(kKeyHpFreq, "Key HP Freq", "Hz", 0, field<&S::keyHpHz>()),
    listParam(kKeyHpSlope, "Key HP Slope", kKeySlopeItems, field<&S::keyHpSlope>()),
    toggleParam(kKeyLp, "Key LP", field<&S::keyLpOn>()),
    mappedParam<kFrequencyCurve>(kKeyLpFreq, "Key LP Freq", "Hz", 0, field<&S::keyLpHz>()),
    listParam(kKeyLpSlope, "Key LP Slope", kKeySlopeItems, field<&S::keyLpSlope>()),
    toggleParam(kKeyBand, "Key Band", field<&S::keyBandOn>()),
    mappedParam<kFrequencyCurve>(kKeyBandFreq, "Key Band Freq", "Hz", 0, field<&S::keyBandHz>()),
    mappedParam<kBandQCurve>(kKeyBandQ, "Key Band Q", "", 2, field<&S::keyBandQ>()),

    toggleParam(kBleedReject, "Bleed Reject", field<&S::bleedRejectOn>()),
    mappedParam<kFrequencyCurve>(kRejectFreq, "Reject Freq", "Hz", 0, field<&S::rejectHz>()),
    mappedParam<kBandQCurve>(kRejectQ, "Reject Q", "", 2, field<&S::rejectQ>()),
    mappedParam<kRejectMarginCurve>(kRejectMargin, "Reject Margin", "dB", 1,
                                    field<&S::rejectMarginDb>()),
    listParam(kRejectSource, "Reject Source", kRejectSourceItems, field<&S::rejectSource>()),

    toggleParam(kMidiOut, "MIDI Out", field<&S::midiOut>()),
    intParam(kMidiNote, "MIDI Note", 0, 127, field<&S::midiNote>()),
    intParam(kMidiChannel, "MIDI Channel", 1, 16, field<&S::midiChannel>()),
    listParam(kVelocityMode, "Velocity Mode", kVelocityModeItems, field<&S::velocityMode>()),
    mappedParam<kVelocitySpanCurve>(kVelocitySpan, "Velocity Span", "dB", 1,
                                    field<&S::velocitySpanDb>()),
    intParam(kFixedVelocity, "Fixed Velocity", 1, 127, field<&S::fixedVelocity>()),
    mappedParam<kRetriggerSensitivityCurve>(kRetriggerSensitivity, "Retrigger Sensitivity", "dB",
                                            1, field<&S::retriggerSensDb>()),
    mappedParam<kRetriggerTimeCurve>(kRetriggerTime, "Retrigger Time", "ms", 1,
                                     field<&S::retriggerMs>()),
    mappedParam<kNoteLengthCurve>(kNoteLength, "Note Length", "ms", 1, field<&S::noteLengthMs>()),

    toggleParam(kBypass, "Bypass", field<&S::bypass>(), kFlagCanAutomate | kFlagBypass),

    toggleParam(kKeyFocus, "Key Focus", field<&S::keyFocusOn>()),
    mappedParam<kFrequencyCurve>(kFocusFreq, "Focus Freq", "Hz", 0, field<&S::focusHz>()),
    mappedParam<kFocusWidthCurve>(kFocusWidth, "Focus Width", "oct", 2,
                                  field<&S::focusWidthOct>()),
    listParam(kFocusSlope, "Focus Slope", kFocusSlopeItems, field<&S::focusSlope>()),
    toggleParam(kKeyNotch, "Key Notch", field<&S::keyNotchOn>()),
    mappedParam<kFrequencyCurve>(kNotchFreq, "Notch Freq", "Hz", 0, field<&S::notchHz>()),
    mappedParam<kNotchQCurve>(kNotchQ, "Notch Q", "", 2, field<&S::notchQ>()),
    mappedParam<kNotchDepthCurve>(kNotchDepth, "Notch Depth", "dB", 1, field<&S::notchDepthDb>()),

    listParam(kLinkGroup, "Link Group", kLinkGroupItems, field<&S::linkGroup>()),
    listParam(kLinkRole, "Link Role", kLinkRoleItems, field<&S::linkRole>()),

    toggleParam(kMultiband, "Multiband", field<&S::multiband>()),
    listParam(kBands, "Bands", kBandsItems, field<&S::bands>(), 2),
    mappedParam<kFrequencyCurve>(kCrossoverLow, "Crossover Low", "Hz", 0,
                                 field<&S::crossoverLowHz>()),
    mappedParam<kFrequencyCurve>(kCrossoverHigh, "Crossover High", "Hz", 0,
                                 field<&S::crossoverHighHz>()),
    listParam(kCrossoverPhase, "Crossover Phase", kCrossoverPhaseItems,
              field<&S::crossoverPhase>()),
    toggleParam(kBand1Gate, "Band 1 Gate", bandField<&S::bandGate, 0>()),
    mappedParam<kPercentCurve>(kBand1Depth, "Band 1 Depth", "%", 0, bandField<&S::bandDepth, 0>(),
                               FieldMapping::Fraction),
    toggleParam(kBand2Gate, "Band 2 Gate", bandField<&S::bandGate, 1>()),
    mappedParam<kPercentCurve>(kBand2Depth, "Band 2 Depth", "%", 0, bandField<&S::bandDepth, 1>(),
                               FieldMapping::Fraction),
    toggleParam(kBand3Gate, "Band 3 Gate", bandField<&S::bandGate, 2>()),
    mappedParam<kPercentCurve>(kBand3Depth, "Band 3 Depth", "%", 0, bandField<&S::bandDepth, 2>(),
                               FieldMapping::Fraction),

    {kGainReduction, "Gain Reduction", ParamKind::OutputLevel, "dB", {}, nullptr, nullptr, nullptr,
     0, 90, 1, kFlagReadOnly, FieldMapping::None, {}},
    toggleParam(kGateOpen, "Gate Open", {}, kFlagReadOnly),
};

// The array takes its size from its rows, so this is what catches a row added or dropped without a
// matching change to kNumParams.
static_assert(std::size(kTable) == kNumParams);

constexpr bool tableFollowsIdList() {
    for (size_t i = 0; i < kNumWritableParams; ++i) {
        // A writable row mapped to None is refused as well, since it would have no settings field
        // behind it and its default would come out as 0.
        if (kTable[i].id != kParamIdList[i] || kTable[i].mapping == FieldMapping::None) return false;
    }
    // Indices 58 and 59 are the first two after the writable rows, so a change to
    // kNumWritableParams must be carried over here.
    return kTable[58].id == kGainReduction && kTable[59].id == kGateOpen;
}
static_assert(tableFollowsIdList(), "writable rows must follow kParamIdList, outputs last");

// Only toggles choose their flags; every other kind has the one set its factory gives it.
constexpr bool flagsFollowKinds() {
    for (const ParamDef& def : kTable) {
        // Flags are compared for equality, so an extra flag fails just as a missing one does.
        // Toggles pass unchecked because Bypass adds kFlagBypass and Gate Open is read-only; the
        // last branch covers mapped and integer rows.
        const bool fits = def.kind == ParamKind::List ? def.flags == (kFlagCanAutomate | kFlagList)
                          : def.kind == ParamKind::OutputLevel ? def.flags == kFlagReadOnly
                          : def.kind == ParamKind::Toggle      ? true
                                                                : def.flags == kFlagCanAutomate;
        if (!fits) return false;
    }
    return true;
}
static_assert(flagsFollowKinds());

}  // namespace

std::span<const ParamDef> paramTable() { return kTable; }

// A plain prefix is enough because tableFollowsIdList guarantees that the outputs come last.
std::span<const ParamDef> writableParamTable() {
    return std::span<const ParamDef>(kTable).first(kNumWritableParams);
}

// Outputs are found too: 900 returns the Gain Reduction row, although isKnownParamId(900) is
// false. The result is null for an id without a row, so callers must check it before use.
const ParamDef* findParamDef(uint32_t id) {
    for (const ParamDef& def : kTable) {
        if (def.id == id) return &def;
    }
    return nullptr;
}

double defaultPlainOf(const ParamDef& def) {
    // Reading the defaults from a fresh GateSettings keeps them in one place: changing an
    // initialiser there changes the parameter's default as well.
    const GateSettings defaults{};
    switch (def.mapping) {
        case FieldMapping::Fraction:
            // Scales the stored fraction to the row's percentage, so a field of 0.5 gives 50.
            return 100.0 * def.field.get(defaults);
        case FieldMapping::Switch:
        case FieldMapping::Curve:
        case FieldMapping::Step:
            return def.field.get(defaults);
        case FieldMapping::None:
            // These rows have no getter to call, so both outputs fall through to 0.
            break;
    }
    return 0.0;
}

}  // namespace KorvaneVX
