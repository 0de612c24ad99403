// `shiver check --inputs` against the scenes a timeline meets.
#include "review/timeline_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

// Checks a timeline of scripted inputs against a game's scenes, first by calling checkTimeline and
// then through the command line, where the same mistakes must also fail the process. One test
// feeds misspelt names and expects a finding with the JSON path of the step and the nearest real
// name; the other expects no finding at all for the example games' own timelines.
const std::filesystem::path kGame = std::filesystem::path(SHIVER_EXAMPLES) / "playtest" / "game.json";

TEST(TimelineCheck, NamesThatNoSceneHasAreFoundWithTheNearestOne) {
    TempDir dir;
    std::filesystem::path timeline = dir.write("inputs.json", R"([
      {"action": "message", "object": "CellarDoor", "operation": "ChangeDoorStat"},
      {"action": "walkTo", "object": "Kye"},
      {"action": "waitFor", "scene": "yard"},
      {"action": "waitFor", "on": "Done"},
      {"action": "message", "object": "CellarDoor", "operation": "ChangeDoorState"}
    ])");
    std::vector<Finding> findings = checkTimeline(timeline, kGame);
    // Only steps 0 and 1 are wrong, so a count of exactly two also shows that the waits and the
    // correctly spelt operation pass. The assertion is fatal because the lines below index the
    // vector.
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].path, "/0/operation");
    EXPECT_THAT(findings[0].message,
                HasSubstr("no script of \"CellarDoor\" has an operation \"ChangeDoorStat\"; did you mean \"ChangeDoorState\"?"));
    EXPECT_EQ(findings[1].path, "/1/object");
    EXPECT_THAT(findings[1].message, HasSubstr("walkTo names the object \"Kye\", which no scene of the game has; did you "
                                               "mean \"Key\"?"));

    // Differs from walkTo in case alone, so action names must be matched case-sensitively.
    std::filesystem::path unknown = dir.write("unknown.json", R"([{"action": "walkto", "object": "Key"}])");
    findings = checkTimeline(unknown, kGame);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_THAT(findings[0].message, HasSubstr("unknown action \"walkto\"; did you mean \"walkTo\"?"));

    CommandResult r = runShiver(fmt::format("check {} --inputs {}", quoted(kGame.string()), quoted(timeline.string())));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.output, HasSubstr("did you mean \"ChangeDoorState\"?"));
}

TEST(TimelineCheck, TheExampleGamesTimelinesCheckClean) {
    for (const char* example : {"playtest", "interaction", "missions", "triggers", "progression", "menus", "ambient"}) {
        const std::filesystem::path folder = std::filesystem::path(SHIVER_EXAMPLES) / example;
        for (auto& entry : std::filesystem::directory_iterator(folder / "inputs")) {
            std::vector<Finding> findings = checkTimeline(entry.path(), folder / "game.json");
            // The streamed part is evaluated only when the expectation fails, so findings[0] is
            // not read from an empty vector.
            EXPECT_TRUE(findings.empty()) << findings[0].describe();
        }
    }
}

}  // namespace
}  // namespace shiver::testing
