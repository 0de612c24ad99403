/*
 * Checks how buttons, sliders and texts in a scene behave when they are clicked, dragged or
 * changed. Most tests load one menu scene whose bindings lead to a probe script on "Menu"; an
 * accepted click or a new slider value reaches the probe, which logs the call as text. The tests
 * compare that log with the expected calls and look in the engine's trace for the matching event,
 * which also tells why a click was refused. The last two cover a bad binding at load time and the
 * timeline's own way into clicks and drags.
 */
#include "platform/services/ui.h"

#include <gtest/gtest.h>

#include "platform/core/scene_loader.h"
#include "platform/test_scene.h"
#include "platform/core/timeline_actions.h"

namespace shiver {
namespace {

// The receiving end of the bindings: logs every call it gets.
class UiProbe : public ScriptComponent {
public:
    // Calls in the order they came, as the operation's name with its argument, if it has one,
    // after a colon. SetLevel uses std::to_string, which prints six decimals, so 0.75 is logged as
    // "SetLevel:0.750000".
    std::vector<std::string> calls;
    void Select(std::string level) { calls.push_back("Select:" + level); }
    void Ping() { calls.push_back("Ping"); }
    void SetLevel(float volume) { calls.push_back("SetLevel:" + std::to_string(volume)); }

    // The strings are the names that scene JSON binds to. A binding to a name not listed here,
    // such as "Selectt", is a load error.
    template <class B>
    static void describe(B& b) {
        b.operation("Select", &UiProbe::Select).operation("Ping", &UiProbe::Ping).operation("SetLevel", &UiProbe::SetLevel);
    }
};
SHIVER_REGISTER(UiProbe);

// A menu with buttons in every state a click can meet, and a volume slider.
const char* const kMenuScene = R"({"objects": [
  {"name": "Menu", "components": [{"type": "UiProbe"}]},
  {"name": "Level3", "components": [{"type": "UiButton", "onClick": [
      {"target": "Menu", "operation": "Select", "argument": "level3"},
      {"target": "Menu", "operation": "Ping"}]}]},
  {"name": "Locked", "components": [{"type": "UiButton", "interactable": false,
      "onClick": [{"target": "Menu", "operation": "Ping"}]}]},
  {"name": "Disabled", "components": [{"type": "UiButton", "enabled": false,
      "onClick": [{"target": "Menu", "operation": "Ping"}]}]},
  {"name": "Hidden", "active": false, "components": [{"type": "UiButton",
      "onClick": [{"target": "Menu", "operation": "Ping"}]}]},
  {"name": "Panel", "active": false, "children": [
      {"name": "InPanel", "components": [{"type": "UiButton", "onClick": [{"target": "Menu", "operation": "Ping"}]}]}]},
  {"name": "Volume", "components": [{"type": "UiSlider",
      "onValueChanged": [{"target": "Menu", "operation": "SetLevel"}]}]}
]})";

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { SceneLoader(engine).load(Json::parse(kMenuScene), "menu.json"); }
    // The result of find is used unchecked, so this may be called only while "Menu" is in the
    // scene.
    std::vector<std::string>& calls() { return engine.find("Menu")->getComponent<UiProbe>()->calls; }
    // Active or not.
    SceneObject& object(std::string_view name) { return testing::objectNamed(engine, name); }

    Engine engine;
};

TEST_F(UiTest, ClickFiresBindingsInOrderWithTheirArguments) {
    EXPECT_TRUE(clickUiButton(engine, "Level3"));
    EXPECT_EQ(calls(), (std::vector<std::string>{"Select:level3", "Ping"}));
    EXPECT_TRUE(engine.trace().find("ui", {{"click", "Level3"}, {"accepted", true}}));
}

TEST_F(UiTest, RefusedClicksDoNothingAndSayWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"Locked", "not interactable"},
        {"Disabled", "disabled"},
        {"Hidden", "inactive"},
        {"InPanel", "inactive"},  // inactive through its parent
        {"Nobody", "no object of this name has a UiButton"},
    };
    for (auto [name, reason] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(clickUiButton(engine, name));
        EXPECT_TRUE(engine.trace().find("ui", {{"click", name}, {"accepted", false}, {"reason", reason}}));
    }
    EXPECT_TRUE(calls().empty());

    // The state is read at the moment of the click.
    engine.find("Locked")->getComponent<UiButton>()->setInteractable(true);
    // "InPanel" is not switched off itself, so activating its parent is enough to make it
    // clickable.
    object("Panel").setActive(true);
    EXPECT_TRUE(clickUiButton(engine, "Locked"));
    EXPECT_TRUE(clickUiButton(engine, "InPanel"));
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(UiTest, ClickPrefersTheActiveObjectOfTheName) {
    // Loaded on top of the menu scene. The inactive "Play" comes first and is bound to "Ping"; the
    // single "Select:b" in the log shows that the active one was taken although it comes second.
    SceneLoader(engine).load(Json::parse(R"({"objects": [
      {"name": "Play", "id": "oldPlay", "active": false, "components": [{"type": "UiButton",
          "onClick": [{"target": "Menu2", "operation": "Ping"}]}]},
      {"name": "Play", "components": [{"type": "UiButton",
          "onClick": [{"target": "Menu2", "operation": "Select", "argument": "b"}]}]},
      {"name": "Menu2", "components": [{"type": "UiProbe"}]}
    ]})"), "second.json");
    EXPECT_TRUE(clickUiButton(engine, "Play"));
    EXPECT_EQ(engine.find("Menu2")->getComponent<UiProbe>()->calls, std::vector<std::string>{"Select:b"});
}

