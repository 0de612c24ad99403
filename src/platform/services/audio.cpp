/*
 * Turns clip names from scene data into clips with a length, and keeps sounds as end times on the
 * scaled game clock. Starting a sound writes a trace event and gives back the time it ends;
 * whether it still sounds is then only a comparison with the clock. A source holds one end time
 * for its own clip and one for its one-shots, while sounds at a point sit in a list of the audio
 * system, so they do not depend on the object that asked for them.
 */
#include "platform/services/audio.h"

#include <fmt/format.h>

#include <algorithm>

namespace shiver {

namespace {
constexpr double kTimeEpsilon = 1e-9;
constexpr size_t kClipsListed = 12;

// Lists the names in quotes for an error message. The cut comes on reaching a 13th clip, so
// exactly 12 are shown without the ", ..." at the end.
std::string knownClips(const Json& clips) {
    std::string names;
    size_t listed = 0;
    for (auto& [name, ignored] : clips.items()) {
        if (listed++ == kClipsListed) return names + ", ...";
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    return names.empty() ? "none" : names;
}
}  // namespace

void FieldTraits<AudioClip>::read(AudioClip& out, const Json& v, LoadContext& ctx) {
    if (v.is_null()) {
        out = {};
        return;
    }
    if (!v.is_string()) wrongKind(v, "a clip name or null");
    std::string name = v.get<std::string>();
    if (name.empty()) throw FieldError("empty clip name; use null for no clip");
    const Json& assets = ctx.manifest();
    // Assets that are not an object give end() here, so they take the same path as assets without
    // a clips table.
    auto clips = assets.is_object() ? assets.find("clips") : assets.end();
    if (clips == assets.end()) {
        ctx.warn(fmt::format("the game manifest has no \"clips\" table in its assets; clip \"{}\" is taken as 0 seconds long",
                             name));
        out = {std::move(name), 0};
        return;
    }
    if (!clips->is_object())
        throw FieldError("the manifest's assets \"clips\" must be an object: {\"name\": {\"length\": seconds}}");
    auto clip = clips->find(name);
    if (clip == clips->end())
        throw FieldError(fmt::format(
            "unknown clip \"{}\"; add it to the manifest's assets as \"clips\": {{\"{}\": {{\"length\": seconds}}}} "
            "(known clips: {})",
            name, name, knownClips(*clips)));
    // A clip entry that is not an object also ends up as end(), and the next test checks for that
    // before it reads through the iterator.
    auto length = clip->is_object() ? clip->find("length") : clip->end();
    if (length == clip->end() || !length->is_number() || length->get<double>() < 0)
        throw FieldError(fmt::format("clip \"{}\" of the manifest needs a \"length\" of zero or more seconds", name));
    // The clip is assigned only once every check has passed; an error thrown above leaves `out` as
    // it was.
    out = {std::move(name), length->get<double>()};
}

// ---- AudioSource ------------------------------------------------------------------

bool AudioSource::canPlay(std::string_view clipName) {
    if (isLive()) return true;
    engine().app().logWarning(fmt::format("Audio source on \"{}\" is not active; clip \"{}\" was not played.",
                                          object().name(), clipName));
    return false;
}

// A refused start, with no clip or on a source that is not live, returns before the end time is
// touched.
void AudioSource::play(Requester by) {
    if (!clip.isSet()) {
        engine().app().logWarning(
            fmt::format("{}Audio source on \"{}\" has no clip to play.", by.prefix(), object().name()));
        return;
    }
    if (!canPlay(clip.name)) return;
    double endsAt = engine().service<AudioSystem>().start(clip, &object(), transform().position(), volume, "play");
    // The loop flag counts only at this moment: switching it later neither ends nor prolongs a
    // clip already started. An infinite end time is never reached, so a looping clip sounds until
    // stop() or play() replaces it.
    clipEndsAt_ = loop ? std::numeric_limits<double>::infinity() : endsAt;
}

void AudioSource::playOneShot(const AudioClip& oneShot, float volumeScale, Requester by) {
    if (!oneShot.isSet()) {
        engine().app().logWarning(fmt::format("{}A one-shot on the audio source of \"{}\" has no clip; nothing was played.",
                                              by.carrying(&oneShot).prefix(), object().name()));
        return;
    }
    if (!canPlay(oneShot.name)) return;
    double endsAt = engine().service<AudioSystem>().start(oneShot, &object(), transform().position(),
                                                          volume * volumeScale, "oneShot");
    // Only the latest end is kept. With one-shots ending at 5.0 and then 3.2, it stays 5.0, as the
    // source is busy until the last of them is over.
    oneShotsEndAt_ = std::max(oneShotsEndAt_, endsAt);
}

// Minus infinity lies before any clock time, so isPlaying() is false at once. No trace event is
// written for a stop.
void AudioSource::stop() {
    clipEndsAt_ = kSilent;
    oneShotsEndAt_ = kSilent;
}

bool AudioSource::isPlaying() const {
    return engine().service<AudioSystem>().isSounding(std::max(clipEndsAt_, oneShotsEndAt_));
}

void AudioSource::onLive() {
    // The clip is tested here so that a source meant for one-shots only does not set off the "no
    // clip to play" warning.
    if (playOnStart && clip.isSet()) play();
}

SHIVER_REGISTER(AudioSource);

// ---- AudioSystem --------------------------------------------------------------------

double AudioSystem::start(const AudioClip& clip, const SceneObject* source, const Vec3& position, float volume,
                          const char* mode) {
    engine_.trace().record("sound", {{"clip", clip.name},
                                     {"source", source ? Json(source->name()) : Json()},
                                     {"position", {position.x, position.y, position.z}},
                                     {"volume", volume},
                                     {"mode", mode}});
    return engine_.time().time + clip.length;
}

// The margin absorbs rounding in the summed clock. A clip of 1.5 seconds started at 2.0 ends at
// 3.5 and already counts as over at 3.4999999995; a clip of length 0 never sounds.
bool AudioSystem::isSounding(double endsAt) const { return engine_.time().time < endsAt - kTimeEpsilon; }

void AudioSystem::playSoundAt(const AudioClip& clip, const Vec3& position, float volume, Requester by) {
    if (!clip.isSet()) {
        engine_.app().logWarning(fmt::format("{}A sound at a point was asked for without a clip; nothing was played.",
                                             by.carrying(&clip).prefix()));
        return;
    }
    pointSounds_.push_back({clip.name, start(clip, nullptr, position, volume, "point")});
}

// Compares with the clock instead of taking the list's size, since ended sounds stay listed until
// the next frameUpdate().
size_t AudioSystem::pointSoundsPlaying() const {
    return std::count_if(pointSounds_.begin(), pointSounds_.end(), [&](auto& s) { return isSounding(s.endsAt); });
}

bool AudioSystem::isPlayingAtPoint(std::string_view clipName) const {
    return std::any_of(pointSounds_.begin(), pointSounds_.end(),
                       [&](auto& s) { return s.clip == clipName && isSounding(s.endsAt); });
}

void AudioSystem::setMasterVolume(float volume) {
    volume = volume >= 0 ? std::min(volume, 1.0f) : 0.0f;  // NaN too becomes silence
    // Compared after clamping: asking for 3 when the volume is already 1 changes nothing and
    // records no event.
    if (volume == masterVolume_) return;
    masterVolume_ = volume;
    engine_.trace().record("volume", {{"volume", masterVolume_}});
}

void AudioSystem::frameUpdate(double) {
    std::erase_if(pointSounds_, [&](const PointSound& s) { return !isSounding(s.endsAt); });
}

static const ServiceRegistration<AudioSystem> audioSystemRegistration(ServiceOrder::Audio);

}  // namespace shiver
