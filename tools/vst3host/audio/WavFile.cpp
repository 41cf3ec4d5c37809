/*
 * Moves audio between files and per-channel vectors through libsndfile, which works on interleaved
 * frames. Both directions go through a buffer of a fixed number of frames, so the extra memory
 * does not grow with the file. A small guard closes the handle on early returns, while the writer
 * closes it by hand at the end to see the result.
 */
#include "tools/vst3host/audio/WavFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace kvxhost {
namespace {

constexpr sf_count_t kChunkFrames = 4096;

// Closes the handle when the scope is left; setting file to null hands that duty back to the
// function.
struct FileCloser {
    SNDFILE* file;
    ~FileCloser() {
        if (file) sf_close(file);
    }
};

}  // namespace

bool readAudioFile(const std::string& path, AudioData& out, std::string& error) {
    // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // There is no handle after a failed open, and null asks libsndfile for the error of that
        // open.
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    FileCloser closer{file};
    if (info.channels < 1 || !(info.samplerate > 0)) {
        error = path + ": no channels or no sample rate";
        return false;
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    out.sampleRate = info.samplerate;
    out.channels.assign(channels, {});
    // In chunks rather than by the header's frame count, which a damaged file may inflate.
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames) * channels);
    for (;;) {
        const sf_count_t frames = sf_readf_float(file, interleaved.data(), kChunkFrames);
        // Zero frames can mean the end of the file or an error; sf_error below tells them apart.
        // After an error, out keeps the frames read so far.
        if (frames <= 0) break;
        for (sf_count_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < channels; ++c)
                out.channels[c].push_back(interleaved[static_cast<std::size_t>(f) * channels + c]);
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        error = "cannot read " + path + ": " + sf_strerror(file);
        return false;
    }
    return true;
}

bool writeWavFile(const std::string& path, const AudioData& audio, std::string& error) {
    const int channelCount = audio.channelCount();
    if (channelCount < 1) {
        error = "cannot write " + path + ": no channels";
        return false;
    }
    const std::int64_t total = audio.frameCount();
    // The copy loop below indexes each channel up to the length of the first, so a shorter one
    // would be read past its end.
    for (const std::vector<float>& channel : audio.channels) {
        if (static_cast<std::int64_t>(channel.size()) != total) {
            error = "cannot write " + path + ": channels of different lengths";
            return false;
        }
    }
    const double rate = std::round(audio.sampleRate);
    // The upper limit is that of the int in SF_INFO; the negated form also refuses NaN.
    if (!(rate >= 1.0 && rate <= 2147483647.0)) {
        error = "cannot write " + path + ": no valid sample rate";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channelCount;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    FileCloser closer{file};
    const auto channels = static_cast<std::size_t>(channelCount);
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames) * channels);
    for (std::int64_t start = 0; start < total; start += kChunkFrames) {
        // The last chunk may be shorter: 10000 frames are written as 4096, 4096 and 1808. With no
        // frames the loop is skipped and the file holds no samples.
        const std::int64_t frames = std::min<std::int64_t>(kChunkFrames, total - start);
        for (std::int64_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < channels; ++c)
                interleaved[static_cast<std::size_t>(f) * channels + c] =
                    audio.channels[c][static_cast<std::size_t>(start + f)];
        if (sf_writef_float(file, interleaved.data(), frames) != frames) {
            error = "cannot write " + path + ": " + sf_strerror(file);
            return false;
        }
    }
    // Disarms the guard first, or the handle would be closed twice. The explicit close matters
    // because finishing the file can still fail.
    closer.file = nullptr;
    if (sf_close(file) != 0) {
        error = "cannot finish " + path;
        return false;
    }
    return true;
}

}  // namespace kvxhost
