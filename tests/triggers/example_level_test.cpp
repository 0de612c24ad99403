// Plays the levels of examples/triggers through the `shiver` command line and
// checks the trace for the moments each level is about.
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

const std::string kGame = std::string(SHIVER_EXAMPLES) + "/triggers/game.json";

std::string timelineOf(const std::string& scene) {
    return std::string(SHIVER_EXAMPLES) + "/triggers/inputs/" + scene + ".json";
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a command; returns its exit status and what it printed.
std::pair<int, std::string> runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, "cannot start: " + command};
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

// The trace of one level played with its timeline, one JSON event per line.
class LevelTrace {
public:
    LevelTrace(const TempDir& dir, const std::string& scene, double seconds) {
        auto file = dir.path() / (scene + ".jsonl");
        auto [status, output] =
            runCommand(fmt::format("{} run {} --scene {} --inputs {} --seconds {} --trace {} --memory-prefs",
                                   quoted(SHIVER_CLI), quoted(kGame), scene, quoted(timelineOf(scene)), seconds,
                                   quoted(file.string())));
        EXPECT_EQ(status, 0) << output;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) events_.push_back(Json::parse(line));
    }

    std::vector<const Json*> all(const std::string& kind, const Json& fields = Json::object()) const {
        std::vector<const Json*> found;
        for (auto& e : events_)
            if (e["kind"] == kind && matches(e, fields)) found.push_back(&e);
        return found;
    }
    const Json* find(const std::string& kind, const Json& fields) const {
        auto found = all(kind, fields);
        return found.empty() ? nullptr : found.front();
    }
    double timeOf(const std::string& kind, const std::string& object, size_t nth = 0) const {
        auto found = all(kind, {{"object", object}});
        return nth < found.size() ? (*found[nth])["time"].get<double>() : -1;
    }
    // Times of the GUI repaints that drew a label with this text and rectangle.
    std::vector<double> labelTimes(const std::string& text, const Json& rect) const {
        std::vector<double> times;
        for (const Json* e : all("gui", {{"pass", "repaint"}}))
            for (auto& d : (*e)["draws"])
                if (d["op"] == "label" && d["text"] == text && d["rect"] == rect) times.push_back((*e)["time"]);
        return times;
    }
    // The switches of these objects, in order: "+Name" on, "-Name" off.
    std::vector<std::string> switchesOf(const std::vector<std::string>& objects) const {
        std::vector<std::string> seen;
        for (auto& e : events_) {
            if (e["kind"] != "activate" && e["kind"] != "deactivate") continue;
            std::string name = e["object"];
            if (std::find(objects.begin(), objects.end(), name) != objects.end())
                seen.push_back((e["kind"] == "activate" ? "+" : "-") + name);
        }
        return seen;
    }

private:
    std::vector<Json> events_;
};

struct Moment {
    std::string kind;
    Json fields;
};

Moment on(const std::string& object) { return {"activate", {{"object", object}}}; }
Moment off(const std::string& object) { return {"deactivate", {{"object", object}}}; }
Moment gone(const std::string& object) { return {"destroy", {{"object", object}}}; }

struct Level {
    std::string scene;
    double seconds;
    std::vector<Moment> moments;
};

void PrintTo(const Level& l, std::ostream* os) { *os << l.scene; }

const Level kLevels[] = {
    {"haunted_house", 13,
     {{"sound", {{"clip", "whisper"}, {"mode", "oneShot"}, {"source", "Whisper"}}},
      {"animation", {{"object", "StudyDoor"}, {"clip", "Creak"}}}, {"create", {{"object", "Crow"}}}, on("HallLight"),
      on("Ghost"), on("BloodWriting"), gone("Reveal"), on("DiaryMessage"), off("DiaryMessage"), gone("Diary"),
      on("Exit"), gone("Clock"), {"sound", {{"clip", "scream"}, {"source", "ScareSpeaker"}}}, on("ScareCam"),
      off("Player"), on("ScareFace"), off("ScareCam"), off("ScareFace"), gone("Scare"),
      {"store", {{"key", "Level"}, {"value", 2}}}, {"scene", {{"name", "yard"}}}}},
    {"gallery", 36,
     {on("KeyGlow"), on("KeyDoor"), on("Bat1"), on("Bat2"), on("Bat3"), on("SkullFace"), off("SkullFace"), gone("Skull"),
      off("Cobweb"), on("Candle"), off("Darkness"), on("Lantern"), off("Shadow"), on("Chest"), on("Coins"),
      on("Portrait"), off("Wallpaper"), gone("PortraitWall"), off("Fog"), gone("FogBank"), off("Statue"),
      on("Plinth4"), off("Rubble"), on("Railing"), off("Soldier"), on("SoldierCorpse"), off("Sergeant"), on("Helmet"),
      gone("Barracks"), on("GalleryExit"), off("Sign"), on("Sign"), on("Note1"), gone("Note1"), gone("FirstNote"),
      on("Note2"), off("Note2"), on("Note3"), gone("ThirdNote"), {"sound", {{"clip", "static"}, {"source", "Radio"}}},
      on("RadioGlow"), off("RadioDust"), gone("RadioDesk"), off("Photo"), on("PhotoFrame"), gone("PhotoBooth"),
      off("PhotoWall"), on("PhotoExit"), off("PhotoCaption"), gone("PhotoDesk"), off("Guard6"), on("Alarm"),
      on("Completed"), on("LateScare"), gone("LastRoom")}},
};

