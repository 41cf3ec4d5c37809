/*
 * Loads a plug-in, embeds its editor in a plain X11 window and keeps it alive from one loop until
 * the window closes or the time is up. The editor finds the RunLoop by querying its Frame and
 * registers descriptors and timers there; each turn serves those, empties the X event queue and
 * processes at most one audio block. An edit travels from the controller through EditHandler to
 * the parameter changes of the next block. Frame, loop and handler must exist before the editor
 * attaches and outlast it. At the end the edited parameters are read back through the processor's
 * state.
 */
#include "tools/kvxhost/EditorSession.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "tools/vst3host/events/HostParameterChanges.h"
#include "tools/vst3host/module/PluginDescription.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/module/Vst3Module.h"

namespace kvxhost {

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;

// The host's user-interface loop: file descriptors and timers of the plug-in.
class RunLoop final : public FObject, public Linux::IRunLoop {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        if (!handler) return kInvalidArgument;
        // The IPtr takes a reference, so the handler stays alive until it is unregistered.
        handlers.push_back({IPtr<Linux::IEventHandler>(handler), fd});
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        return eraseEntryOf(handlers, handler);
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        if (!handler) return kInvalidArgument;
        // An interval of zero becomes 1 ms; otherwise the timer would be due on every turn and the
        // poll would never wait.
        const auto interval = std::chrono::milliseconds(ms ? ms : 1);
        timers.push_back({IPtr<Linux::ITimerHandler>(handler), interval, Clock::now() + interval});
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override { return eraseEntryOf(timers, handler); }

    // Waits at most maxWaitMs for a descriptor (or the extra one) and serves what is due.
    void runOnce(int extraFd, int maxWaitMs) {
        std::vector<pollfd> fds;
        for (const Handler& h : handlers) fds.push_back({h.fd, POLLIN, 0});
        // Last in the list and without a handler: it only ends the wait, and the caller reads what
        // arrived.
        fds.push_back({extraFd, POLLIN, 0});
        int wait = maxWaitMs;
        const auto now = Clock::now();
        for (const Timer& t : timers) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
            // The nearest timer shortens the wait. An overdue one gives a negative number, which
            // poll would take as waiting without end, hence the floor of 0.
            wait = std::max(0, std::min<int>(wait, static_cast<int>(left)));
        }
        ::poll(fds.data(), fds.size(), wait);
        // Copies: a callback may register or unregister handlers.
        std::vector<IPtr<Linux::IEventHandler>> ready;
        // Entry i belongs to handler i, as no callback has run since the list was built. The extra
        // descriptor at the end is left out.
        for (size_t i = 0; i + 1 < fds.size(); ++i)
            if (fds[i].revents) ready.push_back(handlers[i].handler);
        for (auto& h : ready) h->onFDIsSet(0);
        std::vector<IPtr<Linux::ITimerHandler>> due;
        for (Timer& t : timers)
            if (t.due <= Clock::now()) {
                // Counted from now, not from the missed time: a 16 ms timer served 50 ms late
                // fires once and then again 16 ms later, with no burst to catch up.
                t.due = Clock::now() + t.interval;
                due.push_back(t.handler);
            }
        for (auto& t : due) t->onTimer();
    }

    DEFINE_INTERFACES
        DEF_INTERFACE(Linux::IRunLoop)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    // Removes the first entry of this handler, so one call undoes one registration; kResultFalse
    // means there was none. It returns right after the erase, which invalidates the iterator.
    template <typename List, typename H>
    static tresult eraseEntryOf(List& list, H* handler) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->handler.get() == handler) {
                list.erase(it);
                return kResultTrue;
            }
        return kResultFalse;
    }

    struct Handler {
        IPtr<Linux::IEventHandler> handler;
        Linux::FileDescriptor fd;
    };
    struct Timer {
        IPtr<Linux::ITimerHandler> handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// The editor's frame: resizes the window, and offers the run loop (only here, as
// some hosts do).
class Frame final : public FObject, public IPlugFrame {
public:
    // The loop is kept as a plain pointer without a reference, so its owner must keep it longer
    // than the frame.
    Frame(::Display* d, Window w, RunLoop* l) : display(d), window(w), loop(l) {}
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        if (!view || !rect) return kInvalidArgument;
        XResizeWindow(display, window, rect->getWidth(), rect->getHeight());
        // Sends the request before the view is told its new size, so it does not linger in Xlib's
        // buffer while the editor lays itself out.
        XFlush(display);
        return view->onSize(rect);
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            // The caller receives a reference of its own and releases it when done.
            loop->addRef();
            *obj = static_cast<Linux::IRunLoop*>(loop);
            return kResultOk;
        }
        QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
        return FObject::queryInterface(iid, obj);
    }
    REFCOUNT_METHODS(FObject)

