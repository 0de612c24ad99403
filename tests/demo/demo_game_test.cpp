// Plays the demo game of examples/demo through `shiver test` with its three
// timelines, whose expectations check the progress stored after each level, the
// consent, the key moments of the levels, the failed panel, the truck's timer
// and that no warning was written; then reads the traces for what expectations
// cannot say: the exact road through the levels, the clicks refused by locked
// levels, and how many times the consent and the ads were shown.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/cli_run.h"
#include "platform/core/registry.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kDemo = fs::path(SHIVER_EXAMPLES) / "demo";

// One scene as it was played, and whether the store was cleared meanwhile.
struct Visit {
    std::string scene;
    bool cleared = false;
};

// A playtest of the demo, read back from the trace that `shiver test --keep` kept.
struct DemoRun {
    explicit DemoRun(const fs::path& folder) : trace(folder / "trace.jsonl") {
        for (const Json& e : trace.events()) {
            if (e["kind"] == "scene") visits.push_back({e["name"].get<std::string>()});
            if (e["kind"] == "store" && e["op"] == "deleteAll" && !visits.empty()) visits.back().cleared = true;
        }
    }

    size_t visitsTo(const std::set<std::string>& names) const {
        size_t n = 0;
        for (const Visit& v : visits) n += names.contains(v.scene);
        return n;
    }
    // Level-select clicks refused because the level is locked, and those accepted, in order.
    std::vector<std::string> clicks(bool accepted) const {
        std::vector<std::string> out;
        for (auto& e : trace.all("ui", {{"accepted", accepted}})) out.push_back(e["click"]);
        return out;
    }

    RunTrace trace;
    std::vector<Visit> visits;
};

// The scenes that hold the pause menu, which asks for an interstitial each time one starts.
const std::set<std::string> kLevelsWithPauseMenu = {"Office", "Storeroom", "Supply", "Zones", "FuseRoom",
                                                    "Rescue", "Graveyard", "HauntedHouse", "Gallery"};

const std::vector<std::string> kCampaignRoad = {
    "level0", "Campaign1", "Office", "Storeroom", "Supply", "Zones", "Briefing", "FuseRoom", "MenuLevel",
    "Campaign2", "Rescue", "Graveyard", "level0", "Campaign3", "HauntedHouse", "Gallery", "level0",
    "Courtyard", "LevelChooseScene", "Canvas", "LevelChooseScene", "Crypt", "Slide1", "level0"};

void expectConsentOnceAndTheAds(const DemoRun& run) {
    EXPECT_EQ(run.trace.count("consent", {{"event", "shown"}}), 1u);
    EXPECT_EQ(run.trace.count("consent", {{"event", "closed"}}), 1u);
    EXPECT_EQ(run.trace.count("sdk", {{"call", "reportConsent"}}), 1u);
    EXPECT_EQ(run.trace.count("sdk", {{"call", "reportConsent"}, {"type", "pas"}, {"given", true}}), 1u);
    // Every start of the main menu shows the splash and initialises the second SDK with the game's id.
    EXPECT_EQ(run.trace.count("sdk", {{"call", "showSplash"}}), run.visitsTo({"level0"}));
    EXPECT_GE(run.trace.count("sdk", {{"call", "initialize"}, {"gameId", "123456789"}, {"testMode", false}}),
              run.visitsTo({"level0"}));
    EXPECT_EQ(run.trace.count("sdk", {{"call", "showInterstitial"}, {"mode", "automatic"}}),
              run.visitsTo(kLevelsWithPauseMenu));
    EXPECT_EQ(run.trace.count("log", {{"line", "Privacy Accepted"}}), 1u);
}

// The main timeline plays every level from an empty store to the main menu.
void checkCampaign(const DemoRun& run) {
    EXPECT_EQ(run.trace.scenes(), kCampaignRoad);
    expectConsentOnceAndTheAds(run);
    // The rewarded ad tried on the menu, and the ad button's video.
    EXPECT_GE(run.trace.count("sdk", {{"call", "show"}, {"placement", "rewardedVideo"}}), 1u);
    EXPECT_EQ(run.trace.count("sdk", {{"call", "show"}, {"placement", "video"}}), 1u);
    EXPECT_EQ(run.trace.count("log", {{"line", "ShowPlexaInter"}}), 1u);
    // Locked levels are refused until their campaign reaches them.
    EXPECT_THAT(run.clicks(false), ::testing::ElementsAre("Level2", "Level17", "Level22"));
}

