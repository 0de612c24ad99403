#pragma once
// The game's sounds through SDL2_mixer. A clip sounds when its file is found:
// the manifest's entry for it may name one ({"length": 1.5, "file":
// "sounds/door.ogg"}, relative to the manifest), else "sounds/<clip>.ogg" or
// "sounds/<clip>.wav" beside the manifest is taken; without a file it is
// silent. WAV and OGG Vorbis are read. Many sounds mix at once, each at the
// level it was started at, all scaled by the master volume.
//
// A sound started by an audio source ends when the source stops playing (its
// object switched off or destroyed, the source stopped or playing another
// clip), and the source's own looping clip repeats until then. Every sound
// stands still while the game's time does. A spatial source, and every sound
// at a point, is heard from where it is by the listener (the main camera).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/refs.h"
#include "platform/core/trace.h"
#include "platform/services/audio.h"

struct Mix_Chunk;

namespace shiver::window {

/// How a sound at `where` reaches a listener at `ear` whose right is `earRight`:
/// full up to `minDistance`, fading linearly to silence at `maxDistance`, and
/// panned from -1 (left) to 1 (right).
struct Hearing {
    float gain = 1, pan = 0;
};
Hearing hear(const Vec3& where, const Vec3& ear, const Vec3& earRight, float minDistance, float maxDistance);

struct Listener {
    Vec3 position{0, 0, 0};
    Vec3 right{1, 0, 0};
};

class SoundPlayer {
public:
    /// Without an audio device (none on the machine, or SDL's audio failed to
    /// start) every sound is silent.
    SoundPlayer(std::filesystem::path manifestFolder, Json clips);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;

    /// `source` is the audio source that plays it (null for a sound at the
    /// point `where`); `ownClip` marks the source's own clip rather than a one-shot.
    void play(const std::string& clip, float volume, AudioSource* source, bool ownClip, const Vec3& where);
    /// Once a frame: the master volume, the game's time running or not, the
    /// listener, sources that stopped or moved.
    void follow(float masterVolume, bool timeRuns, const Listener& listener);

private:
    bool openDevice();
    Mix_Chunk* chunkOf(const std::string& clip);
    std::filesystem::path fileOf(const std::string& clip) const;

    struct Playing {
        Ref<AudioSource> source;
        bool sourced = false;
        bool ownClip = false;
        bool spatial = false;
        float volume = 1;
        Vec3 where{0, 0, 0};
        float minDistance = AudioSource::kDefaultMinDistance, maxDistance = AudioSource::kDefaultMaxDistance;
    };
    void place(int channel, const Playing& playing) const;
    std::filesystem::path folder_;
    Json clips_;
    bool open_ = false, triedDevice_ = false, paused_ = false;
    std::map<std::string, Mix_Chunk*, std::less<>> loaded_;  // null: silent
    std::vector<Playing> channels_;  // by mixer channel
    Listener listener_;
};

}  // namespace shiver::window
