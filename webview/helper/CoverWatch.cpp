#include "webview/helper/CoverWatch.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <glib-unix.h>

#include <utility>
#include <vector>

#include "webview/helper/CoveredByWindows.h"

namespace webhost::helper {

namespace {

// Windows come and go between two requests; an error on this connection only means
// that one of them is gone, and the call that failed says so. The handler is the
// process's, so errors of other connections (GDK's) go on to the one before.
::Display* trapped = nullptr;
XErrorHandler previous = nullptr;

int onError(::Display* display, XErrorEvent* error) {
    if (display == trapped) return 0;
    return previous ? previous(display, error) : 0;
}

// Every call on this connection is made inside one; requests end with an XSync
// inside it, so that no error of theirs arrives after it.
class ErrorTrap {
public:
    explicit ErrorTrap(::Display* display) {
        trapped = display;
        previous = XSetErrorHandler(onError);
    }
    ~ErrorTrap() {
        XSetErrorHandler(previous);
        trapped = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
};

// Checks a window drag or a burst of restacking asks for at most every this often.
constexpr guint kCoalesceMs = 100;
// More of an opaque region than this is not read: what is read is opaque all the same.
constexpr long kMaxRegionLongs = 4 * 1024;

struct Property {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned char* data = nullptr;
    bool read = false;

