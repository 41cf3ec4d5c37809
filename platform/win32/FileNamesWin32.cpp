/*
 * Converts between UTF-8 names and native paths, and decides whether a text can serve as the name
 * of a single folder entry. The conversions are exact: text that cannot be converted without loss
 * gives nullopt instead of a path to some other file, while empty text gives an empty path.
 */
#include "platform/FileNames.h"

#include <windows.h>

#include <cctype>
#include <climits>
#include <string>

#include "platform/win32/WideText.h"

namespace kvx::platform {
namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: std::tolower is undefined for negative values, which bytes above 0x7F
        // are where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with a superscript digit), CONIN$ and
// CONOUT$: Windows opens the device for these, whatever extension follows.
bool isDeviceName(std::string_view name) {
    // Cut at the first dot, not the last: "nul.tar.gz" is tested as "nul", and "com1 .txt" as
    // "com1" once the blank is trimmed.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (equalsIgnoringAsciiCase(base, device)) return true;
    }
    if (base.size() < 4) return false;
    const std::string_view prefix = base.substr(0, 3);
    if (!equalsIgnoringAsciiCase(prefix, "COM") && !equalsIgnoringAsciiCase(prefix, "LPT")) return false;
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1) return std::isdigit(static_cast<unsigned char>(digit[0])) != 0;
    // The superscripts one, two and three take two bytes each in UTF-8, so such a base is five
    // bytes long.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::optional<std::filesystem::path> pathFromUtf8(std::string_view utf8) {
    if (utf8.empty()) return std::filesystem::path();
    const std::optional<std::wstring> wide = exactWideFromUtf8(utf8.data(), utf8.size());
    if (!wide) return std::nullopt;
    return std::filesystem::path(*wide);
}

std::optional<std::string> utf8FromPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) return std::string();
    return exactUtf8FromWide(wide.data(), wide.size());
}

bool isPlainEntryName(std::string_view utf8) {
    if (utf8.empty() || utf8 == "." || utf8 == "..") return false;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) return false;
        // Refusing both slashes and the colon keeps the name from reaching another folder, a drive
        // or an alternate data stream.
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
    }
    // Trailing dots and blanks are dropped by the system: "a." would open "a".
    if (utf8.back() == '.' || utf8.back() == ' ') return false;
    return !isDeviceName(utf8);
}

}  // namespace kvx::platform
