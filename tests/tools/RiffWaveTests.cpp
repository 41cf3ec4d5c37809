// Our own WAV reader and writer, against bytes built here by hand and against the
// platform's audio-file functions (libsndfile on Linux).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "tools/vst3host/audio/RiffWave.h"
#include "tools/vst3host/audio/WavFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kvxhost::AudioData;

// WAV files are put together here byte by byte, low byte first: number helpers fill chunk bodies,
// chunks get their header and padding, and riff() wraps them into a file. The tests feed such
// files to parseRiffWave, compare makeRiffWave's output with one byte for byte, and finally
// exchange real files with the platform's functions. Samples are mostly compared by bit pattern,
// so that even the sign of a zero counts. Refusals must come with an error text.
void add16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v & 0xFF));
    b.push_back(std::uint8_t((v >> 8) & 0xFF));
}
// The low half goes first, so 0x12345678 becomes 78 56 34 12.
void add32(Bytes& b, std::uint32_t v) {
    add16(b, v & 0xFFFF);
    add16(b, v >> 16);
}
// Takes exactly four characters, so shorter names need their trailing space, as in "fmt ".
void addId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
// The declared size is written as given, so a test can make it disagree with the body. The pad
// byte follows the body's real size and is not part of the declared one: a 3-byte body takes 8 + 3
// + 1 = 12 bytes.
void addChunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t declared) {
    addId(b, id);
    add32(b, declared);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
}
void addChunk(Bytes& b, const char* id, const Bytes& body) {
    addChunk(b, id, body, static_cast<std::uint32_t>(body.size()));
}

// Gives the plain 16-byte body. For 2 channels of 16 bits at 44100 Hz the byte rate is 176400 and
// the block size, at offset 12, is 4.
Bytes fmtBody(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
    Bytes f;
    add16(f, tag);
    add16(f, channels);
    add32(f, rate);
    add32(f, rate * channels * bits / 8);
    add16(f, channels * bits / 8);
    add16(f, bits);
    return f;
}

// The extensible header with the given sub-format code in its GUID.
Bytes extensibleFmtBody(std::uint32_t subFormat, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
    // The tag 0xFFFE says that the real format code stands in the sub-format. The body grows to 40
    // bytes: 16, then 2 for the extension size and 22 for the extension.
    Bytes f = fmtBody(0xFFFE, channels, rate, bits);
    add16(f, 22);    // extension size
    add16(f, bits);  // valid bits
    add32(f, 0);     // channel mask
    add16(f, subFormat);
    // Together with the two-byte code before them these make up the 16 bytes of the GUID.
    const std::uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                   0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), rest, rest + 14);
    return f;
}

