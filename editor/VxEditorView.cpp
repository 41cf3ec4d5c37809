#include "editor/VxEditorView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "editor/UiSizeFile.h"
#include "editor/UiSizeRegistry.h"

namespace KorvaneVX {

using namespace Steinberg;

namespace {

int32_t clampWidth(long w) { return static_cast<int32_t>(std::clamp<long>(w, kMinUiWidth, kMaxUiWidth)); }
int32_t clampHeight(long h) { return static_cast<int32_t>(std::clamp<long>(h, kMinUiHeight, kMaxUiHeight)); }

}  // namespace

VxEditorView::VxEditorView(Vst::EditController* editController, const std::string* title,
                           webhost::BindingsList bindings, const UiSizeSettings& settings, double scale,
                           int32_t workAreaWidth, int32_t workAreaHeight, EditorPlatform platform)
    : WebviewPluginView(editController, title, std::move(bindings), nullptr, std::string(),
                        std::move(platform.makeBrowser)),
      display(platform.display ? platform.display : &kvx::platform::systemDisplay()),
      frameChanged(std::move(platform.frameChanged)),
      sizeSettings(sanitizeUiSize(settings)),
      autoScale(clampAutoScale(scale)),
      workWidth(workAreaWidth),
      workHeight(workAreaHeight) {
    // The rectangle is worked out before any window exists, so the host can read it at once.
    // Nothing goes to the registry yet, as the monitor is still a guess until attachedToParent.
    const WindowSize ws = targetSize();
    rect = ViewRect(0, 0, ws.physicalWidth, ws.physicalHeight);
    currentScale = ws.scale;
    logicalWidth = ws.logicalWidth;
    logicalHeight = ws.logicalHeight;
    WebviewPluginView::setContentScale(ws.scale);
}

VxEditorView::~VxEditorView() {
    UiSizeRegistry::instance().clearOpenView(controller, this);
    // Reports the frame as gone when it is still set at destruction.
    if (frameChanged && getFrame()) frameChanged(getFrame(), nullptr);
}

WindowSize VxEditorView::targetSize() const { return computeTargetSize(sizeSettings, autoScale, workWidth, workHeight); }

UiSizeSettings VxEditorView::currentSettings() const {
    UiSizeSettings s = sizeSettings;
    // In fixed mode the stored scale is the wish, even where the applied one differs; auto mode
    // has no such wish and records what is applied.
    if (s.mode == kUiModeAuto) s.scale = currentScale;
    return s;
}

void VxEditorView::persistSettings() { UiSizeRegistry::instance().storeSettings(controller, currentSettings()); }

void VxEditorView::setCurrentScale(double scale) {
    currentScale = scale;
    WebviewPluginView::setContentScale(scale);
}

bool VxEditorView::applyViewSize(const WindowSize& ws) {
    if (resizing) {
        reapplyPending = true;
        return true;
    }
    const bool same = ws.physicalWidth == rect.getWidth() && ws.physicalHeight == rect.getHeight();
    IPlugFrame* hostFrame = getFrame();
    if (hostFrame && !same) {
        resizing = true;
        hostResizedDuringResize = false;
        pendingScale = ws.scale;
        ViewRect r(0, 0, ws.physicalWidth, ws.physicalHeight);
        // Held across the call: the host may take the frame back meanwhile.
        const IPtr<IPlugFrame> keep(hostFrame);
        const std::weak_ptr<const void> self = lifeToken;
        const tresult result = hostFrame->resizeView(static_cast<IPlugView*>(this), &r);
        // The host may also close the editor in there: nothing of this view is left.
        if (self.expired()) return false;
        if (result == kResultOk && !hostResizedDuringResize) onSize(&r);
        resizing = false;
        if (reapplyPending) {
            reapplyPending = false;
            const WindowSize t = targetSize();
            if (t.physicalWidth != rect.getWidth() || t.physicalHeight != rect.getHeight() ||
                std::fabs(t.scale - currentScale) > kSizeTolerance)
                applyViewSize(t);
        }
        return result == kResultOk;
    }
    rect = ViewRect(0, 0, ws.physicalWidth, ws.physicalHeight);
    setCurrentScale(ws.scale);
    logicalWidth = ws.logicalWidth;
    logicalHeight = ws.logicalHeight;
    persistSettings();
    return true;
}

tresult PLUGIN_API VxEditorView::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    const int32 w = newSize->getWidth(), h = newSize->getHeight();
    // Compared now, since CPluginView::onSize below overwrites rect with the new size.
    const bool changed = w != rect.getWidth() || h != rect.getHeight();
    double s = currentScale;
    if (resizing) {
        s = pendingScale;
        hostResizedDuringResize = true;
    }
    // The page shrinks before its window does and grows after it, so it never
    // overflows the window on the way.
    if (s < currentScale) setCurrentScale(s);
    resizeBrowserWindow(w, h);
    if (s > currentScale) setCurrentScale(s);
    const tresult result = CPluginView::onSize(newSize);
    // An empty rectangle keeps the last logical size, which would otherwise be clamped up to the
    // minimum. At scale 1.5, 1770 pixels give a logical width of 1180.
    if (w > 0 && h > 0) {
        logicalWidth = clampWidth(std::lround(w / currentScale));
        logicalHeight = clampHeight(std::lround(h / currentScale));
        // A size the host or the user dragged to becomes the stored one.
        if (!resizing && changed) {
            sizeSettings.width = logicalWidth;
            sizeSettings.height = logicalHeight;
        }
    }
    persistSettings();
    return result;
}

