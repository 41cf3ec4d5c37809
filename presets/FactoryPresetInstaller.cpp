/*
 * Installs built-in presets as files and uses a marker file to decide when that is due.
 * ensureFactoryPresets picks the starting version, 0 for a new folder or else the marker's number,
 * and installFactoryPresets writes what is newer and then the marker. An unreadable marker counts
 * as 0, which offers every preset again but leaves files already present alone.
 */
#include "presets/FactoryPresetInstaller.h"

#include <iterator>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/RegularFile.h"
#include "plugin/parameters/PresetLine.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"

namespace KorvaneVX {
namespace {

namespace fs = std::filesystem;

// A path from UTF-8 text on every platform.
fs::path utf8Path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Looks at the entry itself without following links, so even a dangling link counts as present and
// its name is left alone.
bool presentOnDisk(const fs::path& path) {
    std::error_code error;
    // A file whose state cannot be read counts as absent.
    return fs::exists(fs::symlink_status(path, error)) && !error;
}

// The marker holds one small number; anything larger is not ours.
constexpr size_t kMaxMarkerBytes = 4096;

void writePresetFile(const fs::path& file, const GateSettings& settings) {
    std::ostringstream out(std::ios::binary);
    writePresetHeader(out);
    writePresetBody(out, settings);
    if (out) writePresetText(file, out.view());
}

}  // namespace

void installFactoryPresets(const fs::path& folder, int32_t fromVersion, const std::string& extension) {
    for (const FactoryPreset& preset : factoryPresets()) {
        // From version 0 a preset of version 1 is written; from version 1 it is skipped.
        if (preset.sinceVersion <= fromVersion) continue;
        const fs::path categoryFolder = folder / utf8Path(preset.category);
        std::error_code error;
        fs::create_directories(categoryFolder, error);
        if (error || !fs::is_directory(categoryFolder, error)) continue;
        const fs::path file = categoryFolder / utf8Path(std::string(preset.name) + extension);
        if (presentOnDisk(file)) continue;
        writePresetFile(file, preset.settings);
    }
    std::string marker = std::to_string(kFactoryPresetsVersion);  // never grouped, whatever the locale
    marker += kPresetLineEnd;
    // Comes after the loop and whatever was skipped there; once it reads 1, a preset the user
    // deletes is not put back.
    kvx::platform::writeRegularFile(folder / kFactoryMarkerName, marker);
}

int32_t readFactoryPresetsVersion(const fs::path& folder) {
    kvx::platform::FileContent content = kvx::platform::readRegularFile(folder / kFactoryMarkerName, kMaxMarkerBytes);
    if (content.outcome != kvx::platform::FileReadOutcome::read) return 0;
    std::istringstream in(std::move(content.bytes), std::ios::binary);
    // Formatted input, but of the classic locale whatever the host set.
    in.imbue(std::locale::classic());
    // Wider than the result, so 3000000000 is read whole and refused by the range check below.
    long long number = 0;
    if (!(in >> number)) return 0;
    if (number < 0 || number > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(number);
}

void ensureFactoryPresets(const fs::path& folder, bool folderCreated, const std::string& extension) {
    if (folderCreated) {
        installFactoryPresets(folder, 0, extension);
        return;
    }
    const int32_t installed = readFactoryPresetsVersion(folder);
    // A marker equal to or above this module's version leaves the folder and the marker untouched.
    if (installed < kFactoryPresetsVersion) installFactoryPresets(folder, installed, extension);
}

}  // namespace KorvaneVX
