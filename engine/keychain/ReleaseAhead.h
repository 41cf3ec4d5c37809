#pragma once
// The dB walk of up to two gain envelopes' releases, worked out ahead for a
// block. It depends on nothing but the envelopes' states, so its chain of
// dependent steps can run beside other serial work (the key filters' waves)
// instead of after it; the envelopes then take their release steps from it.

#include <cstdint>

struct ReleaseAhead {
    double fromDb[2] = {0.0, 0.0};  // gain dB before the block
    double toDb[2] = {0.0, 0.0};    // where the release heads (-96 for silence)
    double coef = 0.0;
    double* db[2] = {nullptr, nullptr};  // dB after each sample, n of them

    // GainEnvelope's release step, in its order of operations.
    static double step(double d, double to, double coef) { return ((d > -96.0 ? d : -96.0) - to) * coef + to; }

    // The n steps of both lanes one after the other; the waves give the same bits.
    void run(int32_t n) const {
        for (int32_t c = 0; c < 2; ++c) {
            double d = fromDb[c];
            double* out = db[c];
            for (int32_t i = 0; i < n; ++i) out[i] = d = step(d, toDb[c], coef);
        }
    }
};
