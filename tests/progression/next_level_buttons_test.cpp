/*
 * Presses next-level buttons by message and checks the campaign counter in the store, the scene
 * that follows and, for slides, the swap of pictures. The button classes keep a static copy of
 * their campaign's counter, loaded from the store when a component is created, and a press writes
 * if its released level is at least that copy. The press only requests the scene change, which a
 * later step carries out, so the store and the pictures are checked before that step and the new
 * scene after it.
 */
#include "progression/next_level_buttons.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "progression/end_triggers.h"
#include "progression/level_flow_test.h"

namespace shiver::testing {
namespace {

// One press and its effect on the store. An empty storedAfter means the key must still be missing,
// and writes tells a number written again from one left alone.
struct ButtonCase {
    const char* type;
    const char* key;
    const char* suffix;  // of the fields and operations
    int released;
    std::optional<int> storedBefore;
    std::optional<int> storedAfter;
    size_t writes;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.type << " " << c.released; }

// Released level 2 against a stored 5 writes nothing, while 17 against 16 raises the counter.
// Level 15 with nothing stored is below the second campaign's start of 16, so the key is not even
// created.
const ButtonCase kButtons[] = {
    {"ButtonSettings", "Level", "", 2, std::nullopt, 2, 1},
    {"ButtonSettings", "Level", "", 2, 5, 5, 0},
    {"ButtonSettings1", "LevelNew", "1", 17, 16, 17, 1},
    {"ButtonSettings1", "LevelNew", "1", 15, std::nullopt, std::nullopt, 0},
    {"ButtonSettings2", "LevelNew2", "2", 23, 22, 23, 1},
    {"SlideButton", "Level", "", 3, 3, 3, 1},  // an equal number is written again
};

class NextLevelButtonTest : public LevelFlowTest, public ::testing::WithParamInterface<ButtonCase> {};

// The load is requested first; the raise still happens before the scene changes.
TEST_P(NextLevelButtonTest, LoadsTheNextSceneAndRaisesItsCampaign) {
    const ButtonCase& c = GetParam();
    if (c.storedBefore) engine.prefs().setInt(c.key, *c.storedBefore);
    std::string suffix = c.suffix;
    play({{{"name", "Button"},
           {"components", {{{"type", c.type}, {"releasedLevel" + suffix, c.released}, {"nextLevel" + suffix, "next"}}}}}});
    engine.step();
    // Taken after the setup and the first frame, so that seeding the store does not count as a
    // write of the press.
    size_t eventsBefore = engine.trace().events().size();
    ASSERT_TRUE(engine.sendMessage(object("Button"), "ButtonNextLevel" + suffix));
    EXPECT_EQ(stored(c.key), c.storedAfter);
    EXPECT_EQ(scene(), "level");
    engine.step();
    EXPECT_EQ(scene(), "next");
    EXPECT_EQ(engine.time().timeScale, 1);
    // Nothing but the store write (if any) and the scene change comes of a press.
    size_t writes = 0;
    for (size_t i = eventsBefore; i < engine.trace().events().size(); ++i)
        writes += engine.trace().events()[i].kind == "store";
    EXPECT_EQ(writes, c.writes);
}

INSTANTIATE_TEST_SUITE_P(Members, NextLevelButtonTest, ::testing::ValuesIn(kButtons));

TEST_F(LevelFlowTest, NextLevelButtonMenusLoadTheirScenes) {
    for (auto [type, operation, menu] : {std::tuple{"ButtonSettings", "ButtonMenu", "level0"},
                                         {"ButtonSettings1", "ButtonMenu1", "level0"},
                                         {"ButtonSettings2", "ButtonMenu2", "level0"},
                                         {"SlideButton", "ButtonMenu", "MenuLevel"}}) {
        play({{{"name", "Button"}, {"components", {{{"type", type}}}}}});
        engine.sendMessage(object("Button"), operation);
        engine.step();
        EXPECT_EQ(scene(), menu) << type;
    }
}

// A slide with its picture showing and the loading picture waiting.
Json slide(const std::string& name, int releasedLevel, bool active = true) {
    // The pictures take their names from the slide, as in "LowPicture" and "LowLoading", so that
    // two slides can share a scene without mixing up their references.
    return {{"name", name},
            {"active", active},
            {"children",
             {{{"name", name + "Picture"}}, {{"name", name + "Loading"}, {"active", false}}}},
            {"components",
             {{{"type", "SlideButton"}, {"releasedLevel", releasedLevel}, {"nextLevel", "next"},
               {"slideImage", name + "Picture"}, {"loadingImage", name + "Loading"}}}}};
}

TEST_F(LevelFlowTest, ASlideSwapsItsPicturesOnlyWhenTheRaiseRuleWrites) {
    engine.prefs().setInt("Level", 4);
    // Against the stored 4, level 3 fails the raise rule and keeps its picture, while level 4 is
    // equal and therefore writes and swaps.
    play({slide("Low", 3), slide("High", 4)});
    engine.step();
    engine.sendMessage(object("Low"), "ButtonNextLevel");
    EXPECT_TRUE(object("LowPicture").activeSelf());
    EXPECT_FALSE(object("LowLoading").activeSelf());
    EXPECT_EQ(writesOf("Level"), 1u);  // only the setup's

    engine.sendMessage(object("High"), "ButtonNextLevel");
    EXPECT_FALSE(object("HighPicture").activeSelf());
    EXPECT_TRUE(object("HighLoading").activeSelf());
    EXPECT_EQ(writesOf("Level"), 2u);
    engine.step();
    EXPECT_EQ(scene(), "next");
}

// Two writers of "Level" in one scene: the slide's copy (5) is older than the
// exit's raise to 6, so the raise rule lets it write 5; the stored 6 stays,
// and a slide created after the raise loads 6 and writes nothing for 5.
TEST_F(LevelFlowTest, AStaleCopyNeverLowersTheStoredCounter) {
    engine.prefs().setInt("Level", 5);
    play({slide("Early", 5),
          slide("Late", 5, false),
          {{"name", "Exit"},
           {"active", false},
           {"components",
            {{{"type", "EndAutoUnlockLevel"}, {"releasedLevel", 6}, {"nextLevel", "next"}, {"animator", "Exit"}},
             fadeAnimator()}}}});
    engine.step();
    object("Exit").setActive(true);
    engine.step();
    EXPECT_EQ(stored("Level"), 6);
    // The exit raised the store through its own class, so SlideButton's copy keeps the 5 it loaded
    // when "Early" was created.
    EXPECT_EQ(SlideButton::releasedLevelStatic, 5);

    engine.sendMessage(object("Early"), "ButtonNextLevel");
    EXPECT_EQ(stored("Level"), 6);
    EXPECT_TRUE(object("EarlyLoading").activeSelf());  // the rule wrote

    // Activation creates the component and reloads the copy at once, without a step. From here 5
    // is less than 6, so the press of "Late" fails the rule that "Early" passed.
    object("Late").setActive(true);
    EXPECT_EQ(SlideButton::releasedLevelStatic, 6);
    size_t writes = writesOf("Level");
    engine.sendMessage(object("Late"), "ButtonNextLevel");
    EXPECT_EQ(writesOf("Level"), writes);
    EXPECT_FALSE(object("LateLoading").activeSelf());
}

TEST_F(LevelFlowTest, ASlideWithoutItsPicturesIsWarnedAboutAndStillLoads) {
    play({{{"name", "Slide"}, {"components", {{{"type", "SlideButton"}, {"releasedLevel", 2}, {"nextLevel", "next"}}}}}});
    engine.sendMessage(object("Slide"), "ButtonNextLevel");
    // Guards the index on the next line. Only the first warning is looked at, since the loading
    // picture is not set either.
    ASSERT_FALSE(warnings(engine).empty());
    EXPECT_THAT(warnings(engine)[0], ::testing::HasSubstr("field \"slideImage\" of SlideButton on \"Slide\" is not set"));
    EXPECT_EQ(stored("Level"), 2);
    engine.step();
    EXPECT_EQ(scene(), "next");
}

}  // namespace
}  // namespace shiver::testing
