// Plays examples/interaction through the `shiver` command line and checks the
// trace for the level's key moments, in the order the timeline brings them.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

const std::string kGame = std::string(SHIVER_EXAMPLES) + "/interaction/game.json";
const std::string kTimeline = std::string(SHIVER_EXAMPLES) + "/interaction/inputs/storeroom.json";

std::pair<int, std::string> runShiver(const std::string& arguments) {
    std::string output;
    FILE* pipe = popen(fmt::format("'{}' {} 2>&1", SHIVER_CLI, arguments).c_str(), "r");
    if (!pipe) return {-1, "cannot start " + std::string(SHIVER_CLI)};
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

bool matches(const Json& event, const Json& fields) {
    for (auto& [key, value] : fields.items())
        if (!event.contains(key) || event[key] != value) return false;
    return true;
}

class StoreroomTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto traceFile = dir.path() / "storeroom.jsonl";
        auto [status, output] = runShiver(fmt::format("run '{}' --scene storeroom --inputs '{}' --seconds 13 --trace '{}' "
                                                      "--memory-prefs",
                                                      kGame, kTimeline, traceFile.string()));
        ASSERT_EQ(status, 0) << output;
        std::ifstream in(traceFile);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) events.push_back(Json::parse(line));
    }

    // The index of the first event at or after `from` of `kind` with `fields`; -1 if none.
    int find(const std::string& kind, const Json& fields, int from = 0) const {
        for (size_t i = from; i < events.size(); ++i)
            if (events[i]["kind"] == kind && matches(events[i], fields)) return static_cast<int>(i);
        return -1;
    }
    double timeAt(int index) const { return index < 0 ? -1 : events[index]["time"].get<double>(); }

    TempDir dir;
    std::vector<Json> events;
};

Json sound(const std::string& clip, const std::string& source) { return {{"clip", clip}, {"source", source}}; }
Json object(const std::string& name) { return {{"object", name}}; }

TEST_F(StoreroomTest, PlaysItsKeyMomentsInOrderWithoutWarnings) {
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
        if (found >= 0) at = found + 1;
    }
    EXPECT_EQ(find("log", {{"level", "warning"}}), -1);
}

TEST_F(StoreroomTest, TheLockedMessageShowsForTwoSeconds) {
    double shown = timeAt(find("activate", object("LockedMessage")));
    double hidden = timeAt(find("deactivate", object("LockedMessage")));
    EXPECT_NEAR(hidden - shown, 2, 1.0 / 60 + 1e-9);
}

TEST(StoreroomCheck, IsCheckedWithoutProblems) {
    auto [status, output] = runShiver(fmt::format("check '{}' --inputs '{}'", kGame, kTimeline));
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("no problems"));
}

}  // namespace
}  // namespace shiver::testing
