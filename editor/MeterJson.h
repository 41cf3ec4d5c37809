#pragma once
// "getVxMeters": what the meter blocks brought since the page last asked, as the
// page reads it, with the record-arm state of the instance's track.

#include <cstdint>

#include "plugin/meters/MeterSnapshot.h"
#include "webview/JsonText.h"

namespace KorvaneVX {

class KorvaneVXController;

// Levels as doubles with the exact value of their single-precision source, counts and
// flags as unsigned numbers of their 32 bits, the seven slice columns oldest first.
webhost::Json meterSnapshotToJson(const MeterSnapshot& snapshot, int32_t recordArm);

// 1 armed, 0 not (also for a value that is no number), -1 outside REAPER, before its
// extension is known or without a track.
int32_t queryRecordArm(const KorvaneVXController& controller);

}  // namespace KorvaneVX
