#include "window/world_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/services/animation.h"
#include "platform/test_scene.h"

namespace shiver::window {
namespace {

// Where a point of the unit mesh lands in the eye's frame (looking down -Z).
glm::vec3 inEye(const WorldView& v, const WorldShape& s, glm::vec3 local = glm::vec3(0)) {
    return glm::vec3(v.eye.view * s.model * glm::vec4(local, 1));
}

TEST(WorldView, DrawsTheShapesOfActiveObjectsFromTheMainCamera) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [
      {"name": "Player", "tag": "Player", "position": [0, 1, 0],
       "components": [{"type": "CharacterController", "radius": 0.4, "height": 1.8},
                      {"type": "Shape", "shape": "capsule", "size": [0.8, 1.8, 0.8]}],
       "children": [{"name": "Eyes", "tag": "MainCamera", "position": [0, 0.6, 0],
                     "components": [{"type": "Camera", "fieldOfView": 70}],
                     "children": [{"name": "Lantern", "position": [0.3, -0.3, 0.5],
                                   "components": [{"type": "Shape", "shape": "sphere", "size": [0.2, 0.2, 0.2]}]}]}]},
      {"name": "Guard", "tag": "Guard", "position": [0, 1, 20], "components": [{"type": "Camera"}]},
      {"name": "Ahead", "tag": "Door", "position": [0, 1.6, 5],
       "components": [{"type": "BoxCollider", "size": [2, 1, 1]},
                      {"type": "Shape", "size": [2, 1, 1], "color": [0.5, 0.3, 0.1], "texture": "planks", "tileSize": 0.5}]},
      {"name": "Right", "position": [4, 1.6, 0], "components": [{"type": "Shape", "shape": "plane", "size": [2, 0, 3]}]},
      {"name": "Volume", "position": [0, 1, 2], "components": [{"type": "BoxCollider", "isTrigger": true}]},
      {"name": "Off", "active": false, "components": [{"type": "Shape"}]},
      {"name": "Disabled", "components": [{"type": "Shape", "enabled": false}]}
    ]})");
    WorldView view = buildWorldView(engine);
    // The main camera, not the first object with a camera or the first tagged "Player".
    EXPECT_EQ(view.eye.fieldOfView, 70);
    // The player's own body, colliders and what is off are not drawn; the lantern in hand is.
    ASSERT_EQ(view.shapes.size(), 3u);
    EXPECT_EQ(view.shapes[0].mesh, WorldShape::Mesh::Sphere);
    EXPECT_NEAR(inEye(view, view.shapes[0]).z, -0.5, 1e-4);

    const WorldShape& ahead = view.shapes[1];
    EXPECT_EQ(ahead.mesh, WorldShape::Mesh::Cube);
    EXPECT_EQ(ahead.color, (Color{0.5f, 0.3f, 0.1f, 1}));
    EXPECT_EQ(ahead.texture, "planks");
    EXPECT_NEAR(ahead.tiles.x, 4, 1e-4);  // 2 units at half a unit per copy
    const glm::vec3 centre = inEye(view, ahead);
    EXPECT_NEAR(centre.z, -5, 1e-4);  // straight ahead, 5 units away
    EXPECT_NEAR(centre.x, 0, 1e-4);
    EXPECT_NEAR(centre.y, 0, 1e-4);   // at eye height
    EXPECT_NEAR(inEye(view, ahead, {0.5f, 0, 0}).x, 1, 1e-4);  // 2 units wide

    // +X in the level is to the right of an eye looking along +Z.
    EXPECT_EQ(view.shapes[2].mesh, WorldShape::Mesh::Plane);
    const glm::vec3 right = inEye(view, view.shapes[2]);
    EXPECT_NEAR(right.x, 4, 1e-4);
    EXPECT_NEAR(right.z, 0, 1e-4);

    // Turning the camera right by 90 degrees brings the plane ahead; hiding an object hides its shape.
    testing::objectNamed(engine, "Eyes").transform().rotate({0, 1, 0}, 90);
    testing::objectNamed(engine, "Ahead").setActive(false);
    WorldView turned = buildWorldView(engine);
    ASSERT_EQ(turned.shapes.size(), 2u);
    const glm::vec3 nowAhead = inEye(turned, turned.shapes[1]);
    EXPECT_NEAR(nowAhead.z, -4, 1e-4);
    EXPECT_NEAR(nowAhead.x, 0, 1e-4);
}

