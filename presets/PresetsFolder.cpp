#include "presets/PresetsFolder.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/FileNames.h"
#include "plugin/userdata/UserDataFolder.h"
#include "presets/FactoryPresetInstaller.h"
#include "presets/PresetNames.h"

namespace KorvaneVX {
namespace {

namespace fs = std::filesystem;

// The stem of a preset file's name: the name without the extension, which must end
// it exactly and leave something before it (".korvanevxpreset" alone has none).
std::optional<std::string> presetStem(const fs::path& file) {
    std::optional<std::string> name = kvx::platform::utf8FromPath(file.filename());
    const std::string_view extension = kPresetExtension;
    // A name no longer than the extension would leave an empty stem. "Kick.korvanevxpreset" has 20
    // bytes, 16 of them the extension, so 4 remain.
    if (!name || name->size() <= extension.size()) return std::nullopt;
    if (name->compare(name->size() - extension.size(), extension.size(), extension) != 0) return std::nullopt;
    name->resize(name->size() - extension.size());
    return name;
}

// Every entry of a folder with its state, following links as an ordinary listing
// does; an entry that cannot be read is skipped, and a folder whose listing fails
// ends there.
template <typename Visit>
void forEachEntry(const fs::path& folder, Visit visit) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A failed open or a failed step sets the error and ends the loop; entries visited before it
    // still count.
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code stateError;
        const fs::file_status state = it->status(stateError);
        if (!stateError) visit(it->path(), state);
    }
}

std::vector<std::string> presetStems(const fs::path& folder) {
    std::vector<std::string> stems;
    forEachEntry(folder, [&](const fs::path& entry, fs::file_status state) {
        if (!fs::is_regular_file(state)) return;
        if (std::optional<std::string> stem = presetStem(entry)) stems.push_back(std::move(*stem));
    });
    std::sort(stems.begin(), stems.end());
    return stems;
}

}  // namespace

std::string presetsFolderPath() { return userDataFilePath(kPresetsFolderName); }

fs::path openPresetsFolder(bool& factoryChecked) {
    const std::optional<fs::path> folder = kvx::platform::pathFromUtf8(presetsFolderPath());
    if (!folder || folder->empty()) return {};
    std::error_code error;
    const fs::file_status state = fs::status(*folder, error);
    // A state that cannot be read counts as missing too. This has to be settled before
    // create_directories, after which the folder exists either way.
    const bool missing = error || !fs::exists(state);
    fs::create_directories(*folder, error);
    // Leaves factoryChecked alone, so a later call that gets the folder created still reaches the
    // installer.
    if (error) return *folder;
    // A folder that vanished between two calls is filled again even though factoryChecked is
    // already set.
    if (missing || !factoryChecked) {
        factoryChecked = true;
        ensureFactoryPresets(*folder, missing, kPresetExtension);
    }
    return *folder;
}

std::vector<PresetCategory> scanPresetFolder(const fs::path& folder) {
    std::vector<PresetCategory> categories;
    std::vector<std::string> topLevel;
    if (folder.empty()) return categories;
    forEachEntry(folder, [&](const fs::path& entry, fs::file_status state) {
        if (fs::is_regular_file(state)) {
            if (std::optional<std::string> stem = presetStem(entry)) topLevel.push_back(std::move(*stem));
        } else if (fs::is_directory(state)) {
            std::optional<std::string> category = kvx::platform::utf8FromPath(entry.filename());
            if (!category) return;
            std::vector<std::string> stems = presetStems(entry);
            if (!stems.empty()) categories.push_back({std::move(*category), std::move(stems)});
        }
    });
    std::sort(categories.begin(), categories.end(),
              [](const PresetCategory& a, const PresetCategory& b) { return a.category < b.category; });
    // The page tells the files at the top from a folder named "Custom" by place:
    // the top-level entry comes first, so it is listed, empty if need be, whenever
    // such a folder is.
    const bool customFolder = std::any_of(categories.begin(), categories.end(),
                                          [](const PresetCategory& c) { return c.category == kCustomCategory; });
    if (!topLevel.empty() || customFolder) {
        std::sort(topLevel.begin(), topLevel.end());
        categories.insert(categories.begin(), {kCustomCategory, std::move(topLevel)});
    }
    return categories;
}

}  // namespace KorvaneVX
