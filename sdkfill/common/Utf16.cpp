/*
 * Converts between UTF-8 and the SDK's UTF-16, for growing strings and for fixed buffers. Each
 * direction goes through single code points: decodeUtf8 or the surrogate pairing yields one, and
 * putUtf16 or appendUtf8 writes it. Ill-formed input never fails a conversion but becomes U+FFFD,
 * so a caller that must tell bad UTF-16 apart has to ask isWellFormedUtf16 first.
 */
#include "kvx/Utf16.h"

#include <cstdint>

namespace kvx {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[pos], advancing pos past it. Ill-formed input
// consumes its maximal subpart (at least one byte) and yields U+FFFD.
char32_t decodeUtf8(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int trail = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80;  // allowed range of the first trail byte
    std::uint8_t hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms; like a stray trail
    // byte, they end in the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        cp = lead & 0x0Fu;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        cp = lead & 0x07u;
        if (lead == 0xF0) lo = 0x90;  // no overlong forms
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        ++pos;
        return kReplacement;
    }
    ++pos;
    for (int i = 0; i < trail; ++i) {
        if (pos >= text.size()) return kReplacement;
        const std::uint8_t b = byte(pos);
        // For E2 82 41 this returns U+FFFD with pos at 41, so the "A" survives.
        if (b < lo || b > hi) return kReplacement;  // b starts the next character
        // Each trail byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
        ++pos;
        // The narrowed range concerns the first trail byte only; later ones may be anything from
        // 80 to BF.
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    auto put = [&](unsigned v) { out.push_back(static_cast<char>(static_cast<unsigned char>(v))); };
    if (cp < 0x80) {
        put(static_cast<unsigned>(cp));
    } else if (cp < 0x800) {
        put(0xC0u | static_cast<unsigned>(cp >> 6));
        put(0x80u | static_cast<unsigned>(cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0u | static_cast<unsigned>(cp >> 12));
        put(0x80u | static_cast<unsigned>((cp >> 6) & 0x3F));
        put(0x80u | static_cast<unsigned>(cp & 0x3F));
    } else {
        put(0xF0u | static_cast<unsigned>(cp >> 18));
        put(0x80u | static_cast<unsigned>((cp >> 12) & 0x3F));
        put(0x80u | static_cast<unsigned>((cp >> 6) & 0x3F));
        put(0x80u | static_cast<unsigned>(cp & 0x3F));
    }
}

std::size_t unitsOf(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

void putUtf16(Steinberg::char16* out, char32_t cp) {
    if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten 0x200 give D83D DE00.
        const char32_t v = cp - 0x10000;
        out[0] = static_cast<Steinberg::char16>(0xD800 + (v >> 10));
        out[1] = static_cast<Steinberg::char16>(0xDC00 + (v & 0x3FF));
    } else {
        out[0] = static_cast<Steinberg::char16>(cp);
    }
}

}  // namespace

Utf16String utf8ToUtf16(std::string_view utf8) {
    Utf16String out;
    // Enough for every input: a character never needs more units than it had bytes, four bytes
    // giving at most two units.
    out.reserve(utf8.size());
    Steinberg::char16 units[2];
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = decodeUtf8(utf8, pos);
        putUtf16(units, cp);
        out.append(units, unitsOf(cp));
    }
    return out;
}

std::string utf16ToUtf8(Utf16View utf16) {
    std::string out;
    // Only a starting size, since one unit can become three bytes.
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char32_t u = utf16[i];
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            const bool paired = i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF;
            if (paired) {
                // Undoes putUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
                // step of i keeps the low half from being read again as a lone one.
                cp = 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

bool isWellFormedUtf16(Utf16View utf16) {
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char32_t u = utf16[i];
        // The low half of a pair is skipped below, so one met here has no partner.
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

std::size_t utf8ToUtf16(std::string_view utf8, Steinberg::char16* out, std::size_t capacity) {
    // Nothing is written in this case, not even the terminator.
    if (!out || capacity == 0) return 0;
    std::size_t written = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = decodeUtf8(utf8, pos);
        // One unit stays reserved for the terminator, and a pair is never split: with capacity 3,
        // "A" followed by U+1F600 stores just "A", because 1 + 2 exceeds 2. Conversion stops
        // there, even if a later character would fit.
        if (written + unitsOf(cp) > capacity - 1) break;
        putUtf16(out + written, cp);
        written += unitsOf(cp);
    }
    out[written] = 0;
    return written;
}

// Keeps at most 127 units and the terminator; what lies behind the terminator is left as it was.
void utf8ToString128(std::string_view utf8, Steinberg::Vst::String128 out) {
    utf8ToUtf16(utf8, out, 128);
}

std::string string128ToUtf8(const Steinberg::Vst::String128 in) {
    // The bound matters for an array filled to the end without a terminator: all 128 units are
    // then converted.
    std::size_t n = 0;
    while (n < 128 && in[n] != 0) ++n;
    return utf16ToUtf8(Utf16View(in, n));
}

}  // namespace kvx
