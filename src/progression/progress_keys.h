#pragma once
// The keys of the persistent store in which the campaigns, the level screens,
// the level-select screens and the menus meet. Keys are case-sensitive:
// "Level" and "level" are two unrelated counters.
#include <algorithm>
#include <string_view>

#include "platform/core/prefs_store.h"

namespace shiver::progress {

/// A campaign counter: the highest level number of the campaign that is open.
/// A missing key is never read as a value; each class keeps its own copy,
/// starting at the campaign's first level number.
struct Campaign {
    std::string_view key;
    int firstLevel;
};
inline constexpr Campaign kFirstCampaign{"Level", 1};
inline constexpr Campaign kSecondCampaign{"LevelNew", 16};
inline constexpr Campaign kThirdCampaign{"LevelNew2", 21};

/// How many names of the main menu's level list are offered; read as 0 when missing.
inline constexpr std::string_view kMenuLevel = "level";
inline constexpr int kMenuLevelMissing = 0;

/// 1 once the privacy consent dialog has been closed; the key name is configurable.
inline constexpr std::string_view kDefaultConsentKey = "policy";
inline constexpr int kConsentMissing = 0;

/// The music volume chosen with the slider, applied as the master volume.
inline constexpr std::string_view kMusicVolume = "MusicVolume";
inline constexpr float kMusicVolumeMissing = 0.75f;

/// Every write of a campaign counter or of the menu counter goes through here:
/// it stores the larger of the stored and the new value, so a player never
/// loses an opened level to a stale class-level copy, a configured level
/// written unconditionally, or a replay of an earlier level.
inline void storeProgress(PrefsStore& store, std::string_view key, int value) {
    store.setInt(key, std::max(store.getInt(key, value), value));
}

}  // namespace shiver::progress
