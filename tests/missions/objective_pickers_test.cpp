/*
 * Plays small JSON scenes in a real engine and checks what the pickers, the mission displays and
 * the end trigger leave in the trace, the object list and the counter text. The helpers build the
 * scene objects, and Level restores the class-level counters, loads the objects and answers
 * questions about the running game. Picker tests run once per row of kPickers, with the picker's
 * event list wired to the display that counts the same tag, so a pick travels from the held button
 * through `onDie` to the text. Use has to be held on the input before the frame that should react
 * to it. Many checks depend on exact frame counts, so adding or removing a step can change what
 * they see.
 */
#include "missions/objective_pickers.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/registry_checks.h"
#include "platform/services/physics.h"
#include "platform/probe.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Items are placed at this same height, so an unrotated eye looks straight along +z into the
// middle of a cube's near face.
const Vec3 kEye{0, 1.5, 0};

// A solid unit cube whose near face is `distance` ahead of the eye, turned
// `degrees` to the right about the eye.
Json item(const std::string& name, const std::string& tag, double distance, double degrees = 0) {
    // The position is the cube's centre, half a unit behind its near face. With distance 4.9 the
    // centre is 5.4 away; with distance 2 and 90 degrees it is 2.5 to the right, at (2.5, 1.5, 0).
    // The cube gets the same yaw, which keeps the near face square to the line of sight.
    const double r = glm::radians(degrees), d = distance + 0.5;
    return {{"name", name},
            {"tag", tag},
            {"position", {d * std::sin(r), kEye.y, d * std::cos(r)}},
            {"rotation", {0, degrees, 0}},
            {"components", {{{"type", "BoxCollider"}, {"size", {1, 1, 1}}}}}};
}

Json plain(const std::string& name, bool active) { return {{"name", name}, {"active", active}}; }

// Repeats the same entry `times` times, so one firing of the event list calls the operation that
// often.
Json calls(const std::string& target, const std::string& operation, int times = 1) {
    Json list = Json::array();
    for (int i = 0; i < times; ++i) list.push_back({{"target", target}, {"operation", operation}});
    return list;
}

// The mission display of `type` on "Display", with its text. Either member
// ends with "A" off and "B" on.
std::vector<Json> display(const std::string& type) {
    // A and B swap fields between the two types because the scripts use them in opposite ways:
    // FuseMission switches Obj1 off and Obj2 on, while MissionCanvas switches Obj1 on and Obj2f
    // off. Both therefore end in the same state.
    Json script = type == "FuseMission"
                      ? Json{{"type", type}, {"textObj", "Message"}, {"Obj1", "A"}, {"Obj2", "B"}}
                      : Json{{"type", type}, {"textObj", "Message"}, {"textObj1", "Message1"}, {"Obj1", "B"}, {"Obj2f", "A"}};
    // Message1 is added for both types, though the FuseMission script here has no field pointing
    // at it.
    return {{{"name", "Display"}, {"components", {{{"type", "UiText"}}, script}}},
            plain("Message", false), plain("Message1", false), plain("A", true), plain("B", false)};
}

// One level of the test, played in its own engine.
class Level {
public:
    // The mission counters are class-level and outlive an engine, so they are restored before
    // loading; otherwise a count from the previous Level would show up in this one. The manifest
    // supplies the "pick" clip that the pickers' sound fields name, and is set before the scene
    // refers to it.
    explicit Level(const std::vector<Json>& objects) {
        Registry::instance().restoreStatics();
        engine.setManifest({.assets = {{"clips", {{"pick", {{"length", 0.5}}}}}}});
        SceneLoader(engine).load(Json{{"objects", objects}}, "objective.json");
    }

