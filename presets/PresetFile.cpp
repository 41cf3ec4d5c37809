#include "presets/PresetFile.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/RegularFile.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/ParamIdSets.h"
#include "plugin/parameters/PresetLine.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "presets/PresetNumberText.h"

namespace KorvaneVX {
namespace {

// The value a line applies, or false for a line that applies nothing.
bool parseValueLine(std::string_view line, PresetValue& out) {
    if (line.empty() || line[0] == '#') return false;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    uint32_t id = 0;
    if (!readPresetId(line.substr(0, equals), id)) return false;
    if (id == kBypass || !isKnownParamId(id)) return false;
    const double value = readPresetValue(line.substr(equals + 1));
    if (!std::isfinite(value)) return false;
    out = {id, value > 1.0 ? 1.0 : value < 0.0 ? 0.0 : value};
    return true;
}

}  // namespace

void writePresetHeader(std::ostream& out) {
    out << kPresetHeader << kPresetLineEnd;
}

void writePresetBody(std::ostream& out, const GateSettings& settings) {
    for (const ParamId id : kParamIdList) {
        if (id == kBypass) continue;
        writePresetLine(out, id, settingsToNormalized(id, settings));
    }
}

std::vector<PresetValue> readPresetValues(std::istream& in) {
    std::vector<PresetValue> values;
    std::string line;
    while (std::getline(in, line)) {
        // Only a CR right before the LF belongs to the line end.
        if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
        PresetValue value;
        if (parseValueLine(line, value)) values.push_back(value);
    }
    return values;
}

bool readPresetFile(const std::filesystem::path& path, std::vector<PresetValue>& values) {
    values.clear();
    kvx::platform::FileContent content = kvx::platform::readRegularFile(path, kMaxPresetFileBytes);
    switch (content.outcome) {
    case kvx::platform::FileReadOutcome::read:
        break;
    case kvx::platform::FileReadOutcome::failed:
        // A line cut short by the error could read as another value.
        content.bytes.resize(content.bytes.rfind('\n') + 1);  // npos + 1 is 0
        break;
    case kvx::platform::FileReadOutcome::tooLarge:
    case kvx::platform::FileReadOutcome::unavailable:
        return false;
    }
    // The line ends are the reader's business on every platform.
    std::istringstream in(std::move(content.bytes), std::ios::binary);
    values = readPresetValues(in);
    return true;
}

bool writePresetText(const std::filesystem::path& path, std::string_view text) {
    return kvx::platform::writeRegularFile(path, text);
}

}  // namespace KorvaneVX
