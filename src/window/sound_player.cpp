#include "window/sound_player.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace shiver::window {

SoundPlayer::SoundPlayer(std::filesystem::path manifestFolder, Json clips)
    : folder_(std::move(manifestFolder)), clips_(std::move(clips)) {}

// Opened with the first clip that has a file, so a silent game asks nothing of the sound system.
bool SoundPlayer::openDevice() {
    if (device_ || triedDevice_) return device_ != 0;
    triedDevice_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = &SoundPlayer::mix;
    wanted.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &deviceFormat_, 0);
    if (!device_) {
        fmt::print(stderr, "no sound: the audio device does not open ({})\n", SDL_GetError());
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

SoundPlayer::~SoundPlayer() {
    if (device_) SDL_CloseAudioDevice(device_);
    if (triedDevice_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundPlayer::play(const std::string& clip, float volume) {
    auto samples = samplesOf(clip);
    if (!samples) return;
    std::lock_guard lock(voicesMutex_);
    voices_.push_back({std::move(samples), 0, volume});
}

std::shared_ptr<const SoundPlayer::Samples> SoundPlayer::samplesOf(const std::string& clip) {
    if (auto it = loaded_.find(clip); it != loaded_.end()) return it->second;
    std::shared_ptr<const Samples> samples;
    auto entry = clips_.is_object() ? clips_.find(clip) : clips_.end();
    if (entry != clips_.end() && entry->is_object() && entry->contains("file") && (*entry)["file"].is_string() &&
        openDevice())
        samples = load(folder_ / (*entry)["file"].get<std::string>());
    loaded_.emplace(clip, samples);
    return samples;
}

std::shared_ptr<const SoundPlayer::Samples> SoundPlayer::load(const std::filesystem::path& file) {
    SDL_AudioSpec wavFormat;
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(file.c_str(), &wavFormat, &data, &length)) {
        fmt::print(stderr, "{}: cannot play the sound ({}); it stays silent\n", file.string(), SDL_GetError());
        return nullptr;
    }
    SDL_AudioCVT convert;
    if (SDL_BuildAudioCVT(&convert, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_F32SYS, 2, deviceFormat_.freq) < 0) {
        SDL_FreeWAV(data);
        return nullptr;
    }
    std::vector<Uint8> buffer(static_cast<size_t>(length) * std::max(1, convert.len_mult));
    std::memcpy(buffer.data(), data, length);
    SDL_FreeWAV(data);
    convert.buf = buffer.data();
    convert.len = static_cast<int>(length);
    if (convert.needed && SDL_ConvertAudio(&convert) != 0) return nullptr;
    const size_t converted = convert.needed ? static_cast<size_t>(convert.len_cvt) : length;
    auto samples = std::make_shared<Samples>(converted / sizeof(float));
    std::memcpy(samples->data(), buffer.data(), samples->size() * sizeof(float));
    return samples;
}

// On SDL's audio thread.
void SoundPlayer::mix(void* self, Uint8* stream, int bytes) {
    auto& player = *static_cast<SoundPlayer*>(self);
    auto* out = reinterpret_cast<float*>(stream);
    const size_t count = static_cast<size_t>(bytes) / sizeof(float);
    std::fill(out, out + count, 0.0f);
    const float master = player.master_.load();
    std::lock_guard lock(player.voicesMutex_);
    for (Voice& voice : player.voices_) {
        const Samples& s = *voice.samples;
        const size_t n = std::min(count, s.size() - voice.next);
        for (size_t i = 0; i < n; ++i) out[i] += s[voice.next + i] * voice.volume * master;
        voice.next += n;
    }
    std::erase_if(player.voices_, [](const Voice& v) { return v.next >= v.samples->size(); });
    for (size_t i = 0; i < count; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace shiver::window
