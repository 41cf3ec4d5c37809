#pragma once
// The editor view the controller hands the host: the web page's view with a size of
// its own. The page is laid out in logical pixels and shown at a scale that follows
// the monitor's DPI or the host's content scale (auto) or one the user chose (fixed);
// the window fits the monitor's work area, the host and the user may resize it
// within the limits, and every size that takes effect goes to the size registry,
// and to "ui-size.txt" when the editor closes. All calls come on the host's
// user-interface thread.

#include <cstdint>
#include <memory>
#include <string>

#include "editor/EditorPlatform.h"
#include "editor/EditorSizeRules.h"
#include "editor/UiSizeView.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "webview/WebviewPluginView.h"

namespace KorvaneVX {

class VxEditorView : public webhost::WebviewPluginView,
                     public Steinberg::IPlugViewContentScaleSupport,
                     public UiSizeView {
public:
    using tresult = Steinberg::tresult;

    // scale and the work area are those of the monitor the editor is expected on.
    VxEditorView(Steinberg::Vst::EditController* controller, const std::string* title, webhost::BindingsList bindings,
                 const UiSizeSettings& settings, double scale, int32_t workAreaWidth, int32_t workAreaHeight,
                 EditorPlatform platform = {});
    ~VxEditorView() override;

    void attachedToParent() override;
    void removedFromParent() override;

    tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override;
    tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;
    tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // The window the stored size asks for on the current work area.
    WindowSize targetSize() const;
    // Asks the host for the size (or takes it at once without a frame or when the
    // physical size stays); false when the host refused or closed the editor meanwhile
    // (then the view is gone).
    bool applyViewSize(const WindowSize& size);
    void setCurrentScale(double scale);
    // The stored size, with the applied scale in auto mode.
    UiSizeSettings currentSettings() const;
    void persistSettings();

    void refreshWorkArea() override;
    UiSizeInfo sizeInfo() override;
    bool useAutoScale() override;
    bool useFixedScale(double scale) override;
    bool setLogicalSize(int32_t width, int32_t height) override;

    double getCurrentScale() const { return currentScale; }
    double getAutoScale() const { return autoScale; }
    bool isHostScaleSet() const { return hostScaleSet; }
    const UiSizeSettings& getSizeSettings() const { return sizeSettings; }

    OBJ_METHODS(VxEditorView, webhost::WebviewPluginView)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::IPlugViewContentScaleSupport)
    END_DEFINE_INTERFACES(webhost::WebviewPluginView)
    REFCOUNT_METHODS(webhost::WebviewPluginView)

private:
    void resizeBrowserWindow(int32_t width, int32_t height);
    // Applies the stored size after change; restores it when the host refuses.
    bool applyChangedSettings(const UiSizeSettings& before);

    // The registry's key is the controller the EditorView base holds.
    kvx::platform::Display* display;
    std::function<void(Steinberg::IPlugFrame*, Steinberg::IPlugFrame*)> frameChanged;
    UiSizeSettings sizeSettings;
    double autoScale = 1.0;
    bool hostScaleSet = false;
    int32_t workWidth = 0;
    int32_t workHeight = 0;
    double currentScale = 1.0;
    int32_t logicalWidth = kDefaultUiWidth;
    int32_t logicalHeight = kDefaultUiHeight;
    bool resizing = false;
    bool hostResizedDuringResize = false;
    bool reapplyPending = false;
    double pendingScale = 1.0;
    // Expires with the view: a host may release it from inside resizeView.
    std::shared_ptr<const void> lifeToken = std::make_shared<char>(0);
};

// The view for controller on the monitor under the mouse pointer, at the size the
// registry (or "ui-size.txt") holds for it; returned with one reference.
Steinberg::IPlugView* createVxEditorView(Steinberg::Vst::EditController* controller, const std::string* title,
                                         webhost::BindingsList bindings, EditorPlatform platform = {});

}  // namespace KorvaneVX
