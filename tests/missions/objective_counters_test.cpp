/*
 * Plays small levels in which a counter placed at the eye collects the items in front of it while
 * Use is held, and checks what it draws, when, and what it switches on. Level builds the engine,
 * the items, the counter and an inactive Exit; the tests then step frames, press Use and read the
 * component, the traced draws and the switch events. The sequence under test is a count label, a
 * completion message and, one second into the message, the Exit. Items must be loaded before the
 * counter, because its target is counted when it is created.
 */
#include "missions/objective_counters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/registry_checks.h"
#include "platform/services/physics.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// Items are placed at this same height and straight ahead along z, so they line up in front of the
// eye and the nearest one hides those behind it.
const Vec3 kEye{0, 1.5, 0};

// A solid unit cube tagged "Key" whose near face is `distance` ahead of the eye.
Json key(const std::string& name, double distance, bool active = true) {
    // The position is the cube's centre, half a unit behind its near face: a distance of 3 puts
    // the centre at z = 3.5.
    return {{"name", name},
            {"tag", "Key"},
            {"active", active},
            {"position", {0, kEye.y, distance + 0.5}},
            {"components", {{{"type", "BoxCollider"}, {"size", {1, 1, 1}}}}}};
}

struct Member {
    const char* type;
    // Starts with a space because it is appended directly to the numbers: "Collected 1/2" + "
    // Keys".
    const char* noun;
    const char* message;
    // Scaled seconds the count label stays, measured from the first pickup.
    double labelTime;
    // Scaled seconds the completion message stays once the label has gone.
    double completionTime;
};

const Member kObjectiveScript = {"ObjectiveScript", " Keys", "All Keys Collected. Get Out Of The Office!", 3, 3};
// The third member has different label and message times, 3 and 5, so mixing the two up would be
// noticed.
const Member kMembers[] = {
    kObjectiveScript,
    {"Objective2Script", " Documents", "All Documents Collected. Get Out Of The Office!", 8, 8},
    {"Objective3Script", " Gasoline Cans", "All Gasoline Cans Collected. You still have to find a key!", 3, 5},
};

// What one repaint pass drew, as traced.
struct Drawn {
    double time;
    std::string op;
    std::string text;  // or texture name
    Json rect;
};

// A level with the items, the counter on the eye and the object it switches on.
class Level {
public:
    Level(const Member& member, const std::vector<Json>& items, int width = 1280, int height = 720,
          Json counter = Json::object()) {
        // Done in the constructor because the plain TEST cases here have no fixture with a SetUp.
        Registry::instance().restoreStatics();
        // Set before the scene is loaded: the script below refers to "hand" and "pick" by name,
        // and the drawn rectangles depend on the screen size.
        engine.setManifest({.settings = {{"screenWidth", width}, {"screenHeight", height}},
                            .assets = {{"clips", {{"pick", {{"length", 0.5}}}}},
                                       {"textures", {{"hand", {{"width", 64}, {"height", 64}}}}}}});
        Json script = {{"type", member.type},
                       {"textureIcon", "hand"},
                       {"fontToUse", {{"fontSize", 24}, {"alignment", "MiddleCenter"}}},
                       {"ObjTrigger", "Exit"},
                       {"pickupSound", "pick"}};
        // Merged last so that a test can replace a default, for example set "pickupSound" to null.
        script.update(counter);
        // Items first: the counter looks for them when it is created.
        std::vector<Json> objects = items;
        objects.push_back({{"name", "Eye"}, {"position", {kEye.x, kEye.y, kEye.z}}, {"components", {script}}});
        // Starts inactive, so finding it later means the counter has switched it on.
        objects.push_back({{"name", "Exit"}, {"active", false}});
        SceneLoader(engine).load(Json{{"objects", objects}}, "office.json");
    }

    ObjectiveCounter& counter() { return *engine.find("Eye")->getComponent<ObjectiveCounter>(); }
    bool exitOn() const { return engine.find("Exit") != nullptr; }
    // Holds Use for one frame.
    void pickOnce() {
        // The button is released after the step, so exactly one frame sees it held. Run some
        // frames first so that the counter is already looking at an item.
        engine.input().holdButton("Use");
        engine.step();
        engine.input().releaseButton("Use");
    }

