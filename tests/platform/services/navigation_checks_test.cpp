// The checker's reach rule on small levels of a walking player, each with one fault.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "review/scene_check.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

// A 16 x 16 floor, the player at its west side with the kit's camera and use
// action, and a locked door "CellarDoor" (key "Cellar") in the doorway of a
// wall along x = 4 when `walled` is true. `extra` adds objects.
std::string level(const std::string& extra, bool walled = false) {
    // The pieces cover z = -8 to -1 and 1 to 8 and the door the 2 units between, so on the 16-wide
    // floor the door is the one way east. This text is passed as an argument, not as the format,
    // so its braces are single, and it ends in a comma because `extra` follows.
    std::string wall = !walled ? "" : R"(
      {"name": "WallSouth", "position": [4, 1.5, -4.5], "components": [{"type": "BoxCollider", "size": [0.4, 3, 7]}]},
      {"name": "WallNorth", "position": [4, 1.5, 4.5], "components": [{"type": "BoxCollider", "size": [0.4, 3, 7]}]},
      {"name": "CellarDoor", "tag": "Door", "position": [4, 1.5, 0], "components": [
        {"type": "BoxCollider", "size": [0.2, 3, 2]}, {"type": "AudioSource"},
        {"type": "DoorScript", "myFx": "CellarDoor", "isLocked": true, "doorName": "Cellar", "lockedText": "Locked"}]},)";
    // `extra` closes the array, so it must hold at least one object and end without a comma. The
    // inactive "Locked" text is what the exit's handIconObject names.
    return fmt::format(R"({{"objects": [
      {{"name": "Floor", "position": [0, -0.5, 0], "components": [{{"type": "BoxCollider", "size": [16, 1, 16]}}]}},
      {{"name": "Locked", "active": false, "components": [{{"type": "UiText", "text": "Locked."}}]}},
      {{"name": "Player", "tag": "Player", "position": [-6, 1.05, 0],
       "components": [{{"type": "CharacterController", "radius": 0.4, "height": 2}}, {{"type": "PlayerKit"}}],
       "children": [{{"name": "Eyes", "tag": "MainCamera", "position": [0, 0.6, 0],
                     "components": [{{"type": "Camera"}}, {{"type": "KitCamera", "player": "Player"}}, {{"type": "KitUseAction"}}]}}]}},{}
      {}
    ]}})",
                       wall, extra);
}

// Gives one object without a comma after it; callers add one when more follows. The key opens the
// door when `keyName` is the door's doorName.
std::string key(const char* name, const char* keyName, double x, double y, double z) {
    return fmt::format(R"({{"name": "{}", "tag": "Usable", "position": [{}, {}, {}], "components": [
        {{"type": "BoxCollider", "size": [0.3, 0.1, 0.3]}}, {{"type": "KeyPickup", "itemName": "{}"}}]}})",
                       name, x, y, z, keyName);
}

// Lies at x = 6.5 to 7.5, beyond the wall along x = 4, so in a walled level the way to it leads
// through the door.
const std::string kExit = R"({"name": "Exit", "position": [7, 1, 0], "components": [
        {"type": "BoxCollider", "isTrigger": true, "size": [1, 2, 2]}, {"type": "ShowUseIcon", "handIconObject": "Locked"}]})";

// A room of four walls, 2 x 2 inside, about (3, 0, 3).
const std::string kWalledRoom = R"(
      {"name": "RoomWest", "position": [1.8, 1.5, 3], "components": [{"type": "BoxCollider", "size": [0.4, 3, 3]}]},
      {"name": "RoomEast", "position": [4.2, 1.5, 3], "components": [{"type": "BoxCollider", "size": [0.4, 3, 3]}]},
      {"name": "RoomSouth", "position": [3, 1.5, 1.8], "components": [{"type": "BoxCollider", "size": [3, 3, 0.4]}]},
      {"name": "RoomNorth", "position": [3, 1.5, 4.2], "components": [{"type": "BoxCollider", "size": [3, 3, 0.4]}]},)";

// Its top is at 5.3 + 0.1 = 5.4, where a key 0.1 high centred at 5.45 rests exactly.
const std::string kShelf =
    R"({"name": "Shelf", "position": [3, 5.3, 3], "components": [{"type": "BoxCollider", "size": [1, 0.2, 1]}]},)";

