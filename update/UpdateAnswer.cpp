#include "update/UpdateAnswer.h"

#include <nlohmann/json.hpp>

#include "update/VersionText.h"

namespace KorvaneVX {
namespace {

// The member's text when it is a JSON string; empty for a missing key or any
// other kind of value.
std::string jsonStringMember(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) return {};
    return member->get<std::string>();
}

bool startsWithLowered(std::string_view text, std::string_view scheme) {
    if (text.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) | 0x20) != static_cast<unsigned char>(scheme[i])) return false;
    }
    return true;
}

bool isBlank(unsigned char c) { return c <= 0x20 || c == 0x7F; }

bool isUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

UpdateResult resultFromResponse(int32_t status, std::string_view body) {
    if (status < 200 || status >= 300) return {};
    return parseUpdateResponse(body);
}

UpdateResult parseUpdateResponse(std::string_view body) {
    // The parser takes a NUL byte for the end of its input, which would let text
    // after one pass unseen; no JSON text holds a raw NUL.
    if (body.find('\0') != std::string_view::npos) return {};
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false,
                                                       /*ignore_comments=*/false);
    if (!reply.is_object()) return {};  // also a syntax error, which parses as "discarded"
    std::string version = trimSpace(jsonStringMember(reply, "version"));
    if (!isValidVersion(version)) return {};
    UpdateResult result;
    result.valid = true;
    result.version = std::move(version);
    std::string link = trimSpace(jsonStringMember(reply, "url"));
    if (isValidDownloadUrl(link)) result.url = std::move(link);
    result.notes = sanitizeNotes(jsonStringMember(reply, "notes"));
    return result;
}

std::string answerBody(const UpdateResult& result) {
    if (!result.valid) return {};
    const nlohmann::json reply = {{"notes", result.notes}, {"url", result.url}, {"version", result.version}};
    // The texts came out of parsed JSON and stayed whole UTF-8; nothing is replaced.
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool isValidDownloadUrl(std::string_view text) {
    if (text.empty() || text.size() > kMaxDownloadUrlBytes) return false;
    for (const char c : text) {
        if (isBlank(static_cast<unsigned char>(c))) return false;
    }
    if (startsWithLowered(text, "https://")) return text.size() > 8;
    return startsWithLowered(text, "http://") && text.size() >= 8;
}

std::string sanitizeNotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const char c : text) {
        if (isBlank(static_cast<unsigned char>(c))) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    if (out.size() <= kMaxNotesBytes) return out;
    size_t cut = kMaxNotesBytes;
    while (cut > 0 && isUtf8Continuation(static_cast<unsigned char>(out[cut]))) --cut;
    return trimSpace(std::string_view(out).substr(0, cut));
}

}  // namespace KorvaneVX
