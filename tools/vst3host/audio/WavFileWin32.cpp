#include "tools/vst3host/audio/WavFile.h"

#include "tools/vst3host/audio/RiffWave.h"

// No libsndfile exists for Windows here: WAV files only, through our own code.
namespace kvxhost {

bool readAudioFile(const std::string& path, AudioData& out, std::string& error) {
    return readRiffWave(path, out, error);
}

bool writeWavFile(const std::string& path, const AudioData& audio, std::string& error) {
    return writeRiffWave(path, audio, error);
}

}  // namespace kvxhost
