// The scene checker on small games, each with one fault, and through the CLI.
#include "review/scene_check.h"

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
// The last scene of those games; it starts time again.
const char* kRestart = R"({"objects": [{"name": "Restart", "components": [{"type": "PlayAnim"}]}]})";
// The clip "creak" and the texture "slide" are the assets that the scenes below name, so that a
// scene using them gets no finding on their account.
const Json kAssets = {{"clips", {{"creak", {{"length", 1.0}}}}}, {"textures", {{"slide", Json::object()}}}};

// The findings of the game "level0" (the menu), `level1`, "level2" (a restart).
std::vector<Finding> checkWithLevel(const TempDir& dir, const char* level1) {
    // The order of the scenes gives their build indices, 0 to 2, with the scene under test at 1.
    // The scenes around it start time again, so a finding about frozen time can only come from
    // what level1 itself does. The files live in the caller's directory, and the findings name
    // their paths there.
    return checkGame(writeGame(dir, {{"level0", kMenu}, {"level1", level1}, {"level2", kRestart}}, Json::object(), kAssets).file);
}

// A scene with one fault and the single finding it must give. Path and field are compared whole,
// the message by a part of it, so the wording around that part may change without touching the
// table.
struct BrokenGame {
    const char* fault;
    const char* level1;                // the scene at fault, "level1" of the game "level0", "level1", "level2"
    // A warning marks a scene that still plays, such as a level button that is always open or a
    // mission complete in its first frame; only errors make the check command fail.
    Severity severity;
    // A JSON pointer with indices from 0: "/objects/2/components/1/onDie/0/operation" is the
    // operation of the first call in the list onDie, on the second component of the third object.
    // A finding about a whole object, such as a door tag without its script, stops at
    // "/objects/3".
    const char* path;                  // of the finding, in level1.json
    const char* message;               // part of the finding's text
    // Left empty where the finding concerns a whole object or component, and the test then demands
    // an empty field too. It can be finer than the path: the unknown scene of a level button has a
    // path ending in "onClick" but the field "onClick[0].argument".
    const char* field = "";            // the field the finding names
};

// Apart from its fault a row should be sound, since a second finding fails it. The misspelt field
// shows how far one fault reaches: "ObjTriger" leaves the real ObjTrigger unset and the scene
// holds no object tagged "Ammo", yet the misspelling alone is reported. The row with build index 3
// is the nearest miss, as the three scenes end at index 2. Indices in the paths follow the order
// of the objects in the text, so moving an object in a row means changing its path.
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
    {"a level number below its campaign's first",
     R"({"objects": [{"name": "Lock", "components": [{"type": "UiImage"}]},
                     {"name": "Two", "components": [{"type": "LevelManagerUnlocked1", "LevelNew": 3, "Image1": "Lock"},
                                                    {"type": "UiButton"}]}]})",
     Severity::Warning, "/objects/1/components/0/LevelNew",
     "has level number 3, below its campaign's first level 16, where the campaign's counter starts, so the button is "
     "always open", "LevelNew"},
    {"a counting mission without the text it shows",
     R"({"objects": [{"name": "Exit", "active": false}, {"name": "Ammo", "tag": "Ammo"},
                     {"name": "Display", "components": [{"type": "AmmoMission", "ObjTrigger": "Exit"}]}]})",
     Severity::Error, "/objects/2/components/0/text",
     "AmmoMission on \"Display\" shows its count on the UiText of its own object, but \"Display\" has none", "text"},
    {"a trigger box without the audio source it plays on",
     R"({"objects": [{"name": "Box", "components": [{"type": "BoxCollider", "isTrigger": true},
                       {"type": "TriggerBox2", "playAudio": "creak"}]}]})",
     Severity::Error, "/objects/0/components/1/playAudio",
     "TriggerBox2 on \"Box\" plays \"playAudio\" on the AudioSource of its own object, but \"Box\" has none", "playAudio"},
    {"a trigger box naming a clip its target's animation lacks",
     R"({"objects": [{"name": "Crate", "components": [{"type": "LegacyAnimation", "clips": [{"name": "Open"}]}]},
                     {"name": "Box", "components": [{"type": "BoxCollider", "isTrigger": true},
                       {"type": "TriggerBox2", "animationTarget": "Crate", "playAnimation": "Opne"}]}]})",
     Severity::Error, "/objects/1/components/1/playAnimation",
     "cross-fades the clip \"Opne\", which the LegacyAnimation of \"Crate\" lacks", "playAnimation"},
    {"a trigger box whose animation target has no legacy animation",
     R"({"objects": [{"name": "Crate"},
                     {"name": "Box", "components": [{"type": "BoxCollider", "isTrigger": true},
                       {"type": "TriggerBox2", "animationTarget": "Crate", "playAnimation": "Open"}]}]})",
     Severity::Error, "/objects/1/components/1/animationTarget",
     "cross-fades \"Open\" on \"Crate\", which has no LegacyAnimation", "animationTarget"},
    {"a door whose audio source sits elsewhere",
     R"({"objects": [{"name": "Speaker", "components": [{"type": "AudioSource"}]}, {"name": "Locked", "active": false},
                     {"name": "Door", "components": [{"type": "DoorScript", "myFx": "Speaker", "lockedText": "Locked"}]}]})",
     Severity::Warning, "/objects/2/components/0/myFx",
     "DoorScript on \"Door\" plays its sounds on the audio source of \"Speaker\", not on one of its own object", "myFx"},
    {"a menu with fewer slide shows than levels",
     R"({"objects": [{"name": "Menu", "components": [{"type": "MenuManager", "levelStrings": ["level1", "level2"],
                                                     "imageClass": []}]}]})",
     Severity::Error, "/objects/0/components/0/imageClass", "has 0 slide shows in \"imageClass\" for 2 levels",
     "imageClass"},
    {"a menu level with an empty slide show",
     R"({"objects": [{"name": "Menu", "components": [{"type": "MenuManager", "levelStrings": ["level1"],
                                                     "imageClass": [{"imageSlides": []}]}]}]})",
     Severity::Error, "/objects/0/components/0/imageClass", "has no slide in entry 0 of \"imageClass\"",
     "imageClass[0]"},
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
    {"a trigger spawning the object above it",
     R"({"objects": [{"name": "Room", "children": [{"name": "Box", "components": [{"type": "BoxCollider", "isTrigger": true},
                       {"type": "TriggerBox2", "spawnGameobject": "Room"}]}]}]})",
     Severity::Error, "/objects/0/children/0/components/1/spawnGameobject",
     "TriggerBox2 on \"Box\" spawns \"Room\", which holds the trigger itself", "spawnGameobject"},
    {"a model whose file is missing",
     R"({"objects": [{"name": "Lantern", "components": [{"type": "Model", "file": "models/lantern.glb"}]}]})",
     Severity::Error, "/objects/0/components/0/file", "the model file", "file"},
};

