#include "presets/PresetBindings.h"

#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "plugin/controller/KorvaneVXController.h"
#include "presets/PresetNames.h"
#include "webview/JsonArgs.h"
#include "webview/Webview.h"

namespace KorvaneVX {
namespace {

namespace fs = std::filesystem;
using webhost::Json;

// The preset file a page name designates inside the folder, or nullopt.
std::optional<fs::path> presetFile(PresetBindings& bindings, std::string_view name) {
    if (!isValidPresetName(name)) return std::nullopt;
    const fs::path folder = bindings.presetsDirectory();
    if (folder.empty()) return std::nullopt;
    return presetFilePath(folder, name);
}

bool existsOnDisk(const fs::path& file) {
    std::error_code error;
    // A file whose state cannot be read counts as absent.
    return fs::exists(fs::status(file, error)) && !error;
}

// A page function that answers fallback, its failure result, should anything throw
// (nothing on the file-system paths does; memory can run out).
template <typename Function>
webhost::FunctionCallback guarded(Json fallback, Function function) {
    return [fallback = std::move(fallback), function](webhost::Webview*, int32_t, const std::string&,
                                                      const Json& params) -> Json {
        try {
            return function(params);
        } catch (const std::exception&) {
            return fallback;
        }
    };
}

// The page's first argument as a name; null when it is missing or not a string.
const std::string* nameArgument(const Json& params) {
    const Json& name = webhost::argumentAt(params, 0);
    return name.is_string() ? name.get_ptr<const std::string*>() : nullptr;
}

Json categoriesJson(const std::vector<PresetCategory>& categories) {
    Json list = Json::array();
    for (const PresetCategory& c : categories) list.push_back({{"category", c.category}, {"presets", c.names}});
    return list;
}

Json loadedPresetJson(const LoadedPresetState& loaded) {
    if (loaded.name.empty()) return nullptr;
    Json values = Json::object();
    // A later entry for the same id stands.
    for (const PresetValue& v : loaded.values) values[std::to_string(v.id)] = v.value;
    return {{"name", loaded.name}, {"values", std::move(values)}};
}

}  // namespace

void PresetBindings::Bind(webhost::Webview* webview) {
    using Member = bool (PresetBindings::*)(std::string_view);
    const auto byName = [this](Member member) {
        return guarded(false, [this, member](const Json& params) {
            const std::string* name = nameArgument(params);
            return Json(name != nullptr && (this->*member)(*name));
        });
    };
    webview->BindFunction("listPresetsByCategory", guarded(Json::array(), [this](const Json&) {
                              return categoriesJson(scanPresetCategories());
                          }));
    webview->BindFunction("loadPresetByName", byName(&PresetBindings::loadPreset));
    webview->BindFunction("savePresetByName", byName(&PresetBindings::savePreset));
    webview->BindFunction("deletePresetByName", byName(&PresetBindings::deletePreset));
    webview->BindFunction("getLoadedPreset", guarded(nullptr, [this](const Json&) {
                              return loadedPresetJson(controller->loadedPresetSnapshot());
                          }));
}

fs::path PresetBindings::presetsDirectory() { return openPresetsFolder(factoryChecked); }

std::vector<PresetCategory> PresetBindings::scanPresetCategories() { return scanPresetFolder(presetsDirectory()); }

bool PresetBindings::loadPreset(std::string_view name) {
    const std::optional<fs::path> file = presetFile(*this, name);
    if (!file || !existsOnDisk(*file) || !controller->loadPresetFile(*file)) return false;
    controller->setLoadedPreset(name);
    return true;
}

bool PresetBindings::savePreset(std::string_view name) {
    const std::optional<fs::path> file = presetFile(*this, name);
    if (!file) return false;
    std::error_code ignored;  // a folder that cannot be made shows as a file that cannot be opened
    fs::create_directories(file->parent_path(), ignored);
    if (!controller->savePresetFile(*file)) return false;
    controller->setLoadedPreset(name);
    return true;
}

bool PresetBindings::deletePreset(std::string_view name) {
    const std::optional<fs::path> file = presetFile(*this, name);
    if (!file || !existsOnDisk(*file)) return false;
    std::error_code error;
    // Only a preset file goes: a folder that happens to carry the extension stays.
    if (fs::is_directory(fs::symlink_status(*file, error)) || error) return false;
    if (!fs::remove(*file, error) || error) return false;
    controller->clearLoadedPresetIf(name);
    return true;
}

}  // namespace KorvaneVX
