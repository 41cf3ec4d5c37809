#pragma once
// Hands a key stroke that the editor's page did not want to the host's window, so
// that the host's own shortcuts keep working while the editor has the focus.

#include <cstdint>

namespace kvx::platform {

// One key stroke, described by its Windows virtual-key code.
struct HostKeyStroke {
    bool down = true;
    uint32_t vk = 0;  // 1 .. 254
    bool extended = false;
    bool repeat = false;
    bool alt = false;
    bool ctrl = false;
};

// browserWindow is the editor browser's own native window (a window handle on
// Windows, an X11 window id on Linux). Posts the stroke to the host's window above
// it without waiting; false when there is no such window, the key has no
// equivalent on this system or the post failed.
bool postKeyToHostWindow(void* browserWindow, const HostKeyStroke& key);

}  // namespace kvx::platform
