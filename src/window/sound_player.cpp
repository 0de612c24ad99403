/*
 * Plays clips on a fixed set of SDL_mixer channels and keeps their volume and panning in step with
 * the sources and the listener. play() fetches the clip's chunk, starts it on a free channel and
 * notes beside it what place() needs; follow() then goes over the sounding channels again with
 * fresh positions. An index into channels_ is the mixer's channel number. Until a clip has opened
 * the device, follow() does nothing.
 */
#include "window/sound_player.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

namespace shiver::window {

namespace {
constexpr int kChannels = 48;
// MIX_MAX_VOLUME is 128, so 0.5 becomes 64; values outside 0 to 1 are clamped first.
int mixerVolume(float volume) { return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }
}  // namespace

SoundPlayer::SoundPlayer(std::filesystem::path manifestFolder, Json clips)
    : folder_(std::move(manifestFolder)), clips_(std::move(clips)) {}

// Opened with the first clip that has a file, so a silent game asks nothing of the sound system.
bool SoundPlayer::openDevice() {
    // A failed attempt is remembered too, so the device is tried once and its message printed
    // once.
    if (open_ || triedDevice_) return open_;
    triedDevice_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudioDevice(48000, AUDIO_F32SYS, 2, 1024, nullptr, 0) != 0) {
        fmt::print(stderr, "no sound: the audio device does not open ({})\n", Mix_GetError());
        return false;
    }
    Mix_AllocateChannels(kChannels);
    channels_.assign(kChannels, {});
    open_ = true;
    return true;
}

SoundPlayer::~SoundPlayer() {
    if (open_) {
        // Playback stops before the chunks are freed, and they are freed while the mixer is still
        // open.
        Mix_HaltChannel(-1);
        for (auto& [name, chunk] : loaded_)
            if (chunk) Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        Mix_Quit();
    }
    if (triedDevice_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::filesystem::path SoundPlayer::fileOf(const std::string& clip) const {
    // A "file" named in the manifest wins and is returned without a look at the disk. Otherwise
    // the sounds folder is tried, .ogg before .wav; an empty path means no file.
    auto entry = clips_.is_object() ? clips_.find(clip) : clips_.end();
    if (entry != clips_.end() && entry->is_object() && entry->contains("file") && (*entry)["file"].is_string())
        return folder_ / (*entry)["file"].get<std::string>();
    for (const char* extension : {".ogg", ".wav"}) {
        std::filesystem::path file = folder_ / "sounds" / (clip + extension);
        if (std::filesystem::exists(file)) return file;
    }
    return {};
}

Mix_Chunk* SoundPlayer::chunkOf(const std::string& clip) {
    if (auto it = loaded_.find(clip); it != loaded_.end()) return it->second;
    Mix_Chunk* chunk = nullptr;
    // The file is looked up first, so a clip without one doesn't open the device.
    if (std::filesystem::path file = fileOf(clip); !file.empty() && openDevice()) {
        chunk = Mix_LoadWAV(file.c_str());
        if (!chunk) fmt::print(stderr, "{}: cannot play the sound ({}); it stays silent\n", file.string(), Mix_GetError());
    }
    // A null is stored as well, so a clip that failed is neither searched for nor reported again.
    // The destructor frees the rest.
    loaded_.emplace(clip, chunk);
    return chunk;
}

Hearing hear(const Vec3& where, const Vec3& ear, const Vec3& earRight, float minDistance, float maxDistance) {
    const Vec3 toward = where - ear;
    const double distance = glm::length(toward);
    Hearing h;
    // Gain falls in a straight line: with distances 2 and 10, a sound 4 away gets 1 - 2 / 8 =
    // 0.75. If the maximum is not above the minimum, everything beyond the minimum is silent.
    if (distance > minDistance)
        h.gain = maxDistance > minDistance
                     ? static_cast<float>(std::clamp(1 - (distance - minDistance) / (maxDistance - minDistance), 0.0, 1.0))
                     : 0;
    // The limit avoids dividing by zero when the sound is at the ear. Pan is 1 fully right and -1
    // fully left.
    if (distance > 1e-6) h.pan = static_cast<float>(std::clamp(glm::dot(toward / distance, earRight), -1.0, 1.0));
    return h;
}

void SoundPlayer::place(int channel, const Playing& p) const {
    if (!p.spatial) return Mix_Volume(channel, mixerVolume(p.volume)), void();
    const Hearing h = hear(p.where, listener_.position, listener_.right, p.minDistance, p.maxDistance);
    Mix_Volume(channel, mixerVolume(p.volume * h.gain));
    // The far side falls to a third at the full turn, so a sound never leaves one ear entirely.
    auto side = [](float away) { return static_cast<Uint8>(std::lround(255 * (1 - std::max(0.0f, away) * 2 / 3))); };
    // At pan 1 the left side gets 255 * (1 - 2 / 3) = 85 and the right stays at 255.
    Mix_SetPanning(channel, side(h.pan), side(-h.pan));
}

void SoundPlayer::play(const std::string& clip, float volume, AudioSource* source, bool ownClip, const Vec3& where) {
    Mix_Chunk* chunk = chunkOf(clip);
    if (!chunk) return;
    // A source plays one own clip at a time: the new one replaces the old.
    if (source && ownClip)
        for (size_t c = 0; c < channels_.size(); ++c)
            if (channels_[c].ownClip && channels_[c].source.get() == source && Mix_Playing(static_cast<int>(c)))
                Mix_HaltChannel(static_cast<int>(c));
    // The first -1 asks for any free channel; the last argument repeats a looping source's own
    // clip without end.
    const int channel = Mix_PlayChannel(-1, chunk, source && ownClip && source->loop ? -1 : 0);
    if (channel < 0) return;  // every channel busy: this one is not heard
    // follow() pauses channels only when the state changes, so a sound started during a pause must
    // be paused here.
    if (paused_) Mix_Pause(channel);
    Playing& p = channels_[channel];
    // The whole record is replaced, so nothing of the channel's previous sound remains. A sound
    // without a source counts as spatial and stays at `where`.
    p = {source, source != nullptr, ownClip, !source || source->spatial, volume, where};
    if (source) {
        p.minDistance = source->minDistance;
        p.maxDistance = source->maxDistance;
    }
    Mix_SetPanning(channel, 255, 255);
    place(channel, p);
}

void SoundPlayer::follow(float masterVolume, bool timeRuns, const Listener& listener) {
    if (!open_) return;
    listener_ = listener;
    Mix_MasterVolume(mixerVolume(masterVolume));
    // Equal flags mean the state has changed, since paused_ is the opposite of running time.
    if (timeRuns == paused_) {
        paused_ = !timeRuns;
        if (paused_) Mix_Pause(-1);
        else Mix_Resume(-1);
    }
    for (size_t c = 0; c < channels_.size(); ++c) {
        Playing& p = channels_[c];
        const int channel = static_cast<int>(c);
        if (!Mix_Playing(channel)) continue;
        // `sourced` tells a sound whose source is gone, which is stopped, from one that had none
        // and plays to its end.
        if (p.sourced) {
            AudioSource* source = p.source.get();
            if (!source || !source->isPlaying()) {
                Mix_HaltChannel(channel);
                continue;
            }
            p.where = source->transform().position();
        }
        place(channel, p);
    }
}

}  // namespace shiver::window