    std::vector<Drawn> drawn() {
        std::vector<Drawn> all;
        for (auto* e : engine.trace().ofKind("gui")) {
            // The trace holds other GUI passes too; counting them would list draws that do not
            // belong to a repaint.
            if (e->data["pass"] != "repaint") continue;
            for (auto& d : e->data["draws"])
                all.push_back({e->time, d["op"], d.contains("text") ? d["text"] : d["texture"], d["rect"]});
        }
        return all;
    }
    // Times of the first and last repaint that drew this text; -1 if none did.
    std::pair<double, double> shownBetween(const std::string& text) {
        // Negative means not seen yet, which works because engine time does not go below zero. A
        // gap between two showings is not reported: the result spans from the first to the last.
        double first = -1, last = -1;
        for (auto& d : drawn())
            if (d.text == text) {
                if (first < 0) first = d.time;
                last = d.time;
            }
        return {first, last};
    }
    std::optional<Drawn> lastDrawn(const std::string& text) {
        auto all = drawn();
        // Searches from the end for the newest match and returns a copy, so the result outlives
        // the local list.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->text == text) return *it;
        return std::nullopt;
    }
    // What the latest repaint drew.
    std::vector<std::string> drawingNow() {
        std::vector<std::string> texts;
        // Textures appear here by name, so the hand icon shows up as "hand" next to the labels, in
        // drawing order.
        for (auto& d : engine.service<GuiSystem>().lastRepaint()) texts.push_back(d.text);
        return texts;
    }
    double exitTime() {
        const TraceEvent* e = engine.trace().find("activate", {{"object", "Exit"}});
        return e ? e->time : -1;
    }

    Engine engine;
};

TEST(ObjectiveCounterTest, DrawsItsRectanglesFromWholeNumberDivisionsOfTheScreen) {
    const struct {
        int w, h;
        Json icon, count, completion;
    } screens[] = {
        {1280, 720, {640, 360, 64, 64}, {12, 72, 1280, 720}, {12, -72, 1280, 720}},
        // Odd sizes truncate, the negative top toward zero.
        {1279, 719, {639, 359, 63, 63}, {12, 71, 1279, 719}, {12, -71, 1279, 719}},
    };
    for (auto& s : screens) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        Level level(kObjectiveScript, {key("Key", 3)}, s.w, s.h);
        level.engine.runFrames(3);
        auto icon = level.lastDrawn("hand");
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->op, "texture");
        EXPECT_EQ(icon->rect, s.icon);

        level.pickOnce();
        auto count = level.lastDrawn("Collected 1/1 Keys");
        ASSERT_TRUE(count);
        EXPECT_EQ(count->op, "label");
        EXPECT_EQ(count->rect, s.count);

        // The label ends at 3 s and the message runs from 3 to 6 s, so 3.5 s is inside the
        // message.
        level.engine.runSeconds(3.5);
        auto done = level.lastDrawn(kObjectiveScript.message);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->rect, s.completion);
        // Nothing else may be drawn: the icon went with the collected key and the label has run
        // out.
        EXPECT_THAT(level.drawingNow(), ElementsAre(kObjectiveScript.message));
    }
}

class MemberTest : public ::testing::TestWithParam<Member> {};