class TriggerLevelTest : public ::testing::TestWithParam<Level> {
protected:
    TempDir dir;
};

TEST_P(TriggerLevelTest, PlaysItsKeyMomentsWithoutWarnings) {
    LevelTrace trace(dir, GetParam().scene, GetParam().seconds);
    for (auto& m : GetParam().moments) EXPECT_NE(trace.find(m.kind, m.fields), nullptr) << m.kind << " " << m.fields;
    EXPECT_THAT(trace.all("log", {{"level", "warning"}}), ::testing::IsEmpty());
}

TEST_P(TriggerLevelTest, IsCheckedWithoutProblems) {
    auto [status, output] = runCommand(
        fmt::format("{} check {} --inputs {}", quoted(SHIVER_CLI), quoted(kGame), quoted(timelineOf(GetParam().scene))));
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, ::testing::HasSubstr("no problems"));
}

INSTANTIATE_TEST_SUITE_P(Triggers, TriggerLevelTest, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return info.param.scene; });

constexpr double kSlack = 1.0 / 60 + 1e-6;

TEST(TriggerLevelTiming, TheHauntedHallShowsEachStoryBeatForItsTime) {
    TempDir dir;
    LevelTrace trace(dir, "haunted_house", 13);

    std::vector<double> subtitle = trace.labelTimes("Did you hear that?", {540.0, 620.0, 200.0, 100.0});
    ASSERT_FALSE(subtitle.empty());
    EXPECT_NEAR(subtitle.back() - subtitle.front(), 3 - 1.0 / 60, kSlack);

    EXPECT_NEAR(trace.timeOf("deactivate", "DiaryMessage") - trace.timeOf("activate", "DiaryMessage"), 3, kSlack);
    EXPECT_EQ(trace.timeOf("activate", "Exit"), trace.timeOf("destroy", "Clock"));
    EXPECT_NEAR(trace.timeOf("activate", "Player") - trace.timeOf("deactivate", "Player"), 1, kSlack);
    EXPECT_NEAR(trace.timeOf("destroy", "Scare") - trace.timeOf("activate", "Player"), 0.1, kSlack);
    // The way out is walked into only once it is there, and the fade takes a second.
    double raised = (*trace.find("store", {{"key", "Level"}}))["time"];
    EXPECT_GT(raised, trace.timeOf("activate", "Exit"));
    EXPECT_NEAR((*trace.find("scene", {{"name", "yard"}}))["time"].get<double>() - raised, 1, kSlack);
}

TEST(TriggerLevelTiming, EveryScareOfTheGalleryGivesTheViewBack) {
    TempDir dir;
    LevelTrace trace(dir, "gallery", 36);
    std::vector<std::string> view = trace.switchesOf({"Player", "ScareCam", "ScareFace"});
    std::vector<std::string> scare = {"+ScareCam", "-Player", "+ScareFace", "-ScareCam", "+Player", "-ScareFace"};
    std::vector<std::string> fourScares;
    for (int i = 0; i < 4; ++i) fourScares.insert(fourScares.end(), scare.begin(), scare.end());
    EXPECT_EQ(view, fourScares);  // three from the welcome sequence, one from the late scare
    EXPECT_EQ(trace.all("sound", {{"source", "SkullSpeaker"}}).size(), 1u);
    EXPECT_NEAR(trace.timeOf("deactivate", "SkullFace") - trace.timeOf("activate", "SkullFace"), 2, kSlack);
    EXPECT_NEAR(trace.timeOf("activate", "Completed") - trace.timeOf("activate", "Alarm"), 10, kSlack);
}

}  // namespace
}  // namespace shiver::testing
