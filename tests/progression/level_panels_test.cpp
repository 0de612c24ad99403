/*
 * Checks the panels shown when a level is completed or failed: while active they stop time and
 * silence the level, the completion panels also raise a campaign counter, and their button
 * operations load a scene. A test loads a level with the panel switched off, activates it, steps
 * the engine and reads the time scale, store, trace and scene. The last test replaces the engine's
 * store with an SQLite file and reads that file directly to see when writes reach the disk.
 */
#include "progression/level_panels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "progression/end_triggers.h"
#include "progression/level_flow_test.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

// The level's sound, and the panel switched off until the mission ends.
Json panelLevel(Json panel) {
    return {{{"name", "Sound"}},
            {{"name", "Panel"}, {"active", false}, {"components", {panel}}}};
}

// The three classes run through the same test but differ in counter key and in the JSON field that
// holds their number, so both are data here.
struct PanelCase {
    const char* type;
    const char* key;
    const char* releasedField;
    int released;
    std::optional<int> storedBefore;
    std::optional<int> storedAfter;
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.type << " " << c.released; }

const PanelCase kPanels[] = {
    {"LevelEndNextMM", "Level", "releasedLevel", 5, 3, 5},
    {"LevelEndNextMM", "Level", "releasedLevel", 2, 5, 5},  // a replayed earlier level writes nothing
    {"LevelEndNextMM1", "LevelNew", "releasedLevel1", 17, std::nullopt, 17},
    {"LevelEndNextMM1", "LevelNew", "releasedLevel1", 16, 18, 18},
    {"LevelEndNextMM2", "LevelNew2", "releasedLevel2", 22, 21, 22},
    {"LevelEndNextMM2", "LevelNew2", "releasedLevel2", 21, std::nullopt, 21},
};

class LevelCompletePanelTest : public LevelFlowTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(LevelCompletePanelTest, HoldsTheGamePausedAndRaisesItsCampaignEveryFrame) {
    const PanelCase& c = GetParam();
    if (c.storedBefore) engine.prefs().setInt(c.key, *c.storedBefore);
    play(panelLevel({{"type", c.type}, {"LevelSound", "Sound"}, {c.releasedField, c.released}}));
    engine.runFrames(3);
    // An inactive panel's script does not run, so the game must not be paused yet.
    EXPECT_EQ(engine.time().timeScale, 1);
    size_t writesBefore = writesOf(c.key);

    object("Panel").setActive(true);
    engine.step();
    EXPECT_EQ(engine.time().timeScale, 0);
    EXPECT_FALSE(object("Sound").activeSelf());
    EXPECT_EQ(stored(c.key), c.storedAfter);
    // The raise rule restated, with a missing counter taken as 0: 5 over 3 and 17 over nothing are
    // written, 2 over 5 is not.
    bool raises = c.released >= c.storedBefore.value_or(0);
    EXPECT_EQ(writesOf(c.key) - writesBefore, raises ? 1u : 0u);

    engine.runFrames(2);
    // One write from the first step plus two more makes three; frames go on running at time scale
    // 0.
    EXPECT_EQ(writesOf(c.key) - writesBefore, raises ? 3u : 0u);  // the same value again, every frame
    EXPECT_EQ(stored(c.key), c.storedAfter);
    for (const char* other : {"Level", "LevelNew", "LevelNew2"})
        if (std::string(other) != c.key) EXPECT_EQ(writesOf(other), 0u) << other;
}

INSTANTIATE_TEST_SUITE_P(Members, LevelCompletePanelTest, ::testing::ValuesIn(kPanels));

struct LoadCase {
    const char* type;
    Json fields;
    const char* operation;
    const char* scene;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.type << "." << c.operation; }

const LoadCase kLoads[] = {
    {"LevelEndNextMM", {{"nextLevel", "next"}}, "StartNewLevel", "next"},
    {"LevelEndNextMM", Json::object(), "mainMenu", "level0"},
    {"LevelEndNextMM", Json::object(), "ButtonMenu", "MenuLevel"},
    {"LevelEndNextMM1", {{"nextLevel1", "next"}}, "StartNewLevel1", "next"},
    {"LevelEndNextMM1", Json::object(), "mainMenu", "level0"},
    {"LevelEndNextMM1", Json::object(), "ButtonMenu1", "level0"},
    {"LevelEndNextMM2", {{"nextLevel2", "next"}}, "StartNewLevel2", "next"},
    {"LevelEndNextMM2", Json::object(), "ButtonMenu2", "level0"},
    {"MissionFailedNew", Json::object(), "mainMenu", "level0"},
    {"MissionFailedNew", Json::object(), "replayLevel", "level"},
};

class PanelButtonTest : public LevelFlowTest, public ::testing::WithParamInterface<LoadCase> {};