Bytes riff(std::initializer_list<Bytes> chunks) {
    Bytes body;
    addId(body, "WAVE");
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes file;
    addId(file, "RIFF");
    // Counts "WAVE" and the chunks with their headers and padding, but not the 8 bytes of the RIFF
    // header itself.
    add32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes chunk(const char* id, const Bytes& body) {
    Bytes c;
    addChunk(c, id, body);
    return c;
}

// Comparing bits tells -0.0f from 0.0f, which compare equal as floats.
std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

struct FormatCase {
    const char* what;
    Bytes fmt;
    Bytes data;  // interleaved, two channels
    // The expected samples; where data is left empty, as in the float cases, they are also the
    // source of the bytes.
    std::vector<float> left, right;
};

TEST(RiffWave, DecodesEveryFormatAtFullScaleTwoToTheBitsMinusOne) {
    // Integer samples are divided by 2 to the power of bits - 1. In the 16-bit case 00 80 is
    // -32768 and gives -1, while FF 7F is 32767 and stays just below 1. In the 24-bit case FF FF
    // FF is -1 and gives -1/8388608, which fails if the sign is not extended.
    const FormatCase cases[] = {
        {"16-bit", fmtBody(1, 2, 44100, 16), {0x00, 0x80, 0x00, 0x40, 0x01, 0x00, 0xFF, 0x7F},
         {-1.0f, 1.0f / 32768}, {0.5f, 32767.0f / 32768}},
        {"24-bit", fmtBody(1, 2, 44100, 24), {0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00},
         {-1.0f, -1.0f / 8388608}, {0.5f, 1.0f / 8388608}},
        {"32-bit", fmtBody(1, 2, 44100, 32),
         {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x01, 0x00, 0x00},
         {-1.0f, -0.5f}, {0.5f, 256.0f / 2147483648.0f}},
        {"float", fmtBody(3, 2, 44100, 32), {}, {0.25f, -3.5f}, {1e-30f, -0.0f}},
        {"extensible 24-bit", extensibleFmtBody(1, 2, 44100, 24),
         {0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00},
         {-1.0f, -1.0f / 8388608}, {0.5f, 1.0f / 8388608}},
        {"extensible float", extensibleFmtBody(3, 2, 44100, 32), {}, {0.25f, -3.5f}, {1e-30f, -0.0f}},
    };
    for (const FormatCase& c : cases) {
        Bytes data = c.data;
        // Float cases write the expected bits, left then right in each frame. The -3.5 among them
        // must come back unclipped, and the -0.0f with its sign.
        if (data.empty())
            for (std::size_t f = 0; f < c.left.size(); ++f) {
                add32(data, bitsOf(c.left[f]));
                add32(data, bitsOf(c.right[f]));
            }
        AudioData audio;
        std::string error;
        ASSERT_TRUE(kvxhost::parseRiffWave(riff({chunk("fmt ", c.fmt), chunk("data", data)}), audio, error))
            << c.what << ": " << error;
        EXPECT_EQ(audio.sampleRate, 44100.0) << c.what;
        ASSERT_EQ(audio.channelCount(), 2) << c.what;
        for (std::size_t f = 0; f < c.left.size(); ++f) {
            EXPECT_EQ(bitsOf(audio.channels[0][f]), bitsOf(c.left[f])) << c.what << " frame " << f;
            EXPECT_EQ(bitsOf(audio.channels[1][f]), bitsOf(c.right[f])) << c.what << " frame " << f;
        }
    }
}

TEST(RiffWave, SkipsOtherChunksWithTheirPadByteAndDropsAPartialLastFrame) {
    Bytes data;
    // The mask keeps the low 16 bits of the two's complement, so -100 is stored as 0xFF9C.
    for (int v : {100, -100, 200}) add16(data, static_cast<std::uint32_t>(v) & 0xFFFF);
    data.push_back(0x12);  // half a sample: the file ends inside a frame
    AudioData audio;
    std::string error;
    // The 3-byte LIST body is followed by a pad byte; a reader that does not step over it looks
    // for the format chunk one byte too early. The data chunk declares 7 bytes, which hold 3 whole
    // frames of 2 bytes.
    const Bytes file = riff({chunk("LIST", {'a', 'b', 'c'}), chunk("fmt ", fmtBody(1, 1, 8000, 16)),
                             chunk("PEAK", Bytes(12, 0xEE)), chunk("data", data)});
    ASSERT_TRUE(kvxhost::parseRiffWave(file, audio, error)) << error;
    ASSERT_EQ(audio.channelCount(), 1);
    ASSERT_EQ(audio.frameCount(), 3);
    EXPECT_EQ(audio.channels[0][1], -100.0f / 32768);

    // A data chunk that declares more than the file holds: the whole frames present.
    Bytes cut = riff({chunk("fmt ", fmtBody(1, 1, 8000, 16))});
    // Added after riff() has set the file's size, so this chunk lies beyond the size in the RIFF
    // header as well. Of the 4000 bytes declared 4 are there, which makes 2 frames.
    addChunk(cut, "data", {0x01, 0x00, 0x02, 0x00}, 4000);
    ASSERT_TRUE(kvxhost::parseRiffWave(cut, audio, error)) << error;
    // The output still held 3 frames from the first parse, so this also shows that they are
    // replaced and not added to.
    EXPECT_EQ(audio.frameCount(), 2);
    EXPECT_EQ(audio.channels[0][1], 2.0f / 32768);
}

TEST(RiffWave, RefusesWhatItCannotReadAndKeepsTheOutputUntouched) {
    Bytes badAlign = fmtBody(1, 2, 8000, 16);
    // Sets the block size to 3, where 2 channels of 16 bits need 4.
    badAlign[12] = 3;
    Bytes shortExtensible = extensibleFmtBody(1, 1, 8000, 16);
    // Cuts the 40 bytes inside the GUID, which starts at offset 24: the sub-format code is still
    // there, but the rest is incomplete.
    shortExtensible.resize(30);
    const Bytes data = {0, 0, 0, 0};
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"no format", riff({chunk("data", data)})},
        {"no data", riff({chunk("fmt ", fmtBody(1, 1, 8000, 16))})},
        {"short format", riff({chunk("fmt ", Bytes(10, 1)), chunk("data", data)})},
        {"8-bit", riff({chunk("fmt ", fmtBody(1, 1, 8000, 8)), chunk("data", data)})},
        {"64-bit float", riff({chunk("fmt ", fmtBody(3, 1, 8000, 64)), chunk("data", Bytes(8, 0))})},
        {"A-law", riff({chunk("fmt ", fmtBody(6, 1, 8000, 8)), chunk("data", data)})},
        {"no channels", riff({chunk("fmt ", fmtBody(1, 0, 8000, 16)), chunk("data", data)})},
        {"no rate", riff({chunk("fmt ", fmtBody(1, 1, 0, 16)), chunk("data", data)})},
        {"block size", riff({chunk("fmt ", badAlign), chunk("data", data)})},
        {"short extensible", riff({chunk("fmt ", shortExtensible), chunk("data", data)})},
    };
    for (const auto& [what, bytes] : cases) {
        AudioData audio;
        // Recognisable values put in beforehand, so that a refusal which had already written a
        // rate or samples would show.
        audio.sampleRate = 123.0;
        audio.channels = {{1.0f}};
        std::string error;
        EXPECT_FALSE(kvxhost::parseRiffWave(bytes, audio, error)) << what;
        EXPECT_FALSE(error.empty()) << what;
        EXPECT_EQ(audio.sampleRate, 123.0) << what;
        EXPECT_EQ(audio.channels, (std::vector<std::vector<float>>{{1.0f}})) << what;
    }
}

