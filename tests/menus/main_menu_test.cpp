/*
 * Runs MenuManager inside a real engine and checks what it draws, stores and loads. The fixture
 * writes a small game whose level0 holds one menu, loads it and steps one frame; a test then
 * clicks buttons by label and reads back the latest GUI repaint, the preferences and the engine
 * trace. A stored counter decides how many levels the list offers, so the tests that click the
 * second level set it before the menu is created. Slide shows are matched to levels by index.
 */
#include "menus/main_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "menus/menu_checks.h"
#include "platform/registry_checks.h"
#include "platform/test_scene.h"
#include "progression/progress_keys.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The index of a name is its level number and also picks its slide show, so "Truck" is level 1.
// start() writes a scene under each of these names, which is what lets the menu load a level by
// its name.
const Json kLevelNames = {"Office", "Truck", "Yard", "Shed", "Roof"};

// Left edges and sizes of the layout on the 1366 x 768 screen, computed by
// hand: W/1.7 - W÷7, W/1.9 - W÷12, W/2.07 - W÷24, W/1.3, H/1.2, H/1.5.
constexpr float kMainLeft = 608.5294189f, kListLeft = 605.9473877f, kReturnLeft = 603.9033813f;
// The ÷ terms above truncate: 1366 ÷ 7 is 195, so kMainLeft is 803.529 - 195 = 608.529. Dividing
// as floats would give 608.387, which IsDrawn does not accept.
constexpr float kNextLeft = 1050.769287f, kNextTop = 640, kExitTop = 512;
const Rect kReturn{kReturnLeft, 38, 227, 85};
const Rect kScreen{0, 0, kWidth, kHeight};

// The base is spelled ::testing::Test because, inside shiver::testing, a plain testing:: would
// name the enclosing namespace instead of GoogleTest's.
class MenuManagerTest : public ::testing::Test {
protected:
    // A game whose "level0" holds the menu with these fields, the level names
    // and the slide shows, and one empty scene per level name.
    void start(Json fields = Json::object(), std::vector<std::vector<std::string>> slideShows = {}) {
        Json menu = {{"type", "MenuManager"}, {"levelStrings", kLevelNames}, {"loadTexture", "loading"}};
        // The first push_back turns the absent key into an array. Without slide shows the key
        // stays out of the scene data altogether.
        for (auto& slides : slideShows) menu["imageClass"].push_back({{"imageSlides", slides}});
        // Runs last so that a test's fields replace the defaults, as when levelStrings becomes a
        // single name that has no scene.
        menu.update(fields);
        Json level0 = {{"objects", {{{"name", "Menu"}, {"components", {menu}}}}}};
        std::vector<std::pair<std::string, std::string>> scenes{{"level0", level0.dump()}};
        for (auto& name : kLevelNames) scenes.emplace_back(name, R"({"objects": []})");
        engine.setManifest(writeGame(dir, scenes, {{"screenWidth", kWidth}, {"screenHeight", kHeight}}));
        engine.loadSceneNow("level0");
        engine.step();
    }
    // Looks the menu up again on each call, because a level load replaces the scene and would
    // leave a kept reference dangling. It dereferences without a check, so call it while a scene
    // with "Menu" is loaded.
    MenuManager& menu_() { return *engine.find("Menu")->getComponent<MenuManager>(); }
    // The click is queued and then handled by the one frame that follows, so the page it opens is
    // already in the repaint when this returns.
    void click(const std::string& label) {
        engine.service<GuiSystem>().queueClickLabel(label);
        engine.step();
    }
    // Reads the trace from the engine's start, so the load done by start() comes first: "level0"
    // heads the list in each test.
    std::vector<std::string> scenesLoaded() {
        std::vector<std::string> names;
        for (auto* e : engine.trace().ofKind("scene")) names.push_back(e->data["name"]);
        return names;
    }

    // Members are destroyed in reverse order, so the engine goes before the directory that holds
    // its game files.
    TempDir dir;
    Engine engine;
};

TEST_F(MenuManagerTest, FirstStartFreesTheCursorWritesTheMenuCounterAndDrawsTheMainPage) {
    engine.input().setCursorVisible(false);
    engine.input().setCursorLock(CursorLock::Locked);
    start();
    EXPECT_TRUE(engine.input().cursorVisible());
    EXPECT_EQ(engine.input().cursorLock(), CursorLock::None);
    EXPECT_EQ(engine.prefs().getInt(progress::kMenuLevel, -1), 1);
    EXPECT_EQ(menu_().meState, menuState::main);
    EXPECT_THAT(repainted(engine), ElementsAre(IsDrawn("button", "Play", (Rect{kMainLeft, 256, 227, 96})),
                                               IsDrawn("button", "Controls", (Rect{kMainLeft, 384, 227, 96})),
                                               IsDrawn("button", "Exit", (Rect{kMainLeft, kExitTop, 227, 96}))));
}