// The loaded scene starts with the game still paused: only a script of that
// scene sets time running again.
TEST_P(PanelButtonTest, LoadsItsSceneWithTheGameStillPaused) {
    const LoadCase& c = GetParam();
    Json panel = {{"type", c.type}, {"LevelSound", "Sound"}};
    panel.update(c.fields);
    play(panelLevel(panel));
    object("Panel").setActive(true);
    engine.runFrames(2);
    size_t loadsBefore = engine.trace().count("scene");
    ASSERT_TRUE(engine.sendMessage(object("Panel"), c.operation));
    engine.step();
    EXPECT_EQ(scene(), c.scene);
    // replayLevel loads "level" while "level" is already active, so the name alone would pass
    // without a load; the count of loads settles it.
    EXPECT_EQ(engine.trace().count("scene"), loadsBefore + 1);
    EXPECT_EQ(engine.time().timeScale, 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, PanelButtonTest, ::testing::ValuesIn(kLoads));

// The exit has no collider to walk into; its creation alone copies the stored 4 into the class
// field. Loading the scene again rebuilds it from its description, which is why Sound is active
// and Failed is inactive once more.
TEST_F(LevelFlowTest, AReplayedLevelStartsAfreshAndKeepsTheCampaignCounters) {
    engine.prefs().setInt("Level", 4);
    play({{{"name", "Sound"}},
          {{"name", "Exit"}, {"components", {{{"type", "EndUnlockLevel"}, {"releasedLevel", 3}}}}},
          {{"name", "Failed"}, {"active", false},
           {"components", {{{"type", "MissionFailedNew"}, {"LevelSound", "Sound"}}}}}});
    object("Failed").setActive(true);
    engine.runFrames(2);
    EXPECT_TRUE(script<MissionFailedNew>("Failed").isPaused);
    EXPECT_FALSE(object("Sound").activeSelf());
    engine.sendMessage(object("Failed"), "replayLevel");
    engine.step();
    EXPECT_EQ(scene(), "level");
    EXPECT_TRUE(object("Sound").activeSelf());
    EXPECT_FALSE(object("Failed").activeSelf());
    EXPECT_EQ(EndUnlockLevel::releasedLevelStatic, 4);
    EXPECT_EQ(stored("Level"), 4);
}

TEST_F(LevelFlowTest, APanelWithoutItsLevelSoundIsWarnedAboutAndStillPauses) {
    play(panelLevel({{"type", "LevelEndNextMM"}, {"releasedLevel", 2}}));
    object("Panel").setActive(true);
    engine.runFrames(2);
    ASSERT_FALSE(warnings(engine).empty());
    EXPECT_THAT(warnings(engine)[0], HasSubstr("field \"LevelSound\" of LevelEndNextMM on \"Panel\" is not set"));
    EXPECT_EQ(engine.time().timeScale, 0);
}

// The SQLite file's change counter (bytes 24 to 27 of its header) moves with
// every transaction that changed the file.
uint32_t fileChangeCounter(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char bytes[28] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    // The counter is big-endian: bytes 0, 0, 1, 2 give 258. The casts come before the shifts
    // because a byte would otherwise be promoted to int, where 128 or more shifted by 24 does not
    // fit. The zeroed buffer makes a file that cannot be opened read as 0.
    return uint32_t(bytes[24]) << 24 | uint32_t(bytes[25]) << 16 | uint32_t(bytes[26]) << 8 | bytes[27];
}

// A key's value as the file holds it, read beside the store the engine holds open.
int storedInt(const std::filesystem::path& file, const char* key) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1", -1, &row, nullptr);
    sqlite3_bind_text(row, 1, key, -1, SQLITE_STATIC);
    int value = sqlite3_step(row) == SQLITE_ROW ? sqlite3_column_int(row, 0) : -1;
    // The statement is finalized first, because sqlite3_close refuses a connection that still has
    // unfinalized statements and would leave it open.
    sqlite3_finalize(row);
    sqlite3_close(db);
    return value;
}

// The panel writes its counter in every frame; only the first write changes
// the file, and that one is on disk before the frame ends.
TEST_F(LevelFlowTest, APanelHeldOpenCostsOneDiskWriteAndLosesNothing) {
    auto file = dir.path() / "prefs.sqlite";
    // The file store has to be in place before the first setInt, or the starting value would go to
    // the store it replaces.
    engine.setPrefs(openSqliteStore(file));
    engine.prefs().setInt("Level", 1);
    play(panelLevel({{"type", "LevelEndNextMM"}, {"LevelSound", "Sound"}, {"releasedLevel", 3}}));
    // Read after the set-up writes, so the difference below covers the panel's first frame alone.
    uint32_t before = fileChangeCounter(file);
    object("Panel").setActive(true);
    engine.step();
    EXPECT_EQ(storedInt(file, "Level"), 3);
    uint32_t afterRaise = fileChangeCounter(file);
    EXPECT_EQ(afterRaise, before + 1);
    engine.runFrames(120);
    // The first step and the 120 frames give at least 121 writes in the trace, although the file's
    // counter has not moved since the first.
    EXPECT_GE(writesOf("Level"), 121u);
    EXPECT_EQ(fileChangeCounter(file), afterRaise);
}

}  // namespace
}  // namespace shiver::testing
