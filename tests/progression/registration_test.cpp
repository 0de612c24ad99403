// Every script of the level flow under the names the scene data uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/script_component.h"

namespace shiver::testing {
namespace {

// The names one class must register. The lists are compared as whole vectors, so a missing, an
// additional or a reordered name fails the row, and an empty list demands that the class registers
// none of that kind.
struct Described {
    const char* type;
    std::vector<std::string> fields;  // in declaration order
    std::vector<std::string> statics;
    std::vector<std::string> operations;
    std::vector<std::string> routines;
};

void PrintTo(const Described& c, std::ostream* os) { *os << c.type; }

// Shared by the rows of classes with the same shape. These lists stand above kClasses because
// objects at namespace scope in one source file are initialized from top to bottom, and the table
// copies them while it is built.
const std::vector<std::string> kEndTriggerFields = {"releasedLevel", "nextLevel", "animator"};
const std::vector<std::string> kEndTriggerOperations = {"FadeToLevel", "OnFadeComplete", "ButtonMenu"};
const std::vector<std::string> kFadeExitFields = {"nextLevel", "loadNewLevel", "triggerActive", "alphaLerp", "fade", "levelNumber"};

// The digit of the second and third campaigns does not reach every name: LevelEndNextMM1 has
// "releasedLevel1" and "NextMission1", but still "isPaused", "LevelSound" and "mainMenu". The
// level buttons likewise keep "Levelunlocked" and "Levellocked" unchanged. Spelling and case must
// match the registration exactly, because the comparison is one of plain strings.
const Described kClasses[] = {
    {"EndUnlockLevel", kEndTriggerFields, {"releasedLevelStatic"}, kEndTriggerOperations, {}},
    {"EndUnlockLevelNew", kEndTriggerFields, {"releasedLevelStatic"}, kEndTriggerOperations, {}},
    {"EnterUnlockLevel", kEndTriggerFields, {"releasedLevelStatic"}, kEndTriggerOperations, {}},
    {"EndAutoUnlockLevel", {"releasedLevel", "nextLevel", "animator", "timeLeft"}, {"releasedLevelStatic"},
     kEndTriggerOperations, {}},
    {"LevelEndNextMM", {"isPaused", "LevelSound", "releasedLevel", "nextLevel"}, {"releasedLevelStatic"},
     {"NextMission", "StartNewLevel", "mainMenu", "ButtonMenu"}, {}},
    {"LevelEndNextMM1", {"isPaused", "LevelSound", "releasedLevel1", "nextLevel1"}, {"releasedLevelStatic1"},
     {"NextMission1", "StartNewLevel1", "mainMenu", "ButtonMenu1"}, {}},
    {"LevelEndNextMM2", {"isPaused", "LevelSound", "releasedLevel2", "nextLevel2"}, {"releasedLevelStatic2"},
     {"NextMission2", "StartNewLevel2", "mainMenu", "ButtonMenu2"}, {}},
    {"ButtonSettings", {"releasedLevel", "nextLevel"}, {"releasedLevelStatic"}, {"ButtonNextLevel", "ButtonMenu"}, {}},
    {"ButtonSettings1", {"releasedLevel1", "nextLevel1"}, {"releasedLevelStatic1"}, {"ButtonNextLevel1", "ButtonMenu1"}, {}},
    {"ButtonSettings2", {"releasedLevel2", "nextLevel2"}, {"releasedLevelStatic2"}, {"ButtonNextLevel2", "ButtonMenu2"}, {}},
    {"SlideButton", {"releasedLevel", "nextLevel", "slideImage", "loadingImage"}, {"releasedLevelStatic"},
     {"ButtonNextLevel", "ButtonMenu"}, {}},
    {"MissionFailedNew", {"isPaused", "LevelSound"}, {}, {"replayLevel", "mainMenu"}, {}},
    {"LevelManagerUnlocked", {"Level", "Image", "LevelString"}, {}, {"Levelunlocked", "Levellocked", "LevelSelect"}, {}},
    {"LevelManagerUnlocked1", {"LevelNew", "Image1", "LevelString1"}, {}, {"Levelunlocked", "Levellocked", "LevelSelect1"}, {}},
    {"LevelManagerUnlocked2", {"LevelNew2", "Image2", "LevelString2"}, {}, {"Levelunlocked", "Levellocked", "LevelSelect2"}, {}},
    {"LoadTambMapExplore", {"Level", "LevelString"}, {}, {"Levelunlocked", "LevelSelect"}, {}},
    {"BackButton", {"nextLevel"}, {}, {"BackButtonMenu"}, {}},
    {"NextSlideButton", {"slideImage", "slide2Image", "nextSlideLevel", "oldSlideLevel"}, {}, {"ButtonNextSlide"}, {}},
    {"EndLevel", kFadeExitFields, {}, {"lerpAlpha"}, {"waitForMenu"}},
    {"EndLevel2", kFadeExitFields, {}, {"lerpAlpha"}, {"waitForMenu"}},
    {"LevelManager",
     {"isLast", "tempReturn", "tempTime", "player", "fadeTexture", "enemy", "levelNumber", "nextLevel", "time", "timeNow",
      "oneShot", "alphaLerp"},
     {}, {"ChangeLevel"}, {}},
};

class RegistrationTest : public ::testing::TestWithParam<Described> {};

TEST_P(RegistrationTest, DescribesItsFieldsOperationsAndRoutinesByTheirNames) {
    const Described& c = GetParam();
    const ClassInfo* info = Registry::instance().find(c.type);
    // A class that is not registered ends its test here, before the pointer is used.
    ASSERT_NE(info, nullptr);
    // Generic, so that one lambda serves all four lists; it asks no more of their items than a
    // name.
    auto names = [](const auto& list) {
        std::vector<std::string> out;
        for (auto& item : list) out.push_back(item.name);
        return out;
    };
    // These four are expectations rather than assertions, so one run shows every list of a class
    // that is off.
    EXPECT_EQ(names(info->fields), c.fields);
    EXPECT_EQ(names(info->statics), c.statics);
    EXPECT_EQ(names(info->operations), c.operations);
    EXPECT_EQ(names(info->routines), c.routines);
}

// The class name becomes the test's name, which works because the names hold only letters and
// digits and each class has one row.
INSTANTIATE_TEST_SUITE_P(Progression, RegistrationTest, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return std::string(info.param.type); });

// Members of the trigger families hear only the reports their row acts on, and
// one that acts on none needs no trigger volume (the scene check asks for one
// wherever the trigger bit is set).
TEST(TriggerHooks, FamilyMembersHearTheirRowsPhasesAndNeedAVolumeOnlyIfTheyHearAny) {
    struct Case {
        const char* type;
        unsigned phases;
    };
    // The phases are exact: a class listed with kHookTriggerStay must not hear the enter report as
    // well. EndAutoUnlockLevel and JumpscareNew are listed with 0 and so must hear none.
    const Case cases[] = {
        {"EndUnlockLevel", kHookTriggerStay},  {"EnterUnlockLevel", kHookTriggerEnter},
        {"EndAutoUnlockLevel", 0},             {"EndLevel", kHookTriggerEnter},
        {"NewTrigger", kHookTriggerEnter},     {"NewTrigger2", kHookTriggerStay},
        {"JumpscareNew", 0},                   {"TriggerBox2", kHookTriggerEnter},
    };
    for (const Case& c : cases) {
        const ClassInfo* info = Registry::instance().find(c.type);
        ASSERT_NE(info, nullptr) << c.type;
        // The mask drops the hooks that have nothing to do with trigger phases, so a class may
        // register others without failing here.
        EXPECT_EQ(info->hooks & kHookTriggerPhases, c.phases) << c.type;
        // The general trigger bit must agree with the phases in both directions. Set without a
        // phase, it would make the scene check ask for a volume that the script has no use for.
        EXPECT_EQ((info->hooks & kHookTrigger) != 0, c.phases != 0) << c.type;
    }
}

}  // namespace
}  // namespace shiver::testing