TEST(RiffWave, WritesAFloatFileWithFormatFactAndDataChunks) {
    AudioData audio;
    audio.sampleRate = 48000.4;  // whole hertz in the file
    // Holds a value too small for a normal float, one above full scale and a negative zero, all of
    // which must be stored bit for bit.
    audio.channels = {{0.5f, -0.25f, 1e-40f}, {-1.0f, 2.0f, -0.0f}};
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(kvxhost::makeRiffWave(audio, bytes, error)) << error;

    Bytes expected;
    addId(expected, "RIFF");
    // "WAVE" takes 4, the format chunk 8 + 16, the fact chunk 8 + 4, the data header 8, and the
    // samples 3 frames x 2 channels x 4 bytes = 24.
    add32(expected, 4 + 24 + 12 + 8 + 24);
    addId(expected, "WAVE");
    addChunk(expected, "fmt ", fmtBody(3, 2, 48000, 32));
    Bytes frames;
    // The fact chunk counts frames, not samples: 3, although there are 6 values.
    add32(frames, 3);
    addChunk(expected, "fact", frames);
    Bytes data;
    for (std::size_t f = 0; f < 3; ++f)
        for (const auto& channel : audio.channels) add32(data, bitsOf(channel[f]));
    addChunk(expected, "data", data);
    EXPECT_EQ(bytes, expected);

    AudioData back;
    ASSERT_TRUE(kvxhost::parseRiffWave(bytes, back, error)) << error;
    // The fraction of 48000.4 was dropped on writing, so it cannot come back.
    EXPECT_EQ(back.sampleRate, 48000.0);
    ASSERT_EQ(back.channelCount(), 2);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(bitsOf(back.channels[c][f]), bitsOf(audio.channels[c][f]));
}

TEST(RiffWave, RefusesToWriteAudioWithoutAValidShapeOrRate) {
    AudioData none;
    none.sampleRate = 48000;
    AudioData ragged;
    ragged.sampleRate = 48000;
    // The channels differ in length, 2 frames against 1, so they cannot be interleaved.
    ragged.channels = {{0.0f, 0.0f}, {0.0f}};
    AudioData noRate;
    // NaN makes every ordered comparison false, so a bare test for a rate at or below zero would
    // let it through.
    noRate.sampleRate = std::numeric_limits<double>::quiet_NaN();
    noRate.channels = {{0.0f}};
    for (const AudioData* audio : {&none, &ragged, &noRate}) {
        Bytes bytes;
        std::string error;
        EXPECT_FALSE(kvxhost::makeRiffWave(*audio, bytes, error));
        EXPECT_FALSE(error.empty());
    }
}

// A temporary file removed at the end of the test.
struct TempFile {
    // Only forms the path; the file appears when a writer opens it.
    explicit TempFile(const char* name)
        : path(std::filesystem::temp_directory_path() / (std::string("kvx-riffwave-") + name)) {}
    ~TempFile() {
        std::error_code ignored;
        // The form with an error code does not throw, which matters in a destructor, and a file
        // that was never made is no error.
        std::filesystem::remove(path, ignored);
    }
    std::string text() const { return path.string(); }
    std::filesystem::path path;
};

// On Linux the platform's reader and writer are libsndfile's: each side reads what
// the other wrote, sample for sample.
TEST(RiffWave, FilesRoundTripThroughThePlatformsAudioFileFunctions) {
    AudioData audio;
    audio.sampleRate = 44100;
    audio.channels.assign(2, {});
    for (int n = 0; n < 5000; ++n) {
        audio.channels[0].push_back(static_cast<float>(std::sin(0.01 * n)));
        // Runs through 0, -0.125 and so on to -0.75, which a float holds exactly. The sine in the
        // other channel uses the full precision of a float.
        audio.channels[1].push_back(static_cast<float>(n % 7) * -0.125f);
    }
    std::string error;
    const TempFile ours("ours.wav"), platform("platform.wav");
    ASSERT_TRUE(kvxhost::writeRiffWave(ours.text(), audio, error)) << error;
    ASSERT_TRUE(kvxhost::writeWavFile(platform.text(), audio, error)) << error;
    AudioData a, b;
    // The readers are crossed over: the platform reads our file, and our reader takes the
    // platform's.
    ASSERT_TRUE(kvxhost::readAudioFile(ours.text(), a, error)) << error;
    ASSERT_TRUE(kvxhost::readRiffWave(platform.text(), b, error)) << error;
    for (const AudioData* read : {&a, &b}) {
        EXPECT_EQ(read->sampleRate, 44100.0);
        // Exact equality needs both writers to store float samples; rounding to 16 or 24 bits
        // would already change the sine.
        EXPECT_EQ(read->channels, audio.channels);
    }
    AudioData missing;
    EXPECT_FALSE(kvxhost::readRiffWave(ours.text() + ".missing", missing, error));
}

}  // namespace
