// The editor's browser on Linux, in a process of its own so that GTK and WebKit never
// load into the host: a WebKit view in a GtkPlug inside the host's X11 window, driven
// over the channel on descriptor 3 (see webview/HelperProtocol.h).
//
//   KorvaneVX-browser PARENT_WINDOW WIDTH HEIGHT HOST_PID [debug]

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>
#include <X11/Xlib.h>

#include <glib-unix.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "webview/HelperProtocol.h"
#include "webview/JsonText.h"
#include "webview/LineBuffer.h"
#include "webview/helper/CoverWatch.h"

namespace {

using webhost::Json;
namespace proto = webhost::helperprotocol;

// The page sends through this handler; window.external.invoke is the page's side.
constexpr const char* kHandlerName = "kvxhost";
// The handler name is spelled out here and again in main's signal detail, so a change of
// kHandlerName has to reach both. String(s) turns the argument into text, so invoke(5) arrives as
// "5".
constexpr const char* kTransportScript =
    "window.external={invoke:s=>window.webkit.messageHandlers.kvxhost.postMessage(String(s))}";

struct Helper {
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    GMainLoop* loop = nullptr;

    int fd = proto::kChannelFd;
    webhost::LineBuffer in;
    std::string out;
    // Source id of the pending G_IO_OUT watch, 0 when there is none.
    guint writeWatch = 0;

    // Scripts sent after a navigation but before the new page's scripts ran would
    // find none of its globals; the first, empty document has none to wait for.
    bool pageReady = true;
    // Kept in arrival order. A further navigation does not empty it, so the scripts run in
    // whichever page becomes ready next.
    std::vector<std::pair<Json, std::string>> waitingEvals;  // (id, script)

    // Whether anyone can see the page: the window viewable (the host's window mapped,
    // not minimised) and not wholly covered, as X tells it (covered) and, where a
    // compositing manager keeps X from telling it, as the windows above show it
    // (coverWatch); pageShown is what the page was told (a page starts shown).
    bool viewable = true;
    bool covered = false;
    bool pageShown = true;
    std::vector<Window> ancestors;  // watched for being mapped and unmapped
    std::unique_ptr<webhost::helper::CoverWatch> coverWatch;
};

void quit(Helper& h) {
    if (h.loop) g_main_loop_quit(h.loop);
}

gboolean onWritable(gint, GIOCondition, gpointer data);

// Sends from the front of out and erases only what the socket took: of 100 bytes with 60 accepted,
// the last 40 stay in front, so lines are neither torn nor reordered.
void flush(Helper& h) {
    while (!h.out.empty()) {
        // The flags keep the GTK thread from blocking on a slow host and turn a vanished one into
        // an error return instead of a signal.
        const ssize_t n = send(h.fd, h.out.data(), h.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            h.out.erase(0, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // post can come here many times while the socket is full; the id check keeps that to a
            // single watch.
            if (!h.writeWatch) h.writeWatch = g_unix_fd_add(h.fd, G_IO_OUT, onWritable, &h);
            return;
        }
        quit(h);  // the host is gone
        return;
    }
}

gboolean onWritable(gint, GIOCondition, gpointer data) {
    Helper& h = *static_cast<Helper*>(data);
    // Cleared before flushing, because this source is removed by the return value. If the socket
    // fills up again, flush must see 0 to install a new watch.
    h.writeWatch = 0;
    flush(h);
    return G_SOURCE_REMOVE;
}

void post(Helper& h, Json event) {
    h.out += webhost::toJsonText(event);
    h.out += '\n';
    flush(h);
}

// Allocated by evaluate and deleted by onEvaluated. It carries the id across the asynchronous call
// so that the host can match the reply to its request.
struct EvalCall {
    Helper* helper;
    Json id;
};

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    EvalCall* call = static_cast<EvalCall*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        if (error) g_error_free(error);
        // The host holds a callback for this id until some reply comes, so a failed script is
        // reported too.
        post(*call->helper, {{proto::kEvent, proto::kFailed}, {"id", call->id}});
    } else {
        // The value travels as JSON text inside a JSON string, so the host parses twice. Undefined
        // has no JSON form and goes out as "null", as does a value that cannot be converted.
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        post(*call->helper, {{proto::kEvent, proto::kResult}, {"id", call->id}, {"json", json ? json : "null"}});
        g_free(json);
        g_object_unref(value);
    }
    delete call;
}

