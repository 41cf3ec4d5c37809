#pragma once
// The two messages the edit controller sends the processor over the connection
// point: whether the editor is open (which turns the meter flow on and off) and
// which monitor mode the editor asks for. Both sides use these names.

namespace KorvaneVX {

// Integer attribute kEditorOpenAttr: non-zero while the editor is open.
inline constexpr const char* kEditorOpenMessage = "KorvaneVX.EditorOpen";
inline constexpr const char* kEditorOpenAttr = "open";

// Integer attribute kMonitorModeAttr: a MonitorMode, 1..4; anything else means 0.
inline constexpr const char* kMonitorMessage = "KorvaneVX.Monitor";
inline constexpr const char* kMonitorModeAttr = "mode";

}  // namespace KorvaneVX
