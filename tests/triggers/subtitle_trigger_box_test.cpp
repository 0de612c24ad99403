/*
 * Loads a TriggerBox2 from JSON into a small stage and checks what it does to the scene, the trace
 * and the last repaint. The usual path is loadBox(), then enter() and leave() to walk a character
 * in and out, then a look at the result. Two pieces of the box's state run through the tests:
 * triggerCount, which entries use up until a further one removes the box, and gotext, which is
 * true while a subtitle is due. Once the box is removed, box() has nothing to refer to, so those
 * tests ask exists() instead.
 */
#include "triggers/subtitle_trigger_box.h"

#include "platform/probe.h"
#include "platform/services/animation.h"
#include "platform/services/gui.h"
#include "triggers/trigger_fixture.h"

namespace shiver::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class TriggerBoxTest : public TriggerTest {
protected:
    // A box at the origin with its audio source; `fields` sets its script's fields.
    void loadBox(Json fields, std::vector<Json> more = {}) {
        Json script = {{"type", "TriggerBox2"}};
        script.update(fields);
        Json objects = {walker("Player"), walker("Zombie", "Enemy"), walker("Crate", "Untagged"),
                        volume("Box", script, {{{"type", "AudioSource"}, {"playOnStart", false}}})};
        for (auto& o : more) objects.push_back(o);
        load(objects);
        // Two frames let the box be created before a test touches it; the style test relies on
        // this when it changes textSize afterwards.
        engine.runFrames(2);
    }
    TriggerBox2& box() { return *object("Box").getComponent<TriggerBox2>(); }

    // The subtitle labels of the latest repaint.
    std::vector<GuiDraw> subtitles() {
        std::vector<GuiDraw> labels;
        for (const GuiDraw& d : engine.service<GuiSystem>().lastRepaint())
            if (d.op == GuiDraw::Op::Label) labels.push_back(d);
        return labels;
    }
};

// The first entry takes the count to 0 but leaves the box in place; the second finds the count
// spent and removes it. The box thus outlives its last firing, which gives a subtitle the time to
// be shown.
TEST_F(TriggerBoxTest, ABoxWithDefaultsFiresOnceForThePlayerShowsNothingAndGoesAtTheNextEntry) {
    loadBox(Json::object());
    enter();
    EXPECT_TRUE(exists("Box"));
    EXPECT_FALSE(box().gotext);
    EXPECT_EQ(box().triggerCount, 0);
    EXPECT_THAT(subtitles(), IsEmpty());
    EXPECT_THAT(warnings(engine), IsEmpty()) << "every reference of a box is optional";
    leave();
    EXPECT_TRUE(exists("Box"));
    enter();
    EXPECT_FALSE(exists("Box"));
}

