/*
 * Ties the life of a browser to the host's attach and remove calls. Attaching asks the factory for
 * a browser, whose ready callback binds the page functions and loads the page. Removal only
 * terminates the browser; the object stays until the next attach replaces it or the view is
 * destroyed, and both go through destroyBrowser.
 */
#include "webview/WebviewPluginView.h"

#include <utility>

namespace webhost {

using namespace Steinberg;

WebviewPluginView::WebviewPluginView(Vst::EditController* editController, const std::string* title, BindingsList bindings,
                                     ViewRect* initialRect, std::string url, WebviewFactory factory)
    : EditorView(editController, initialRect),
      titleRef(title),
      bindingObjects(std::move(bindings)),
      initialUrl(std::move(url)),
      makeBrowser(factory ? std::move(factory) : systemWebviewFactory()) {}

WebviewPluginView::~WebviewPluginView() {
    initialUrl.clear();
    // Must come before bindingObjects is cleared, because destroyBrowser walks that list to make
    // the groups let go.
    destroyBrowser(std::move(browser));
    bindingObjects.clear();
    frame = nullptr;
    plugFrame = nullptr;
    // The EditorView part then tells the controller and releases it.
}

void WebviewPluginView::attachedToParent() {
    if (browser && !browserClosed) {
        EditorView::attachedToParent();
        return;
    }
    // Made outside the lock: a browser may call back into the view while it starts.
    std::unique_ptr<Webview> made =
        makeBrowser(false, systemWindow, [this](Webview* webview) { onBrowserCreated(webview); }, frame.get());
    // Carries the previous browser out of the locked block, so that its destructor runs with
    // viewMutex free.
    std::unique_ptr<Webview> old;
    {
        const std::lock_guard<std::mutex> lock(viewMutex);
        old = std::move(browser);
        browser = std::move(made);
        browserClosed = false;
        // Applies a scale that the host set before this browser existed.
        if (browser) browser->SetContentScale(contentScale);
    }
    destroyBrowser(std::move(old));
    EditorView::attachedToParent();
}

void WebviewPluginView::removedFromParent() {
    if (browser) {
        browser->Terminate();
        // Makes the next attach create a new browser instead of keeping this one.
        browserClosed = true;
    }
    EditorView::removedFromParent();
}

void WebviewPluginView::destroyBrowser(std::unique_ptr<Webview> gone) {
    if (!gone) return;
    for (Bindings* group : bindingObjects)
        if (group) group->Unbind(gone.get());
    gone.reset();
}

void WebviewPluginView::onBrowserCreated(Webview* webview) {
    if (!webview) return;
    // Binding has to precede Navigate: the call stubs reach only documents created after it.
    for (Bindings* group : bindingObjects)
        if (group) group->Bind(webview);
    webview->SetTitle(titleRef ? *titleRef : std::string());
    webview->SetSize(rect.getWidth(), rect.getHeight(), Webview::kSizeFixed);
    if (!initialUrl.empty())
        webview->Navigate(initialUrl);
    else
        webview->Navigate(webview->GetContentRootPath() + "/index.html");
}

tresult PLUGIN_API WebviewPluginView::isPlatformTypeSupported(FIDString) { return kResultTrue; }

tresult PLUGIN_API WebviewPluginView::onSize(ViewRect* newSize) {
    if (newSize) {
        const std::lock_guard<std::mutex> lock(viewMutex);
        if (browser) browser->SetSize(newSize->getWidth(), newSize->getHeight(), Webview::kSizeNow);
    }
    return CPluginView::onSize(newSize);
}

tresult PLUGIN_API WebviewPluginView::onFocus(TBool state) {
    if (browser) browser->SetVisible(state != 0);
    return kResultOk;
}

tresult PLUGIN_API WebviewPluginView::setFrame(IPlugFrame* newFrame) {
    if (newFrame == frame.get()) return kResultTrue;
    frame = newFrame;
    // The base class has its own frame field, which is kept in step with ours.
    plugFrame = newFrame;
    return kResultTrue;
}

tresult PLUGIN_API WebviewPluginView::canResize() { return kResultFalse; }

void WebviewPluginView::setContentScale(double scale) {
    // Written as a negation because every comparison with NaN is false: scale <= 0.0 would let NaN
    // through.
    if (!(scale > 0.0)) return;
    const std::lock_guard<std::mutex> lock(viewMutex);
    contentScale = scale;
    if (browser) browser->SetContentScale(scale);
}

// The mutex is not recursive, so work must not call onSize, setContentScale or withBrowser on this
// view.
void WebviewPluginView::withBrowser(const std::function<void(Webview&)>& work) {
    const std::lock_guard<std::mutex> lock(viewMutex);
    if (browser) work(*browser);
}

}  // namespace webhost
