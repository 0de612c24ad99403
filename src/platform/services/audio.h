#pragma once
// Headless audio: clips by name, audio sources, one-shots at a point, the
// master volume. Nothing is heard; every start is a trace event "sound"
//   {"clip", "source": object name or null, "position": [x, y, z], "volume", "mode": "play" | "oneShot" | "point"}
// where "volume" is the level the sound was started at (the master volume
// scales all output on top and is traced apart as "volume" {"volume"}).
// A sound plays for its clip's length of scaled game time, so it stands still
// while the time scale is 0.
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"

namespace shiver {

/// A sound asset named in scene data. Its length comes from the manifest's
/// assets: {"clips": {"pickup": {"length": 1.5}}}.
struct AudioClip {
    std::string name;
    double length = 0;  // seconds
    bool isSet() const { return !name.empty(); }
};

/// Scene data names a clip of the manifest ("pickup"), or null for none. A name
/// the manifest does not list is an error; a game without any "clips" table
/// (scenes built in tests) takes every name as a clip of length 0, with a warning.
template <>
struct FieldTraits<AudioClip> {
    static std::string kind() { return "audio clip"; }
    static Json schema() {
        return {{"type", {"string", "null"}}, {"description", "name of a clip of the manifest's assets \"clips\""}};
    }
    static void read(AudioClip& out, const Json& v, LoadContext& ctx);
    static Json toJson(const AudioClip& clip) { return clip.isSet() ? Json(clip.name) : Json(); }
};

/// A sound emitter on a scene object. Its own clip plays with `play()`; one-shots
/// play over it. Everything it plays stops when it stops taking part (its object
/// switched off or destroyed, or the component disabled).
class AudioSource : public Component {
public:
    AudioClip clip;
    float volume = 1;
    bool loop = false;        // the own clip repeats until stopped
    bool playOnStart = true;  // the own clip starts each time the source becomes live
    /// Heard from where it is: full within minDistance of the listener (the
    /// main camera), fading to silence at maxDistance, and panned to its side.
    /// Sounds at a point are always heard so, at the defaults.
    bool spatial = false;
    float minDistance = kDefaultMinDistance;
    float maxDistance = kDefaultMaxDistance;
    static constexpr float kDefaultMinDistance = 1, kDefaultMaxDistance = 50;

    AudioSource() = default;
    /// A copy is configured like the original and silent.
    AudioSource(const AudioSource& other)
        : Component(other), clip(other.clip), volume(other.volume), loop(other.loop), playOnStart(other.playOnStart),
          spatial(other.spatial), minDistance(other.minDistance), maxDistance(other.maxDistance) {}

    /// The own clip from its start, replacing it if already playing. `by` is named in warnings.
    void play(Requester by = {});
    void playOneShot(const AudioClip& oneShot, float volumeScale = 1, Requester by = {});  // over whatever plays
    void stop();  // the own clip and every one-shot
    bool isPlaying() const;  // the own clip or any one-shot still sounds

    template <class B>
    static void describe(B& b) {
        b.summary("A sound emitter: plays its own clip, and one-shots over it, while it takes part in the scene.");
        b.field("clip", &AudioSource::clip)
            .field("volume", &AudioSource::volume)
            .field("loop", &AudioSource::loop)
            .field("playOnStart", &AudioSource::playOnStart)
            .field("spatial", &AudioSource::spatial)
            .field("minDistance", &AudioSource::minDistance)
            .field("maxDistance", &AudioSource::maxDistance);
    }

protected:
    void onLive() override;
    void onDead() override { stop(); }

private:
    bool canPlay(std::string_view clipName);
    static constexpr double kSilent = -std::numeric_limits<double>::infinity();
    double clipEndsAt_ = kSilent;     // scaled time; +infinity while looping
    double oneShotsEndAt_ = kSilent;  // the latest end of the one-shots started
};

class AudioSystem : public Service {
public:
    explicit AudioSystem(Engine& engine) : Service(engine) { pointSounds_.reserve(32); }

    /// A one-shot owned by the platform: it plays to its end whatever becomes of
    /// the object that started it, and ends with the scene.
    void playSoundAt(const AudioClip& clip, const Vec3& position, float volume = 1, Requester by = {});
    size_t pointSoundsPlaying() const;
    bool isPlayingAtPoint(std::string_view clipName) const;

    /// Engine state: it outlives scene loads. Clamped to [0, 1].
    void setMasterVolume(float volume);  // within [0, 1]; each change is a "volume" event
    float masterVolume() const { return masterVolume_; }

    void frameUpdate(double) override;  // forgets point sounds that have ended
    void sceneUnloaded() override { pointSounds_.clear(); }

private:
    friend class AudioSource;
    /// Records the start in the trace; returns the scaled time at which it ends.
    double start(const AudioClip& clip, const SceneObject* source, const Vec3& position, float volume,
                 const char* mode);
    bool isSounding(double endsAt) const;

    struct PointSound {
        std::string clip;
        double endsAt;
    };
    std::vector<PointSound> pointSounds_;
    float masterVolume_ = 1;
};

}  // namespace shiver
