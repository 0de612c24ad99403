/*
 * Checks how per-frame device state turns into timeline events, and that those events are enough
 * to reproduce a run. The first two tests feed hand-made DeviceFrame values to an InputMapper and
 * compare the JSON events it returns, with the times stripped so that only content and order
 * count. The last test joins the whole path: frames go through the mapper into a live timeline
 * that steps one engine, while a copy of the events is saved and run on a second engine with the
 * same scene. The two traces must then match.
 */
#include "window/input_mapping.h"

#include <gtest/gtest.h>

#include "platform/core/timeline.h"
#include "platform/test_scene.h"

namespace shiver::window {
namespace {

// Takes its argument by value, so erasing the time leaves the caller's event intact.
Json withoutTime(Json event) {
    event.erase("at");
    return event;
}

std::vector<Json> untimed(const std::vector<Json>& events) {
    std::vector<Json> out;
    for (auto& e : events) out.push_back(withoutTime(e));
    return out;
}

// One mapper serves all four calls because it compares each frame with what it sent before; the
// order of the calls is part of the test.
TEST(InputMapper, EachDeviceBecomesItsTimelineEventOnlyWhenItChanges) {
    InputMapper mapper;
    DeviceFrame walking;
    walking.forward = walking.left = walking.use = true;
    walking.mouseDx = 20;
    walking.mouseDy = 10;
    walking.keyPresses = {Key::Escape};
    std::vector<Json> first = mapper.events(walking, 0.5);
    // The time is checked here, before untimed() drops it from the comparison below.
    for (auto& e : first) EXPECT_EQ(e["at"], 0.5);
    // Vectors compare in order, so this also fixes the sequence: movement axes, look axes, held
    // buttons, key presses. Left gives -1, and the vertical mouse sign is flipped: 10 pixels
    // become -10 times the scale.
    EXPECT_EQ(untimed(first), (std::vector<Json>{
                                  {{"action", "axis"}, {"name", "Vertical"}, {"value", 1.0}},
                                  {{"action", "axis"}, {"name", "Horizontal"}, {"value", -1.0}},
                                  {{"action", "axis"}, {"name", "Mouse X"}, {"value", 20 * InputMapper::kMouseAxisPerPixel}},
                                  {{"action", "axis"}, {"name", "Mouse Y"}, {"value", -10 * InputMapper::kMouseAxisPerPixel}},
                                  {{"action", "hold"}, {"button", "Use"}},
                                  {{"action", "press"}, {"key", "Escape"}},
                              }));

    // The same keys held, the mouse still: only the look axes go back to 0.
    DeviceFrame still = walking;
    still.mouseDx = still.mouseDy = 0;
    still.keyPresses.clear();
    EXPECT_EQ(untimed(mapper.events(still, 0.52)), (std::vector<Json>{
                                                      {{"action", "axis"}, {"name", "Mouse X"}, {"value", 0.0}},
                                                      {{"action", "axis"}, {"name", "Mouse Y"}, {"value", 0.0}},
                                                  }));
    // The zeros were already sent at 0.52, so a second still frame adds nothing.
    EXPECT_TRUE(mapper.events(still, 0.54).empty());

    // Opposite keys cancel; letting go releases.
    DeviceFrame released;
    // Horizontal was -1 from the earlier left key; left and right together make 0, which is a
    // change and so gives an event.
    released.right = released.left = true;
    released.fire = true;
    EXPECT_EQ(untimed(mapper.events(released, 0.56)), (std::vector<Json>{
                                                          {{"action", "axis"}, {"name", "Vertical"}, {"value", 0.0}},
                                                          {{"action", "axis"}, {"name", "Horizontal"}, {"value", 0.0}},
                                                          {{"action", "release"}, {"button", "Use"}},
                                                          {{"action", "hold"}, {"button", "Fire"}},
                                                      }));
}

TEST(InputMapper, ClicksGoToTheUiOrTheGui) {
    InputMapper mapper;
    DeviceFrame frame;
    // Four clicks go in and three events come out: the one of kind None is dropped.
    frame.clicks = {{.kind = ClickTarget::Kind::UiButton, .object = "ResumeButton"},
                    {.kind = ClickTarget::Kind::UiSlider, .object = "Volume", .value = 0.5f},
                    {.kind = ClickTarget::Kind::Gui, .x = 610, .y = 510},
                    {.kind = ClickTarget::Kind::None}};
    EXPECT_EQ(untimed(mapper.events(frame, 1)), (std::vector<Json>{
                                                   {{"action", "clickUi"}, {"object", "ResumeButton"}},
                                                   {{"action", "setSlider"}, {"object", "Volume"}, {"value", 0.5}},
                                                   {{"action", "clickGui"}, {"x", 610.0}, {"y", 510.0}},
                                               }));
}

// The window's way of playing: each frame's events appended to a live
// timeline, then applied. Replaying the recording from its file gives the
// same trace, event for event.
TEST(InputMapper, ARecordingReplaysToTheSameTrace) {
    // The floor's top lies at y = 0, and the trigger spans z from 2.25 to 3.75, across the
    // player's way forward from z = 0.
    const std::string scene = R"({"objects": [
      {"name": "Floor", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]},
      {"name": "Player", "tag": "Player", "position": [0, 1, 0],
       "components": [{"type": "CharacterController", "radius": 0.4, "height": 1.8}, {"type": "PlayerKit"}]},
      {"name": "Pickup", "position": [0, 1, 3], "components": [
        {"type": "BoxCollider", "isTrigger": true, "size": [1.5, 2, 1.5]},
        {"type": "PauseMenu"}]}
    ]})";
    // Input depends on the frame number alone. Forward lasts 60 frames, overlapped by a sidestep
    // and by the start of Use; the mouse moves on every seventh frame, so the look axes keep
    // jumping to a value and back to 0.
    auto frames = [](int i) {
        DeviceFrame f;
        f.forward = i >= 10 && i < 70;
        f.right = i >= 40 && i < 50;
        f.use = i >= 60 && i < 80;
        f.mouseDx = i % 7 == 0 ? 3.0f : 0.0f;
        if (i == 90) f.keyPresses = {Key::Escape};
        return f;
    };
    constexpr int kFrames = 120;

    Engine live;
    testing::loadScene(live, scene);
    InputTimeline timeline;
    InputMapper mapper;
    Json recording = Json::array();
    for (int i = 0; i < kFrames; ++i) {
        // Events are stamped one frame ahead of the current time, because the step that applies
        // them comes after they are made.
        const double at = live.time().realTime + 1.0 / live.config().framesPerSecond;
        for (Json& event : mapper.events(frames(i), at)) {
            // The copy must be taken first, since the append below moves the event away.
            recording.push_back(event);
            timeline.append(std::move(event));
        }
        // Steps even when the frame gave no events, so the live engine advances kFrames times.
        timeline.step(live);
    }

    Engine replay;
    testing::loadScene(replay, scene);
    // Going through text and the parser tests what a saved file would hold, not just the objects
    // in memory.
    InputTimeline::parse(Json::parse(recording.dump()), "recording.json").run(replay, kFrames);

    // Turns each trace event into its JSON text, so a mismatch in content, order or number shows
    // up.
    auto lines = [](Engine& e) {
        std::vector<std::string> out;
        for (auto& event : e.trace().events()) out.push_back(event.toJson().dump());
        return out;
    };
    EXPECT_EQ(lines(live), lines(replay));
    // Two empty traces would also be equal; this and the next check prove that input arrived and
    // had an effect.
    EXPECT_GT(live.trace().count("input"), 10u);
    EXPECT_GT(testing::objectNamed(live, "Player").transform().position().z, 2);  // it walked
}

}  // namespace
}  // namespace shiver::window
