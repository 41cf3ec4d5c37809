/*
 * Converts between the bytes of a WAV file and float channels, without any audio library. Reading
 * loads the whole file, finds the format and data chunks, checks the format and then decodes frame
 * by frame. Writing first builds the complete file in memory and only then opens the target. All
 * numbers pass through the little-endian helpers, so the byte order of the machine does not
 * matter. The parser fills its output only after the last check, so a refused file leaves the
 * caller's audio as it was.
 */
#include "tools/vst3host/audio/RiffWave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kvxhost {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
// Stands in for the real format code, which then sits further back in the format chunk.
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Returns 32 bits so that le32 can shift the upper half by 16 without running into the sign bit of
// an int.
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void putId(std::vector<std::uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// The caller must make sure that four bytes are readable at p.
bool isId(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// One sample at p, scaled as libsndfile scales integers: full scale is 2^(bits-1).
float decode(const std::uint8_t* p, std::uint16_t format, std::uint32_t bits) {
    // Float samples are taken over bit for bit, so values beyond full scale survive.
    if (format == kFormatFloat) {
        const std::uint32_t raw = le32(p);
        float f;
        std::memcpy(&f, &raw, sizeof f);
        return f;
    }
    switch (bits) {
        case 16: return static_cast<float>(static_cast<std::int16_t>(le16(p)) / 32768.0);
        case 24: {
            // Sign-extend from bit 23.
            const std::int32_t v = static_cast<std::int32_t>((le16(p) | std::uint32_t(p[2]) << 16) << 8) >> 8;
            // The bytes 00 00 80 give -8388608 and thus -1.0; FF FF 7F gives 8388607, just below
            // 1.0.
            return static_cast<float>(v / 8388608.0);
        }
        // Reached for 32-bit integers only, since the parser refuses other sizes. A float cannot
        // hold all 32 bits, so the largest positive values round to 1.0.
        default: return static_cast<float>(static_cast<std::int32_t>(le32(p)) / 2147483648.0);
    }
}

// A path built from a plain string would be read in the platform's narrow encoding; a u8string is
// taken as UTF-8 everywhere.
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

bool parseRiffWave(const std::vector<std::uint8_t>& bytes, AudioData& out, std::string& error) {
    const std::size_t size = bytes.size();
    if (size < 12 || !isId(bytes.data(), "RIFF") || !isId(bytes.data() + 8, "WAVE")) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    const std::uint8_t* fmt = nullptr;
    std::size_t fmtSize = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    // Chunks are word aligned; a chunk whose size runs past the end is cut there.
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint8_t* header = bytes.data() + at;
        const std::size_t declared = le32(header + 4);
        const std::size_t body = at + 8;
        // The loop condition guarantees body <= size, so the subtraction cannot wrap.
        const std::size_t length = std::min(declared, size - body);
        // The first chunk of each kind counts; later ones with the same id are skipped, as are
        // unknown chunks.
        if (isId(header, "fmt ") && !fmt) {
            fmt = bytes.data() + body;
            fmtSize = length;
        } else if (isId(header, "data") && !data) {
            data = bytes.data() + body;
            dataSize = length;
        }
        // Nothing can follow a chunk that was cut short.
        if (declared > size - body) break;
        // An odd size is followed by a pad byte that the size does not count: a 5-byte chunk at 12
        // has its body at 20, and the next chunk starts at 26.
        at = body + declared + (declared & 1);
    }
    // The fields read below take up 16 bytes, so a shorter chunk is treated like a missing one.
    if (!fmt || fmtSize < 16) {
        error = "WAV file without a format chunk";
        return false;
    }
    if (!data) {
        error = "WAV file without a data chunk";
        return false;
    }
    std::uint16_t format = static_cast<std::uint16_t>(le16(fmt));
    const std::uint32_t channels = le16(fmt + 2);
    const std::uint32_t rate = le32(fmt + 4);
    const std::uint32_t blockAlign = le16(fmt + 12);
    const std::uint32_t bits = le16(fmt + 14);
    if (format == kFormatExtensible) {
        // The sub-format GUID begins with the plain format code.
        if (fmtSize < 40) {
            error = "WAV file with a short extensible format chunk";
            return false;
        }
        format = static_cast<std::uint16_t>(le16(fmt + 24));
    }
    const bool supported = (format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32)) ||
                           (format == kFormatFloat && bits == 32);
    if (!supported) {
        error = "WAV format " + std::to_string(format) + " with " + std::to_string(bits) +
                " bits is not supported (16/24/32-bit integer or 32-bit float only)";
        return false;
    }
    // For 24-bit stereo the block size must be 6. This check also keeps the divisor below from
    // being zero and each sample read within its frame.
    if (channels < 1 || rate < 1 || blockAlign != channels * (bits / 8)) {
        error = "WAV file with an invalid channel count, sample rate or block size";
        return false;
    }
    // Rounds down, which drops an incomplete last frame: 10 data bytes at 8 bytes per frame give 1
    // frame.
    const std::size_t frames = dataSize / blockAlign;
    const std::size_t sampleBytes = bits / 8;
    out.sampleRate = rate;
    out.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            out.channels[c][f] = decode(data + f * blockAlign + c * sampleBytes, format, bits);
    return true;
}

