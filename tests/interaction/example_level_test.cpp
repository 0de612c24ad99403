// Plays examples/interaction through the `shiver` command line and checks the
// trace for the level's key moments, in the order the timeline brings them.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

const std::string kGame = std::string(SHIVER_EXAMPLES) + "/interaction/game.json";
const std::string kTimeline = std::string(SHIVER_EXAMPLES) + "/interaction/inputs/storeroom.json";

// GoogleTest builds a new fixture for each test, so each one plays the level afresh and writes its
// trace to its own temporary directory.
class StoreroomTest : public ::testing::Test {
protected:
    void SetUp() override {
        TracedRun run = runShiverTraced(fmt::format("run {} --scene storeroom --inputs {} --seconds 13 --memory-prefs",
                                                    quoted(kGame), quoted(kTimeline)),
                                        dir.path() / "storeroom.jsonl");
        // A failure here leaves the trace empty, but GoogleTest then skips the test body, so find
        // and timeAt do not reach into an empty optional.
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        trace.emplace(std::move(run.trace));
    }

    // The index of the first event at or after `from` of `kind` with `fields`; -1 if none.
    int find(const std::string& kind, const Json& fields, int from = 0) const {
        return trace->indexOf(kind, fields, from);
    }
    // A missing event gives -1 instead of an index outside the list. If both ends of an interval
    // are missing, their difference is 0, which the two-second check below rejects.
    double timeAt(int index) const { return index < 0 ? -1 : trace->events()[index]["time"].get<double>(); }

    TempDir dir;
    std::optional<RunTrace> trace;
};

Json sound(const std::string& clip, const std::string& source) { return {{"clip", clip}, {"source", source}}; }
Json object(const std::string& name) { return {{"object", name}}; }

TEST_F(StoreroomTest, PlaysItsKeyMomentsInOrderWithoutWarnings) {
    // Other events may lie between two entries; only the order counts. Repeated entries, such as
    // the two radio sounds, stand for separate events.
    const std::vector<std::pair<std::string, Json>> moments = {
        {"activate", object("Hand")},             {"deactivate", object("Crosshair")},
        {"sound", sound("locked", "CellarDoor")}, {"activate", object("LockedMessage")},
        {"deactivate", object("Hand")},           {"activate", object("Crosshair")},  // the key is not for the look ray
        {"kit", {{"event", "key"}, {"key", "Cellar"}, {"added", true}}},
        {"kit", {{"event", "soundAtPoint"}, {"clip", "pickup"}, {"volume", 0.75}}},
        {"destroy", object("Key")},               {"animation", {{"object", "Cabinet"}, {"state", "Open"}}},
        {"deactivate", object("LockedMessage")},  {"activate", object("Hand")},
        {"sound", sound("door", "CellarDoor")},   {"sound", sound("gate", "Gate")},
        {"sound", sound("door", "Hatch")},        {"sound", sound("radio", "Radio")},
        {"sound", sound("radio", "Radio")},       {"deactivate", object("Hand")},  // the wall
        {"sound", sound("lid", "Sarcophagus")},   {"deactivate", object("ArrowHole")},
        {"destroy", object("Note")},              {"animation", {{"object", "Sarcophagus"}, {"state", "Open"}}},
        {"activate", object("DoorwayHand")},      {"deactivate", object("DoorwayHand")},
    };
    int at = 0;
    for (auto& [kind, fields] : moments) {
        int found = find(kind, fields, at);
        EXPECT_GE(found, 0) << kind << " " << fields << " after event " << at;
        // The search resumes behind the match, so one event cannot serve two entries. A missing
        // moment leaves the position unchanged, so the later ones are still looked for and
        // reported on their own.
        if (found >= 0) at = found + 1;
    }
    // This search starts at index 0 again and so covers the whole run, not just the part after the
    // last moment.
    EXPECT_EQ(find("log", {{"level", "warning"}}), -1);
}

TEST_F(StoreroomTest, TheLockedMessageShowsForTwoSeconds) {
    double shown = timeAt(find("activate", object("LockedMessage")));
    double hidden = timeAt(find("deactivate", object("LockedMessage")));
    // Both searches start at the beginning, so the first showing is compared with the first
    // hiding, give or take one frame of 1/60 s.
    EXPECT_NEAR(hidden - shown, 2, 1.0 / 60 + 1e-9);
}

// A plain TEST without the fixture, so the level is not played and traced before the check.
TEST(StoreroomCheck, IsCheckedWithoutProblems) {
    CommandResult check = runShiver(fmt::format("check {} --inputs {}", quoted(kGame), quoted(kTimeline)));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_THAT(check.output, ::testing::HasSubstr("no problems"));
}

}  // namespace
}  // namespace shiver::testing
