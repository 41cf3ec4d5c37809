#pragma once
// The messages the edit controller sends the processor over the connection
// point: whether the editor is open (which turns the meter flow on and off),
// which monitor mode the editor asks for, and the values that set the latency
// just before the host is asked to re-read it. Both sides use these names.

#include <array>

#include "plugin/parameters/ParamIds.h"

namespace KorvaneVX {

// Integer attribute kEditorOpenAttr: non-zero while the editor is open.
inline constexpr const char* kEditorOpenMessage = "KorvaneVX.EditorOpen";
inline constexpr const char* kEditorOpenAttr = "open";

// Integer attribute kMonitorModeAttr: a MonitorMode, 1..4; anything else means 0.
inline constexpr const char* kMonitorMessage = "KorvaneVX.Monitor";
inline constexpr const char* kMonitorModeAttr = "mode";

// One float attribute per parameter that moves the latency, its normalized value
// on the controller. The host delivers the same values to process later; until
// it does, the processor counts them in the latency it reports.
inline constexpr const char* kLatencyValuesMessage = "KorvaneVX.LatencyValues";

struct LatencyParam {
    ParamId id;
    const char* attribute;
};
// Exactly the parameters whose change asks the host to re-read the latency.
inline constexpr std::array<LatencyParam, 5> kLatencyParams{{
    {kLookahead, "lookahead"},
    {kLinkGroup, "linkGroup"},
    {kLinkRole, "linkRole"},
    {kMultiband, "multiband"},
    {kCrossoverPhase, "crossoverPhase"},
}};

}  // namespace KorvaneVX
