#pragma once
// What the editor-size page functions need of an open editor view: its size as the
// page sees it, and the three changes the page can ask for. The editor view
// implements it; the size registry records the open one of each controller.

#include <cstdint>

#include "plugin/userdata/UiSizeSettings.h"

namespace KorvaneVX {

// The open editor's size for the page.
struct UiSizeInfo {
    UiSizeSettings sizeSettings;  // the stored wish, the applied scale in auto mode
    double scale = 1.0;           // applied now
    double autoScale = 1.0;       // of the monitor or the host
    double fitScale = 2.0;        // the largest at which the minimum size fits the work area
    int32_t width = 0;            // logical, after the fit to the work area
    int32_t height = 0;
    int32_t maxWidth = 0;         // the largest logical size at the applied scale
    int32_t maxHeight = 0;
};

class UiSizeView {
public:
    // Looks again at the monitor the window is on.
    virtual void refreshWorkArea() = 0;
    virtual UiSizeInfo sizeInfo() = 0;
    // Each applies the new size and reports whether it took effect; on failure the
    // stored size stays as it was.
    virtual bool useAutoScale() = 0;
    virtual bool useFixedScale(double scale) = 0;
    virtual bool setLogicalSize(int32_t width, int32_t height) = 0;

protected:
    // Views are owned and destroyed through their own type.
    ~UiSizeView() = default;
};

}  // namespace KorvaneVX
