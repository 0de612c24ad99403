// Warnings of the services name who asked: the script, its object and the
// field the request came from, as the missing-reference warning does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/services/physics.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::StartsWith;

// One row: a scene that lacks something, the act that makes a script ask for it, and the warning
// that must follow.
struct OwnedWarning {
    const char* what;
    const char* objects;  // the scene's objects
    // A plain function pointer, so the lambdas in the table cannot capture; each finds what it
    // needs in the engine by name.
    void (*act)(Engine&);
    const char* warning;  // the start of the line
};

// googletest finds this through the type of its argument, so it has to stay in the namespace of
// OwnedWarning. Without it a row would be printed as raw bytes.
void PrintTo(const OwnedWarning& c, std::ostream* os) { *os << c.what; }

void send(Engine& e, const char* object, const char* operation, OpArg argument = {}) {
    e.sendMessage(*e.find(object), operation, argument);
}

// Reports the touch straight to the engine, so no row has to move the player into the volume.
// "Player" needs a collider for this, which kSpeaker gives it.
void playerTouches(Engine& e, const char* volume, Engine::TriggerPhase phase) {
    e.dispatchTrigger(*e.find(volume), phase, *e.find("Player")->getComponent<Collider>());
}

// A silent source and a hidden locked message, for the scripts that need them.
constexpr const char* kSpeaker = R"({"name": "Speaker", "components": [{"type": "AudioSource", "playOnStart": false}]},
    {"name": "Locked", "active": false},
    {"name": "Player", "tag": "Player", "components": [{"type": "BoxCollider"}]})";

// Two rows have an empty act: their warnings must come from loading and running the scene alone.
const OwnedWarning kWarnings[] = {
    {"a door without its sound", R"({"name": "Door", "components": [{"type": "DoorScript", "myFx": "Speaker", "lockedText": "Locked"}]})",
     [](Engine& e) { send(e, "Door", "ChangeDoorState"); },
     "DoorScript on \"Door\", field \"doorSound\": A one-shot on the audio source of \"Speaker\" has no clip"},
    {"a radio without its sound", R"({"name": "Radio", "components": [{"type": "Radio", "myFx": "Speaker"}]})",
     [](Engine& e) { send(e, "Radio", "ChangeRadioState"); },
     "Radio on \"Radio\", field \"radioSound\": A one-shot on the audio source of \"Speaker\" has no clip"},
    {"a pickup without its sound", R"({"name": "Crate", "tag": "Usable", "components": [{"type": "SimplePickup"}]})",
     [](Engine& e) { send(e, "Crate", "PickUpItem", std::string("Player")); },
     "SimplePickup on \"Crate\", field \"pickupSound\": A sound at a point was asked for without a clip"},
    {"a trigger box naming a clip its target lacks",
     R"({"name": "Crate", "components": [{"type": "LegacyAnimation", "clips": [{"name": "Open"}]}]},
        {"name": "Box", "components": [{"type": "BoxCollider", "isTrigger": true},
          {"type": "TriggerBox2", "animationTarget": "Crate", "playAnimation": "Opne"}]})",
     [](Engine& e) { playerTouches(e, "Box", Engine::TriggerPhase::Enter); },
     "TriggerBox2 on \"Box\", field \"playAnimation\": Animation on \"Crate\" has no clip \"Opne\""},
    {"a timed trigger whose source has no clip",
     R"({"name": "Timer", "components": [{"type": "BoxCollider", "isTrigger": true},
          {"type": "TimeTrigger", "TriggerOBJ_1": "Locked", "TriggerOBJ_2": "Locked", "TriggerOBJ_3": "Locked",
           "firstTime": 0.1, "secondTime": 1, "some_Sound": "Speaker"}]})",
     [](Engine& e) {
         e.input().holdButton("Use");
         playerTouches(e, "Timer", Engine::TriggerPhase::Stay);
     },
     "TimeTrigger on \"Timer\", field \"some_Sound\": Audio source on \"Speaker\" has no clip to play."},
    {"a rewarded ad with a malformed game id", R"({"name": "Ads", "components": [{"type": "PlexaShow", "gameId": "12"}]})",
     [](Engine&) {}, "PlexaShow on \"Ads\", field \"gameId\": Second ad SDK: the game identifier \"12\""},
    {"an end trigger loading a scene the game lacks",
     R"({"name": "Exit", "components": [{"type": "BoxCollider", "isTrigger": true},
          {"type": "EndUnlockLevel", "releasedLevel": 2, "nextLevel": "level9"}]})",
     [](Engine& e) { send(e, "Exit", "OnFadeComplete"); },
     "EndUnlockLevel on \"Exit\", field \"nextLevel\": Scene \"level9\" is not in the game's scene list"},
    {"a routine ended by a missing reference",
     R"({"name": "Scares", "components": [{"type": "JumpscareNew", "JS_Sound": "Speaker", "JS_Player": "Player",
          "JS_Image": "Locked", "firstTime": 0.1, "secondTime": 0.1}]})",
     [](Engine&) {}, "Missing reference: field \"JS_Cam\" of JumpscareNew on \"Scares\" is not set; the routine \"EndJump\" ended."},
};

class WarningOwnerTest : public ::testing::TestWithParam<OwnedWarning> {};

TEST_P(WarningOwnerTest, TheWarningNamesTheScriptItsObjectAndTheField) {
    // Declared before the engine and so destroyed after it, which keeps the folder in place for as
    // long as the engine lives.
    TempDir dir;
    // kSpeaker is three objects without enclosing brackets, and the row's own follow after a
    // comma, so both must stay plain list items.
    const std::string scene = std::string(R"({"objects": [)") + kSpeaker + ", " + GetParam().objects + "]}";
    Engine engine;
    // Only level0 and level1 are in the game, which is why the row asking for "level9" gets its
    // warning. The manifest is set first because loadSceneNow names its scene by the manifest's
    // list.
    engine.setManifest(writeGame(dir, {{"level0", scene}, {"level1", R"({"objects": []})"}}, Json::object(),
                                 {{"clips", {{"creak", {{"length", 1.0}}}}}}));
    engine.loadSceneNow("level0");
    engine.step();
    GetParam().act(engine);
    // Leaves time for warnings that come late: the jumpscare row's two times of 0.1 add up to 0.2,
    // well within this half second.
    engine.runSeconds(0.5);
    // One matching line is enough, and only its start is compared, so a row may cause other
    // warnings as well.
    EXPECT_THAT(warnings(engine), Contains(StartsWith(GetParam().warning)));
}

// googletest wants names that are unique and free of spaces, so the words are joined: "a radio
// without its sound" becomes "ARadioWithoutItsSound". Two rows described in the same words would
// clash.
INSTANTIATE_TEST_SUITE_P(Services, WarningOwnerTest, ::testing::ValuesIn(kWarnings),
                         [](const auto& info) { return testName(info.param.what); });

}  // namespace
}  // namespace shiver::testing