    // An object that is switched off counts as not on, even while it is still in the scene,
    // because `find` does not return it.
    bool on(std::string_view name) const { return engine.find(name) != nullptr; }
    // Walks the whole object list instead of using `find`, so an object that is merely switched
    // off is not reported as gone. It turns true once the object has left the scene.
    bool gone(std::string_view name) const {
        for (auto& o : engine.objects())
            if (o->name() == name) return false;
        return true;
    }
    // Needs "Display" to be active and to carry a UiText. After FuseMission has removed its own
    // object there is nothing left to read.
    std::string counterText() const { return engine.find("Display")->getComponent<UiText>()->text; }
    // Scaled time of the first event of this kind for the object; -1 if none.
    double when(const char* kind, const std::string& object) {
        // The -1 for a missing event lies below any real time, so callers check for 0 or more
        // before they compute differences.
        const TraceEvent* e = engine.trace().find(kind, {{"object", object}});
        return e ? e->time : -1;
    }
    size_t count(const char* kind, const std::string& object) { return engine.trace().count(kind, {{"object", object}}); }

    Engine engine;
};

// ---- pickers ----------------------------------------------------------------------

struct Picker {
    const char* type;
    const char* tag;
    // Used as a JSON key when the scene is built and again in the expected warning text, since the
    // two pickers name their clip field differently.
    const char* soundField;
    const char* display;    // the mission display of the same tag
    const char* increment;  // its increment operation
};

// GoogleTest finds this overload by its name and argument type, and prints the picker's type in
// failure messages instead of the struct's raw bytes.
void PrintTo(const Picker& p, std::ostream* os) { *os << p.type; }

const Picker kPickers[] = {
    {"FuseRaycast", "Fuse", "fuseSound", "FuseMission", "GetThoseFuses"},
    {"MissionRaycast", "Objective", "objSound", "MissionCanvas", "GetObjItems"},
};

class PickerMemberTest : public ::testing::TestWithParam<Picker> {
protected:
    // The eye with the picker wired to the display's increment, and the items.
    static std::vector<Json> scene(const std::vector<Json>& items, int incrementsPerPickup = 1) {
        // GetParam is valid only while a parameterized test is running, so these static helpers
        // can't be called from a plain TEST.
        const Picker& p = GetParam();
        std::vector<Json> objects = display(p.display);
        // The eye has no rotation and so faces +z, where an item at 0 degrees stands.
        objects.push_back({{"name", "Eye"},
                           {"position", {kEye.x, kEye.y, kEye.z}},
                           {"components",
                            {{{"type", p.type},
                              {p.soundField, "pick"},
                              {"handIconObject", "Hand"},
                              {"onDie", calls("Display", p.increment, incrementsPerPickup)}}}}});
        objects.push_back(plain("Hand", false));
        objects.insert(objects.end(), items.begin(), items.end());
        return objects;
    }
    // The picker's component in a scene built by scene().
    static Json& pickerOf(std::vector<Json>& objects) {
        // Returns a reference into `objects`, so edits have to be made before the list is handed
        // to Level, which loads it at once. The search relies on scene() having added "Eye".
        auto eye = std::find_if(objects.begin(), objects.end(), [](const Json& o) { return o["name"] == "Eye"; });
        return (*eye)["components"][0];
    }
};

TEST_P(PickerMemberTest, PicksWhatIsLookedAtWithinFiveUnitsWhileUseIsHeld) {
    const Picker& p = GetParam();
    // The rows cover a near face just inside five units, one beyond it, and an object well within
    // reach that carries another tag.
    const struct {
        const char* tag;
        double distance;
        bool picked;
    } cases[] = {{p.tag, 4.9, true}, {p.tag, 5.5, false}, {"Door", 3, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " at " + std::to_string(c.distance));
        // "Other" has the right tag and is close, but stands 90 degrees to the side. It shows that
        // reach alone is not enough, and it keeps one tagged object in the scene so that picking
        // "Target" doesn't complete the mission.
        Level level(scene({item("Target", c.tag, c.distance), item("Other", p.tag, 2, 90)}));
        // Without Use, looking at an item in reach shows the hand icon but removes nothing.
        level.engine.runFrames(3);
        EXPECT_EQ(level.on("Hand"), c.picked);
        EXPECT_FALSE(level.gone("Target"));

        level.engine.input().holdButton("Use");
        level.engine.step();
        EXPECT_EQ(level.gone("Target"), c.picked);
        // Holds in every row: after a pick the icon is hidden, and in the other rows it was not on
        // before.
        EXPECT_FALSE(level.on("Hand"));
        // The text is read one frame after the pick, so the check doesn't depend on whether the
        // picker or the display updates first within a frame.
        level.engine.step();
        EXPECT_EQ(level.counterText(), c.picked ? "1" : "0");
        if (!c.picked) {
            EXPECT_EQ(level.engine.trace().count("sound"), 0u);
            continue;
        }
        // Has to be an ASSERT, because the next line indexes the first sound event.
        ASSERT_EQ(level.engine.trace().count("sound"), 1u);
        const Json& sound = level.engine.trace().ofKind("sound")[0]->data;
        EXPECT_EQ(sound["clip"], "pick");
        EXPECT_EQ(sound["mode"], "point");
        EXPECT_EQ(sound["position"], Json({kEye.x, kEye.y, kEye.z}));  // the picker's, not the item's
        EXPECT_EQ(sound["volume"], 1.0);
    }
}

