/*
 * Rebuilds a keystroke as a window message and posts it to the parent of the browser window,
 * without waiting for it to be handled.
 */
#include "platform/HostKeys.h"

#include <windows.h>

namespace kvx::platform {

bool postKeyToHostWindow(void* browserWindow, const HostKeyStroke& key) {
    if (!browserWindow || key.vk < 1 || key.vk > 254) return false;
    HWND target = GetAncestor(static_cast<HWND>(browserWindow), GA_PARENT);
    if (!target || target == GetDesktopWindow()) return false;

    // The layout of a keystroke message's lParam.
    const UINT scan = MapVirtualKeyW(key.vk, MAPVK_VK_TO_VSC) & 0xFFu;
    // Example: A has scan code 0x1E, so a first press gives 0x001E0001 and its release 0xC01E0001.
    uint32_t lParam = 1u | (scan << 16);
    if (key.extended) lParam |= 1u << 24;
    if (key.alt) lParam |= 1u << 29;
    if (!key.down || key.repeat) lParam |= 1u << 30;
    if (!key.down) lParam |= 1u << 31;

    // Ctrl+Alt is how AltGr arrives, so it counts as an ordinary key.
    const bool system = (key.alt && !key.ctrl) || key.vk == VK_F10;
    const UINT message = system ? (key.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (key.down ? WM_KEYDOWN : WM_KEYUP);
    return PostMessageW(target, message, WPARAM(key.vk), LPARAM(lParam)) != 0;
}

}  // namespace kvx::platform
