#pragma once
// The preset text file: the header line "# KorvaneVX preset", then "id=value" for
// every writable parameter but Bypass in the fixed list order, each line ending in
// CR LF. The reader takes more: any order, comments, unknown or missing ids, LF
// line ends.

#include <filesystem>
#include <cstddef>
#include <iosfwd>
#include <string_view>
#include <vector>

#include "engine/GateSettings.h"
#include "plugin/parameters/PresetValue.h"

namespace KorvaneVX {

inline constexpr char kPresetHeader[] = "# KorvaneVX preset";

// The header line with its line end.
void writePresetHeader(std::ostream& out);

// The 57 value lines of a settings record (settingsToNormalized of each id).
void writePresetBody(std::ostream& out, const GateSettings& settings);

// The values the text applies, in text order: one per line that names a writable
// id other than Bypass and holds a finite value, clamped to 0..1. Empty lines,
// lines starting with "#" and malformed lines are skipped; a value text without a
// number reads as 0. A read error ends the text; what came before it counts.
std::vector<PresetValue> readPresetValues(std::istream& in);

// A preset file is a few kilobytes; one larger than this is not one of ours.
inline constexpr size_t kMaxPresetFileBytes = 1024 * 1024;

// readPresetValues of the file; false, with no values, when it cannot be opened,
// is not a regular file (a FIFO or a device is never waited on) or is larger
// than kMaxPresetFileBytes. A read error ends the text after its last whole line.
bool readPresetFile(const std::filesystem::path& path, std::vector<PresetValue>& values);

// Replaces the file with the text; false when the name holds anything but a
// regular file (refused untouched) or the text could not be written whole.
bool writePresetText(const std::filesystem::path& path, std::string_view text);

}  // namespace KorvaneVX