TEST_P(PickerMemberTest, HoldingUseWhileSweepingPicksOnePerFrame) {
    const Picker& p = GetParam();
    // At distance 3 a cube's near face reaches atan(0.5 / 3), about 9.5 degrees, to either side.
    // "Left" thus covers roughly -39.5 to -20.5 and "Middle" -9.5 to 9.5, which leaves a gap
    // around -15 where the ray meets nothing.
    Level level(scene({item("Left", p.tag, 3, -30), item("Middle", p.tag, 3, 0), item("Right", p.tag, 3, 30)}));
    SceneObject& eye = *level.engine.find("Eye");
    // The eye faces "Middle" during these frames, but Use is not held yet, so all three items are
    // still there when the sweep starts.
    level.engine.runFrames(3);
    level.engine.input().holdButton("Use");
    const struct {
        double degrees;
        const char* picked;
    } sweep[] = {{-30, "Left"}, {-15, nullptr}, {0, "Middle"}, {30, "Right"}};
    size_t removed = 0;
    for (auto& s : sweep) {
        // The turn comes before the step so that this frame's ray already uses the new direction.
        eye.transform().setEulerAngles({0, s.degrees, 0});
        level.engine.step();
        if (s.picked) {
            ++removed;
            EXPECT_TRUE(level.gone(s.picked)) << s.degrees;
        }
        // Compares the running total after each position: 1, 1, 2, 3. The second 1 shows that
        // holding Use over the gap takes nothing, and no frame may remove more than one item.
        EXPECT_EQ(level.engine.trace().count("destroy"), removed) << s.degrees;
    }
    level.engine.step();
    EXPECT_EQ(level.counterText(), "3");
}

TEST_P(PickerMemberTest, PickPlaysTheSoundThenHidesTheIconThenFiresOnDie) {
    const Picker& p = GetParam();
    std::vector<Json> objects = scene({item("Target", p.tag, 3)});
    // `onDie` switches "Flag" off through the probe, so the trace shows when it ran.
    pickerOf(objects)["onDie"] = calls("Probe", "SwitchTargetOff");
    objects.push_back({{"name", "Probe"}, {"components", {{{"type", "TestProbe"}, {"target", "Flag"}}}}});
    objects.push_back(plain("Flag", true));
    Level level(objects);
    level.engine.runFrames(3);
    level.engine.input().holdButton("Use");
    // Marks where the pick's frame begins in the trace, so that switches made during loading or
    // the first three frames stay out of the expected order.
    const size_t before = level.engine.trace().events().size();
    level.engine.step();
    // The hit object leaves at the end of the frame.
    EXPECT_THAT(traced(level.engine, {"sound", "deactivate", "destroy"}, before),
                ElementsAre("sound", "deactivate Hand", "deactivate Flag", "destroy Target"));
}

