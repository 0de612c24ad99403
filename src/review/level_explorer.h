#pragma once
// Explores a level as a player who tries everything would: from the start it
// walks in turn to the nearest use target and trigger volume not yet tried that
// it can reach (by the timeline's walkTo, so doors on the way are opened),
// looks at it and holds Use there a while, and notes what happened; with a
// weapon, it shoots each enemy still standing once nothing else is left. It stops
// when the scene changes or a panel stops time after an objective (the level
// ended), or nothing more can be reached: a soft lock, unless the level ended
// (new buttons shown after an objective: an end screen).
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace shiver {

struct ExploreStep {
    std::string target;
    std::string outcome;  // "picked up key \"Cellar\"", "refused: locked, and the player holds no key \"Cellar\""
};

struct ExploreReport {
    std::vector<ExploreStep> steps;
    std::vector<std::string> objectives;  // met on the way, in order
    std::vector<std::string> outOfReach;  // targets the walk could not reach, or no walk at all
    std::string endedIn;                  // the scene loaded when the level ended, or ""
    std::string pausedAfter;              // the objective after which a panel stopped time or came up, or ""
    std::vector<std::string> buttonsAfter;  // the buttons of that panel when time went on
    bool noPlayer = false;                // nothing walks: the scene has no PlayerKit with a capsule
    std::vector<std::string> enemiesLeft;  // at a soft lock, the enemies not yet dead
    bool armed = false;                    // and whether the player held a weapon
    bool softLock() const { return endedIn.empty() && pausedAfter.empty(); }
    std::string format() const;
};

/// Plays the engine's active scene; gives up after `seconds` of unscaled time.
ExploreReport exploreLevel(Engine& engine, double seconds = 600);

}  // namespace shiver