TEST(WorldView, CollidersAreOutlinedOnlyWhenAskedFor) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [
      {"name": "Post", "position": [0, 0, 10], "scale": [1, 2, 1],
       "components": [{"type": "CapsuleCollider", "radius": 0.5, "height": 3, "direction": 1}]},
      {"name": "Volume", "position": [0, 1, 2], "components": [{"type": "BoxCollider", "isTrigger": true}]}
    ]})");
    EXPECT_TRUE(buildWorldView(engine).shapes.empty());
    WorldView view = buildWorldView(engine, true);  // no camera: seen from above the origin
    ASSERT_EQ(view.shapes.size(), 4u);
    EXPECT_TRUE(view.shapes[0].outline);
    // A capsule is a cylinder between two spheres.
    EXPECT_EQ(view.shapes[0].mesh, WorldShape::Mesh::Cylinder);
    EXPECT_EQ(view.shapes[1].mesh, WorldShape::Mesh::Sphere);
    // 6 units end to end after scaling (the radius takes the scale across): a body of 5 between caps of diameter 1.
    const glm::vec3 top = glm::vec3(view.shapes[0].model * glm::vec4(0, 0.5f, 0, 1));
    const glm::vec3 bottom = glm::vec3(view.shapes[0].model * glm::vec4(0, -0.5f, 0, 1));
    EXPECT_NEAR(top.y - bottom.y, 5, 1e-4);
    const glm::vec3 cap = glm::vec3(view.shapes[2].model * glm::vec4(0, 0.5f, 0, 1));
    EXPECT_NEAR(cap.y, 3, 1e-4);
    EXPECT_EQ(view.shapes[3].mesh, WorldShape::Mesh::Cube);  // the trigger volume
}

TEST(WorldView, LightsLightingAndFades) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [
      {"name": "Settings", "components": [{"type": "SceneLighting", "ambient": [0.1, 0.1, 0.1], "fogStart": 5, "fogEnd": 15}]},
      {"name": "Siren", "position": [1, 3, 4], "rotation": [90, 0, 0],
       "components": [{"type": "Light", "kind": "spot", "color": [1, 0, 0], "intensity": 2, "spotAngle": 60}]},
      {"name": "Exit", "components": [{"type": "Animator",
         "states": [{"name": "Clear"}, {"name": "FadeOut", "length": 1.0}],
         "parameters": [{"name": "FadeOut", "kind": "trigger"}],
         "transitions": [{"from": "any", "to": "FadeOut", "trigger": "FadeOut"}]}]}
    ]})");
    WorldView view = buildWorldView(engine);
    EXPECT_EQ(view.ambient, (Color{0.1f, 0.1f, 0.1f, 1}));
    EXPECT_EQ(view.fogEnd, 15);
    ASSERT_EQ(view.lights.size(), 1u);
    const WorldLight& siren = view.lights[0];
    EXPECT_EQ(siren.kind, LightKind::Spot);
    EXPECT_EQ(siren.color, glm::vec3(2, 0, 0));
    EXPECT_EQ(siren.position, glm::vec3(1, 3, -4));
    EXPECT_NEAR(siren.direction.y, -1, 1e-5);  // turned 90 degrees down about X
    EXPECT_EQ(view.fade, 0);

    testing::objectNamed(engine, "Siren").getComponent<Light>()->setIntensity(0.5f);
    testing::objectNamed(engine, "Exit").getComponent<Animator>()->setTrigger("FadeOut");
    for (int i = 0; i < 31; ++i) engine.step();
    view = buildWorldView(engine);
    EXPECT_EQ(view.lights[0].color, glm::vec3(0.5f, 0, 0));
    EXPECT_NEAR(view.fade, 0.5, 0.05);
}

TEST(WorldView, AFrameIsLitByTheDirectionalLightsAndTheNearestLamps) {
    std::string objects = R"({"name": "Sun", "components": [{"type": "Light", "kind": "directional"}]})";
    for (int i = 12; i > 0; --i)
        objects += fmt::format(R"(, {{"name": "Lamp{}", "position": [0, 2, {}], "components": [{{"type": "Light"}}]}})", i, i * 3);
    Engine engine;
    testing::loadScene(engine, R"({"objects": [)" + objects + "]}");
    WorldView view = buildWorldView(engine);  // from above the origin, at z = -8
    ASSERT_EQ(view.lights.size(), kMaxLights);
    EXPECT_EQ(view.lights[0].kind, LightKind::Directional);
    for (size_t i = 1; i < kMaxLights; ++i) EXPECT_NEAR(view.lights[i].position.z, -3.0f * i, 1e-4);
}