TEST_P(PickerMemberTest, WithoutAClipThePickStillHappensAndTheFieldIsNamed) {
    const Picker& p = GetParam();
    std::vector<Json> objects = scene({item("Target", p.tag, 3)});
    // A null clip leaves the field unset while the rest of the picker is wired as usual.
    pickerOf(objects)[p.soundField] = nullptr;
    Level level(objects);
    level.engine.input().holdButton("Use");
    level.engine.runFrames(2);
    EXPECT_TRUE(level.gone("Target"));
    EXPECT_EQ(level.counterText(), "1");
    // For the first picker this gives: FuseRaycast on "Eye", field "fuseSound": A sound at a
    // point. Matching a substring leaves the rest of the warning free to change.
    const std::string named = fmt::format("{} on \"Eye\", field \"{}\": A sound at a point", p.type, p.soundField);
    EXPECT_THAT(warnings(level.engine), ::testing::Contains(HasSubstr(named)));
}

TEST_P(PickerMemberTest, CounterShowsIncrementsNotTheObjectsRemoved) {
    const Picker& p = GetParam();
    // The last argument wires the increment twice, so picking "First" alone brings the text to 2.
    // "Second" stands off to the side and stays, which also keeps the completion message off.
    Level level(scene({item("First", p.tag, 2), item("Second", p.tag, 2, 90)}, 2));
    level.engine.input().holdButton("Use");
    level.engine.runFrames(3);
    EXPECT_EQ(level.counterText(), "2");
    EXPECT_FALSE(level.gone("Second"));
    EXPECT_FALSE(level.on("Message"));
}

// Names each instance after its type, for example FuseRaycast. GoogleTest requires these names to
// be unique and free of punctuation, so a second row with the same type would fail.
INSTANTIATE_TEST_SUITE_P(Members, PickerMemberTest, ::testing::ValuesIn(kPickers),
                         [](const auto& info) { return std::string(info.param.type); });

// ---- mission displays -------------------------------------------------------------

TEST(FuseMissionTest, CompletesThreeSecondsAfterTheLastFuseIsGoneAndRemovesItself) {
    // With no fuse in the scene the mission completes on its first frame; otherwise it completes
    // on the frame after the last fuse has left. Everything after that point is checked the same
    // way for both.
    for (bool fuseAtStart : {true, false}) {
        SCOPED_TRACE(fuseAtStart ? "last fuse picked" : "no fuse at all");
        std::vector<Json> objects = display("FuseMission");
        if (fuseAtStart) objects.push_back(item("Fuse", "Fuse", 3));
        Level level(objects);
        FuseMission::fuseCount = 7;  // left over from an earlier scene: reset before the first frame
        level.engine.step();
        EXPECT_EQ(level.counterText(), "0");
        if (fuseAtStart) {
            level.engine.runSeconds(1);
            EXPECT_FALSE(level.on("Message"));
            // Stands in for a picker: the increment and the removal are done by hand, so the
            // display is tested without a ray or a held button.
            level.engine.sendMessage(*level.engine.find("Display"), "GetThoseFuses");
            level.engine.destroy(*level.engine.find("Fuse"));
            level.engine.step();  // the fuse leaves at the end of this frame
            EXPECT_FALSE(level.on("Message"));
            level.engine.step();
            EXPECT_EQ(level.counterText(), "1");
        }
        const double shown = level.when("activate", "Message");
        ASSERT_GE(shown, 0);
        // The message has to appear in the very frame just stepped, not merely at some earlier
        // time.
        EXPECT_EQ(shown, level.engine.time().time);
        // Stops two frames short of the three seconds, where the exchange must not have happened.
        // The three frames after it then end one frame past the mark.
        level.engine.runSeconds(3 - 2 * kFrame);
        EXPECT_TRUE(level.on("A"));
        level.engine.runFrames(3);
        EXPECT_NEAR(level.when("activate", "B") - shown, 3, kFrame);
        // Also fixes the order: the message goes off before A and B are exchanged, and Message1 is
        // not touched.
        EXPECT_THAT(switches(level.engine), ElementsAre("+Message", "-Message", "-A", "+B"));
        EXPECT_TRUE(level.gone("Display"));
        EXPECT_EQ(level.when("destroy", "Display"), level.when("activate", "B"));
    }
}

