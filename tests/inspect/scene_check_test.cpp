// The scene checker on small games, each with one fault, and through the CLI.
#include "inspect/scene_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cli_run.h"
#include "platform/core/nearest_name.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

// The main menu every game of these tests starts in; it starts time again.
const char* kMenu = R"({"objects": [{"name": "Menu", "components": [{"type": "MainMenuOstrel"}]}]})";

// Each row supplies only the middle scene of a three-scene game; BrokenGameTest adds the scenes
// around it and compares the single finding with the remaining members.
struct BrokenGame {
    const char* fault;
    const char* level1;                // the scene at fault, "level1" of the game "level0", "level1", "level2"
    // An Error makes `shiver check` exit with 1, while a Warning alone leaves it at 0. The
    // counting mission with nothing to count is the one row that expects a Warning.
    Severity severity;
    // A JSON pointer with indexes from zero, so /objects/1/components/0 is the first component of
    // the second object. It goes as deep as the fault allows: down to the misspelt operation
    // inside an event list, or only to the object when a whole script or collider is absent.
    const char* path;                  // of the finding, in level1.json
    const char* message;               // part of the finding's text
    // Rows that leave this out expect the finding to name no field, because their fault belongs to
    // an object or a component as a whole. It can differ from the end of `path`: the level
    // button's path stops at onClick while its field is onClick[0].argument.
    const char* field = "";            // the field the finding names
};

