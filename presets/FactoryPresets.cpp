/*
 * Builds the table of built-in presets by applying edits to default settings. Each row goes
 * through makeFactoryPreset, most by way of preset, which bundles setDynamics, setKeyFilters and
 * the note into one edit. Settings that no edit touches keep the defaults of GateSettings, so a
 * change to those defaults changes the presets too.
 */
#include "presets/FactoryPresets.h"

namespace KorvaneVX {
namespace {

// The table fills this by position, so reordering the fields would silently shift the numbers: in
// the Kick row -17 is the threshold, 6 the hysteresis and 0.2 the attack.
struct Dynamics {
    int32_t mode;
    int32_t key;
    double thresholdDb, hysteresisDb, attackMs, holdMs, releaseMs, rangeDb, ratio, kneeDb, lookaheadMs;
};

// Overwrites all eleven fields, so none of them keeps its default in a preset built this way.
void setDynamics(GateSettings& s, const Dynamics& d) {
    s.gateMode = d.mode;
    s.keySource = d.key;
    s.thresholdDb = d.thresholdDb;
    s.hysteresisDb = d.hysteresisDb;
    s.attackMs = d.attackMs;
    s.holdMs = d.holdMs;
    s.releaseMs = d.releaseMs;
    s.rangeDb = d.rangeDb;
    s.ratio = d.ratio;
    s.kneeDb = d.kneeDb;
    s.lookaheadMs = d.lookaheadMs;
}

// Dynamics, key filters (0 Hz: off) and trigger note of one preset.
FactoryPreset preset(const char* category, const char* name, const Dynamics& d, double hpHz,
                     int32_t hpSlope, double lpHz, int32_t lpSlope, double bandHz, double bandQ,
                     int32_t midiNote) {
    // Capturing by reference works because makeFactoryPreset runs the edit before it returns and
    // does not keep it.
    return makeFactoryPreset(category, name, [&](GateSettings& s) {
        setDynamics(s, d);
        setKeyFilters(s, hpHz, hpSlope, lpHz, lpSlope, bandHz, bandQ);
        s.midiNote = midiNote;
    });
}

constexpr int32_t k12 = kSlope12dB;
constexpr int32_t k24 = kSlope24dB;

}  // namespace

FactoryPreset makeFactoryPreset(const char* category, const char* name,
                                const std::function<void(GateSettings&)>& edit) {
    FactoryPreset p;
    // Only the pointers are kept, so the texts must outlive the preset; the table passes string
    // literals.
    p.category = category;
    p.name = name;
    // installFactoryPresets compares this with the marker's number, so a preset left at 1 is not
    // added to a folder already marked 1.
    p.sinceVersion = 1;
    if (edit) edit(p.settings);
    return p;
}

void setKeyFilters(GateSettings& s, double hpHz, int32_t hpSlope, double lpHz, int32_t lpSlope,
                   double bandHz, double bandQ) {
    // Snare Bottom passes hpHz 400, lpHz 0 and bandHz 0: the first filter goes on at 400 Hz, and
    // the other two go off with their default frequencies intact.
    s.keyHpOn = hpHz > 0.0;
    if (hpHz > 0.0) s.keyHpHz = hpHz;
    s.keyHpSlope = hpSlope;
    s.keyLpOn = lpHz > 0.0;
    if (lpHz > 0.0) s.keyLpHz = lpHz;
    s.keyLpSlope = lpSlope;
    s.keyBandOn = bandHz > 0.0;
    // Q is guarded together with the frequency: the Tom 10in row stores 182 Hz with Q 4, while
    // rows without a band pass Q 0, which must not replace the default.
    if (bandHz > 0.0) {
        s.keyBandHz = bandHz;
        s.keyBandQ = bandQ;
    }
}

std::vector<FactoryPreset> factoryPresets() {
    const int32_t gate = kModeGate, expand = kModeExpand, duck = kModeDuck;
    const int32_t in = kKeyInternal, ext = kKeyExternal;
    // mode, key, threshold, hysteresis, attack, hold, release, range, ratio, knee, lookahead;
    // then key HP Hz and slope, key LP Hz and slope, key band Hz and Q, MIDI note.
    return {
        preset("Drums", "Kick", {gate, in, -17, 6, 0.2, 40, 100, 10, 2, 6, 5}, 30, k12, 300, k12, 0, 0, 36),
        preset("Drums", "Snare Bottom", {gate, in, -19, 6, 0.2, 30, 100, 12, 2, 6, 5}, 400, k12, 0, k12, 0, 0, 38),
        preset("Drums", "Tom 8in", {gate, in, -10, 6, 0.5, 50, 250, 25, 2, 6, 5}, 120, k12, 600, k12, 0, 0, 50),
        preset("Drums", "Tom 10in", {gate, in, -27.5, 6, 0.5, 50, 250, 25, 2, 6, 10}, 100, k24, 500, k24, 182, 4, 48),
        preset("Drums", "Tom 12in", {gate, in, -14.5, 6, 0.5, 50, 250, 25, 2, 6, 5}, 70, k12, 350, k12, 0, 0, 47),
        preset("Drums", "Tom 14in", {gate, in, -27.5, 6, 0.5, 50, 400, 20, 2, 6, 10}, 55, k24, 280, k24, 100, 4, 43),
        preset("Drums", "Tom 16in", {gate, in, -30, 6, 0.5, 50, 400, 20, 2, 6, 10}, 40, k24, 220, k24, 73, 4, 41),
        preset("Drums", "Hi-Hat Tidy", {expand, in, -40, 4, 0.5, 20, 80, 12, 2, 6, 1}, 2000, k24, 0, k12, 0, 0, 42),
        preset("Bus-FX", "Snare Verb Ducker", {duck, ext, -30, 4, 2, 0, 150, 3, 2, 6, 0}, 150, k12, 0, k12, 0, 0, 36),
        preset("Bus-FX", "Room Mic Expander", {expand, in, -35, 4, 1, 30, 300, 10, 2, 10, 1}, 60, k12, 0, k12, 0, 0, 36),
        makeFactoryPreset("General", "Default", [](GateSettings&) {}),
        preset("General", "Vocal Expander", {expand, in, -45, 4, 5, 50, 400, 12, 2, 6, 1}, 100, k12, 0, k12, 0, 0, 36),
        preset("General", "Guitar Noise Gate", {gate, in, -50, 6, 0.1, 20, 60, 60, 2, 6, 1}, 80, k12, 0, k12, 0, 0, 36),
        preset("General", "Bass-Synth Ducker", {duck, ext, -30, 4, 1, 20, 120, 8, 2, 6, 0}, 30, k12, 200, k12, 0, 0, 36),
    };
}

}  // namespace KorvaneVX
