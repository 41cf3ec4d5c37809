#include "presets/PresetNames.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/FileNames.h"

namespace KorvaneVX {
namespace {

namespace fs = std::filesystem;

bool onlyDotsAndBlanks(std::string_view part) {
    return part.find_first_not_of(". ") == std::string_view::npos;
}

// One path element that is exactly one entry: no root, and no separator that the
// conversion could have let in.
std::optional<fs::path> entryPath(const std::string& entry) {
    if (!kvx::platform::isPlainEntryName(entry)) return std::nullopt;
    std::optional<fs::path> path = kvx::platform::pathFromUtf8(entry);
    if (!path || path->empty() || path->has_root_path() || std::next(path->begin()) != path->end()) return std::nullopt;
    if (*path == "." || *path == "..") return std::nullopt;
    return path;
}

// The name's parts joined as a relative path, the last with the extension; nullopt
// when the name breaks a rule.
std::optional<fs::path> relativePresetPath(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return std::nullopt;
    if (name.find("//") != std::string_view::npos || name.find('\\') != std::string_view::npos) return std::nullopt;
    fs::path relative;
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (onlyDotsAndBlanks(part)) return std::nullopt;
        std::string entry(part);
        if (end == name.size()) entry += kPresetExtension;
        const std::optional<fs::path> element = entryPath(entry);
        if (!element) return std::nullopt;
        relative /= *element;
        start = end + 1;
    }
    return relative;
}

}  // namespace

bool isValidPresetName(std::string_view name) { return relativePresetPath(name).has_value(); }

std::optional<fs::path> presetFilePath(const fs::path& folder, std::string_view name) {
    std::optional<fs::path> relative = relativePresetPath(name);
    if (!relative) return std::nullopt;
    return folder / *relative;
}

}  // namespace KorvaneVX