TEST(MissionCanvasTest, CompletesOnceAndStaysQuietWhenObjectivesComeAndGoLater) {
    std::vector<Json> objects = display("MissionCanvas");
    Json late = item("Late", "Objective", 3);
    // Switched off from the start, so the canvas finds no active objective and completes on the
    // first frame.
    late["active"] = false;
    objects.push_back(late);
    Level level(objects);
    level.engine.step();
    EXPECT_TRUE(level.on("Message"));
    // One frame more than the half second the message stays up, so its switch-off lies inside the
    // run.
    level.engine.runSeconds(0.5 + kFrame);
    EXPECT_NEAR(level.when("deactivate", "Message") - level.when("activate", "Message"), 0.5, kFrame);
    EXPECT_THAT(switches(level.engine), ElementsAre("+Message", "-Message", "+Message1", "+B", "-A"));

    // An objective appearing and going again brings no second completion.
    level.engine.runSeconds(3);
    // "Late" was listed last, so it is the back of the object list. `find` would not return it
    // while it is switched off.
    SceneObject& objective = *level.engine.objects().back();
    objective.setActive(true);
    level.engine.runSeconds(1);
    objective.setActive(false);
    level.engine.runSeconds(3);
    EXPECT_EQ(level.count("activate", "Message"), 1u);
    EXPECT_FALSE(level.on("Message"));
    // Unlike FuseMission, the canvas stays in the scene after completing, with no routine still
    // waiting.
    EXPECT_FALSE(level.gone("Display"));
    EXPECT_EQ(level.engine.find("Display")->getComponent<MissionCanvas>()->runningRoutines(), 0u);

    // It goes on showing the counter.
    level.engine.sendMessage(*level.engine.find("Display"), "GetObjItems");
    level.engine.step();
    EXPECT_EQ(level.counterText(), "1");
}

TEST(MissionDisplayTest, CountersAreClassLevelAndRestorable) {
    const struct {
        const char* type;
        const char* counter;
        int* value;
    } cases[] = {{"FuseMission", "fuseCount", &FuseMission::fuseCount},
                 {"MissionCanvas", "objCount", &MissionCanvas::objCount}};
    for (auto& c : cases) {
        const ClassInfo* info = Registry::instance().find(c.type);
        // The next line reads the first entry, so the list must hold exactly one static.
        ASSERT_EQ(info->statics.size(), 1u);
        EXPECT_EQ(info->statics[0].name, c.counter);
        *c.value = 9;
        // The 9 must fall back to 0. Level's constructor relies on this same call to start every
        // scene from a clean count.
        Registry::instance().restoreStatics();
        EXPECT_EQ(*c.value, 0) << c.type;
    }
}

TEST(ObjectiveScriptsTest, RegisterTheirFieldsInDeclarationOrder) {
    const std::string object = "object reference", component = "component reference";
    // Both pickers register the same four fields and differ in the sound field's name alone.
    auto picker = [](const char* sound) {
        return std::vector<std::pair<std::string, std::string>>{
            {"onDie", "event list"}, {sound, "audio clip"}, {"looking", "bool"}, {"handIconObject", "object reference"}};
    };
    const struct {
        const char* type;
        std::vector<std::pair<std::string, std::string>> fields;
    } cases[] = {
        {"FuseRaycast", picker("fuseSound")},
        {"MissionRaycast", picker("objSound")},
        {"FuseMission", {{"fuse", "int"}, {"textObj", object}, {"Obj1", object}, {"Obj2", object}, {"text", component}}},
        {"MissionCanvas",
         {{"obj", "int"}, {"textObj", object}, {"textObj1", object}, {"Obj1", object}, {"Obj2f", object},
          {"text", component}}},
        {"EndObjectiveTrigger",
         {{"textObject", object}, {"textObject1", object}, {"waitTime", "int"}, {"DoorLocked", object},
          {"DoorUnlocked", object}, {"SwitchOff", object}, {"SwitchOn", object}, {"SoundObj", object}}},
    };
    // Compares count, order, names and kinds, so adding, renaming or moving a field in a script
    // means changing its row here too.
    for (auto& c : cases) EXPECT_THAT(registeredFields(c.type), ElementsAreArray(c.fields)) << c.type;
}

// ---- end trigger ------------------------------------------------------------------