// Runs once for each row of kBrokenGames, each time with a game written into a new directory.
class BrokenGameTest : public ::testing::TestWithParam<BrokenGame> {};

TEST_P(BrokenGameTest, TheOneFaultIsFoundWhereItLies) {
    TempDir dir;
    std::vector<Finding> findings = checkWithLevel(dir, GetParam().level1);
    // Stops here unless there is exactly one finding, because everything below reads the first. On
    // a failure the first and the last finding are printed, or nothing if the fault went
    // unnoticed.
    ASSERT_EQ(findings.size(), 1u) << (findings.empty() ? "" : findings[0].describe() + "\n" + findings.back().describe());
    const Finding& f = findings[0];
    EXPECT_EQ(f.severity, GetParam().severity);
    // The finding must lie in level1.json, not in the menu or restart scene written around it.
    EXPECT_EQ(f.file, (dir.path() / "scenes/level1.json").string());
    EXPECT_EQ(f.path, GetParam().path);
    EXPECT_THAT(f.message, HasSubstr(GetParam().message));
    EXPECT_EQ(f.field, GetParam().field);
    // Every fault of the table sits on some object, so the finding has to name it, even when the
    // path gives no more than an index.
    EXPECT_FALSE(f.object.empty());
    // The component is demanded only where the path leads into one. For "/objects/3" the fault is
    // that the object lacks something, so there may be no component to name.
    if (std::string_view(GetParam().path).find("components") != std::string_view::npos) EXPECT_FALSE(f.component.empty());
}

// GoogleTest does not take blanks in test names, so the fault's wording goes through testName. Two
// rows must not come out with the same name.
INSTANTIATE_TEST_SUITE_P(SceneCheck, BrokenGameTest, ::testing::ValuesIn(kBrokenGames),
                         [](const auto& info) { return testName(info.param.fault); });

