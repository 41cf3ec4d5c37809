/*
 * Takes a tag apart from the top: shifts of 24, 16, 8 and 0 turn kTagParams into "PARM".
 */
#include "plugin/state/FourCC.h"

namespace KorvaneVX {

std::string fourccToText(uint32_t tag) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<uint8_t>(tag >> (24 - 8 * i));
        if (c >= 0x20 && c <= 0x7E) text[static_cast<size_t>(i)] = static_cast<char>(c);
    }
    return text;
}

}  // namespace KorvaneVX