// Apart from its one fault a row has to be clean, since any second finding fails the test. That is
// why the scenes carry helpers such as "Exit", "Lock" or "Hand": the references in the other
// fields have to resolve. Object ids are the plain object names here, and an object can refer to
// itself, as "Radio" does in myFx.
const BrokenGame kBrokenGames[] = {
    {"a required reference left out",
     R"({"objects": [{"name": "Display", "components": [{"type": "UiText"}, {"type": "BriefcaseMission"}]},
                     {"name": "Case", "tag": "Briefcase"}]})",
     Severity::Error, "/objects/0/components/1/ObjTrigger",
     "field \"ObjTrigger\" of BriefcaseMission on \"Display\" is not set", "ObjTrigger"},
    {"a required reference set to null",
     R"({"objects": [{"name": "Zone", "components": [{"type": "BoxCollider", "isTrigger": true},
                       {"type": "DefendAmmoMission", "countdownText": "Text", "ObjTrigger": null, "TextObj": "Text"}]},
                     {"name": "Text", "components": [{"type": "UiText"}]}]})",
     Severity::Error, "/objects/0/components/1/ObjTrigger",
     "field \"ObjTrigger\" of DefendAmmoMission on \"Zone\" is not set", "ObjTrigger"},
    {"a misspelt class",
     R"({"objects": [{"name": "Display", "components": [{"type": "AmmoMision"}]}]})",
     Severity::Error, "/objects/0/components/0/type", "unknown class \"AmmoMision\"; did you mean \"AmmoMission\"?", "type"},
    {"a misspelt field",
     R"({"objects": [{"name": "Exit", "active": false},
                     {"name": "Display", "components": [{"type": "UiText"}, {"type": "AmmoMission", "ObjTriger": "Exit"}]}]})",
     Severity::Error, "/objects/1/components/1/ObjTriger", "did you mean \"ObjTrigger\"?", "ObjTriger"},
    {"a misspelt object id",
     R"({"objects": [{"name": "Exit", "active": false},
                     {"name": "Display", "components": [{"type": "UiText"}, {"type": "AmmoMission", "ObjTrigger": "Exitt"}]},
                     {"name": "Ammo", "tag": "Ammo"}]})",
     Severity::Error, "/objects/1/components/1/ObjTrigger", "no object with id \"Exitt\" in this scene; did you mean \"Exit\"?",
     "ObjTrigger"},
    {"an event list calling a misspelt operation",
     R"({"objects": [{"name": "Exit", "active": false},
                     {"name": "Mission", "components": [{"type": "UiText"}, {"type": "AmmoMission", "ObjTrigger": "Exit"}]},
                     {"name": "Ammo", "tag": "Ammo", "components": [{"type": "BoxCollider", "isTrigger": true},
                       {"type": "AmmoCollect", "onDie": [{"target": "Mission", "operation": "SaveCivillian"}]}]}]})",
     Severity::Error, "/objects/2/components/1/onDie/0/operation", "did you mean \"SaveCivilian\"?", "onDie"},
    {"a scene name the game does not have",
     R"({"objects": [{"name": "Back", "components": [{"type": "BackButton", "nextLevel": "levl2"}]}]})",
     Severity::Error, "/objects/0/components/0/nextLevel",
     "names the scene \"levl2\", which the game does not have; did you mean \"level2\"?", "nextLevel"},
    {"a level button loading a scene the game does not have",
     R"({"objects": [{"name": "Lock", "components": [{"type": "UiImage"}]},
                     {"name": "One", "components": [
                       {"type": "LevelManagerUnlocked", "Level": 1, "Image": "Lock"},
                       {"type": "UiButton", "onClick": [{"target": "One", "operation": "LevelSelect", "argument": "level9"}]}]}]})",
     Severity::Error, "/objects/1/components/1/onClick", "the call of LevelSelect in field \"onClick\" of UiButton on \"One\" names "
     "the scene \"level9\"", "onClick[0].argument"},
    {"a level number outside its campaign",
     R"({"objects": [{"name": "Lock", "components": [{"type": "UiImage"}]},
                     {"name": "Two", "components": [{"type": "LevelManagerUnlocked1", "LevelNew": 3, "Image1": "Lock"},
                                                    {"type": "UiButton"}]}]})",
     Severity::Error, "/objects/1/components/0/LevelNew", "has level number 3, outside its campaign's levels (16 to 20)",
     "LevelNew"},
    {"a door tag without the door script",
     R"({"objects": [{"name": "Eye", "components": [{"type": "InteractionScript", "handIconObject": "Hand", "Crosshair": "Cross"}]},
                     {"name": "Hand", "active": false}, {"name": "Cross"},
                     {"name": "Door", "tag": "Door", "components": [{"type": "BoxCollider"}]}]})",
     Severity::Error, "/objects/3", "\"Door\" is tagged \"Door\", so the look-and-use press calls its DoorScript, but it has none"},
    {"a radio the look ray cannot hit",
     R"({"objects": [{"name": "Eye", "components": [{"type": "InteractionScript", "handIconObject": "Hand", "Crosshair": "Cross"}]},
                     {"name": "Hand", "active": false}, {"name": "Cross"},
                     {"name": "Radio", "tag": "Radio", "components": [{"type": "AudioSource"}, {"type": "Radio", "myFx": "Radio"}]}]})",
     Severity::Error, "/objects/3", "has no solid collider, so the look ray never hits it"},
    {"a trigger script without a trigger volume",
     R"({"objects": [{"name": "On", "active": false},
                     {"name": "Gate", "components": [{"type": "BoxCollider"},
                       {"type": "NewTrigger", "ObjTrigger": "On", "ObjTrigger2": "On"}]}]})",
     Severity::Error, "/objects/1/components/1", "NewTrigger on \"Gate\" acts on trigger reports, but \"Gate\" has no trigger collider"},
    {"a counting mission with nothing to count",
     R"({"objects": [{"name": "Exit", "active": false},
                     {"name": "Display", "components": [{"type": "UiText"}, {"type": "FoodMission", "ObjTrigger": "Exit"}]}]})",
     Severity::Warning, "/objects/1/components/1",
     "counts objects tagged \"Food\", but none in this scene bears the tag, so the mission completes in its first frame"},
    {"a pausing panel whose replay starts frozen",
     R"({"objects": [{"name": "Sound"},
                     {"name": "Failed", "active": false, "components": [{"type": "MissionFailedNew", "LevelSound": "Sound"}]}]})",
     Severity::Error, "/objects/1/components/0",
     "MissionFailedNew on \"Failed\" stops time and may then load \"level1\", which holds no script that sets the time scale "
     "back to 1"},
    {"a fade ending loading a build index past the last scene",
     R"({"objects": [{"name": "Exit", "components": [{"type": "BoxCollider", "isTrigger": true},
                       {"type": "EndLevel", "levelNumber": 1, "loadNewLevel": 3}]}]})",
     Severity::Error, "/objects/0/components/1/loadNewLevel", "loads the scene of build index 3, but the game has scenes 0 to 2",
     "loadNewLevel"},
    {"a model whose file is missing",
     R"({"objects": [{"name": "Lantern", "components": [{"type": "Model", "file": "models/lantern.glb"}]}]})",
     Severity::Error, "/objects/0/components/0/file", "the model file", "file"},
};