// A visitor and the script fields that decide whether it fires the box. `fires` is the expected
// state of the lamp and of the box alike, because an entry either does its work or removes the
// box.
struct Entry {
    const char* name;
    Json fields;
    const char* visitor;
    bool fires;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the struct's contents.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }

class TriggerBoxEntryTest : public TriggerBoxTest, public ::testing::WithParamInterface<Entry> {};

// A firing switches "Lamp" on; an entry that does not fire removes the box.
TEST_P(TriggerBoxEntryTest, FiresForItsTagsAndIsRemovedByAnyOtherEntry) {
    // A count of 3 keeps a spent count from being the reason for a removal. The case's own fields
    // are merged afterwards and win, which is how ACountOfZero gets its 0.
    Json fields = {{"targetgameObject", "Lamp"}, {"isEnabled", true}, {"triggerCount", 3}};
    fields.update(GetParam().fields);
    loadBox(fields, {thing("Lamp", false)});
    enter(GetParam().visitor);
    EXPECT_EQ(isOn("Lamp"), GetParam().fires);
    EXPECT_EQ(exists("Box"), GetParam().fires);
}

// Changing triggerByTag1 replaces the player's tag instead of adding to it, so the player then
// stops firing the box. The names become part of the test names and so must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Tags, TriggerBoxEntryTest,
    ::testing::Values(Entry{"ThePlayer", Json::object(), "Player", true},
                      Entry{"AnEnemyByDefault", Json::object(), "Zombie", false},
                      Entry{"AnUntaggedObjectWithAnEmptySecondTag", Json::object(), "Crate", false},
                      Entry{"AnEnemyAsTheSecondTag", {{"triggerByTag2", "Enemy"}}, "Zombie", true},
                      Entry{"ThePlayerWithTheFirstTagChanged", {{"triggerByTag1", "Enemy"}}, "Player", false},
                      Entry{"ACountOfZero", {{"triggerCount", 0}}, "Player", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TriggerBoxTest, EachEntryFiringOrNotSpendsACount) {
    loadBox({{"triggerCount", 2}, {"targetgameObject", "Lamp"}, {"isEnabled", true}}, {thing("Lamp", false)});
    enter();
    leave();
    // Switched off by hand, so that finding the lamp on again proves the second entry fired too.
    // The count goes 2, 1, 0, and the third entry removes the box.
    object("Lamp").setActive(false);
    enter();
    EXPECT_TRUE(isOn("Lamp"));
    leave();
    EXPECT_EQ(box().triggerCount, 0);
    enter();
    EXPECT_FALSE(exists("Box"));
}

TEST_F(TriggerBoxTest, ShowsItsSubtitleForItsTimeCentredOnTheBottomEdge) {
    loadBox({{"showText", "Someone is here."}, {"textTime", 5}, {"textSize", 24}, {"textColor", {1, 0, 0, 1}},
             {"textFontStyle", "Bold"}});
    enter();
    ASSERT_EQ(subtitles().size(), 1u);
    const GuiDraw label = subtitles()[0];
    EXPECT_EQ(label.text, "Someone is here.");
    // On a 1280 by 720 screen a 200 by 100 label is centred at x = (1280 - 200) / 2 = 540 and
    // touches the bottom at y = 720 - 100 = 620.
    EXPECT_EQ(label.rect.x(), 540);
    EXPECT_EQ(label.rect.y(), 620);
    EXPECT_EQ(label.rect.width(), 200);
    EXPECT_EQ(label.rect.height(), 100);
    ASSERT_TRUE(label.hasStyle);
    EXPECT_EQ(label.style.alignment, TextAnchor::MiddleCenter);
    EXPECT_EQ(label.style.fontSize, 24);
    EXPECT_EQ(label.style.textColor, (Color{1, 0, 0, 1}));
    EXPECT_EQ(label.style.fontStyle, FontStyle::Bold);
    // The script names no textFont, so the style carries none.
    EXPECT_FALSE(label.style.font.isSet());

    // Read after the two frames of enter(), so the label may already be slightly older than this.
    // Stopping at 4.9 seconds leaves room for that, and 5.1 is past the end either way.
    double shownAt = engine.time().time;
    engine.runSeconds(4.9);
    EXPECT_EQ(subtitles().size(), 1u);
    engine.runSeconds(0.2);
    EXPECT_THAT(subtitles(), IsEmpty());
    EXPECT_FALSE(box().gotext);
    EXPECT_GT(engine.time().time - shownAt, 5);
}

TEST_F(TriggerBoxTest, TheStyleIsBuiltOnceOnCreation) {
    loadBox({{"showText", "Hush."}, {"textTime", 1}, {"textSize", 30}});
    // Comes after creation, so the label keeps the 30 it was loaded with.
    box().textSize = 10;
    enter();
    ASSERT_EQ(subtitles().size(), 1u);
    EXPECT_EQ(subtitles()[0].style.fontSize, 30);
}

TEST_F(TriggerBoxTest, OnAnOddScreenWidthTheLeftEdgeIsTruncated) {
    engine.setManifest({.settings = {{"screenWidth", 1281}, {"screenHeight", 721}}});
    loadBox({{"showText", "Hush."}, {"textTime", 1}});
    enter();
    ASSERT_EQ(subtitles().size(), 1u);
    // (1281 - 200) / 2 is 540.5, cut to 540, while the top edge is simply 721 - 100 = 621.
    EXPECT_EQ(subtitles()[0].rect.x(), 540);
    EXPECT_EQ(subtitles()[0].rect.y(), 621);
}

TEST_F(TriggerBoxTest, PausedTimeKeepsTheSubtitleOnScreen) {
    loadBox({{"showText", "Hush."}, {"textTime", 1}});
    enter();
    // Three seconds would outlast a textTime of 1 if the wait ignored the time scale. After
    // resuming, 1.1 seconds are enough to end it.
    engine.setTimeScale(0);
    engine.runSeconds(3);
    EXPECT_EQ(subtitles().size(), 1u);
    engine.setTimeScale(1);
    engine.runSeconds(1.1);
    EXPECT_THAT(subtitles(), IsEmpty());
}

TEST_F(TriggerBoxTest, ReenteringWhileTheSubtitleShowsRemovesTheBoxAndTheSubtitleAtOnce) {
    loadBox({{"showText", "Hush."}, {"textTime", 5}});
    enter();
    leave();
    place("Player", kInside);
    engine.runFrames(2);
    EXPECT_FALSE(exists("Box"));
    EXPECT_THAT(subtitles(), IsEmpty());
}

TEST_F(TriggerBoxTest, AFiringRunsEveryFilledActionInOrder) {
    // The counter is static and outlives a test, so it has to start from 0 here.
    TestProbe::fired = 0;
    Json animated = {{"name", "Door"},
                     {"components", {{{"type", "LegacyAnimation"}, {"clips", {{{"name", "Creak"}, {"length", 1}}}}}}}};
    // The object to spawn is a child in the scene, away from the spawn point, so a copy that kept
    // its parent or its place would be noticed.
    Json cave = {{"name", "Cave"}, {"position", {5, 0, 5}}, {"children", {{{"name", "Bat"}, {"active", true}}}}};
    loadBox({{"playAudio", "whisper"}, {"audioVolume", 0.5}, {"showText", "Behind you."}, {"textTime", 1},
             {"sendMessage", "Fire"}, {"messageTarget", "Receiver"}, {"playAnimation", "Creak"},
             {"animationTarget", "Door"}, {"spawnGameobject", "Bat"}, {"spawnPosition", {3, 1, 2}},
             {"targetgameObject", "Lamp"}, {"isEnabled", false}},
            {animated, cave, thing("Lamp"), {{"name", "Receiver"}, {"components", {{{"type", "TestProbe"}}}}}});
    size_t from = mark();
    enter();
    // The message and the subtitle are not among these four kinds; TestProbe::fired and gotext
    // stand in for them below.
    EXPECT_THAT(traced(engine, {"sound", "animation", "create", "deactivate"}, from),
                ElementsAre("sound", "animation Door", "create Bat", "deactivate Lamp"));
    const TraceEvent* sound = engine.trace().find("sound", {{"clip", "whisper"}});
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->data["mode"], "oneShot");
    EXPECT_EQ(sound->data["source"], "Box");
    EXPECT_DOUBLE_EQ(sound->data["volume"].get<double>(), 0.5);
    EXPECT_EQ(TestProbe::fired, 1);
    EXPECT_EQ(engine.trace().find("animation", {{"object", "Door"}})->data["fade"], 0.3);
    EXPECT_TRUE(box().gotext);

    SceneObject* copy = nullptr;
    // The original Bat still hangs under Cave, so having no parent tells the copy apart.
    for (auto& o : engine.objects())
        if (o->name() == "Bat" && !o->parent()) copy = o.get();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->transform().position(), Vec3(3, 1, 2));
    EXPECT_EQ(copy->transform().rotation(), Quat(1, 0, 0, 0));