TEST(SceneCheck, AWellFormedGameHasNoFindings) {
    TempDir dir;
    // Holds the parts that the table of faults breaks one at a time: an exit that is set and
    // inactive, a count with its text on the same object, a tagged thing to collect whose call
    // names a real operation, and a back button whose scene exists. It has no third scene, so
    // nothing here may refer to "level2".
    GameManifest game = writeGame(dir, {{"level0", kMenu},
                                        {"level1", R"({"objects": [
        {"name": "Exit", "active": false},
        {"name": "Display", "components": [{"type": "UiText"}, {"type": "AmmoMission", "ObjTrigger": "Exit"}]},
        {"name": "Ammo", "tag": "Ammo", "components": [{"type": "BoxCollider", "isTrigger": true},
          {"type": "AmmoCollect", "onDie": [{"target": "Display", "operation": "SaveCivilian"}]}]},
        {"name": "Back", "components": [{"type": "BackButton", "nextLevel": "level0"}]}]})"}});
    std::vector<Finding> findings = checkGame(game.file);
    // The message is put together only when the expectation fails, that is when there is at least
    // one finding, so the index is not reached with an empty list.
    EXPECT_TRUE(findings.empty()) << findings[0].describe();
}

// Levels that follow the Parts and must pass, each close to a fault of the table above.
struct SoundLevel {
    const char* what;
    const char* level1;
};

// Each row marks where a rule ends. Level 18 passes in the first campaign although the second
// starts at 16, since the check looks at a campaign's first level and not at its last. Slide shows
// may differ in length, here one slide and two, as long as there is one for each level and none is
// empty. The trigger box is the sound twin of three faults: it has its own AudioSource, a target
// with a LegacyAnimation, and a clip name which that animation holds.
const SoundLevel kSoundLevels[] = {
    {"a lifting door without a body",
     R"({"objects": [{"name": "Locked", "active": false},
                     {"name": "Gate", "components": [{"type": "AudioSource"},
                       {"type": "DoorUpScript", "myFx": "Gate", "lockedText": "Locked"}]}]})"},
    {"level buttons past the first levels of their campaigns",
     R"({"objects": [{"name": "Lock", "components": [{"type": "UiImage"}]},
                     {"name": "One", "components": [{"type": "LevelManagerUnlocked", "Level": 18, "Image": "Lock"}, {"type": "UiButton"}]},
                     {"name": "Two", "components": [{"type": "LevelManagerUnlocked1", "LevelNew": 25, "Image1": "Lock"}, {"type": "UiButton"}]},
                     {"name": "Three", "components": [{"type": "LevelManagerUnlocked2", "LevelNew2": 40, "Image2": "Lock"}, {"type": "UiButton"}]}]})"},
    {"a trigger box with its sound source and its target's clip",
     R"({"objects": [{"name": "Crate", "components": [{"type": "LegacyAnimation", "clips": [{"name": "Open"}]}]},
                     {"name": "Box", "components": [{"type": "BoxCollider", "isTrigger": true}, {"type": "AudioSource"},
                       {"type": "TriggerBox2", "playAudio": "creak", "animationTarget": "Crate", "playAnimation": "Open"}]}]})"},
    {"a door with its own audio source",
     R"({"objects": [{"name": "Locked", "active": false},
                     {"name": "Door", "components": [{"type": "AudioSource"},
                       {"type": "DoorScript", "myFx": "Door", "lockedText": "Locked"}]}]})"},
    {"a menu with a slide show for every level",
     R"({"objects": [{"name": "Menu", "components": [{"type": "MenuManager", "levelStrings": ["level1", "level2"],
                       "imageClass": [{"imageSlides": ["slide"]}, {"imageSlides": ["slide", "slide"]}]}]}]})"},
};

class SoundLevelTest : public ::testing::TestWithParam<SoundLevel> {};

TEST_P(SoundLevelTest, PassesTheCheck) {
    TempDir dir;
    // Uses the same surrounding scenes as the faulty games, so the difference between passing and
    // failing lies in level1 alone.
    std::vector<Finding> findings = checkWithLevel(dir, GetParam().level1);
    EXPECT_TRUE(findings.empty()) << findings[0].describe();
}

// The names are made as for the faulty games, so the descriptions in kSoundLevels must stay
// distinct too.
INSTANTIATE_TEST_SUITE_P(SceneCheck, SoundLevelTest, ::testing::ValuesIn(kSoundLevels),
                         [](const auto& info) { return testName(info.param.what); });

