#pragma once
// The scenes that the level flow loads by name; every other scene is named or
// numbered by the scene data.
namespace shiver {

inline constexpr const char* kMainMenuScene = "level0";
inline constexpr const char* kLevelMenuScene = "MenuLevel";
inline constexpr const char* kLevelChoiceScene = "LevelChooseScene";
inline constexpr const char* kClosingSlidesScene = "Slide1";

}  // namespace shiver
