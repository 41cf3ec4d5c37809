/*
 * Keeps one map entry per registered controller, with its last size and its open view, behind a
 * single mutex. Writes for an unregistered controller fall away instead of making an entry, so
 * registration has to come first, and unregistering drops both records. The size file is only read
 * here, as the starting value or the fallback.
 */
#include "editor/UiSizeRegistry.h"

#include "editor/UiSizeFile.h"

namespace KorvaneVX {

UiSizeRegistry& UiSizeRegistry::instance() {
    static UiSizeRegistry registry;
    return registry;
}

void UiSizeRegistry::registerController(Controller controller) {
    // Read before the lock is taken, so disk access does not hold up other controllers; for one
    // already registered the result is discarded.
    const UiSizeSettings settings = readUiSizeFile();
    std::lock_guard lock(mutex);
    entries.try_emplace(controller, UiSizeEntry{settings, nullptr});
}

void UiSizeRegistry::unregisterController(Controller controller) {
    std::lock_guard lock(mutex);
    entries.erase(controller);
}

UiSizeSettings UiSizeRegistry::settingsFor(Controller controller) {
    {
        std::lock_guard lock(mutex);
        if (const auto it = entries.find(controller); it != entries.end()) return it->second.sizeSettings;
    }
    return readUiSizeFile();
}

void UiSizeRegistry::storeSettings(Controller controller, const UiSizeSettings& settings) {
    const UiSizeSettings sanitised = sanitizeUiSize(settings);
    std::lock_guard lock(mutex);
    if (const auto it = entries.find(controller); it != entries.end()) it->second.sizeSettings = sanitised;
}

UiSizeView* UiSizeRegistry::openViewFor(Controller controller) {
    std::lock_guard lock(mutex);
    const auto it = entries.find(controller);
    return it != entries.end() ? it->second.openView : nullptr;
}

void UiSizeRegistry::setOpenView(Controller controller, UiSizeView* view) {
    std::lock_guard lock(mutex);
    if (const auto it = entries.find(controller); it != entries.end()) it->second.openView = view;
}

void UiSizeRegistry::clearOpenView(Controller controller, const UiSizeView* view) {
    std::lock_guard lock(mutex);
    // When view B opens before view A is gone, A's late call finds B here and leaves it.
    if (const auto it = entries.find(controller); it != entries.end() && it->second.openView == view)
        it->second.openView = nullptr;
}

}  // namespace KorvaneVX
