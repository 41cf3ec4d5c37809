#pragma once
// The presets folder below the per-user folder: found, created when missing, given
// the factory presets when it is new or its marker says they are missing, and
// listed by category. Files at its top are the category "Custom"; every first-level
// folder with preset files is a category of its own. Nothing here deletes a folder.

#include <filesystem>
#include <string>
#include <vector>

namespace KorvaneVX {

struct PresetCategory {
    std::string category;
    std::vector<std::string> names;  // file stems, in byte order
};

// The per-user folder, the separator and "presets"; empty without a per-user folder.
std::string presetsFolderPath();

// The folder of presetsFolderPath, created with its parents when missing; empty
// without one. When the folder was missing, or factoryChecked is still false, the
// factory presets are ensured and factoryChecked set. A folder that cannot be
// created is returned all the same, with nothing else done.
std::filesystem::path openPresetsFolder(bool& factoryChecked);

// "Custom" with the stems at the top, then the categories in byte order. The
// top-level entry is there when the top holds presets or a category folder is named
// "Custom" (then it may be empty): the first entry, when it is "Custom", is always
// the top, whose presets are named by their stems alone, and every other entry is a
// folder, whose presets are named "<category>/<stem>". Extensions compare exactly;
// entries whose state or name cannot be read are left out, and a folder that cannot
// be read adds nothing.
std::vector<PresetCategory> scanPresetFolder(const std::filesystem::path& folder);

}  // namespace KorvaneVX