TEST_P(MemberTest, CountLabelThenCompletionMessageThenTheSwitch) {
    const Member& m = GetParam();
    // Both are in reach, but Near stands in front, so the first press takes it and the second
    // takes Far.
    Level level(m, {key("Near", 2), key("Far", 4)});
    level.engine.runFrames(3);
    EXPECT_EQ(level.counter().maxKeys, 2);
    level.pickOnce();
    const std::string first = "Collected 1/2" + std::string(m.noun);
    const std::string second = "Collected 2/2" + std::string(m.noun);
    auto [firstShown, firstLast] = level.shownBetween(first);
    ASSERT_GE(firstShown, 0) << first;

    // A second pickup raises the number but does not keep the label longer.
    level.engine.runSeconds(1);
    level.pickOnce();
    EXPECT_EQ(level.counter().collectedKeys, 2);
    // Long enough for everything to finish, with two seconds to spare, so that the end of the
    // message can be seen.
    level.engine.runSeconds(m.labelTime + m.completionTime + 2);
    auto [secondShown, secondLast] = level.shownBetween(second);
    // One second of waiting plus the frame that pickOnce steps.
    EXPECT_NEAR(secondShown - firstShown, 1 + kFrame, kFrame / 2);
    // The last repaint with the label comes one frame before its time is up, counted from the
    // first pickup; a restarted timer would put it about a second later. Half a frame of tolerance
    // means being one frame off fails.
    EXPECT_NEAR(secondLast - firstShown, m.labelTime - kFrame, kFrame / 2);

    // The message follows in the pass the label went from, for the completion time.
    auto [messageShown, messageLast] = level.shownBetween(m.message);
    EXPECT_NEAR(messageShown - firstShown, m.labelTime, kFrame / 2);
    EXPECT_NEAR(messageLast - messageShown, m.completionTime - kFrame, kFrame / 2);
    // The switch is timed from the start of the message, not from its end.
    EXPECT_NEAR(level.exitTime() - messageShown, 1, kFrame / 2);
    EXPECT_TRUE(level.counter().once2);
    EXPECT_THAT(level.drawingNow(), IsEmpty());
}

TEST_P(MemberTest, DeclaresTheTwelveFieldsInOrder) {
    EXPECT_THAT(registeredFields(GetParam().type),
                ElementsAre(Pair("textureIcon", "texture"), Pair("keyFont", "GuiStyle"), Pair("fontToUse", "GuiStyle"),
                            Pair("ObjTrigger", "object reference"), Pair("looking", "bool"),
                            Pair("collectedKeys", "int"), Pair("pickupSound", "audio clip"),
                            Pair("keys", "list of object reference"), Pair("maxKeys", "int"),
                            Pair("keyCollected", "bool"), Pair("once", "bool"), Pair("once2", "bool")));
}

INSTANTIATE_TEST_SUITE_P(Members, MemberTest, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param.type); });

TEST(ObjectiveCounterTest, WithNoItemsTheMessageShowsAtOnceAndTheSwitchFollowsASecondLater) {
    // The item is inactive when the counter is created, so the target is 0 and already met by 0
    // collected.
    Level level(kObjectiveScript, {key("Hidden", 3, false)});
    level.engine.step();
    EXPECT_EQ(level.counter().maxKeys, 0);
    auto [shown, last] = level.shownBetween(kObjectiveScript.message);
    EXPECT_EQ(shown, level.engine.time().time);
    // Stops one frame short of the full second, so the next single step must be the one that
    // switches the exit on.
    level.engine.runSeconds(1 - kFrame);
    EXPECT_FALSE(level.exitOn());
    level.engine.step();
    EXPECT_TRUE(level.exitOn());
}

TEST(ObjectiveCounterTest, ReachesFiveUnits) {
    const struct {
        double distance;
        // Reach is measured to the surface: at 4.9 the cube's centre is at 5.4, beyond five units,
        // and the item can still be taken.
        bool reached;
    } cases[] = {{4.9, true}, {5.5, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.distance);
        Level level(kObjectiveScript, {key("Key", c.distance)});
        level.engine.runFrames(3);
        EXPECT_EQ(level.counter().looking, c.reached);
        EXPECT_EQ(level.lastDrawn("hand").has_value(), c.reached);
        level.pickOnce();
        level.engine.step();
        EXPECT_EQ(level.engine.find("Key") == nullptr, c.reached);
        EXPECT_EQ(level.counter().collectedKeys, c.reached ? 1 : 0);
        // The sound is played at the eye, not at the item.
        EXPECT_EQ(level.engine.trace().count("sound", {{"position", {kEye.x, kEye.y, kEye.z}}}), c.reached ? 1u : 0u);
    }
}