    // The box's removal undoes none of it.
    leave();
    enter();
    EXPECT_FALSE(exists("Box"));
    EXPECT_FALSE(isOn("Lamp"));
    EXPECT_TRUE(object("Door").getComponent<LegacyAnimation>()->isPlaying("Creak"));
}

TEST_F(TriggerBoxTest, MissingComponentsSkipTheirStepWithAWarningAndTheOthersStillRun) {
    // Written out instead of using loadBox(), which would always give the box an AudioSource.
    Json script = {{"type", "TriggerBox2"}, {"playAudio", "whisper"}, {"playAnimation", "Creak"},
                   {"animationTarget", "Door"}, {"targetgameObject", "Lamp"}, {"isEnabled", true},
                   {"sendMessage", "Nothing"}, {"messageTarget", "Door"}};
    load({walker("Player"), volume("Box", script), thing("Door"), thing("Lamp", false)});
    enter();
    EXPECT_TRUE(isOn("Lamp"));
    EXPECT_EQ(sounds(), 0u);
    // ElementsAre also fixes the order of the steps: sound, message, animation. The lamp comes
    // after all three failures and is still switched on.
    EXPECT_THAT(warnings(engine), ElementsAre(HasSubstr("\"Box\" has no AudioSource for field \"playAudio\""),
                                              HasSubstr("no script on \"Door\" has the operation \"Nothing\""),
                                              HasSubstr("\"Door\" has no LegacyAnimation for field \"playAnimation\"")));
}

// The whole list is compared in order, so adding, renaming or moving a registered field of the box
// means changing it here as well.
TEST_F(TriggerBoxTest, RegistersItsFieldsInDeclarationOrder) {
    std::vector<std::string> names;
    for (auto& [name, kind] : registeredFields("TriggerBox2")) names.push_back(name);
    EXPECT_THAT(names, ElementsAre("animationTarget", "audioVolume", "isEnabled", "gotext", "messageTarget",
                                   "playAnimation", "playAudio", "sendMessage", "showText", "spawnGameobject",
                                   "spawnPosition", "style", "targetgameObject", "textColor", "textFont",
                                   "textFontStyle", "textSize", "textTime", "triggerByTag1", "triggerByTag2",
                                   "triggerCount", "triggerboxColor", "onetime", "last"));
    EXPECT_NE(Registry::instance().find("TriggerBox2")->routine("textCount"), nullptr);
}

}  // namespace
}  // namespace shiver::testing
