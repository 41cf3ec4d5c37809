#include "update/UpdateFiles.h"

#include <optional>
#include <utility>

#include "update/TextFile.h"
#include "update/UpdateAnswer.h"
#include "update/VersionText.h"

namespace KorvaneVX {
namespace {

constexpr std::string_view kSettingsHeader = "korvanevx-update-settings 1";
constexpr std::string_view kCacheHeader = "korvanevx-update-cache 1";

// A key line split at its first "="; nullopt for a line without one.
std::optional<std::pair<std::string, std::string_view>> splitKeyLine(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    // The key is a trimmed copy, but the value is a view into line and must not outlive that text.
    // "body=a=b" gives "body" and "a=b".
    return std::make_pair(trimSpace(line.substr(0, equals)), line.substr(equals + 1));
}

}  // namespace

std::string formatUpdateSettings(const UpdateSettings& settings) {
    std::string text(kSettingsHeader);
    text += "\ncheck=";
    text += settings.checkEnabled ? "1" : "0";
    text += "\nskip=";
    // A skipped version that does not parse is written as an empty value, which the reader
    // ignores.
    if (isValidVersion(settings.skippedVersion)) text += trimSpace(settings.skippedVersion);
    text += "\nremind_until=";
    text += std::to_string(settings.remindUntil < 0 ? 0 : settings.remindUntil);
    text += '\n';
    return text;
}

UpdateSettings readUpdateSettings(std::string_view text) {
    UpdateSettings settings;
    // The header is not checked: a key line counts wherever it stands.
    for (const std::string& line : splitLines(text)) {
        const auto keyLine = splitKeyLine(line);
        if (!keyLine) continue;
        const std::string& key = keyLine->first;
        const std::string value = trimSpace(keyLine->second);
        if (key == "check") {
            // Any value but "1" or "0" leaves the flag as it was: the default, or what an earlier
            // check line set.
            if (value == "1") settings.checkEnabled = true;
            if (value == "0") settings.checkEnabled = false;
        } else if (key == "skip") {
            if (isValidVersion(value)) settings.skippedVersion = value;
        } else if (key == "remind_until") {
            int64_t until = 0;
            if (parseInt64(value, until) && until > 0) settings.remindUntil = until;
        }
    }
    return settings;
}

std::string formatUpdateCache(const UpdateCacheRecord& record) {
    std::string body = record.body;
    // A line break left in the body would end its line, and the rest would be read as key lines of
    // its own, so a body line "status=404" could replace the real status. In valid JSON raw line
    // breaks stand only between tokens, so a space there keeps the meaning.
    for (char& c : body) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    std::string text(kCacheHeader);
    text += "\nfetched=" + std::to_string(record.fetched);
    text += "\nstatus=" + std::to_string(record.status);
    text += "\nbody=" + body;
    text += '\n';
    return text;
}

std::string formatReadableUpdateCache(UpdateCacheRecord record) {
    std::string text = formatUpdateCache(record);
    if (text.size() <= kMaxUpdateFileBytes) return text;
    record.body = answerBody(resultFromResponse(record.status, record.body));
    return formatUpdateCache(record);
}

bool readUpdateCache(std::string_view text, UpdateCacheRecord& out) {
    const auto lines = splitLines(text);
    if (lines.size() < 2 || trimSpace(lines[0]) != kCacheHeader) return false;
    UpdateCacheRecord record;
    bool fetchedSeen = false;
    bool statusSeen = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto keyLine = splitKeyLine(lines[i]);
        if (!keyLine) continue;
        const auto& [key, value] = *keyLine;
        int64_t number = 0;
        if (key == "fetched") {
            if (parseInt64(value, number) && number > 0) {
                record.fetched = number;
                fetchedSeen = true;
            }
        } else if (key == "status") {
            // The range is tested before the narrowing cast; otherwise 4294967496 would wrap to
            // 200 and pass as a success.
            if (parseInt64(value, number) && number >= 100 && number <= 599) {
                record.status = static_cast<int32_t>(number);
                statusSeen = true;
            }
        } else if (key == "body") {
            record.body = std::string(value);  // untrimmed: the body is kept byte for byte
        }
    }
    // A missing body line is accepted and leaves the body empty, just as a 404 is stored.
    if (!fetchedSeen || !statusSeen || !isCacheableStatus(record.status)) return false;
    out = std::move(record);
    return true;
}

bool isCacheableStatus(int32_t status) { return (status >= 200 && status <= 299) || status == 404; }

}  // namespace KorvaneVX
