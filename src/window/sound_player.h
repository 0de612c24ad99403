#pragma once
// The game's sounds through SDL2: a clip sounds when the manifest's entry for
// it names a WAV file ({"length": 1.5, "file": "sounds/door.wav"}, relative to
// the manifest) and is silent otherwise. Every start plays to its end at the
// level it was started at, scaled by the master volume.
#include <SDL.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/trace.h"

namespace shiver::window {

class SoundPlayer {
public:
    // Without an audio device (none on the machine, or SDL's audio failed to
    // start) every sound is silent.
    SoundPlayer(std::filesystem::path manifestFolder, Json clips);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;

    void play(const std::string& clip, float volume);
    void setMasterVolume(float volume) { master_.store(volume); }

private:
    using Samples = std::vector<float>;  // interleaved stereo at the device's rate
    bool openDevice();
    std::shared_ptr<const Samples> samplesOf(const std::string& clip);
    std::shared_ptr<const Samples> load(const std::filesystem::path& file);
    static void mix(void* self, Uint8* stream, int bytes);

    struct Voice {
        std::shared_ptr<const Samples> samples;
        size_t next = 0;
        float volume = 1;
    };
    std::filesystem::path folder_;
    Json clips_;
    SDL_AudioDeviceID device_ = 0;
    bool triedDevice_ = false;
    SDL_AudioSpec deviceFormat_{};
    std::map<std::string, std::shared_ptr<const Samples>, std::less<>> loaded_;  // null: silent
    std::mutex voicesMutex_;
    std::vector<Voice> voices_;
    std::atomic<float> master_{1};
};

}  // namespace shiver::window