class BrokenGameTest : public ::testing::TestWithParam<BrokenGame> {};

TEST_P(BrokenGameTest, TheOneFaultIsFoundWhereItLies) {
    TempDir dir;
    // This third scene must raise no finding of its own. It makes "level2" a real name, which the
    // misspelt "levl2" is close to, and it sets the last build index to 2, so that the row loading
    // index 3 is just past the end.
    const char* level2 = R"({"objects": [{"name": "Restart", "components": [{"type": "PlayAnim"}]}]})";
    // The order of the list fixes the build indexes: level0 is 0, level1 is 1 and level2 is 2.
    GameManifest game = writeGame(dir, {{"level0", kMenu}, {"level1", GetParam().level1}, {"level2", level2}});
    std::vector<Finding> findings = checkGame(game.file);
    // On failure this prints the first and the last finding, enough to see what came in addition.
    // The check for an empty list is needed because findings[0] and back() are undefined on an
    // empty vector.
    ASSERT_EQ(findings.size(), 1u) << (findings.empty() ? "" : findings[0].describe() + "\n" + findings.back().describe());
    const Finding& f = findings[0];
    EXPECT_EQ(f.severity, GetParam().severity);
    // The finding carries the full path of the scene file inside the temporary folder, so the
    // expected text is built from the same folder.
    EXPECT_EQ(f.file, (dir.path() / "scenes/level1.json").string());
    EXPECT_EQ(f.path, GetParam().path);
    EXPECT_THAT(f.message, HasSubstr(GetParam().message));
    EXPECT_EQ(f.field, GetParam().field);
    // The object's name is asked for in every row, even where the path ends at the object and says
    // nothing of a component.
    EXPECT_FALSE(f.object.empty());
    // A component name is demanded only when the path runs through a component. The rows for the
    // door tag and the radio end at /objects/3, so they are left out of this check.
    if (std::string_view(GetParam().path).find("components") != std::string_view::npos) EXPECT_FALSE(f.component.empty());
}

// The fault texts are phrases with spaces, which gtest does not accept in names, so testName has
// to turn them into valid ones. Two rows must not end up with the same name.
INSTANTIATE_TEST_SUITE_P(SceneCheck, BrokenGameTest, ::testing::ValuesIn(kBrokenGames),
                         [](const auto& info) { return testName(info.param.fault); });

// Counterpart to the broken games: the same kinds of link, all intact. The mission's ObjTrigger
// finds "Exit", an object bears the tag "Ammo", the collector has a trigger collider and calls an
// existing operation, and the back button names a scene of the game. A rule that reports too much
// shows up here.
TEST(SceneCheck, AWellFormedGameHasNoFindings) {
    TempDir dir;
    GameManifest game = writeGame(dir, {{"level0", kMenu},
                                        {"level1", R"({"objects": [
        {"name": "Exit", "active": false},
        {"name": "Display", "components": [{"type": "UiText"}, {"type": "AmmoMission", "ObjTrigger": "Exit"}]},
        {"name": "Ammo", "tag": "Ammo", "components": [{"type": "BoxCollider", "isTrigger": true},
          {"type": "AmmoCollect", "onDie": [{"target": "Display", "operation": "SaveCivilian"}]}]},
        {"name": "Back", "components": [{"type": "BackButton", "nextLevel": "level0"}]}]})"}});
    std::vector<Finding> findings = checkGame(game.file);
    // The message reads findings[0] only when the expectation fails, and then there is at least
    // one finding.
    EXPECT_TRUE(findings.empty()) << findings[0].describe();
}

TEST(SceneCheck, ASceneWithLoaderProblemsIsReportedAndTheOthersAreStillChecked) {
    TempDir dir;
    // The array is closed by the wrong bracket, so level0 cannot be parsed at all. The second
    // scene has a fault of its own, a BackButton without nextLevel, to prove that checking goes on
    // after the first scene fails.
    GameManifest game = writeGame(dir, {{"level0", "{\"objects\": [}"},
                                        {"level1", R"({"objects": [{"name": "Back", "components": [{"type": "BackButton"}]}]})"}});
    std::vector<Finding> findings = checkGame(game.file);
    // Two findings are required before the list is indexed. They are expected in the order of the
    // scenes, with level0 first.
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_THAT(findings[0].file, HasSubstr("level0.json"));
    EXPECT_THAT(findings[1].message, HasSubstr("field \"nextLevel\" of BackButton on \"Back\" is not set"));
}

