#include "window/world_view.h"

#include <gtest/gtest.h>

#include "platform/test_scene.h"

namespace shiver::window {
namespace {

// Where a point of the unit mesh lands in the eye's frame (looking down -Z).
glm::vec3 inEye(const WorldView& v, const WorldShape& s, glm::vec3 local = glm::vec3(0)) {
    return glm::vec3(v.eye.view * s.model * glm::vec4(local, 1));
}

TEST(WorldView, DrawsTheSolidCollidersOfActiveObjectsFromTheMainCamera) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [
      {"name": "Player", "tag": "Player", "position": [0, 1, 0],
       "components": [{"type": "CharacterController", "radius": 0.4, "height": 1.8}],
       "children": [{"name": "Eyes", "tag": "MainCamera", "position": [0, 0.6, 0],
                     "components": [{"type": "Camera", "fieldOfView": 70}]}]},
      {"name": "Ahead", "tag": "Door", "position": [0, 1.6, 5], "components": [{"type": "BoxCollider", "size": [2, 1, 1]}]},
      {"name": "Right", "position": [4, 1.6, 0], "components": [{"type": "SphereCollider", "radius": 0.5}]},
      {"name": "Volume", "position": [0, 1, 2], "components": [{"type": "BoxCollider", "isTrigger": true}]},
      {"name": "Off", "active": false, "components": [{"type": "BoxCollider"}]},
      {"name": "Disabled", "components": [{"type": "BoxCollider", "enabled": false}]}
    ]})");
    WorldView view = buildWorldView(engine);
    EXPECT_EQ(view.eye.fieldOfView, 70);
    // The player's own capsule, the trigger volume and what is off are not drawn.
    ASSERT_EQ(view.shapes.size(), 2u);

    const WorldShape& ahead = view.shapes[0];
    EXPECT_EQ(ahead.mesh, WorldShape::Mesh::Cube);
    EXPECT_EQ(ahead.color, tagColor("Door"));
    const glm::vec3 centre = inEye(view, ahead);
    EXPECT_NEAR(centre.z, -5, 1e-4);  // straight ahead, 5 units away
    EXPECT_NEAR(centre.x, 0, 1e-4);
    EXPECT_NEAR(centre.y, 0, 1e-4);   // at eye height
    EXPECT_NEAR(inEye(view, ahead, {0.5f, 0, 0}).x, 1, 1e-4);  // 2 units wide

    // +X in the level is to the right of an eye looking along +Z.
    const glm::vec3 right = inEye(view, view.shapes[1]);
    EXPECT_NEAR(right.x, 4, 1e-4);
    EXPECT_NEAR(right.z, 0, 1e-4);

    // Turning the camera right by 90 degrees brings the sphere ahead.
    testing::objectNamed(engine, "Eyes").transform().rotate({0, 1, 0}, 90);
    WorldView turned = buildWorldView(engine);
    const glm::vec3 nowAhead = inEye(turned, turned.shapes[1]);
    EXPECT_NEAR(nowAhead.z, -4, 1e-4);
    EXPECT_NEAR(nowAhead.x, 0, 1e-4);
}

TEST(WorldView, ACapsuleIsACylinderBetweenTwoSpheres) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [
      {"name": "Post", "position": [0, 0, 10], "scale": [1, 2, 1],
       "components": [{"type": "CapsuleCollider", "radius": 0.5, "height": 3, "direction": 1}]}
    ]})");
    WorldView view = buildWorldView(engine);  // no camera, no player: seen from above the origin
    ASSERT_EQ(view.shapes.size(), 3u);
    EXPECT_EQ(view.shapes[0].mesh, WorldShape::Mesh::Cylinder);
    EXPECT_EQ(view.shapes[1].mesh, WorldShape::Mesh::Sphere);
    // 6 units end to end after scaling (the radius takes the scale across): a body of 5 between caps of diameter 1.
    const glm::vec3 top = glm::vec3(view.shapes[0].model * glm::vec4(0, 0.5f, 0, 1));
    const glm::vec3 bottom = glm::vec3(view.shapes[0].model * glm::vec4(0, -0.5f, 0, 1));
    EXPECT_NEAR(top.y - bottom.y, 5, 1e-4);
    const glm::vec3 cap = glm::vec3(view.shapes[2].model * glm::vec4(0, 0.5f, 0, 1));
    EXPECT_NEAR(cap.y, 3, 1e-4);
}

TEST(WorldView, WithoutACameraTheEyeIsThePlayers) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [
      {"name": "Player", "tag": "Player", "position": [2, 1, 0], "rotation": [0, -90, 0],
       "components": [{"type": "CharacterController", "radius": 0.4, "height": 1.8}]},
      {"name": "Crate", "position": [-3, 1.8, 0], "components": [{"type": "BoxCollider"}]}
    ]})");
    WorldView view = buildWorldView(engine);
    ASSERT_EQ(view.shapes.size(), 1u);  // not the player's capsule
    const glm::vec3 crate = inEye(view, view.shapes[0]);
    EXPECT_NEAR(crate.z, -5, 1e-4);  // the player faces -X, the crate 5 units that way
    EXPECT_NEAR(crate.y, 0, 1e-4);   // at the player's eye height
}

TEST(WorldView, TagsHaveSteadyColours) {
    EXPECT_EQ(tagColor("Player"), tagColor("Player"));
    EXPECT_NE(tagColor("Player"), tagColor("Door"));
    EXPECT_EQ(tagColor("Haunted"), tagColor("Haunted"));
    EXPECT_NE(tagColor("Haunted"), tagColor("Untagged"));
}

}  // namespace
}  // namespace shiver::window
