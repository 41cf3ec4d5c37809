#pragma once
// Preset names as the page passes them: the file's path relative to the presets
// folder without the extension, "/" between folder and file ("Kick", or
// "Drums/Kick"). A name reaches a path only through presetFilePath, which never
// designates anything outside the presets folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace KorvaneVX {

inline constexpr char kPresetExtension[] = ".korvanevxpreset";
inline constexpr char kCustomCategory[] = "Custom";
inline constexpr char kPresetsFolderName[] = "presets";

// Not empty, no "/" first or last, no "//", no backslash, and every part between
// slashes holds something other than dots and blanks. Beyond that, every part (the
// last one with the extension) must be a plain entry name of this system's file
// system: no NUL anywhere, and on Windows no drive, stream, device name or trailing
// dot or blank.
bool isValidPresetName(std::string_view name);

// folder / the name's parts / (last part + extension); nullopt for a name that is
// not valid.
std::optional<std::filesystem::path> presetFilePath(const std::filesystem::path& folder, std::string_view name);

}  // namespace KorvaneVX