// The failures timeline fails and replays missions and still finishes.
void checkFailures(const DemoRun& run) {
    std::vector<std::string> road = kCampaignRoad;
    // The supply panel's level menu, back to the supply depot, paused and replayed; the zones failed and replayed.
    road.insert(road.begin() + 5, {"MenuLevel", "Campaign1", "Supply", "Supply"});
    road.insert(road.begin() + 10, "Zones");
    EXPECT_EQ(run.trace.scenes(), road);
    expectConsentOnceAndTheAds(run);
    // Left too long, the ammo zone fails once.
    EXPECT_EQ(run.trace.count("activate", {{"object", "FailedPanel"}}), 1u);
    EXPECT_THAT(run.clicks(false), ::testing::ElementsAre("Level2", "Level17", "Level22"));
}

// The restarts timeline keeps the store and shows the level select by it.
void checkRestarts(const DemoRun& run) {
    // After each restart the class-level copies start over, yet the level select opens exactly the levels
    // the store holds, because its next-level button loads the stored counter before the buttons decide.
    EXPECT_THAT(run.clicks(false), ::testing::ElementsAre("Level2", "Level3", "Level5", "Level17", "Level2"));
    EXPECT_THAT(run.clicks(true), ::testing::IsSupersetOf({"Level1", "Level4", "Level16", "Level17"}));
    // P in the first frame of the second campaign's screen clears the store: after the next restart the
    // consent dialog is shown again and the first campaign is back at level 1.
    size_t resets = 0;
    for (const Visit& v : run.visits) resets += v.cleared;
    EXPECT_EQ(resets, 1u);
    EXPECT_EQ(run.trace.count("consent", {{"event", "shown"}}), 2u);
    EXPECT_EQ(run.trace.count("sdk", {{"call", "reportConsent"}}), 2u);
    EXPECT_EQ(run.visits.back().scene, "level0");
}

// One run of `shiver test` for the three, which take most of the demo's playing time.
TEST(DemoGame, TheThreeTimelinesPassTheirExpectationsAndTakeTheGamesRoads) {
    TempDir dir;
    const CommandResult r = runShiver(fmt::format("test game.json inputs/campaign.json inputs/failures.json "
                                                  "inputs/restarts.json --keep {}",
                                                  quoted((dir.path() / "kept").string())),
                                      {.workingDir = kDemo});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr("3 playtests: 3 passed, 0 failed, 0 timed out"));
    const fs::path kept = dir.path() / "kept";
    {
        SCOPED_TRACE("campaign");
        checkCampaign(DemoRun(kept / "001-campaign"));
    }
    {
        SCOPED_TRACE("failures");
        checkFailures(DemoRun(kept / "002-failures"));
    }
    {
        SCOPED_TRACE("restarts");
        checkRestarts(DemoRun(kept / "003-restarts"));
    }
}

// The Graveyard's player carries the kit's gun: Fire held at the boss straight
// ahead, then at each zombie, kills them all and the end screen shows.
TEST(DemoGame, TheGraveyardIsWonByHoldingFireAtEachEnemy) {
    TempDir dir;
    const fs::path timeline = dir.write("shoot.json", R"([
      {"at": 0.1, "action": "hold", "button": "Fire"},
      {"at": 2.2, "action": "turn", "object": "Eyes", "to": [0, 18.43, 0]},
      {"at": 3.2, "action": "turn", "object": "Eyes", "to": [0, -18.43, 0]}])");
    RunTrace trace = playLevel((kDemo / "game.json").string(), "Graveyard", timeline.string(), 4.5,
                               dir.path() / "trace.jsonl");
    std::vector<std::string> dead;
    for (const Json& e : trace.all("kit", {{"event", "death"}})) dead.push_back(e["object"]);
    EXPECT_THAT(dead, ::testing::ElementsAre("Boss", "Zombie2", "Zombie1"));
    EXPECT_EQ(trace.count("kit", {{"event", "shot"}, {"enemy", "Boss"}}), 6u);  // 150 hit points, 25 a shot
    EXPECT_TRUE(trace.has("sound", {{"clip", "shot"}}));
    EXPECT_TRUE(trace.has("activate", {{"object", "MuzzleFlash"}}));
    EXPECT_TRUE(trace.has("activate", {{"object", "ZombiesCleared"}}));
    EXPECT_TRUE(trace.has("activate", {{"object", "BossCleared"}}));
    EXPECT_THAT(trace.lines("warning"), ::testing::IsEmpty());
}

