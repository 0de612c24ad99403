/*
 * Builds small menu scenes as JSON, plays them and checks which level buttons are open, what a
 * press stores and which scene follows. Stored values are seeded before play, because the
 * ButtonSettings classes read their counter when play creates them; a step then lets the buttons
 * take on their open or locked state. Three things can differ here: the number in the store, the
 * static copy of it, and what the buttons show. Several tests set them apart on purpose, for
 * instance by clearing the store while the copy still decides the screen.
 */
#include "progression/level_select.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/registry_checks.h"
#include "progression/level_flow_test.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A level button as the scene data builds it: the UI button bound to the
// select operation, the lock picture as a child.
Json levelButton(const std::string& type, const std::string& suffix, int level) {
    std::string name = "Level" + std::to_string(level);
    // The level field does not follow the suffix as the other names do: "" gives "Level", "1"
    // gives "LevelNew" and "2" gives "LevelNew2". Any suffix besides "" and "1" also ends in
    // "LevelNew2".
    std::string levelField = suffix.empty() ? "Level" : suffix == "1" ? "LevelNew" : "LevelNew2";
    return {{"name", name},
            {"children", {{{"name", name + "Lock"}, {"components", {{{"type", "UiImage"}}}}}}},
            {"components",
             {{{"type", "UiButton"},
               {"onClick", {{{"target", name}, {"operation", "LevelSelect" + suffix}, {"argument", "next"}}}}},
              {{"type", type}, {levelField, level}, {"Image" + suffix, name + "Lock"}}}}};
}

