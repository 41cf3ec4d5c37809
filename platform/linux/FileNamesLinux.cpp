#include "platform/FileNames.h"

#include <cstdint>

namespace kvx::platform {
namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t extra = 0;
        uint32_t min = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> pathFromUtf8(std::string_view utf8) {
    // File names on Linux are bytes; UTF-8 text is taken as it stands.
    if (!isUtf8(utf8)) return std::nullopt;
    return std::filesystem::path(std::string(utf8));
}

std::optional<std::string> utf8FromPath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (!isUtf8(bytes)) return std::nullopt;
    return bytes;
}

bool isPlainEntryName(std::string_view utf8) {
    if (utf8.empty() || utf8 == "." || utf8 == "..") return false;
    // A NUL would end the name early when it reaches the system and name another file.
    return utf8.find('/') == std::string_view::npos && utf8.find('\0') == std::string_view::npos;
}

}  // namespace kvx::platform