std::vector<Json> endTriggerScene(int waitTime, const std::string& walkerTag) {
    // Neither the trigger nor the walker has a position, so both start at the same place and the
    // walker stands inside the 4-unit box from the beginning.
    return {{{"name", "Trigger"},
             {"components",
              {{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", {4, 4, 4}}},
               {{"type", "EndObjectiveTrigger"},
                {"textObject", "Text"},
                {"textObject1", "Text1"},
                {"waitTime", waitTime},
                {"DoorLocked", "DoorLocked"},
                {"DoorUnlocked", "DoorUnlocked"},
                {"SwitchOff", "SwitchOff"},
                {"SwitchOn", "SwitchOn"},
                {"SoundObj", "Sound"}}}}},
            {{"name", "Walker"},
             {"tag", walkerTag},
             {"components", {{{"type", "CharacterController"}, {"radius", 0.4}, {"height", 1.8}}}}},
            plain("Text", true),       plain("Text1", true),     plain("DoorLocked", true),
            plain("DoorUnlocked", false), plain("SwitchOff", true), plain("SwitchOn", false),
            plain("Sound", false)};
}

TEST(EndObjectiveTriggerTest, PlayerHoldingUseInsideOpensTheWayAfterTheWait) {
    // A wait of 0 must still run the whole sequence, and a walker with another tag must start
    // nothing, even inside the box with Use held.
    const struct {
        const char* walker;
        int waitTime;
        bool opens;
    } cases[] = {{"Player", 2, true}, {"Player", 0, true}, {"Enemy", 2, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.walker) + " waiting " + std::to_string(c.waitTime));
        Level level(endTriggerScene(c.waitTime, c.walker));
        level.engine.runSeconds(1);
        EXPECT_FALSE(level.on("Text"));  // off before the first frame
        EXPECT_TRUE(level.on("Text1"));
        EXPECT_FALSE(level.on("Sound"));

        level.engine.input().holdButton("Use");
        // The extra half second leaves room for the physics step that notices Use and for the
        // frame that ends the wait.
        level.engine.runSeconds(c.waitTime + 0.5);
        if (!c.opens) {
            EXPECT_EQ(level.engine.trace().count("activate"), 0u);
            EXPECT_FALSE(level.gone("Trigger"));
            continue;
        }
        const double used = level.when("activate", "Text");
        ASSERT_GE(used, 0);
        EXPECT_LE(used, 1 + 3 * kFrame);  // the first physics step with Use held
        // Measured from the use itself, not from when the button went down.
        EXPECT_NEAR(level.when("activate", "DoorUnlocked") - used, c.waitTime, kFrame);
        // Off before the first frame, the use, then the exchange; once, however long Use is held.
        EXPECT_THAT(switches(level.engine), ElementsAre("-Text", "+Text", "-Text1", "+Sound", "-Text", "-DoorLocked",
                                                        "+DoorUnlocked", "-SwitchOff", "+SwitchOn"));
        EXPECT_TRUE(level.gone("Trigger"));
    }
}

// ---- unset references ------------------------------------------------------------------

TEST(ObjectivePickerFaultsTest, UnsetReferencesAreWarnedAboutWithoutStoppingTheGame) {
    // This Display has no UiText, which leaves FuseMission's `text` unset, and the picker on "Eye"
    // gets no fields at all.
    Level level({{{"name", "Display"}, {"components", {{{"type", "FuseMission"}, {"textObj", "Message"}}}}},
                 plain("Message", false),
                 {{"name", "Eye"}, {"components", {{{"type", "MissionRaycast"}}}}}});
    level.engine.runFrames(3);
    std::string all;
    for (auto& line : warnings(level.engine)) all += line + "\n";
    EXPECT_THAT(all, HasSubstr("field \"text\" of FuseMission on \"Display\" is not set"));
    EXPECT_THAT(all, HasSubstr("field \"handIconObject\" of MissionRaycast on \"Eye\" is not set"));
    // All three frames were counted, so the unset references did not end the run.
    EXPECT_EQ(level.engine.time().frameCount, 3);
}

}  // namespace
}  // namespace shiver::testing
