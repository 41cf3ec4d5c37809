#pragma once
// The unlinked detector's steady stretches: both channels' detector windows
// and, with bleed reject, both reject windows pushed in one loop together with
// the magnitudes, the level maximum and the allowed tests. As passes of their
// own these stages stored and reloaded every value several times over.

#include <cstdint>

#include "engine/dsp/SlidingMaxWindow.h"

struct UnlinkedDetectIo {
    const double* key0 = nullptr;  // the filtered keys, as they are
    const double* key1 = nullptr;
    // The bleed references, as they are or as magnitudes; null without bleed reject.
    const double* ref0 = nullptr;
    const double* ref1 = nullptr;
    double margin = 1.0;  // the reject margin factor
    double* level0 = nullptr;
    double* level1 = nullptr;
    double* level = nullptr;  // the larger of the two
    bool* allowed0 = nullptr;
    bool* allowed1 = nullptr;
    // When given, the reject windows are left to the caller: the references'
    // magnitudes go here and the allowed flags are not written.
    double* magnitude0 = nullptr;
    double* magnitude1 = nullptr;

    // The same streams from sample i on.
    UnlinkedDetectIo from(int32_t i) const {
        const auto at = [i](auto* p) { return p ? p + i : p; };
        UnlinkedDetectIo o = *this;
        o.key0 = at(key0);
        o.key1 = at(key1);
        o.ref0 = at(ref0);
        o.ref1 = at(ref1);
        o.level0 = at(level0);
        o.level1 = at(level1);
        o.level = at(level);
        o.allowed0 = at(allowed0);
        o.allowed1 = at(allowed1);
        o.magnitude0 = at(magnitude0);
        o.magnitude1 = at(magnitude1);
        return o;
    }
};

// count pushes (no more than any run's count) by the runs' rule: detector
// window c takes the magnitude of key c (0 when not finite), reject window c
// (reject not null: two runs) that of ref c; level c is the detector window's
// result, allowed c is !(level c < reject result c * margin), true without
// reject or, with io.magnitude0, not written (the magnitudes of ref c stored
// instead). The runs' newer maxima are left where the pushes took them, for
// endSteadyRun. The same bits as push per window and sample.
void pushUnlinkedSteady(SlidingMaxWindow::SteadyRun (&detector)[2], SlidingMaxWindow::SteadyRun* reject,
                        const UnlinkedDetectIo& io, int32_t count);
