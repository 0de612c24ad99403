#ifdef SHIVER_WITH_WINDOW

#include "window/sound_player.h"

#include <gtest/gtest.h>

namespace shiver::window {
namespace {

// A listener at the origin facing +Z, its right +X; minimum 2, maximum 10.
TEST(SoundPlayerHearing, FadesBetweenTheDistancesAndPansToTheSide) {
    struct Case {
        Vec3 where;
        float gain, pan;
    } cases[] = {
        {{0, 0, 1}, 1, 0},      // within the minimum, ahead
        {{0, 0, 6}, 0.5f, 0},   // half way to the maximum
        {{0, 0, 12}, 0, 0},     // beyond the maximum
        {{4, 0, 0}, 0.75f, 1},  // to the right
        {{-2, 0, 0}, 1, -1},    // to the left, at the minimum
        {{0, 0, 0}, 1, 0},      // at the ear
    };
    for (const Case& c : cases) {
        const Hearing h = hear(c.where, {0, 0, 0}, {1, 0, 0}, 2, 10);
        EXPECT_NEAR(h.gain, c.gain, 1e-5) << c.where.x << " " << c.where.z;
        EXPECT_NEAR(h.pan, c.pan, 1e-5) << c.where.x << " " << c.where.z;
    }
}

}  // namespace
}  // namespace shiver::window

#endif