TEST_F(UiTest, ClickOnAButtonWhoseTargetIsGoneWarnsInsteadOfThrowing) {
    engine.destroy(*engine.find("Menu"));
    engine.step();
    EXPECT_NO_THROW(clickUiButton(engine, "Level3"));
    EXPECT_TRUE(engine.trace().find("log", {{"level", "warning"}}));
}

TEST_F(UiTest, SliderReportsOnlyChangesClampedToItsRange) {
    auto& slider = *engine.find("Volume")->getComponent<UiSlider>();
    // The first 0.75 is a change and its repeat is not. 5 is clamped to 1 and reported, while 7
    // clamps to the same 1 and is not. -1 becomes 0, and the final 0 adds nothing: six sets, three
    // calls.
    for (float v : {0.75f, 0.75f, 5.f, 7.f, -1.f, 0.f}) slider.setValue(v);
    EXPECT_EQ(calls(), (std::vector<std::string>{"SetLevel:0.750000", "SetLevel:1.000000", "SetLevel:0.000000"}));
    EXPECT_EQ(slider.value, 0.f);
    EXPECT_EQ(engine.trace().count("ui", {{"slider", "Volume"}}), 3u);

    // A user's drag goes through the same change rule, and is refused when the slider is off.
    EXPECT_TRUE(dragUiSlider(engine, "Volume", 0.4f));
    // The drag to 0.4 made the fourth call. Once not interactable, the slider refuses 0.9, so its
    // value and the number of calls stay as they were.
    slider.setInteractable(false);
    EXPECT_FALSE(dragUiSlider(engine, "Volume", 0.9f));
    EXPECT_EQ(slider.value, 0.4f);
    EXPECT_EQ(calls().size(), 4u);
}

TEST_F(UiTest, TextIsTracedWhenShownAndWhenChanged) {
    auto& text = engine.find("Menu")->addComponent<UiText>();
    text.text = "Ammo 0";
    engine.runFrames(3);
    // The field is assigned directly, with no setter to record the change, so the event has to
    // come from the frames run afterwards. Three frames of "Ammo 0" give one event and two of
    // "Ammo 1" give another.
    text.text = "Ammo 1";
    engine.runFrames(2);
    EXPECT_EQ(engine.trace().count("ui", {{"object", "Menu"}}), 2u);
    EXPECT_TRUE(engine.trace().find("ui", {{"object", "Menu"}, {"text", "Ammo 1"}}));
}

TEST(UiLoad, ButtonBoundToAnUnknownOperationIsALoadErrorNamingFileAndPath) {
    Engine engine;
    // Caught by hand rather than with EXPECT_THROW, since the list of problems inside the
    // exception is what is checked.
    try {
        SceneLoader(engine).load(Json::parse(R"({"objects": [
          {"name": "Menu", "components": [{"type": "UiProbe"}]},
          {"name": "Bad", "components": [{"type": "UiButton", "onClick": [{"target": "Menu", "operation": "Selectt"}]}]}
        ]})"), "bad_menu.json");
        FAIL() << "expected a load error";
    } catch (const SceneLoadError& e) {
        ASSERT_EQ(e.problems.size(), 1u);
        EXPECT_EQ(e.problems[0].file, "bad_menu.json");
        // The path counts from zero: second object, first component, first binding, then the field
        // at fault.
        EXPECT_EQ(e.problems[0].path, "/objects/1/components/0/onClick/0/operation");
        EXPECT_NE(e.problems[0].message.find("\"Selectt\""), std::string::npos) << e.problems[0].message;
    }
}

TEST_F(UiTest, TimelineActionsClickAndDragAndRejectBadFields) {
    auto& actions = timelineActions();
    actions.at("clickUi").perform(engine, {{"object", "Level3"}});
    actions.at("setSlider").perform(engine, {{"object", "Volume"}, {"value", 0.5}});
    EXPECT_EQ(calls(), (std::vector<std::string>{"Select:level3", "Ping", "SetLevel:0.500000"}));

    const std::pair<const char*, Json> bad[] = {
        {"clickUi", Json::object()},
        {"clickUi", {{"object", 3}}},
        {"setSlider", {{"object", "Volume"}}},
        {"setSlider", {{"object", "Volume"}, {"value", "loud"}}},
    };
    for (auto& [action, event] : bad) {
        SCOPED_TRACE(event.dump());
        try {
            actions.at(action).perform(engine, event);
            ADD_FAILURE() << "expected std::invalid_argument";
        } catch (const std::invalid_argument& e) {
            // With position 0, rfind looks only at the start of the text, so the message has to
            // begin with the action's name and a colon, as in "clickUi:".
            EXPECT_EQ(std::string(e.what()).rfind(std::string(action) + ":", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace shiver