    Property(::Display* display, Window window, Atom name, Atom wanted, long longs) {
        unsigned long after = 0;
        read = XGetWindowProperty(display, window, name, 0, longs, False, wanted, &type, &format, &items, &after,
                                  &data) == Success;
    }
    ~Property() {
        if (data) XFree(data);
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    bool is(Atom wanted) const { return read && type == wanted && format == 32; }
    // Format 32 comes as longs; the values are 32 bits.
    unsigned long at(unsigned long i) const { return reinterpret_cast<const unsigned long*>(data)[i] & 0xffffffffUL; }
};

}  // namespace

std::unique_ptr<CoverWatch> CoverWatch::open(const char* displayName, Window window,
                                             std::function<void(bool)> changed) {
    ::Display* display = XOpenDisplay(displayName);
    if (!display) return nullptr;
    return std::unique_ptr<CoverWatch>(new CoverWatch(display, window, std::move(changed)));
}

CoverWatch::CoverWatch(::Display* display, Window window, std::function<void(bool)> changed)
    : display_(display), window_(window), root_(DefaultRootWindow(display)), changed_(std::move(changed)) {
    ErrorTrap trap(display_);
    const char* names[] = {"_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_OPAQUE_REGION",
                           "_NET_WM_WINDOW_OPACITY"};
    Atom atoms[4] = {};
    XInternAtoms(display_, const_cast<char**>(names), 4, False, atoms);
    state_ = atoms[0];
    hidden_ = atoms[1];
    opaqueRegion_ = atoms[2];
    opacity_ = atoms[3];
    int shapeError = 0, major = 0, minor = 0;
    shape_ = XShapeQueryExtension(display_, &shapeEvent_, &shapeError) && XShapeQueryVersion(display_, &major, &minor);
    inputShape_ = shape_ && (major > 1 || (major == 1 && minor >= 1));
    // Top-level windows stacked, moved, resized, mapped, made, destroyed and
    // reparented; the screen resized; the editor's window moved or resized.
    XSelectInput(display_, root_, SubstructureNotifyMask | StructureNotifyMask);
    XSelectInput(display_, window_, StructureNotifyMask);
    XSync(display_, False);
    readWatch_ = g_unix_fd_add(ConnectionNumber(display_), G_IO_IN, onReadable, this);
    schedule();
}

CoverWatch::~CoverWatch() {
    if (readWatch_) g_source_remove(readWatch_);
    if (due_) g_source_remove(due_);
    XCloseDisplay(display_);
}

gboolean CoverWatch::onReadable(gint, GIOCondition, gpointer self) {
    static_cast<CoverWatch*>(self)->takeEvents();
    return G_SOURCE_CONTINUE;
}

gboolean CoverWatch::onDue(gpointer self) {
    CoverWatch& watch = *static_cast<CoverWatch*>(self);
    watch.due_ = 0;
    bool unseen = false;
    {
        ErrorTrap trap(watch.display_);
        unseen = watch.check();
        XSync(watch.display_, False);
    }
    // The answers may have brought events along, which the descriptor no longer shows;
    // taking them makes no request, so none comes in after the last is taken.
    watch.takeEvents();
    if (unseen != watch.unseen_) {
        watch.unseen_ = unseen;
        watch.changed_(unseen);
    }
    return G_SOURCE_REMOVE;
}

void CoverWatch::takeEvents() {
    ErrorTrap trap(display_);
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        // Other properties change all the time (titles, user times) and say nothing here.
        if (event.type == PropertyNotify && event.xproperty.atom != state_ && event.xproperty.atom != opaqueRegion_ &&
            event.xproperty.atom != opacity_)
            continue;
        schedule();
    }
}

void CoverWatch::schedule() {
    if (!due_) due_ = g_timeout_add(kCoalesceMs, onDue, this);
}

void CoverWatch::describe(Window w, StackedWindow& f) {
    // Watched before it is read, so that no change slips in between.
    XSelectInput(display_, w, PropertyChangeMask);
    if (shape_) XShapeSelectInput(display_, w, ShapeNotifyMask);
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return;  // gone: hides nothing
    f.viewable = a.map_state == IsViewable;
    f.inputOutput = a.c_class == InputOutput;
    if (!f.viewable || !f.inputOutput) return;
    f.inside = {a.x + a.border_width, a.y + a.border_width, a.width, a.height};
    f.border = a.border_width;
    f.depth = a.depth;
    f.shaped = shaped(w, a);
    // What a compositor is asked to show at less than full opacity; a property it
    // cannot read counts as such.
    const Property opacity(display_, w, opacity_, XA_CARDINAL, 1);
    f.translucent = !opacity.read || (opacity.type != None && !(opacity.is(XA_CARDINAL) && opacity.items == 1 &&
                                                                  opacity.at(0) == 0xffffffffUL));
    if (a.depth != 32) return;
    const Property region(display_, w, opaqueRegion_, XA_CARDINAL, kMaxRegionLongs);
    f.hasOpaqueRegion = region.is(XA_CARDINAL);
    if (!f.hasOpaqueRegion) return;
    for (unsigned long r = 0; r + 3 < region.items; r += 4)
        f.opaqueRegion.push_back({(long long)region.at(r), (long long)region.at(r + 1), (long long)region.at(r + 2),
                                  (long long)region.at(r + 3)});
}

bool CoverWatch::shaped(Window w, const XWindowAttributes& a) {
    if (!shape_) return false;
    Bool bounding = False, clip = False;
    int bx, by, cx, cy;
    unsigned bw, bh, cw, ch;
    if (!XShapeQueryExtents(display_, w, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch) || bounding || clip)
        return true;
    if (!inputShape_) return false;
    // A window that lets the pointer through (the compositor's overlay, on-screen
    // displays) is seldom one that hides what is under it.
    int rects = 0, ordering = 0;
    XRectangle* input = XShapeGetRectangles(display_, w, ShapeInput, &rects, &ordering);
    const bool partial = !input || rects != 1 || input[0].x > 0 || input[0].y > 0 ||
                         input[0].x + int(input[0].width) < a.width || input[0].y + int(input[0].height) < a.height;
    if (input) XFree(input);
    return partial;
}

bool CoverWatch::check() {
    XWindowAttributes own;
    Window child = None;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(display_, window_, &own) ||
        !XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child))
        return false;

    // Up to the root's child that holds the editor; a client on the way that is
    // minimised where the window manager keeps it mapped shows nothing.
    Window topLevel = None;
    bool hidden = false;
    for (Window w = window_;;) {
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == None) return false;
        if (parent == root_) {
            topLevel = w;
            break;
        }
        XSelectInput(display_, parent, StructureNotifyMask | PropertyChangeMask);
        const Property state(display_, parent, state_, XA_ATOM, 64);
        if (state.is(XA_ATOM))
            for (unsigned long i = 0; i < state.items; ++i) hidden = hidden || state.at(i) == hidden_;
        w = parent;
    }
    if (hidden) return true;

    XWindowAttributes screen;
    if (!XGetWindowAttributes(display_, root_, &screen)) return false;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return false;
    std::vector<StackedWindow> stack(count);
    std::size_t top = count;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == topLevel) {
            top = i;
            continue;
        }
        if (top == count) continue;  // below it
        describe(children[i], stack[i]);
    }
    if (children) XFree(children);
    return coveredByWindows({x, y, own.width, own.height}, screen.width, screen.height, stack, top);
}

}  // namespace webhost::helper