TEST(SceneCheck, ASceneWithLoaderProblemsIsReportedAndTheOthersAreStillChecked) {
    TempDir dir;
    // The text of level0 breaks off inside its array and cannot be parsed at all, while level1 is
    // valid JSON that lacks a required field. One fault belongs to reading a scene, the other to
    // checking what was read.
    GameManifest game = writeGame(dir, {{"level0", "{\"objects\": [}"},
                                        {"level1", R"({"objects": [{"name": "Back", "components": [{"type": "BackButton"}]}]})"}});
    std::vector<Finding> findings = checkGame(game.file);
    // Both indices below depend on this count. The findings come in the order of the scenes, so
    // the unreadable level0 is first and does not keep level1 from being looked at.
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_THAT(findings[0].file, HasSubstr("level0.json"));
    EXPECT_THAT(findings[1].message, HasSubstr("field \"nextLevel\" of BackButton on \"Back\" is not set"));
}

// Works through the kinds of slip that deserve a suggestion and the cases that must give an empty
// string, which stands for no suggestion.
TEST(NearestName, SuggestsSlipsOnlyAndPrefersTheClosest) {
    const std::vector<std::string> classes = {"AmmoMission", "AmmoCollect", "FoodMission", "Door"};
    // One dropped letter. FoodMission also ends alike but is further off, so the closest name has
    // to win.
    EXPECT_EQ(nearestName("AmmoMision", classes), "AmmoMission");
    // A name that differs in case alone is still offered in its proper spelling.
    EXPECT_EQ(nearestName("ammomission", classes), "AmmoMission");
    // Two neighbouring letters changed places.
    EXPECT_EQ(nearestName("AmmoCollcet", classes), "AmmoCollect");
    // Even in a name of three letters, one missing letter counts as a slip.
    EXPECT_EQ(nearestName("Dor", classes), "Door");
    // No class is near enough, and a far-fetched suggestion would mislead more than none.
    EXPECT_EQ(nearestName("Radio", classes), "");
    EXPECT_EQ(nearestName("AmmoMission", classes), "") << "a name is not its own suggestion";
}

// ---- the command ----------------------------------------------------------------------

TEST(CheckCommand, ErrorsFailWarningsAloneDoNotAndJsonNamesEveryPart) {
    TempDir dir;
    // The display has its text and its exit, but nothing is tagged "Food". That gives one warning
    // and no error, which is what the first half of the test needs.
    const std::string noFood = R"({"objects": [{"name": "Exit", "active": false},
        {"name": "Display", "components": [{"type": "UiText"}, {"type": "FoodMission", "ObjTrigger": "Exit"}]}]})";
    GameManifest warned = writeGame(dir, {{"level0", kMenu}, {"level1", noFood}});
    // The result comes apart as exit status, output and errors, in that order. The path is quoted
    // because it passes through a command line, where a blank in the temporary directory's name
    // would split it.
    auto [warnedStatus, warnedOut, warnedErrors] = runShiver("check " + quoted(warned.file.string()));
    // A warning is printed and counted but leaves the status at 0; the error in the second game
    // turns it to 1.
    EXPECT_EQ(warnedStatus, 0) << warnedOut;
    EXPECT_THAT(warnedOut, HasSubstr("warning: "));
    EXPECT_THAT(warnedOut, HasSubstr("1 problem (0 errors, 1 warning)"));

    TempDir brokenDir;
    // The game has "level0" and "level1" only, so the back button's "level3" is the one error. It
    // gets a directory of its own, apart from the files of the game with the warning.
    GameManifest broken = writeGame(brokenDir, {{"level0", kMenu},
                                                {"level1", R"({"objects": [{"name": "Back", "components": [{"type": "BackButton", "nextLevel": "level3"}]}]})"}});
    auto [status, out, errors] = runShiver("check --json " + quoted(broken.file.string()));
    EXPECT_EQ(status, 1) << out;
    // With --json the output must be one JSON document and nothing besides: parse throws on any
    // other text before or after it, which fails the test.
    Json report = Json::parse(out);
    EXPECT_EQ(report["errors"], 1);
    EXPECT_EQ(report["warnings"], 0);
    // The keys checked from here on are what a reader of the JSON report relies on, and together
    // they lead from the file down to the field. The severity is the word "error", not a number.
    const Json& f = report["findings"][0];
    EXPECT_EQ(f["severity"], "error");
    EXPECT_EQ(f["file"], (brokenDir.path() / "scenes/level1.json").string());
    EXPECT_EQ(f["path"], "/objects/0/components/0/nextLevel");
    EXPECT_EQ(f["object"], "Back");
    EXPECT_EQ(f["component"], "BackButton");
    EXPECT_EQ(f["field"], "nextLevel");
    // The hint lists the scenes that the game does have, so the right name can be picked from the
    // report without opening the manifest.
    EXPECT_THAT(f["hint"].get<std::string>(), HasSubstr("\"level0\", \"level1\""));
}

}  // namespace
}  // namespace shiver::testing
