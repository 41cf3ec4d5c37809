#pragma once
// What the key analysis decided for one sample. The full path holds it back in
// the analysis ring by the alignment delay, so that it meets the audio it
// controls together with a link partner's level and the linear-phase bands.

struct KeyAnalysis {
    double detectorL = 0.0;  // detector levels (linear); equal when linked
    double detectorR = 0.0;
    double triggerPeak = 0.0;  // trigger-window peak of the key tap, 0 while the trigger is off
    double monitorKeyL = 0.0;  // the filtered key, or the Focus / Notch monitor signal
    double monitorKeyR = 0.0;
    bool allowedL = true;  // bleed-reject verdicts
    bool allowedR = true;
};
