/*
 * Turns a Windows key code into an X key event and sends it to the outermost window around the
 * browser's. The code becomes a keysym and then, through the server's keyboard map, a keycode,
 * while hostTopLevel climbs the window tree to find the target. Each stroke uses its own
 * connection, and X errors are ignored from before the climb until the event has been processed. A
 * failure at any step gives false, and no step is retried.
 */
#include "platform/HostKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdint>

namespace kvx::platform {
namespace {

// The X keysym of a Windows virtual key; 0 for a key without one.
KeySym keysymOfVirtualKey(uint32_t vk, bool extended) {
    // The letter keysyms are consecutive, so the offset carries over: 0x43 ('C') gives XK_a + 2,
    // which is XK_c. The lower-case keysym names the key itself, without Shift.
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    // Covers F1 to F24; 0x74, for example, gives XK_F1 + 4, which is XK_F5.
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    switch (vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    // Both Enter keys share one virtual-key code, and only the extended flag tells the keypad's
    // from the main one. Control and Alt use it the same way for right and left.
    case 0x0D: return extended ? XK_KP_Enter : XK_Return;
    case 0x10: return XK_Shift_L;
    case 0x11: return extended ? XK_Control_R : XK_Control_L;
    case 0x12: return extended ? XK_Alt_R : XK_Alt_L;
    case 0x13: return XK_Pause;
    case 0x14: return XK_Caps_Lock;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case 0x25: return XK_Left;
    case 0x26: return XK_Up;
    case 0x27: return XK_Right;
    case 0x28: return XK_Down;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6C: return XK_KP_Separator;
    case 0x6D: return XK_KP_Subtract;
    case 0x6E: return XK_KP_Decimal;
    case 0x6F: return XK_KP_Divide;
    case 0x90: return XK_Num_Lock;
    case 0x91: return XK_Scroll_Lock;
    case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    // These punctuation codes are mapped by their characters on a US keyboard.
    case 0xBA: return XK_semicolon;
    case 0xBB: return XK_equal;
    case 0xBC: return XK_comma;
    case 0xBD: return XK_minus;
    case 0xBE: return XK_period;
    case 0xBF: return XK_slash;
    case 0xC0: return XK_grave;
    case 0xDB: return XK_bracketleft;
    case 0xDC: return XK_backslash;
    case 0xDD: return XK_bracketright;
    case 0xDE: return XK_apostrophe;
    default: return 0;
    }
}

// The parent of window, or 0 when it cannot be asked.
Window parentOf(Display* display, Window window, Window& root) {
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    // Xlib allocates the child list even though only the parent is wanted, so it has to be freed
    // here.
    if (children) XFree(children);
    return parent;
}

// The top-level window (a child of the root) that holds the host's window above
// the browser's; 0 when the browser's window is itself top-level or gone.
Window hostTopLevel(Display* display, Window browser) {
    Window root = 0;
    // The climb starts at the parent, so the browser's own window can never be returned as the
    // target.
    Window window = parentOf(display, browser, root);
    if (!window || window == root) return 0;
    // With the browser in E, E in H and H under the root, the first round moves from E to H and
    // the second returns H. The limit of 64 guarantees an end even if windows are moved around
    // during the climb.
    for (int depth = 0; depth < 64; ++depth) {
        const Window parent = parentOf(display, window, root);
        if (!parent) return 0;
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool postKeyToHostWindow(void* browserWindow, const HostKeyStroke& key) {
    // Rejects unusable strokes before a connection is opened.
    if (!browserWindow || key.vk < 1 || key.vk > 254) return false;
    const KeySym keysym = keysymOfVirtualKey(key.vk, key.extended);
    if (!keysym) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // A window that vanished must not end the host through the default handler;
    // the handler is process-wide, so the host's own comes back at once.
    XSync(display, False);
    // Has to be in place before hostTopLevel, whose queries fail with an X error if a window has
    // gone.
    auto* previous = XSetErrorHandler(ignoreErrors);

    bool sent = false;
    const Window target = hostTopLevel(display, Window(reinterpret_cast<uintptr_t>(browserWindow)));
    // 0 when no key of the current keyboard map produces this keysym; nothing is sent then.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (target && code) {
        // Zero-initialised, so the fields not set below, such as the pointer coordinates, are 0.
        XKeyEvent event{};
        event.type = key.down ? KeyPress : KeyRelease;
        event.display = display;
        event.window = target;
        event.root = DefaultRootWindow(display);
        event.subwindow = None;
        event.time = CurrentTime;
        event.same_screen = True;
        event.keycode = code;
        // The receiver reads held modifiers from this field, so a shortcut such as Ctrl+S needs it
        // along with the keycode. Alt is reported as Mod1, its customary place.
        event.state = (key.alt ? Mod1Mask : 0u) | (key.ctrl ? ControlMask : 0u);
        const long mask = key.down ? KeyPressMask : KeyReleaseMask;
        // Goes to clients that selected this kind of key event on the target; True lets it pass on
        // to ancestors if none did. A nonzero result means the event could be encoded, not that a
        // client acted on it.
        sent = XSendEvent(display, target, True, mask, reinterpret_cast<XEvent*>(&event)) != 0;
        // Sends the event and collects any error from it while errors are still ignored; the
        // handler may be restored only after this.
        XSync(display, False);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent;
}

}  // namespace kvx::platform
