#pragma once
// Reading and writing audio files: through libsndfile on Linux, through our own
// WAV reader and writer (RiffWave.h) on Windows.

#include "tools/vst3host/audio/AudioData.h"

#include <string>

namespace kvxhost {

// Any format libsndfile reads (on Windows: WAV, 16/24/32-bit integer or 32-bit
// float), as 32-bit float. False, with the reason in error, when the
// file cannot be opened or read.
bool readAudioFile(const std::string& path, AudioData& out, std::string& error);

// A 32-bit float WAV file. False, with the reason in error, when it cannot be written.
bool writeWavFile(const std::string& path, const AudioData& audio, std::string& error);

}  // namespace kvxhost