private:
    ::Display* display;
    Window window;
    RunLoop* loop;
};

// Edits from the editor, handed to the next processed block.
class EditHandler final : public FObject, public IComponentHandler {
public:
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override {
        // Only the last value before a block counts: 0.2 and then 0.7 for one parameter reach the
        // processor as a single 0.7.
        pending[id] = value;
        std::printf("edit: %u = %.6f\n", id, value);
        std::fflush(stdout);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    DEFINE_INTERFACES
        DEF_INTERFACE(IComponentHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

    std::map<ParamID, ParamValue> pending;
    // The last value handed on for each parameter; its keys are what runEditor reads back at the
    // end.
    std::map<ParamID, ParamValue> edited;
};

// Stereo blocks of silence or of hits, with the edits that wait.
class Processing {
public:
    // The order is VST 3's: the setup is given while the component is inactive, then it is
    // activated, then processing starts. The destructor goes back the same way. The processor is
    // not referenced here and must outlive this object.
    Processing(IAudioProcessor* p, bool withHits) : processor(p), hits(withHits) {
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        processor->setupProcessing(setup);
        FUnknownPtr<IComponent>(processor)->setActive(true);
        processor->setProcessing(true);
    }
    ~Processing() {
        processor->setProcessing(false);
        FUnknownPtr<IComponent>(processor)->setActive(false);
    }
    // Processes one block of 512 frames. Waiting edits become one point each at its first sample
    // and move from pending to edited, so none is sent twice.
    void block(EditHandler& edits) {
        HostParameterChanges changes(128, 1);
        for (const auto& [id, value] : edits.pending) {
            int32 index = 0, point = 0;
            if (IParamValueQueue* queue = changes.addParameterData(id, index)) queue->addPoint(0, value, point);
            edits.edited[id] = value;
        }
        edits.pending.clear();
        if (hits) {
            // A 180 Hz hit decaying from -6 dBFS every 18000 samples (375 ms at 48 kHz).
            for (int32 i = 0; i < kBlock; ++i, ++sample) {
                const double t = static_cast<double>(sample % 18000) / 48000.0;
                const float x = static_cast<float>(0.5 * std::exp(-t / 0.06) * std::sin(2.0 * 3.141592653589793 * 180.0 * t));
                input[0][i] = input[1][i] = x;
            }
        }
        float* in[2] = {input[0].data(), input[1].data()};
        float* out[2] = {output[0].data(), output[1].data()};
        AudioBusBuffers inputs, outputs;
        inputs.numChannels = outputs.numChannels = 2;
        inputs.channelBuffers32 = in;
        outputs.channelBuffers32 = out;
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = kBlock;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.inputParameterChanges = &changes;
        processor->process(data);
    }

private:
    static constexpr int32 kBlock = 512;
    IAudioProcessor* processor;
    bool hits;
    int64_t sample = 0;
    // Zeroed when made and written only for hits, so without them the input stays silent.
    std::vector<float> input[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> output[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
};

// Writes the window's picture; colours gets how many distinct colours it holds (a
// blank window has one).
bool writeScreenshot(::Display* display, Window window, const std::string& path, size_t& colours) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        std::fprintf(file, "P6\n%d %d\n255\n", attributes.width, attributes.height);
        std::set<unsigned long> seen;
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                // Takes red from the highest of the three bytes: 0x336699 is written as 33, 66,
                // 99. This fits a visual with eight bits per colour in that order.
                const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
                // Limits the memory for a picture of many colours; a count of 100000 therefore
                // means at least that many.
                if (seen.size() < 100000) seen.insert(pixel);
                const unsigned char rgb[3] = {static_cast<unsigned char>((pixel >> 16) & 0xff),
                                              static_cast<unsigned char>((pixel >> 8) & 0xff),
                                              static_cast<unsigned char>(pixel & 0xff)};
                std::fwrite(rgb, 1, 3, file);
            }
        std::fclose(file);
        colours = seen.size();
    }
    XDestroyImage(image);
    return file != nullptr;
}

}  // namespace

