// Watches the windows stacked above the editor's window and says when they hide it
// wholly, or when its top-level window is minimised but kept mapped: what X's
// visibility events no longer tell once a compositing manager redirects every
// top-level window. It reads X on a connection of its own, not GDK's, which may set
// the root window's event mask as it likes.
#pragma once

#include <X11/Xlib.h>
#include <glib.h>

#include <functional>
#include <memory>

#include "webview/helper/CoveredByWindows.h"

namespace webhost::helper {

class CoverWatch {
public:
    // Watches window (an X window id) on the X server displayName names; null when that
    // server cannot be reached. changed runs on the main loop with each new answer.
    static std::unique_ptr<CoverWatch> open(const char* displayName, Window window,
                                            std::function<void(bool unseen)> changed);
    ~CoverWatch();
    CoverWatch(const CoverWatch&) = delete;
    CoverWatch& operator=(const CoverWatch&) = delete;

    bool unseen() const { return unseen_; }

private:
    CoverWatch(::Display* display, Window window, std::function<void(bool)> changed);
    static gboolean onReadable(gint, GIOCondition, gpointer self);
    static gboolean onDue(gpointer self);
    void takeEvents();
    void schedule();
    bool check();
    // What X tells of window w, one of those above the editor's top-level window.
    void describe(Window w, StackedWindow& f);
    // Whether w has a bounding, clip or input shape of its own.
    bool shaped(Window w, const XWindowAttributes& a);

    ::Display* display_;
    Window window_;
    Window root_;
    std::function<void(bool)> changed_;
    bool unseen_ = false;
    guint readWatch_ = 0;
    guint due_ = 0;
    bool shape_ = false;       // the server has the shape extension
    bool inputShape_ = false;  // and knows input shapes
    int shapeEvent_ = 0;
    Atom state_ = None, hidden_ = None, opaqueRegion_ = None, opacity_ = None;
};

}  // namespace webhost::helper
