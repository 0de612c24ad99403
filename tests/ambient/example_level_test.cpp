// Plays the courtyard of examples/ambient through the `shiver` command line and
// checks its trace for the moments the level is built to show.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kGame = std::string(SHIVER_EXAMPLES) + "/ambient/game.json";
const std::string kTimeline = std::string(SHIVER_EXAMPLES) + "/ambient/inputs/courtyard.json";
constexpr double kSeconds = 10;

// The courtyard played once for every test of the suite.
class CourtyardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        run_ = new TracedRun(runShiverTraced(fmt::format("run {} --inputs {} --seconds {} --memory-prefs --stats",
                                                         quoted(kGame), quoted(kTimeline), kSeconds),
                                             dir_->path() / "courtyard.jsonl"));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }
    void SetUp() override { ASSERT_EQ(run_->result.exitCode, 0) << run_->result.output; }

    static std::vector<Json> all(const std::string& kind, const Json& fields = Json::object()) {
        return run_->trace.all(kind, fields);
    }
    static double timeOf(const std::string& kind, const Json& fields) { return run_->trace.timeOf(kind, fields); }
    static double soundAt(const Json& position) { return timeOf("sound", {{"position", position}}); }
    static double destroyed(const std::string& object) { return timeOf("destroy", {{"object", object}}); }

    static inline TempDir* dir_ = nullptr;
    static inline TracedRun* run_ = nullptr;
};

TEST_F(CourtyardTest, PlaysWithoutWarningsAndIsCheckedWithoutProblems) {
    EXPECT_TRUE(all("log", {{"level", "warning"}}).empty());
    CommandResult check = runShiver(fmt::format("check {} --inputs {}", quoted(kGame), quoted(kTimeline)));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr("no problems"));
}

TEST_F(CourtyardTest, TheSceneStartedPausedRunsAtNormalSpeed) {
    std::vector<double> scales;
    for (auto& e : all("timescale")) scales.push_back(e["scale"]);
    EXPECT_THAT(scales, ElementsAre(0, 1));
    EXPECT_THAT(run_->result.output, HasSubstr("final time scale 1"));
}

TEST_F(CourtyardTest, TheWatcherTurnsOntoTheStatueThenUpToItsLimit) {
    // Mouse X from 1 s, Mouse Y from 3 s; the moon lies above the 60-degree limit.
    EXPECT_GT(destroyed("Statue"), 1);
    EXPECT_LT(destroyed("Statue"), 2);
    EXPECT_GT(destroyed("Kite"), 3);
    EXPECT_LT(destroyed("Kite"), 4);
    EXPECT_EQ(destroyed("Moon"), -1);
    EXPECT_EQ(all("sound", {{"clip", "chime"}, {"position", {0, 1.6, 0}}}).size(), 2u);
}

TEST_F(CourtyardTest, TheGuardPatrolsItsWaypointsAndComesRoundAgain) {
    // The crates in waypoint order; the fourth lies on the way back to the first.
    const double crates[] = {soundAt({20, 1, 6}), soundAt({26, 1, 6}), soundAt({26, 1, 0}), soundAt({23, 1, 3})};
    for (size_t i = 0; i < 4; ++i) EXPECT_GT(crates[i], i == 0 ? 0 : crates[i - 1]) << "crate " << i + 1;
    // Touching a crate 0.4 units before its waypoint: 0.4 units on, half a second's
    // stand, then 5.1 units to touching the next, at 3 units a second.
    EXPECT_NEAR(crates[1] - crates[0], 5.5 / 3 + 0.5, 0.1);
    // The camera above keeps its height and passes through the balloon on the way to the roof.
    const double balloon = soundAt({26, 8, 3});
    EXPECT_GT(balloon, crates[1]);
    EXPECT_LT(balloon, crates[2]);
}

TEST_F(CourtyardTest, TheBeaconSpinsTwoDegreesAFrameOntoTheBuoy) {
    // A quarter turn takes 45 frames, less half the buoy's width.
    auto hit = all("destroy", {{"object", "Buoy"}});
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_NEAR(hit.front()["frame"].get<int>(), 42, 3);
}

TEST_F(CourtyardTest, ThePendulumSwingsIntoTheFrontBellThenTheBack) {
    const double front = soundAt({-20, 1, 15.2});
    const double back = soundAt({-20, 1, 12.8});
    ASSERT_GT(front, 0);
    // Half a swing apart: half the period of 2 pi / 3 seconds.
    EXPECT_NEAR(back - front, std::numbers::pi / 3, 0.05);
}

TEST_F(CourtyardTest, TheSirenFlickersWithinItsBoundsAndTheLanternHoldsSteady) {
    auto siren = all("light", {{"object", "Siren"}});
    EXPECT_GT(siren.size(), 500u);
    for (auto& e : siren) {
        ASSERT_GE(e["intensity"].get<double>(), 0.2 - 1e-6);
        ASSERT_LE(e["intensity"].get<double>(), 2 + 1e-6);
    }
    // Its mean of equal draws moves only in the last bit, and only while its
    // queue of 20 is still filling.
    auto lantern = all("light", {{"object", "Lantern"}});
    ASSERT_FALSE(lantern.empty());
    for (auto& e : lantern) {
        EXPECT_NEAR(e["intensity"].get<double>(), 0.6, 1e-6);
        EXPECT_LE(e["frame"].get<int>(), 21);
    }
}

TEST_F(CourtyardTest, TheTesterCountsASecondApartBetweenTheSecondAndThirdPressOfFire) {
    // Fire at 0.5 s arms it, at 1 s starts the count, at 6.5 s stops it.
    std::vector<std::string> lines;
    std::vector<double> times;
    for (auto& e : all("log", {{"level", "info"}})) {
        lines.push_back(e["line"]);
        times.push_back(e["time"]);
    }
    EXPECT_THAT(lines, ElementsAre("1", "2", "3", "1", "2"));
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 2.0 + double(i), 0.05) << i;
}

}  // namespace
}  // namespace shiver::testing