// One select screen and what it must show. Both level lists need at least one entry, because the
// test clicks the last open level and the first locked one.
struct ScreenCase {
    const char* name;
    const char* buttonType;
    const char* suffix;
    const char* key;
    std::optional<int> stored;
    bool withNextLevelButton;  // a component of the campaign's ButtonSettings class on the screen
    std::vector<int> open;
    std::vector<int> locked;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// A level is open when its number is at most the campaign's counter. With 4 stored and a
// ButtonSettings on the screen, levels 1 to 4 open and 5 stays locked; the same 4 without that
// component opens level 1 alone, as the copy keeps its starting value.
const ScreenCase kScreens[] = {
    {"FirstStartOpensLevelOne", "LevelManagerUnlocked", "", "Level", std::nullopt, false, {1}, {2, 3, 4}},
    {"TheStoredCounterOpensLevelsThroughItsNextLevelButton", "LevelManagerUnlocked", "", "Level", 4, true,
     {1, 2, 3, 4}, {5}},
    {"WithoutANextLevelButtonTheStoreIsNotRead", "LevelManagerUnlocked", "", "Level", 4, false, {1}, {2, 3, 4}},
    {"SecondCampaignStartsAtSixteen", "LevelManagerUnlocked1", "1", "LevelNew", std::nullopt, true, {16}, {17, 18}},
    {"ThirdCampaignFollowsItsCounter", "LevelManagerUnlocked2", "2", "LevelNew2", 22, true, {21, 22}, {23}},
};

class LevelSelectScreenTest : public LevelFlowTest, public ::testing::WithParamInterface<ScreenCase> {
protected:
    // The button and its lock picture must disagree: an open level is interactable with the
    // picture off, a locked one the reverse. A mismatch is reported under the level's name, and
    // the button's state is still returned.
    bool isOpen(int level) {
        std::string name = "Level" + std::to_string(level);
        bool interactable = object(name).getComponent<UiButton>()->interactable();
        bool lockShown = object(name + "Lock").getComponent<UiImage>()->enabled();
        EXPECT_NE(interactable, lockShown) << name;
        return interactable;
    }
};

TEST_P(LevelSelectScreenTest, ShowsEachLevelOpenOrLockedByTheClassLevelCopy) {
    const ScreenCase& c = GetParam();
    if (c.stored) engine.prefs().setInt(c.key, *c.stored);
    Json objects = Json::array();
    for (int level : c.open) objects.push_back(levelButton(c.buttonType, c.suffix, level));
    for (int level : c.locked) objects.push_back(levelButton(c.buttonType, c.suffix, level));
    // Placed after the buttons: its creation step still runs before their first frame.
    if (c.withNextLevelButton)
        objects.push_back({{"name", "Progress"}, {"components", {{{"type", std::string("ButtonSettings") + c.suffix}}}}});
    play(objects);
    engine.step();
    for (int level : c.open) EXPECT_TRUE(isOpen(level)) << level;
    for (int level : c.locked) EXPECT_FALSE(isOpen(level)) << level;

    // Both clicks fall into the same frame, before the step that changes the scene. The highest
    // open level takes its click and the lowest locked one refuses it, so the change to "next"
    // comes from the open button.
    ASSERT_TRUE(clickUiButton(engine, "Level" + std::to_string(c.open.back())));
    EXPECT_FALSE(clickUiButton(engine, "Level" + std::to_string(c.locked.front())));
    engine.step();
    EXPECT_EQ(scene(), "next");
}

INSTANTIATE_TEST_SUITE_P(Screens, LevelSelectScreenTest, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelFlowTest, LevelSelectRecordsTheChosenScene) {
    play({levelButton("LevelManagerUnlocked", "", 1)});
    engine.step();
    auto& button = script<LevelManagerUnlocked>("Level1");
    // The operation is sent straight to the object, past the UiButton, and the script is read
    // before another step can replace the scene it lives in.
    engine.sendMessage(object("Level1"), "LevelSelect", std::string("next"));
    EXPECT_EQ(button.LevelString, "next");
}

class StoreResetTest : public LevelFlowTest {
protected:
    void fillStore() {
        engine.prefs().setInt("Level", 3);
        engine.prefs().setInt("LevelNew", 18);
        engine.prefs().setInt("policy", 1);
        engine.prefs().setFloat("MusicVolume", 0.2f);
    }
    // With the 18 from fillStore, the creation of ButtonSettings1 opens 16, 17 and 18, and 19 is
    // the one left locked.
    Json secondCampaignScreen() {
        return {levelButton("LevelManagerUnlocked1", "1", 16), levelButton("LevelManagerUnlocked1", "1", 17),
                levelButton("LevelManagerUnlocked1", "1", 18), levelButton("LevelManagerUnlocked1", "1", 19),
                {{"name", "Progress"}, {"components", {{{"type", "ButtonSettings1"}}}}}};
    }
    bool interactable(const std::string& name) { return object(name).getComponent<UiButton>()->interactable(); }
};

// The store is emptied; the screen still shows what the copy says.
TEST_F(StoreResetTest, PGoingDownInTheSecondCampaignScreensFirstFrameClearsTheStore) {
    fillStore();
    play(secondCampaignScreen());
    // The key goes down after play has created the objects, and so loaded 18 into the copy, but
    // before the first step. That makes it a press in the screen's first frame, the one moment at
    // which it clears the store.
    engine.input().pressKey(Key::P);
    engine.step();
    for (const char* key : {"Level", "LevelNew", "policy", "MusicVolume"}) EXPECT_FALSE(engine.prefs().hasKey(key)) << key;
    EXPECT_EQ(engine.prefs().getFloat("MusicVolume", 0.75f), 0.75f);
    EXPECT_TRUE(interactable("Level18"));
    EXPECT_FALSE(interactable("Level19"));
    EXPECT_EQ(ButtonSettings1::releasedLevelStatic1, 18);
    EXPECT_GE(engine.trace().count("store", {{"op", "deleteAll"}}), 1u);

    Registry::instance().restoreStatics();  // a restart shows every campaign from its start
    engine.loadSceneNow("level");
    engine.step();
    EXPECT_TRUE(interactable("Level16"));
    EXPECT_FALSE(interactable("Level17"));
}

// Two ways to miss the reset: the right screen with P one frame late, after a step has used up the
// first frame, and the right frame on a screen holding only buttons of the first and third
// campaigns.
TEST_F(StoreResetTest, PAtAnyOtherMomentOrOnAnotherScreenClearsNothing) {
    fillStore();
    play(secondCampaignScreen());
    engine.step();
    engine.input().pressKey(Key::P);
    engine.step();
    EXPECT_TRUE(engine.prefs().hasKey("LevelNew"));

    play({levelButton("LevelManagerUnlocked", "", 1), levelButton("LevelManagerUnlocked2", "2", 21)});
    engine.input().pressKey(Key::P);
    engine.step();
    EXPECT_EQ(engine.trace().count("store", {{"op", "deleteAll"}}), 0u);
    EXPECT_TRUE(engine.prefs().hasKey("Level"));
}

// The UiButton starts out not interactable, so a click that gets through proves that the
// LoadTambMapExplore script opened it in its first frame.
Json mapExplore(int level) {
    return {{"name", "Map"},
            {"components",
             {{{"type", "UiButton"}, {"interactable", false},
               {"onClick", {{{"target", "Map"}, {"operation", "LevelSelect"}, {"argument", "next"}}}}},
              {{"type", "LoadTambMapExplore"}, {"Level", level}}}}};
}

// The number stored afterwards is the larger of the two: 6 with level 2 stays 6, and 1 with level
// 2 becomes 2. With nothing stored, level 3 is written as it is.
struct MapCase {
    std::optional<int> storedBefore;
    int level;
    int storedAfter;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.storedBefore.value_or(0) << " -> " << c.level; }

class MapExploreTest : public LevelFlowTest, public ::testing::WithParamInterface<MapCase> {};

// Always open; the stored counter never goes down from its press.
TEST_P(MapExploreTest, WritesItsLevelWithoutLoweringTheCounterAndLoads) {
    const MapCase& c = GetParam();
    if (c.storedBefore) engine.prefs().setInt("Level", *c.storedBefore);
    play({mapExplore(c.level)});
    engine.step();
    ASSERT_TRUE(clickUiButton(engine, "Map"));
    EXPECT_EQ(stored("Level"), c.storedAfter);
    EXPECT_EQ(script<LoadTambMapExplore>("Map").LevelString, "next");
    EXPECT_EQ(ButtonSettings::releasedLevelStatic, 1);  // no copy changes
    engine.step();
    EXPECT_EQ(scene(), "next");
}

INSTANTIATE_TEST_SUITE_P(Cases, MapExploreTest,
                         ::testing::Values(MapCase{6, 2, 6}, MapCase{1, 2, 2}, MapCase{std::nullopt, 3, 3}));

TEST_F(LevelFlowTest, BackAndPagingButtons) {
    play({{{"name", "Back"}, {"components", {{{"type", "BackButton"}, {"nextLevel", "MenuLevel"}}}}},
          {{"name", "Page"},
           {"components",
            {{{"type", "NextSlideButton"}, {"slideImage", "Picture1"}, {"slide2Image", "Picture2"},
              {"nextSlideLevel", "Buttons2"}, {"oldSlideLevel", "Buttons1"}}}}},
          {{"name", "Picture1"}},
          {{"name", "Picture2"}, {"active", false}},
          {{"name", "Buttons1"}},
          {{"name", "Buttons2"}, {"active", false}}});
    // Marks the end of the trace so that switches made while the scene was built are left out.
    size_t from = engine.trace().events().size();
    engine.sendMessage(object("Page"), "ButtonNextSlide");
    // The order counts as well as the set: the old picture goes off, the new one on, then the new
    // buttons come on before the old ones go off.
    EXPECT_THAT(switches(engine, from), ElementsAre("-Picture1", "+Picture2", "+Buttons2", "-Buttons1"));
    engine.sendMessage(object("Back"), "BackButtonMenu");
    engine.step();
    EXPECT_EQ(scene(), "MenuLevel");
}

TEST_F(LevelFlowTest, ALevelButtonWithoutItsPictureOrUiButtonIsWarnedAbout) {
    play({{{"name", "Bare"}, {"components", {{{"type", "LevelManagerUnlocked"}, {"Level", 2}}}}}});
    engine.step();
    std::vector<std::string> lines = warnings(engine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("LevelManagerUnlocked on \"Bare\" has no UiButton"));
    EXPECT_THAT(lines[1], HasSubstr("field \"Image\" of LevelManagerUnlocked on \"Bare\" is not set"));
}

}  // namespace
}  // namespace shiver::testing