struct BrokenLevel {
    const char* fault;
    std::string scene;
    const char* object;   // the object the finding names
    const char* message;  // part of its text
};

// The first two levels have no dividing wall, so the key's own place is the fault. The last two
// add the wall with its locked door, and the message about the exit must tell a missing key from
// one out of reach.
const BrokenLevel kBrokenLevels[] = {
    {"a walled-in key", level(kWalledRoom + key("Key", "Cellar", 3, 0.5, 3)), "Key",
     "\"Key\" cannot be used from the player's start: the nearest place the player can walk to is"},
    {"a key on a shelf above the capsule's reach", level(kShelf + key("Key", "Cellar", 3, 5.45, 3)), "Key",
     "\"Key\" cannot be used from the player's start"},
    {"an exit behind a locked door whose key is missing", level(kExit, true), "Exit",
     "the locked door \"CellarDoor\" stands in the way, and its key \"Cellar\" is nowhere in the level"},
    {"an exit behind a locked door whose key is walled in", level(kWalledRoom + key("Key", "Cellar", 3, 0.5, 3) + "," + kExit, true),
     "Exit", "its key \"Cellar\" on \"Key\" is out of reach"},
};

// Writes the scene as a one-level game into `dir`, runs the whole checker on it and keeps the
// findings about reach. They are known by the words "cannot be" in their text, so a new wording in
// the checker has to be followed here.
std::vector<Finding> reachFindings(const TempDir& dir, const std::string& scene) {
    GameManifest game = writeGame(dir, {{"level", scene}});
    std::vector<Finding> findings = checkGame(game.file);
    std::erase_if(findings, [](const Finding& f) { return f.message.find("cannot be") == std::string::npos; });
    return findings;
}

class BrokenLevels : public ::testing::TestWithParam<BrokenLevel> {};

TEST_P(BrokenLevels, TheCheckerNamesWhatCannotBeReached) {
    TempDir dir;
    std::vector<Finding> findings = reachFindings(dir, GetParam().scene);
    // The walled-in key of the last level is a finding of its own.
    std::erase_if(findings, [](const Finding& f) { return f.object != GetParam().object; });
    // Must stop the test on failure, since the lines below read the first finding. Exactly one
    // also rules out the same object being reported twice.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].severity, Severity::Error);
    EXPECT_EQ(findings[0].object, GetParam().object);
    EXPECT_THAT(findings[0].message, HasSubstr(GetParam().message));
}

// Test names come from the fault texts and must differ within the suite, so a new row needs a
// fault text of its own.
INSTANTIATE_TEST_SUITE_P(Reach, BrokenLevels, ::testing::ValuesIn(kBrokenLevels),
                         [](const auto& info) { return testName(info.param.fault); });

TEST(ReachCheck, LevelsThePlayerCanFinishCheckClean) {
    // The key lies at x = -2, on the player's side of the wall, so the locked door can be opened
    // before the exit is needed.
    const std::string sound = level(key("Key", "Cellar", -2, 1, 3) + "," + kExit, true);
    // The table's top is at 0.8 and the key's underside at 0.85 - 0.05, so it lies on the table,
    // to be taken from the floor beside it.
    const std::string onTable = level(
        R"({"name": "Table", "position": [0, 0.4, 3], "components": [{"type": "BoxCollider", "size": [1, 0.8, 1]}]},)" +
        key("Key", "Cellar", 0, 0.85, 3) + "," + kExit, true);
    const std::string unlocked = level(kExit, true);
    for (const std::string* scene : {&sound, &onTable}) {
        TempDir dir;
        std::vector<Finding> findings = reachFindings(dir, *scene);
        // The message is evaluated only when the expectation fails, so an empty list is not
        // indexed.
        EXPECT_TRUE(findings.empty()) << findings[0].describe();
    }
    std::string open = unlocked;
    // 16 is the length of the text searched for, quotes included. If level() wrote the field
    // differently, find would return npos and replace would throw.
    open.replace(open.find("\"isLocked\": true"), 16, "\"isLocked\": false");
    TempDir dir;
    // The same scene as the broken level with the missing key, except for the lock: a closed but
    // unlocked door needs no key and does not count as in the way.
    EXPECT_TRUE(reachFindings(dir, open).empty());
}

}  // namespace
}  // namespace shiver::testing
