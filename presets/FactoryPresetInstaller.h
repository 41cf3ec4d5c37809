#pragma once
// Writes the factory presets as ordinary preset files into category folders of a
// presets folder, and keeps the marker ".factory-presets" that says which factory
// set was installed there. An existing file is never replaced, whatever it holds.

#include <cstdint>
#include <filesystem>
#include <string>

namespace KorvaneVX {

inline constexpr char kFactoryMarkerName[] = ".factory-presets";

// Every factory preset newer than fromVersion whose file is missing, then the
// marker (always 1). Folders that cannot be made and files that cannot be opened
// are skipped silently; nothing is reported.
void installFactoryPresets(const std::filesystem::path& folder, int32_t fromVersion,
                           const std::string& extension);

// The marker's number: leading blanks and a sign allowed, what follows the digits
// ignored; 0 when it is missing, holds no number, a negative one or one beyond
// 32 bits.
int32_t readFactoryPresetsVersion(const std::filesystem::path& folder);

// The installation decision of the presets folder: everything when it was just
// created, else what the marker says is missing.
void ensureFactoryPresets(const std::filesystem::path& folder, bool folderCreated,
                          const std::string& extension);

}  // namespace KorvaneVX