void VxEditorView::resizeBrowserWindow(int32_t width, int32_t height) {
    void* parent = getParentWindow();
    if (!parent) return;
    // The display gets the first try; only when it returns false is the size set through the web
    // view.
    if (display->resizeBrowserWindow(parent, width, height)) return;
    withBrowser([&](webhost::Webview& webview) { webview.SetSize(width, height, webhost::Webview::kSizeNow); });
}

tresult PLUGIN_API VxEditorView::checkSizeConstraint(ViewRect* r) {
    if (!r) return kInvalidArgument;
    const double s = resizing ? pendingScale : currentScale;
    int32_t width = r->getWidth(), height = r->getHeight();
    constrainPhysicalSize(width, height, s);
    r->right = r->left + width;
    r->bottom = r->top + height;
    return kResultOk;
}

tresult PLUGIN_API VxEditorView::canResize() { return kResultTrue; }

tresult PLUGIN_API VxEditorView::setFrame(IPlugFrame* newFrame) {
    // Holds the old frame across the base call, which may release it, so frameChanged still gets a
    // live object.
    const IPtr<IPlugFrame> previous(getFrame());
    const tresult result = WebviewPluginView::setFrame(newFrame);
    if (frameChanged && previous.get() != newFrame) frameChanged(previous, newFrame);
    return result;
}

tresult PLUGIN_API VxEditorView::setContentScaleFactor(ScaleFactor factor) {
    // The negated test turns away NaN along with 0 and negative factors.
    if (!(factor > 0)) return kResultFalse;
    // From now on the host's factor outranks the monitor's DPI in attachedToParent. In fixed mode
    // it is only remembered, for a later return to auto.
    hostScaleSet = true;
    autoScale = clampAutoScale(static_cast<double>(factor));
    if (getParentWindow()) refreshWorkArea();
    if (sizeSettings.mode == kUiModeAuto) applyViewSize(targetSize());
    return kResultOk;
}

void VxEditorView::attachedToParent() {
    WebviewPluginView::setContentScale(currentScale);
    WebviewPluginView::attachedToParent();
    UiSizeRegistry::instance().setOpenView(controller, this);
    if (void* parent = getParentWindow()) {
        if (!hostScaleSet) {
            const unsigned dpi = display->windowDpi(parent);
            // DPI 0 counts as no answer, and the earlier auto scale stays.
            if (dpi != 0) autoScale = clampAutoScale(dpi / double(kDpiAtScaleOne));
        }
        refreshWorkArea();
    }
    applyViewSize(targetSize());
}

void VxEditorView::removedFromParent() {
    UiSizeRegistry& registry = UiSizeRegistry::instance();
    // Cleared first, so later lookups by the page functions find no view while this one is taken
    // down.
    registry.clearOpenView(controller, this);
    registry.storeSettings(controller, currentSettings());
    writeUiSizeFile(currentSettings());
    WebviewPluginView::removedFromParent();
}

void VxEditorView::refreshWorkArea() {
    if (void* parent = getParentWindow()) display->windowWorkArea(parent, workWidth, workHeight);
}

UiSizeInfo VxEditorView::sizeInfo() {
    UiSizeInfo info;
    info.sizeSettings = currentSettings();
    info.scale = currentScale;
    info.autoScale = autoScale;
    info.fitScale = computeFitScale(availableExtent(workWidth), availableExtent(workHeight));
    info.width = logicalWidth;
    info.height = logicalHeight;
    info.maxWidth = maxLogicalWidth(currentScale);
    info.maxHeight = maxLogicalHeight(currentScale);
    return info;
}

bool VxEditorView::applyChangedSettings(const UiSizeSettings& before) {
    const std::weak_ptr<const void> self = lifeToken;
    const bool applied = applyViewSize(targetSize());
    if (self.expired()) return false;  // closed by the host while it was asked to resize
    if (applied) {
        persistSettings();
        return true;
    }
    sizeSettings = before;
    return false;
}

bool VxEditorView::useAutoScale() {
    refreshWorkArea();
    const UiSizeSettings before = sizeSettings;
    sizeSettings.mode = kUiModeAuto;
    return applyChangedSettings(before);
}

bool VxEditorView::useFixedScale(double scale) {
    refreshWorkArea();
    const UiSizeSettings before = sizeSettings;
    sizeSettings.mode = kUiModeFixed;
    sizeSettings.scale = clampFixedScale(scale);
    return applyChangedSettings(before);
}

bool VxEditorView::setLogicalSize(int32_t width, int32_t height) {
    refreshWorkArea();
    const UiSizeSettings before = sizeSettings;
    sizeSettings.width = clampWidth(width);
    sizeSettings.height = clampHeight(height);
    return applyChangedSettings(before);
}

IPlugView* createVxEditorView(Vst::EditController* controller, const std::string* title,
                              webhost::BindingsList bindings, EditorPlatform platform) {
    kvx::platform::Display& display = platform.display ? *platform.display : kvx::platform::systemDisplay();
    // No window exists yet, so the monitor under the cursor stands in until attachedToParent asks
    // about the real one.
    const kvx::platform::MonitorMetrics monitor = display.cursorMonitor();
    const UiSizeSettings settings = UiSizeRegistry::instance().settingsFor(controller);
    auto* view = new VxEditorView(controller, title, std::move(bindings), settings, scaleFromDpi(monitor.dpi),
                                  monitor.workWidth, monitor.workHeight, std::move(platform));
    return static_cast<IPlugView*>(view);
}

}  // namespace KorvaneVX