// The first four names are slips that should be repaired: a dropped letter, wrong case only, two
// letters swapped, and a dropped letter in a short word. "Radio" is too far from every candidate,
// and an empty string stands for no suggestion.
TEST(NearestName, SuggestsSlipsOnlyAndPrefersTheClosest) {
    const std::vector<std::string> classes = {"AmmoMission", "AmmoCollect", "FoodMission", "Door"};
    // "FoodMission" shares the ending but differs in more letters, so the closer "AmmoMission" has
    // to win.
    EXPECT_EQ(nearestName("AmmoMision", classes), "AmmoMission");
    EXPECT_EQ(nearestName("ammomission", classes), "AmmoMission");
    EXPECT_EQ(nearestName("AmmoCollcet", classes), "AmmoCollect");
    EXPECT_EQ(nearestName("Dor", classes), "Door");
    EXPECT_EQ(nearestName("Radio", classes), "");
    // An exact match also gives the empty string, so a caller cannot take an empty result to mean
    // that the name is unknown.
    EXPECT_EQ(nearestName("AmmoMission", classes), "") << "a name is not its own suggestion";
}

// ---- the command ----------------------------------------------------------------------

TEST(CheckCommand, ErrorsFailWarningsAloneDoNotAndJsonNamesEveryPart) {
    TempDir dir;
    // No object here is tagged "Food", which is only a warning. With the rest of the scene in
    // order, the run shows how warnings alone affect the exit status.
    const std::string noFood = R"({"objects": [{"name": "Exit", "active": false},
        {"name": "Display", "components": [{"type": "UiText"}, {"type": "FoodMission", "ObjTrigger": "Exit"}]}]})";
    GameManifest warned = writeGame(dir, {{"level0", kMenu}, {"level1", noFood}});
    // The binding takes the members of CommandResult by position: status, output, errors.
    // Reordering them would silently change what these names mean, and adding one would stop this
    // from compiling.
    auto [warnedStatus, warnedOut, warnedErrors] = runShiver("check " + quoted(warned.file.string()));
    EXPECT_EQ(warnedStatus, 0) << warnedOut;
    EXPECT_THAT(warnedOut, HasSubstr("warning: "));
    // The summary counts both kinds and uses the singular for one: "1 problem" and "1 warning",
    // but "0 errors".
    EXPECT_THAT(warnedOut, HasSubstr("1 problem (0 errors, 1 warning)"));

    // A second folder keeps the two games apart, since both have scenes named level0 and level1.
    TempDir brokenDir;
    GameManifest broken = writeGame(brokenDir, {{"level0", kMenu},
                                                {"level1", R"({"objects": [{"name": "Back", "components": [{"type": "BackButton", "nextLevel": "level3"}]}]})"}});
    // The game has only level0 and level1, so "level3" is an error and the status becomes 1, in
    // contrast to the warning above.
    auto [status, out, errors] = runShiver("check --json " + quoted(broken.file.string()));
    EXPECT_EQ(status, 1) << out;
    // The whole output has to be a single JSON document: any extra line around it would make parse
    // throw and the test fail.
    Json report = Json::parse(out);
    EXPECT_EQ(report["errors"], 1);
    EXPECT_EQ(report["warnings"], 0);
    const Json& f = report["findings"][0];
    EXPECT_EQ(f["severity"], "error");
    EXPECT_EQ(f["file"], (brokenDir.path() / "scenes/level1.json").string());
    // With --json the place, object, component and field arrive as separate values, so a tool need
    // not pick them out of the message.
    EXPECT_EQ(f["path"], "/objects/0/components/0/nextLevel");
    EXPECT_EQ(f["object"], "Back");
    EXPECT_EQ(f["component"], "BackButton");
    EXPECT_EQ(f["field"], "nextLevel");
    // The hint lists the scenes that do exist, in the game's order, so the reader can choose a
    // valid name.
    EXPECT_THAT(f["hint"].get<std::string>(), HasSubstr("\"level0\", \"level1\""));
}

}  // namespace
}  // namespace shiver::testing