// One stored counter value and what follows from it. The cases show both limits: a missing or zero
// counter is raised to 1 and written back, while 7 stays 7 in the store and the list ends at the
// five names there are.
struct ListCase {
    const char* name;
    std::optional<int> stored;
    int buttons;
    int counterAfter;  // the store after the creation step
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class LevelListTest : public MenuManagerTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(LevelListTest, OffersTheFirstStoredNumberOfNamesOneUnderTheOther) {
    const ListCase& c = GetParam();
    if (c.stored) engine.prefs().setInt(progress::kMenuLevel, *c.stored);
    start();
    click("Play");
    EXPECT_EQ(engine.prefs().getInt(progress::kMenuLevel, -1), c.counterAfter);
    std::vector<::testing::Matcher<const Drawn&>> expected;
    for (int j = 0; j < c.buttons; ++j) {
        expected.push_back(IsDrawn("button", kLevelNames[j].get<std::string>(),
                                   (Rect{kListLeft, 128.f + 85 * j, 227, 85})));
        // Inside the loop on purpose: the list draws Return again after each level button, at the
        // same place. Three levels therefore give six elements, and the third level's button sits
        // at 128 + 85 * 2 = 298.
        expected.push_back(IsDrawn("button", "Return", kReturn));
    }
    EXPECT_THAT(repainted(engine), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(MenuCounter, LevelListTest,
                         ::testing::Values(ListCase{"EmptyStore", std::nullopt, 1, 1},
                                           ListCase{"StoredZero", 0, 1, 1}, ListCase{"StoredThree", 3, 3, 3},
                                           ListCase{"MoreThanListed", 7, 5, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuManagerTest, TheListFollowsTheStoredCounterInTheNextFrame) {
    start();
    click("Play");
    engine.prefs().setInt(progress::kMenuLevel, 2);
    // The repaint still dates from the click's frame, when the counter was 1. The menu picks up
    // the new value in the next step.
    EXPECT_THAT(repainted(engine), Not(Contains(IsDrawn("button", "Truck", (Rect{kListLeft, 213, 227, 85})))));
    engine.step();
    EXPECT_EQ(menu_().currentLevelUnlocked, 2);
    EXPECT_THAT(repainted(engine), Contains(IsDrawn("button", "Truck", (Rect{kListLeft, 213, 227, 85}))));
}

TEST_F(MenuManagerTest, PagesAndTheirWaysBack) {
    start();
    click("Controls");
    EXPECT_EQ(menu_().meState, menuState::controls);
    EXPECT_THAT(repainted(engine), ElementsAre(IsDrawn("button", "Return", kReturn),
                                               IsDrawn("box", "", (Rect{10, 128, 1346, 638}))));
    // IsDrawn compares kind, text and rectangle but not style, so the box, second in the repaint,
    // is checked for it separately.
    EXPECT_TRUE(engine.service<GuiSystem>().lastRepaint()[1].hasStyle);
    click("Return");
    EXPECT_EQ(menu_().meState, menuState::main);
    click("Play");
    click("Return");
    EXPECT_EQ(menu_().meState, menuState::main);
    click("Exit");
    EXPECT_TRUE(engine.app().quitRequested());
}

TEST_F(MenuManagerTest, LevelSelectOpensOnTheListWithoutAWayBack) {
    engine.prefs().setInt(progress::kMenuLevel, 2);
    start({{"levelSelect", true}});
    EXPECT_EQ(menu_().meState, menuState::play);
    // There is no Return between the buttons here, unlike the list reached through Play.
    EXPECT_THAT(repainted(engine), ElementsAre(IsDrawn("button", "Office", (Rect{kListLeft, 128, 227, 85})),
                                               IsDrawn("button", "Truck", (Rect{kListLeft, 213, 227, 85}))));
}

TEST_F(MenuManagerTest, TheOptionStateDrawsNothing) {
    start();
    // Set directly, since none of the buttons on the main page leads to this state.
    menu_().meState = menuState::option;
    engine.step();
    EXPECT_THAT(repainted(engine), IsEmpty());
}

TEST_F(MenuManagerTest, ThreeNextClicksShowTheSlidesInOrderThenTheLoadingPictureAndLoadTheLevel) {
    engine.prefs().setInt(progress::kMenuLevel, 2);
    // The second show belongs to level 1, "Truck"; "o1" is there to fill index 0 and must not
    // appear.
    start(Json::object(), {{"o1"}, {"t1", "t2", "t3"}});
    click("Play");
    click("Truck");
    EXPECT_EQ(menu_().selectedLevel, 1);
    EXPECT_EQ(menu_().levelName, "Truck");
    const Rect next{kNextLeft, kNextTop, 227, 85};
    for (const char* slide : {"t1", "t2", "t3"}) {
        EXPECT_THAT(repainted(engine), ElementsAre(IsDrawn("texture", slide, kScreen), IsDrawn("button", "Next", next)));
        // Checked before each click, to show that no level is loaded while slides remain.
        EXPECT_THAT(scenesLoaded(), ElementsAre("level0"));
        click("Next");
    }
    // The last click sets `load`; the repaint of the same frame shows the
    // loading picture and asks for the level, which replaces the menu at the frame's end.
    EXPECT_THAT(repainted(engine), ElementsAre(IsDrawn("texture", "loading", kScreen)));
    EXPECT_THAT(scenesLoaded(), ElementsAre("level0", "Truck"));
}

TEST_F(MenuManagerTest, ALevelThatIsNoSceneIsAskedForOnceAndTheLoadingPictureStays) {
    start({{"levelStrings", {"Nowhere"}}}, {{"n1"}});
    click("Play");
    click("Nowhere");
    click("Next");
    // Five more frames with the load still pending: a request repeated per frame would leave more
    // than the one warning expected below.
    engine.runFrames(5);
    EXPECT_THAT(repainted(engine), ElementsAre(IsDrawn("texture", "loading", kScreen)));
    EXPECT_THAT(warnings(engine), ElementsAre(HasSubstr("\"Nowhere\" is not in the game's scene list")));
    EXPECT_THAT(scenesLoaded(), ElementsAre("level0"));
}

TEST_F(MenuManagerTest, TheClosingSlideShowPlaysTheFirstEntryAndReturnsToTheMainMenu) {
    // With lastLevel set the slides start without a click on a level, and the second show must
    // stay unused.
    start({{"lastLevel", true}}, {{"end1", "end2"}, {"other"}});
    EXPECT_THAT(repainted(engine), Contains(IsDrawn("texture", "end1", kScreen)));
    EXPECT_EQ(menu_().levelName, "level0");
    click("Next");
    EXPECT_THAT(repainted(engine), Contains(IsDrawn("texture", "end2", kScreen)));
    click("Next");
    EXPECT_THAT(repainted(engine), ElementsAre(IsDrawn("texture", "loading", kScreen)));
    // The second "level0" is the load that the last click led to; the first came from start().
    EXPECT_THAT(scenesLoaded(), ElementsAre("level0", "level0"));
}

// Slide data too short for level 1. With one show there is no entry at index 1; with an empty
// second show the entry exists but has no slide 0, and the warning has to tell the two apart.
struct MissingSlidesCase {
    const char* name;
    std::vector<std::vector<std::string>> shows;
    const char* what;
};

void PrintTo(const MissingSlidesCase& c, std::ostream* os) { *os << c.name; }

class MissingSlidesTest : public MenuManagerTest, public ::testing::WithParamInterface<MissingSlidesCase> {};

TEST_P(MissingSlidesTest, TheSlideShowStopsWithOneWarningNamingTheField) {
    engine.prefs().setInt(progress::kMenuLevel, 2);
    start(Json::object(), GetParam().shows);
    click("Play");
    click("Truck");
    // The extra frames prove that the show stops: if it went on trying, the warning would come
    // again.
    engine.runFrames(5);
    EXPECT_THAT(repainted(engine), IsEmpty());
    EXPECT_THAT(warnings(engine),
                ElementsAre(AllOf(HasSubstr("MenuManager on \"Menu\""), HasSubstr("field \"imageClass\""),
                                  HasSubstr(GetParam().what), HasSubstr("level 1 (\"Truck\")"))));
    EXPECT_THAT(scenesLoaded(), ElementsAre("level0"));
}

INSTANTIATE_TEST_SUITE_P(SceneData, MissingSlidesTest,
                         ::testing::Values(MissingSlidesCase{"NoEntry", {{"o1"}}, "no entry"},
                                           MissingSlidesCase{"EmptyEntry", {{"o1"}, {}}, "no slide 0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Needs no engine, as the fields are read from the registry. ElementsAre makes the order count, so
// a new or moved field has to be changed here too.
TEST(MenuManagerSchema, DeclaresItsFieldsInOrder) {
    std::vector<std::string> names;
    for (auto& [name, kind] : registeredFields("MenuManager")) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("levelSelect", "lastLevel", "datTime", "load", "loadTexture", "controlsBackground",
                                   "imageClass", "currentSlide", "selectedLevel", "levelName", "levelStrings", "meState",
                                   "currentLevelUnlocked"));
}

}  // namespace
}  // namespace shiver::testing
