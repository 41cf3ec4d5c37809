#pragma once
// The page's preset functions: list presets by category, load, save and delete one
// by name, and ask which preset is loaded. Names come from the page, so they reach
// the disk only through the name rules (presets/PresetNames.h); every failure is an
// ordinary result (false, an empty list, null), never an exception.
//
// The controller owns the object for its whole life and every editor binds the same
// one. Everything runs on the host's user-interface thread.

#include <filesystem>
#include <string_view>
#include <vector>

#include "presets/PresetsFolder.h"
#include "webview/Bindings.h"

namespace KorvaneVX {

class KorvaneVXController;

class PresetBindings : public webhost::Bindings {
public:
    explicit PresetBindings(KorvaneVXController* owner) : controller(owner) {}
    PresetBindings(const PresetBindings&) = delete;
    PresetBindings& operator=(const PresetBindings&) = delete;

    // "listPresetsByCategory", "loadPresetByName", "savePresetByName",
    // "deletePresetByName" and "getLoadedPreset", in this order.
    void Bind(webhost::Webview* webview) override;

    // The presets folder, created when missing; the factory presets are installed
    // when it was missing, and the marker is read once per object. Empty without a
    // per-user folder.
    std::filesystem::path presetsDirectory();
    std::vector<PresetCategory> scanPresetCategories();
    // A valid name only; loading and saving record the name as the loaded preset,
    // deleting forgets it when it was loaded.
    bool loadPreset(std::string_view name);
    bool savePreset(std::string_view name);
    bool deletePreset(std::string_view name);

private:
    bool factoryChecked = false;
    KorvaneVXController* controller;
};

}  // namespace KorvaneVX