// Returns 0 after a session that ran and 1 when module, display or editor is not to be had. A
// screenshot that fails is reported but does not change the result.
int runEditor(const EditOptions& options) {
    std::string error;
    auto module = Vst3Module::load(options.bundle, error);
    // The comma prints the message first and then yields 1 as the result.
    if (!module) return std::fprintf(stderr, "kvxhost: %s\n", error.c_str()), 1;
    auto instance = PluginInstance::createFirstAudioModule(module->factory(), error);
    if (!instance) return std::fprintf(stderr, "kvxhost: %s\n", error.c_str()), 1;

    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return std::fprintf(stderr, "kvxhost: no X display\n"), 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    // Asks the window manager to send a message when the user closes the window, instead of
    // cutting the connection; the loop below waits for that message.
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XStoreName(display, window, "kvxhost editor");
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    // Waits until the server has handled the requests above. An editor with a connection of its
    // own could otherwise name a window the server does not know yet.
    XSync(display, False);

    auto loop = owned(new RunLoop);
    auto frame = owned(new Frame(display, window, loop));
    auto edits = owned(new EditHandler);
    instance->controller()->setComponentHandler(edits);
    int status = 0;
    {
        Processing processing(instance->processor(), options.input == "hits");
        const bool audio = options.input != "none";
        IPtr<IPlugView> view = owned(instance->controller()->createView(ViewType::kEditor));
        if (!view || view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
            std::fprintf(stderr, "kvxhost: the plug-in offers no X11 editor\n");
            status = 1;
        } else {
            // Set before attaching, so the editor can already find the run loop while it attaches.
            view->setFrame(frame);
            ViewRect size;
            if (view->getSize(&size) == kResultTrue) XResizeWindow(display, window, size.getWidth(), size.getHeight());
            if (view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) != kResultOk) {
                std::fprintf(stderr, "kvxhost: the editor did not attach\n");
                status = 1;
            } else {
                std::printf("window: 0x%lx\n", static_cast<unsigned long>(window));
                std::fflush(stdout);
                // 1.5 seconds become 1500 ms. With 0 the end is already past, but the loop
                // condition then ignores it.
                const auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(options.seconds * 1000));
                auto nextBlock = Clock::now();
                bool open = true;
                while (open && (options.seconds <= 0 || Clock::now() < end)) {
                    // Events Xlib has already read into its queue do not make the connection
                    // readable, so the 10 ms also limit how long those can wait.
                    loop->runOnce(ConnectionNumber(display), 10);
                    // Empties the queue on every turn, since one wake-up may bring several events.
                    while (XPending(display)) {
                        XEvent event;
                        XNextEvent(display, &event);
                        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                            open = false;
                    }
                    if (audio && Clock::now() >= nextBlock) {
                        processing.block(*edits);
                        // Steps from the due time, not from now, so a late turn does not shift the
                        // later ones. A turn still processes one block at most.
                        nextBlock += std::chrono::milliseconds(10);
                    }
                }
                // Runs with "none" as well: edits that still wait must reach the processor before
                // its state is read.
                processing.block(*edits);
                size_t colours = 0;
                if (!options.screenshot.empty()) {
                    // Taken while the editor is still attached; afterwards its picture would be
                    // gone from the window.
                    if (writeScreenshot(display, window, options.screenshot, colours))
                        std::printf("screenshot: %s, %zu colours\n", options.screenshot.c_str(), colours);
                    else
                        std::fprintf(stderr, "kvxhost: no screenshot\n");
                }
                view->removed();
            }
            view->setFrame(nullptr);
        }
        // Releases the view while frame, loop and processing still exist.
        view = nullptr;
    }
    // What the processor now holds of each edited parameter: its state, read back
    // by the controller as a host restoring it would.
    if (status == 0 && instance->transferState(error)) {
        // Only the keys of the remembered edits are used. The number printed comes from the
        // controller after the transfer, so it can differ from the value the editor sent.
        for (const auto& [id, value] : edits->edited)
            std::printf("processor: %u = %.6f\n", id, instance->controller()->getParamNormalized(id));
    }
    // The handler is destroyed before the instance, being declared later, so the controller has to
    // let go of it first.
    instance->controller()->setComponentHandler(nullptr);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return status;
}

}  // namespace kvxhost