TEST(WorldView, ShapesOutsideTheEyesSightAreLeftOut) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [
      {"name": "Eyes", "tag": "MainCamera", "components": [{"type": "Camera", "fieldOfView": 60}]},
      {"name": "Ahead", "position": [0, 0, 5], "components": [{"type": "Shape"}]},
      {"name": "Behind", "position": [0, 0, -5], "components": [{"type": "Shape"}]},
      {"name": "FarLeft", "position": [-20, 0, 5], "components": [{"type": "Shape"}]},
      {"name": "WideWall", "position": [-20, 0, 5], "components": [{"type": "Shape", "size": [34, 3, 1]}]},
      {"name": "AboveSight", "position": [0, 5, 5], "components": [{"type": "Shape", "shape": "sphere"}]},
      {"name": "Beyond", "position": [0, 0, 400], "components": [{"type": "Shape"}]},
      {"name": "Statue", "position": [0, 0, -5], "components": [{"type": "Model", "file": "statue.glb"}]}
    ]})");
    WorldView view = buildWorldView(engine);
    // A wide window sees further to the side than a narrow one: 20 units left at 5 ahead is outside both.
    leaveOutUnseen(view, 16.0f / 9);
    std::vector<glm::vec3> kept;
    for (const WorldShape& s : view.shapes) kept.push_back(inEye(view, s));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_NEAR(kept[0].z, -5, 1e-4);  // ahead
    EXPECT_NEAR(kept[1].x, -20, 1e-4);  // the wall whose end reaches into sight
    EXPECT_EQ(view.shapes[2].mesh, WorldShape::Mesh::Model);  // a model's size is not known here
}

TEST(WorldView, AViewLooksLikeAnotherUnlessSomethingSeenChanged) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [
      {"name": "Eyes", "tag": "MainCamera", "components": [{"type": "Camera"}]},
      {"name": "Crate", "position": [0, 0, 5], "components": [{"type": "Shape"}]},
      {"name": "Lamp", "position": [0, 2, 5], "components": [{"type": "Light"}]}
    ]})");
    const WorldView shown = buildWorldView(engine);
    SceneObject& crate = testing::objectNamed(engine, "Crate");
    crate.transform().setPosition({0, 1e-7, 5});  // a capsule settling: no pixel changes
    EXPECT_TRUE(buildWorldView(engine).looksLike(shown));
    crate.transform().setPosition({0, 0.01, 5});
    EXPECT_FALSE(buildWorldView(engine).looksLike(shown));
    crate.transform().setPosition({0, 0, 5});
    testing::objectNamed(engine, "Lamp").getComponent<Light>()->setIntensity(0.5f);
    EXPECT_FALSE(buildWorldView(engine).looksLike(shown));
}

TEST(WorldView, AShapeIsShadedForTheLightsThatReachIt) {
    Engine engine;
    testing::loadScene(engine, R"({"objects": [
      {"name": "Sun", "components": [{"type": "Light", "kind": "directional"}]},
      {"name": "NearLamp", "position": [0, 2, 0], "components": [{"type": "Light", "range": 3}]},
      {"name": "FarLamp", "position": [0, 2, -30], "components": [{"type": "Light", "range": 10}]},
      {"name": "EndLamp", "position": [12, 2, 20], "components": [{"type": "Light", "range": 3}]},
      {"name": "Wall", "position": [0, 2, 20], "rotation": [0, 90, 0],
       "components": [{"type": "Shape", "size": [0.3, 4, 20]}]},
      {"name": "Statue", "position": [0, 0, 20], "components": [{"type": "Model", "file": "statue.glb"}]}
    ]})");
    const WorldView view = buildWorldView(engine);
    std::vector<size_t> reaching;
    // The wall runs 20 units across X at z = 20 (turned): the lamp beside its end reaches it, the others do not.
    lightsReaching(view.shapes[0], view.lights, reaching);
    EXPECT_EQ(reaching, (std::vector<size_t>{0, 3}));
    lightsReaching(view.shapes[1], view.lights, reaching);
    EXPECT_EQ(reaching, (std::vector<size_t>{0, 1, 2, 3}));  // a model's size is not known here
}

TEST(WorldView, TagsHaveSteadyColours) {
    EXPECT_EQ(tagColor("Player"), tagColor("Player"));
    EXPECT_NE(tagColor("Player"), tagColor("Door"));
    EXPECT_EQ(tagColor("Haunted"), tagColor("Haunted"));
    EXPECT_NE(tagColor("Haunted"), tagColor("Untagged"));
}

}  // namespace
}  // namespace shiver::window
