#pragma once
// A small RIFF/WAVE reader and writer of our own, for where libsndfile is not
// available (the Windows build): integer PCM of 16, 24 or 32 bits and 32-bit
// float, plain or in the extensible format, in; 32-bit float out.

#include "tools/vst3host/audio/AudioData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvxhost {

// False, with the reason in error, for anything but a WAV file in one of the
// formats above. A data chunk cut short by the end of the file yields the whole
// frames it holds.
bool parseRiffWave(const std::vector<std::uint8_t>& bytes, AudioData& out, std::string& error);

// The bytes of a 32-bit float WAV file; false, with the reason in error, when the
// audio has no channels, channels of different lengths, no valid sample rate, or
// does not fit the format's 4 GiB.
bool makeRiffWave(const AudioData& audio, std::vector<std::uint8_t>& bytes, std::string& error);

// The same from and to a file named in UTF-8.
bool readRiffWave(const std::string& path, AudioData& out, std::string& error);
bool writeRiffWave(const std::string& path, const AudioData& audio, std::string& error);

}  // namespace kvxhost
