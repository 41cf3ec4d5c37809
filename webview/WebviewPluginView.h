#pragma once
// The VST 3 editor view that shows the page: attached to the host's window it makes
// a browser there; once the browser is ready it binds every page-function group,
// sets the title and size and loads the page. It passes the host's size, focus and
// content scale on to the browser. All calls come on the host's user-interface
// thread.
//
// A view that the host removes and attaches again gets a new browser: the first
// one's window went with the removal, and the page would never show again. Before
// any browser is destroyed (replaced, its successor not made, the view destroyed)
// every page-function group lets go of it.

#include <memory>
#include <mutex>
#include <string>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "webview/Bindings.h"
#include "webview/WebviewFactory.h"

namespace webhost {

class WebviewPluginView : public Steinberg::Vst::EditorView {
public:
    using tresult = Steinberg::tresult;

    // title must outlive the view. An empty url loads "index.html" of the content root.
    WebviewPluginView(Steinberg::Vst::EditController* controller, const std::string* title, BindingsList bindings,
                      Steinberg::ViewRect* initialRect, std::string url,
                      WebviewFactory makeBrowser = systemWebviewFactory());
    ~WebviewPluginView() override;

    void attachedToParent() override;
    void removedFromParent() override;

    tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    // Keeps a reference to the frame; its services (the host's run loop) go to the browser.
    tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override;

    // The page's scale; one not above 0 (or not a number) changes nothing. Kept for a
    // browser made later.
    void setContentScale(double scale);

    Webview* getBrowser() const { return browser.get(); }
    Steinberg::IPlugFrame* getFrame() const { return frame; }
    void* getParentWindow() const { return systemWindow; }

protected:
    // Under the view mutex; nothing when there is no browser.
    void withBrowser(const std::function<void(Webview&)>& work);

private:
    void onBrowserCreated(Webview* webview);
    // Every group lets go of the browser first: a parameter change in between must
    // not reach a browser that is gone.
    void destroyBrowser(std::unique_ptr<Webview> gone);

    std::mutex viewMutex;  // guards browser and contentScale
    const std::string* titleRef;
    std::unique_ptr<Webview> browser;
    BindingsList bindingObjects;
    std::string initialUrl;
    double contentScale = 1.0;
    WebviewFactory makeBrowser;
    Steinberg::IPtr<Steinberg::IPlugFrame> frame;
    // Whether browser's window went with a removal from the parent.
    bool browserClosed = false;
};

}  // namespace webhost