TEST(DemoGame, TheCheckerFindsNoProblemInTheGameOrItsTimelines) {
    for (const char* timeline : {"campaign", "failures", "restarts"}) {
        CommandResult r = runShiver(fmt::format("check '{}' --inputs '{}'", (kDemo / "game.json").string(),
                                                (kDemo / "inputs" / (std::string(timeline) + ".json")).string()));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_THAT(r.output, ::testing::HasSubstr("no problems")) << timeline;
    }
}

// What a script switches on is there for the player: an object that starts
// switched off and is a bare prop (no component in its tree) or a trigger
// volume (an exit, a zone) shows or sounds something once it is on. Script
// holders that act by themselves (a timed scare, an automatic exit) need not.
TEST(DemoGame, EveryObjectThatStartsSwitchedOffIsSeenOrHeardOnceOn) {
    const std::set<std::string> perceived = {"Shape",   "Model",    "Light",    "UiText", "UiImage",
                                             "UiButton", "UiSlider", "AudioSource", "Camera"};
    struct Tree {
        bool anyComponent = false, volume = false, perceived = false;
    };
    auto survey = [&](auto& self, const Json& o, Tree& tree) -> void {
        for (const Json& c : o.value("components", Json::array())) {
            tree.anyComponent = true;
            tree.volume |= c.value("isTrigger", false);
            tree.perceived |= perceived.contains(c["type"].get<std::string>());
        }
        for (const Json& child : o.value("children", Json::array())) self(self, child, tree);
    };
    std::vector<std::string> unseen;
    auto walk = [&](auto& self, const Json& objects, const std::string& file) -> void {
        for (const Json& o : objects) {
            Tree tree;
            survey(survey, o, tree);
            if (!o.value("active", true) && !tree.perceived && (tree.volume || !tree.anyComponent))
                unseen.push_back(file + ": " + o["name"].get<std::string>());
            self(self, o.value("children", Json::array()), file);
        }
    };
    for (const auto& file : fs::directory_iterator(kDemo / "scenes"))
        walk(walk, Json::parse(readFile(file.path()))["objects"], file.path().filename().string());
    EXPECT_THAT(unseen, ::testing::IsEmpty());
}

// Every script class of the gameplay folders is placed in some scene of the demo.
TEST(DemoGame, EveryGameplayScriptClassAppearsInSomeScene) {
    // The classes of the command line, not those that tests register for themselves.
    CommandResult schema = runShiver("schema");
    ASSERT_EQ(schema.exitCode, 0) << schema.output;
    const Json definitions = Json::parse(schema.output)["$defs"];
    std::set<std::string> used;
    auto collect = [&used](auto& self, const Json& objects) -> void {
        for (const Json& o : objects) {
            for (const Json& c : o.value("components", Json::array())) used.insert(c["type"].get<std::string>());
            self(self, o.value("children", Json::array()));
        }
    };
    for (const auto& file : fs::directory_iterator(kDemo / "scenes")) {
        std::ifstream in(file.path());
        collect(collect, Json::parse(in)["objects"]);
    }
    // The platform's own scripts (the character kit's) are not the game's.
    const std::set<std::string> platformScripts = {"Arrow", "Enemy", "HitMark", "KitCamera", "KitUseAction",
                                                   "ObjectPool", "PlayerKit"};
    std::vector<std::string> missing;
    for (const auto& info : Registry::instance().classes())
        if (info->isScript && info->create && definitions.contains(info->name) &&
            !platformScripts.contains(info->name) && !used.contains(info->name))
            missing.push_back(info->name);
    EXPECT_THAT(missing, ::testing::IsEmpty());
}

}  // namespace
}  // namespace shiver::testing