bool makeRiffWave(const AudioData& audio, std::vector<std::uint8_t>& bytes, std::string& error) {
    const int channelCount = audio.channelCount();
    // The block size of 4 bytes per channel has to fit a 16-bit field, so 16383 channels (65532
    // bytes) is the limit.
    if (channelCount < 1 || channelCount > 0xFFFF / 4) {
        error = "no channels, or too many for a WAV file";
        return false;
    }
    const std::int64_t frames = audio.frameCount();
    for (const std::vector<float>& channel : audio.channels) {
        if (static_cast<std::int64_t>(channel.size()) != frames) {
            error = "channels of different lengths";
            return false;
        }
    }
    const double rate = std::round(audio.sampleRate);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(rate >= 1.0 && rate <= 4294967295.0)) {
        error = "no valid sample rate";
        return false;
    }
    const auto channels = static_cast<std::uint32_t>(channelCount);
    const std::uint32_t blockAlign = 4 * channels;
    // The format chunk holds the bytes per second in 32 bits. In stereo, at 8 bytes per frame,
    // that allows up to 536870911 Hz.
    if (rate * blockAlign > 4294967295.0) {
        error = "sample rate too high for a WAV file";
        return false;
    }
    // What the RIFF size field counts besides the samples: the WAVE id, the fmt, fact and data
    // headers and the first two bodies, 48 bytes in all. The 8 bytes of the RIFF header are not
    // included, so 100 stereo frames give a size field of 848 in a file of 856 bytes.
    constexpr std::uint64_t kHeaderBytes = 4 + (8 + 16) + (8 + 4) + 8;
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * blockAlign;
    // Computed in 64 bits, so an oversized signal is noticed before the casts to 32 bits below
    // could truncate it.
    if (dataBytes + kHeaderBytes > 0xFFFFFFFFu) {
        error = "too long for a WAV file";
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(kHeaderBytes + 8 + dataBytes));
    putId(bytes, "RIFF");
    put32(bytes, static_cast<std::uint32_t>(kHeaderBytes + dataBytes));
    putId(bytes, "WAVE");
    putId(bytes, "fmt ");
    put32(bytes, 16);
    put16(bytes, kFormatFloat);
    put16(bytes, channels);
    put32(bytes, static_cast<std::uint32_t>(rate));
    put32(bytes, static_cast<std::uint32_t>(rate) * blockAlign);
    put16(bytes, blockAlign);
    put16(bytes, 32);
    // Every format but integer PCM carries its frame count in a fact chunk.
    putId(bytes, "fact");
    put32(bytes, 4);
    put32(bytes, static_cast<std::uint32_t>(frames));
    putId(bytes, "data");
    put32(bytes, static_cast<std::uint32_t>(dataBytes));
    for (std::int64_t f = 0; f < frames; ++f) {
        for (const std::vector<float>& channel : audio.channels) {
            std::uint32_t raw;
            // Copies the bit pattern, so samples are neither clipped nor rounded.
            std::memcpy(&raw, &channel[static_cast<std::size_t>(f)], sizeof raw);
            put32(bytes, raw);
        }
    }
    return true;
}

bool readRiffWave(const std::string& path, AudioData& out, std::string& error) {
    std::ifstream in(pathOf(path), std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    // The parser's message does not know the file, so the path is put in front.
    if (!parseRiffWave(bytes, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool writeRiffWave(const std::string& path, const AudioData& audio, std::string& error) {
    std::vector<std::uint8_t> bytes;
    // Runs before the file is opened: audio that cannot be written does not truncate an existing
    // file.
    if (!makeRiffWave(audio, bytes, error)) {
        error = "cannot write " + path + ": " + error;
        return false;
    }
    std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also catches errors such as a full disk. A
    // failed open ends up there as well.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace kvxhost