void evaluate(Helper& h, const Json& id, const std::string& script) {
    webkit_web_view_evaluate_javascript(h.view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        onEvaluated, new EvalCall{&h, id});
}

// A page nobody can see stops polling the meters and drawing, and draws the current
// state at once when it is seen again: WebKit keeps drawing a page whose window is
// covered or whose host window is unmapped.
void tellShown(Helper& h) {
    const bool shown = h.viewable && !h.covered && !(h.coverWatch && h.coverWatch->unseen());
    if (!h.pageReady || shown == h.pageShown) return;
    h.pageShown = shown;
    const std::string script = std::string("window.vx&&vx.meters&&vx.meters.shown&&vx.meters.shown(") +
                               (shown ? "true" : "false") + ")";
    webkit_web_view_evaluate_javascript(h.view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void markPageReady(Helper& h) {
    if (h.pageReady) return;
    h.pageReady = true;
    auto waiting = std::move(h.waitingEvals);
    h.waitingEvals.clear();
    for (const auto& [id, script] : waiting) evaluate(h, id, script);
    tellShown(h);
}

// X tells a window that it is covered, but not that a window above it was unmapped
// (a minimised or hidden host window): those tell only themselves, so the helper
// watches every window between its own and the root.
void watchAncestors(Helper& h, ::Display* display, Window own) {
    h.ancestors.clear();
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    for (Window w = own;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (!parent || parent == root) break;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, parent, &attributes)) break;
        XSelectInput(display, parent, attributes.your_event_mask | StructureNotifyMask);
        h.ancestors.push_back(parent);
        w = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
}

void checkViewable(Helper& h) {
    if (!h.plug) return;
    GdkWindow* window = gtk_widget_get_window(h.plug);
    if (!window) return;
    ::Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window own = GDK_WINDOW_XID(window);
    watchAncestors(h, display, own);
    XWindowAttributes attributes;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const bool known = XGetWindowAttributes(display, own, &attributes);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    if (known) h.viewable = attributes.map_state == IsViewable;
    tellShown(h);
}

GdkFilterReturn onXEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
    Helper& h = *static_cast<Helper*>(data);
    const XEvent* event = static_cast<const XEvent*>(native);
    if (event->type == MapNotify || event->type == UnmapNotify || event->type == ReparentNotify) {
        for (Window w : h.ancestors) {
            if (w == event->xany.window) {
                checkViewable(h);
                break;
            }
        }
    }
    return GDK_FILTER_CONTINUE;
}

gboolean onVisibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
    Helper& h = *static_cast<Helper*>(data);
    h.covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
    checkViewable(h);
    return FALSE;
}

gboolean onMapChange(GtkWidget*, GdkEvent*, gpointer data) {
    checkViewable(*static_cast<Helper*>(data));
    return FALSE;
}

// Scripts add up and apply to documents loaded afterwards, in the top frame only, not in the page
// already showing. The manager holds its own reference, hence the unref.
void addInitScript(Helper& h, const std::string& script) {
    WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(h.content, user);
    webkit_user_script_unref(user);
}

void navigate(Helper& h, const std::string& url) {
    // A plain absolute path is a file of the bundle.
    if (!url.empty() && url[0] == '/') {
        gchar* uri = g_filename_to_uri(url.c_str(), nullptr, nullptr);
        if (uri) webkit_web_view_load_uri(h.view, uri);
        g_free(uri);
        return;
    }
    webkit_web_view_load_uri(h.view, url.c_str());
}

