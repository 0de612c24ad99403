#include "platform/services/script_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace shiver {
namespace {

// The eye: looks along +Z from its object; `whenSwitchedOff` runs as it goes dead.
class Eye : public ScriptComponent {
public:
    std::function<void(Eye&)> whenSwitchedOff;
    void onDisable() override {
        if (whenSwitchedOff) whenSwitchedOff(*this);
    }
};

class LookedAtTest : public ::testing::Test {
protected:
    LookedAtTest() : eye(engine.createObject("Eye").addComponent<Eye>()), target(engine.createObject("Target")) {
        target.transform().setPosition({0, 0, 2});
        target.addComponent<BoxCollider>();
        target.setTag("Key");
    }
    SceneObject* look() { return lookedAt(eye, "Key", 5); }

    Engine engine;
    Eye& eye;
    SceneObject& target;
};

TEST_F(LookedAtTest, SeesTheTaggedObjectOnlyWhileItIsThereAndTagged) {
    EXPECT_EQ(look(), &target);
    EXPECT_EQ(lookedAt(eye, "Door", 5), nullptr);
    EXPECT_EQ(lookedAt(eye, "Key", 1), nullptr);  // beyond the ray's length

    target.setActive(false);
    EXPECT_EQ(look(), nullptr);
    target.setActive(true);
    EXPECT_EQ(look(), &target);

    target.setTag("Other");
    EXPECT_EQ(look(), nullptr);
    target.setTag("Key");
    EXPECT_EQ(look(), &target);

    // A wall of another tag in front hides it, though a Key is in the scene.
    SceneObject& wall = engine.createObject("Wall");
    wall.transform().setPosition({0, 0, 1});
    wall.addComponent<BoxCollider>().size = Extent(2, 2, 0.2);
    EXPECT_EQ(look(), nullptr);
    engine.destroy(wall);
    engine.step();
    EXPECT_EQ(look(), &target);

    // Destroyed, it is seen until the frame ends, like tag counts.
    engine.beginFrame();
    engine.destroy(target);
    EXPECT_EQ(look(), &target);
    engine.finishFrame();
    EXPECT_EQ(look(), nullptr);
}

// Switching a group off counts its objects off at once, then tells their
// components one by one: a look from the first still hits the collider of
// the second, which has yet to go dead.
TEST_F(LookedAtTest, ALookDuringASwitchSeesWhatTheRaySees) {
    SceneObject& group = engine.createObject("Group");
    eye.object().setParent(&group);
    target.setParent(&group);
    SceneObject* seen = &group;
    eye.whenSwitchedOff = [&](Eye& e) { seen = lookedAt(e, "Key", 5); };
    ASSERT_EQ(engine.countActiveWithTag("Key"), 1);
    group.setActive(false);
    EXPECT_EQ(seen, &target);
}

}  // namespace
}  // namespace shiver