TEST(ObjectiveCounterTest, HoldingUsePicksOneItemPerFrame) {
    // The cubes fill 1 to 2, 2.5 to 3.5 and 4 to 5 along the line of sight, so removing one
    // uncovers the next, which the following frame can pick.
    Level level(kObjectiveScript, {key("A", 1), key("B", 2.5), key("C", 4)});
    level.engine.runFrames(3);
    level.engine.input().holdButton("Use");
    for (int picked = 1; picked <= 3; ++picked) {
        level.engine.step();
        EXPECT_EQ(level.counter().collectedKeys, picked);
        EXPECT_EQ(level.engine.trace().count("destroy"), static_cast<size_t>(picked));
    }
    EXPECT_THAT(level.drawingNow(), ElementsAre("hand", "Collected 3/3 Keys"));  // the last one still looked at
}

TEST(ObjectiveCounterTest, AnItemInactiveAtCreationCountsPastTheTargetAndTheMessageNeverComes) {
    Level level(kObjectiveScript, {key("Spare", 2, false), key("Key", 3)});
    level.engine.runFrames(3);
    level.pickOnce();  // the target's key: 1/1
    ASSERT_EQ(level.engine.find("Key"), nullptr);
    // Must stay well under the label's 3 seconds. The message waits for the label to end, and by
    // then the count has to be 2 against a target of 1; picked later, the second key would come
    // after the message had started.
    level.engine.runSeconds(1);
    // Goes through the object list because find does not return inactive objects.
    for (auto& o : level.engine.objects())
        if (o->name() == "Spare") o->setActive(true);
    level.engine.step();
    level.pickOnce();
    EXPECT_EQ(level.counter().collectedKeys, 2);
    level.engine.runSeconds(10);
    EXPECT_TRUE(level.lastDrawn("Collected 2/1 Keys"));
    EXPECT_FALSE(level.lastDrawn(kObjectiveScript.message));
    EXPECT_FALSE(level.exitOn());
}

TEST(ObjectiveCounterTest, StoppedGameTimeHoldsTheLabelTheMessageAndTheSwitch) {
    Level level(kObjectiveScript, {key("Key", 3)});
    level.engine.runFrames(3);
    level.pickOnce();
    // On the scaled clock the label runs to 3 s, the message starts there and the exit is due at 4
    // s. The test stops time at 2 s and again at 3.5 s, then ends at 4.5 s.
    level.engine.runSeconds(2);
    level.engine.setTimeScale(0);
    // Ten seconds would outlast the label, the message and the switch together if any of them
    // ignored the time scale.
    level.engine.runSeconds(10);
    EXPECT_THAT(level.drawingNow(), ElementsAre("Collected 1/1 Keys"));
    level.engine.setTimeScale(1);
    level.engine.runSeconds(1.5);  // the label ends, the message starts
    ASSERT_THAT(level.drawingNow(), ElementsAre(kObjectiveScript.message));

    level.engine.setTimeScale(0);
    level.engine.runSeconds(10);
    EXPECT_FALSE(level.exitOn());
    EXPECT_THAT(level.drawingNow(), ElementsAre(kObjectiveScript.message));
    level.engine.setTimeScale(1);
    level.engine.runSeconds(1);
    EXPECT_TRUE(level.exitOn());
}

TEST(ObjectiveCounterTest, WithoutAClipTheItemIsStillCountedAndTheFieldIsNamed) {
    Level level(kObjectiveScript, {key("Key", 3)}, 1280, 720, {{"pickupSound", nullptr}});
    level.engine.runFrames(3);
    level.pickOnce();
    EXPECT_EQ(level.counter().collectedKeys, 1);
    // Looks for the line anywhere in the list, so other warnings do not matter.
    EXPECT_THAT(warnings(level.engine),
                ::testing::Contains(HasSubstr("ObjectiveScript on \"Eye\", field \"pickupSound\": A sound at a point was asked for without a clip")));
}

TEST(ObjectiveCounterTest, UnsetReferencesAreWarnedAboutWithoutStoppingTheGame) {
    Level level(kObjectiveScript, {}, 1280, 720, {{"ObjTrigger", nullptr}});
    // Without items the message starts at once, so after 2 s the switch at 1 s has been tried
    // while the 3-second message is still on screen.
    level.engine.runSeconds(2);
    auto lines = warnings(level.engine);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), HasSubstr("field \"ObjTrigger\" of ObjectiveScript on \"Eye\" is not set"));
    EXPECT_THAT(level.drawingNow(), ElementsAre(kObjectiveScript.message));
}

}  // namespace
}  // namespace shiver::testing