void resize(Helper& h, int width, int height) {
    // Also catches a size command with a missing or non-integer field, since intOf turns those
    // into 0.
    if (width <= 0 || height <= 0) return;
    gtk_widget_set_size_request(GTK_WIDGET(h.view), width, height);
    gtk_window_resize(GTK_WINDOW(h.plug), width, height);
    if (GdkWindow* window = gtk_widget_get_window(h.plug)) gdk_window_resize(window, width, height);
}

// Showing goes from widgets to X window and hiding the other way round. The window exists only
// once the plug is realized, which main does before the first call.
void setVisible(Helper& h, bool visible) {
    GdkWindow* window = gtk_widget_get_window(h.plug);
    if (visible) {
        gtk_widget_show_all(h.plug);
        if (window) gdk_window_show(window);  // hosts that do not speak XEmbed never map it
    } else {
        if (window) gdk_window_hide(window);
        gtk_widget_hide(h.plug);
    }
}

// A missing key or another type gives "", because reading a wrong type directly would throw
// through GLib's C frames.
std::string stringOf(const Json& command, const char* key) {
    const auto it = command.find(key);
    return it != command.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Same rule with 0 as the fallback; 12.5 is no integer and gives 0 as well.
int intOf(const Json& command, const char* key) {
    const auto it = command.find(key);
    return it != command.end() && it->is_number_integer() ? it->get<int>() : 0;
}

void handle(Helper& h, const Json& command) {
    const std::string op = stringOf(command, proto::kOp);
    if (op == proto::kInitScript) {
        addInitScript(h, stringOf(command, "script"));
    } else if (op == proto::kNavigate) {
        // Cleared here and not just at load start: a navigate and an eval can arrive in one read,
        // and the eval would otherwise run in the old page.
        h.pageReady = false;
        navigate(h, stringOf(command, "url"));
    } else if (op == proto::kEval) {
        const Json id = command.value("id", Json());
        const std::string script = stringOf(command, "script");
        if (h.pageReady) evaluate(h, id, script);
        else h.waitingEvals.emplace_back(id, script);
    } else if (op == proto::kSize) {
        resize(h, intOf(command, "width"), intOf(command, "height"));
    } else if (op == proto::kVisible) {
        // A missing or non-boolean value counts as false and hides the view.
        const auto it = command.find("visible");
        setVisible(h, it != command.end() && it->is_boolean() && it->get<bool>());
    } else if (op == proto::kScale) {
        const auto it = command.find("scale");
        if (it != command.end() && it->is_number()) {
            const double scale = it->get<double>();
            if (std::isfinite(scale) && scale > 0) webkit_web_view_set_zoom_level(h.view, scale);
        }
    } else if (op == proto::kTitle) {
        gtk_window_set_title(GTK_WINDOW(h.plug), stringOf(command, "title").c_str());
    }
}

// Drains the socket first, then handles the complete lines. An unfinished line stays in h.in for
// the next call.
gboolean onReadable(gint fd, GIOCondition, gpointer data) {
    Helper& h = *static_cast<Helper*>(data);
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            // A refused append leaves the stream unusable, so it ends the helper like a closed
            // channel.
            if (!h.in.append(std::string_view(buffer, std::size_t(n)))) {
                quit(h);
                return G_SOURCE_REMOVE;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The normal way out of the loop. A return of 0, the peer's orderly close, matches none of
        // these tests and reaches quit.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        quit(h);  // the host closed its end or is gone
        return G_SOURCE_REMOVE;
    }
    while (std::optional<std::string> line = h.in.take()) {
        // Parsing without exceptions yields a discarded value for bad text. That is not an object,
        // so the line is skipped.
        const Json command = Json::parse(*line, nullptr, false);
        if (command.is_object()) handle(h, command);
    }
    return G_SOURCE_CONTINUE;
}

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    Helper& h = *static_cast<Helper*>(data);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    char* text = jsc_value_to_string(value);
    // A message proves that scripts run even if the load has not finished. Marking first means the
    // waiting scripts are started before the host hears of the message.
    markPageReady(h);  // the page's scripts run
    post(h, {{proto::kEvent, proto::kMessage}, {"text", text ? text : ""}});
    g_free(text);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Helper& h = *static_cast<Helper*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        h.pageReady = false;
        h.pageShown = true;
    }
    if (event == WEBKIT_LOAD_FINISHED) markPageReady(h);
}

