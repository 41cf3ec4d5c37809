#pragma once
// The process-wide record of each controller's editor size and of the editor view
// open for it. The size outlives the controller's editor windows; a controller
// starts with the size in "ui-size.txt", its state's size replaces that, and every
// size that takes effect in its view replaces it again.
//
// Safe from any thread. Each operation holds the mutex for its own map access
// only: never while the file is read, a view is called or another lock is held.

#include <map>
#include <mutex>

#include "editor/UiSizeView.h"
#include "plugin/userdata/UiSizeSettings.h"

namespace Steinberg::Vst {
class EditController;
}

namespace KorvaneVX {

struct UiSizeEntry {
    UiSizeSettings sizeSettings;    // always sanitised
    UiSizeView* openView = nullptr; // not owned
};

class UiSizeRegistry {
public:
    using Controller = const Steinberg::Vst::EditController*;

    // Made on first use, destroyed at process exit.
    static UiSizeRegistry& instance();

    // Gives the controller an entry with the file's size; one it has already is kept.
    void registerController(Controller controller);
    void unregisterController(Controller controller);

    // The entry's size; for a controller without an entry the file's, and no entry
    // is made.
    UiSizeSettings settingsFor(Controller controller);
    // Sanitised into the entry; dropped for a controller without one.
    void storeSettings(Controller controller, const UiSizeSettings& settings);

    // Null for a controller without an entry.
    UiSizeView* openViewFor(Controller controller);
    // Nothing for a controller without an entry.
    void setOpenView(Controller controller, UiSizeView* view);
    // Only when view is the one recorded: a newer view stays in place.
    void clearOpenView(Controller controller, const UiSizeView* view);

private:
    UiSizeRegistry() = default;

    std::mutex mutex;
    std::map<Controller, UiSizeEntry> entries;
};

}  // namespace KorvaneVX
