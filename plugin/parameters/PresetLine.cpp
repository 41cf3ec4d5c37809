/*
 * Formats preset lines with std::to_chars, which ignores locales, and writes them unformatted, so
 * the stream's number settings have no effect.
 */
#include "plugin/parameters/PresetLine.h"

#include <charconv>
#include <ostream>

namespace KorvaneVX {

std::string formatPresetValue(double value) {
    char text[32];
    // Nine significant digits need at most 16 characters, as in -1.23456789e-308, so the buffer is
    // large enough.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    return std::string(text, result.ptr);
}

void writePresetLine(std::ostream& out, uint32_t id, double value) {
    char idText[16];
    const auto result = std::to_chars(idText, idText + sizeof idText, id);
    out.write(idText, result.ptr - idText);
    out.put('=');
    const std::string valueText = formatPresetValue(value);
    out.write(valueText.data(), static_cast<std::streamsize>(valueText.size()));
    out.write(kPresetLineEnd, 2);
}

}  // namespace KorvaneVX