// The host window went away: nothing left to show.
void onPlugDestroyed(GtkWidget*, gpointer data) {
    Helper& h = *static_cast<Helper*>(data);
    // GTK is already destroying the widget, so the pointer must not be used again.
    h.plug = nullptr;
    quit(h);
}

// Accepts only text that is a number to its end: "640" passes, "640px" and "" fail, and an
// overflow is caught through errno.
bool parseInt(const char* text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    long long parent = 0, width = 0, height = 0, hostPid = 0;
    if (argc < 5 || !parseInt(argv[1], parent) || !parseInt(argv[2], width) || !parseInt(argv[3], height) ||
        !parseInt(argv[4], hostPid) || parent <= 0)
        return 2;
    const bool debug = argc > 5 && std::string(argv[5]) == "debug";

    // Only the channel is ours; whatever else the host left open is not.
    close_range(proto::kChannelFd + 1, ~0U, 0);
    // Die with the host, also when it dies before this line.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != pid_t(hostPid)) return 3;
    signal(SIGPIPE, SIG_IGN);

    gtk_disable_setlocale();
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return 4;

    Helper h;
    h.content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(h.content, kHandlerName);
    g_signal_connect(h.content, "script-message-received::kvxhost", G_CALLBACK(onScriptMessage), &h);
    addInitScript(h, kTransportScript);

    h.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(h.content));
    g_signal_connect(h.view, "load-changed", G_CALLBACK(onLoadChanged), &h);
    WebKitSettings* settings = webkit_web_view_get_settings(h.view);
    // The page is a few small 2D canvases and meter bars: composited layers gain
    // nothing there, and where no GPU drives them (software GL, remote X, Xvfb) their
    // compositing costs several times what drawing the page does.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (debug) webkit_settings_set_enable_developer_extras(settings, TRUE);

    h.plug = gtk_plug_new(Window(parent));
    g_signal_connect(h.plug, "destroy", G_CALLBACK(onPlugDestroyed), &h);
    gtk_container_add(GTK_CONTAINER(h.plug), GTK_WIDGET(h.view));
    gtk_widget_add_events(h.plug, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(h.plug, "visibility-notify-event", G_CALLBACK(onVisibility), &h);
    g_signal_connect(h.plug, "map-event", G_CALLBACK(onMapChange), &h);
    g_signal_connect(h.plug, "unmap-event", G_CALLBACK(onMapChange), &h);
    gdk_window_add_filter(nullptr, onXEvent, &h);
    gtk_widget_realize(h.plug);
    resize(h, int(width), int(height));
    setVisible(h, true);
    if (GdkWindow* own = gtk_widget_get_window(h.plug))
        h.coverWatch = webhost::helper::CoverWatch::open(DisplayString(GDK_WINDOW_XDISPLAY(own)), GDK_WINDOW_XID(own),
                                                         [&h](bool) { tellShown(h); });
    if (debug) webkit_web_inspector_show(webkit_web_view_get_inspector(h.view));

    h.loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(h.fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, &h);
    GdkWindow* own = gtk_widget_get_window(h.plug);
    post(h, {{proto::kEvent, proto::kReady}, {"window", own ? gdk_x11_window_get_xid(own) : 0}});
    g_main_loop_run(h.loop);

    // Leave at once: the host waits for nothing, and WebKit's own processes follow
    // when their connection to this one closes.
    _exit(0);
}
