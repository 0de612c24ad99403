#include "platform/services/navigation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/services/character_kit.h"
#include "platform/test_scene.h"

namespace shiver {
namespace {

using testing::loadScene;
using testing::objectNamed;

// A 20 x 20 floor split along x = 0 by a wall with a 2-unit gap at z = 6 to 8,
// which the "Door" box fills until it is moved; a box 1 unit high (too tall to
// step on) of 4 x 4 at (-6, 0, -6).
std::string splitRoom(bool gapOpen = true) {
    return fmt::format(R"({{"objects": [
      {{"name": "Floor", "position": [0, -0.5, 0], "components": [{{"type": "BoxCollider", "size": [20, 1, 20]}}]}},
      {{"name": "WallSouth", "position": [0, 1.5, -2], "components": [{{"type": "BoxCollider", "size": [0.4, 3, 16]}}]}},
      {{"name": "WallNorth", "position": [0, 1.5, 9], "components": [{{"type": "BoxCollider", "size": [0.4, 3, 2]}}]}},
      {{"name": "Door", "active": {}, "position": [0, 1.5, 7], "components": [{{"type": "BoxCollider", "size": [0.4, 3, 2]}}]}},
      {{"name": "Crate", "position": [-6, 0.5, -6], "components": [{{"type": "BoxCollider", "size": [4, 1, 4]}}]}},
      {{"name": "Volume", "position": [5, 1, 5], "components": [{{"type": "BoxCollider", "size": [4, 2, 4], "isTrigger": true}}]}},
      {{"name": "Player", "tag": "Player", "position": [-5, 1, 0], "components": [
        {{"type": "CharacterController", "radius": 0.4, "height": 2}}, {{"type": "PlayerKit"}}],
       "children": [{{"name": "Eyes", "tag": "MainCamera", "position": [0, 0.6, 0],
                      "components": [{{"type": "Camera"}}, {{"type": "KitCamera", "player": "Player"}}]}}]}}
    ]}})",
                       gapOpen ? "false" : "true");
}

std::vector<SceneObject*> objectsOf(const Engine& engine) {
    std::vector<SceneObject*> objects;
    for (auto& o : engine.objects()) objects.push_back(o.get());
    return objects;
}

const NavConfig kCapsule = NavConfig::forCapsule(0.4, 2);

TEST(NavigationStages, EachStageHandsOnWhatTheNextNeeds) {
    Engine engine;
    loadScene(engine, splitRoom());
    NavGeometry geometry = gatherSolids(objectsOf(engine));
    // Floor, two walls and the crate; the switched-off door, the volume and the player's capsule are no obstacles.
    EXPECT_EQ(geometry.boxes.size(), 4u);
    EXPECT_EQ(geometry.triangles.size(), 4u * 12 * 3);

    auto heightfield = rasterize(geometry, kCapsule);
    ASSERT_TRUE(heightfield);
    EXPECT_GT(walkableSpanCount(*heightfield), 0);
    auto field = compact(*heightfield, kCapsule);
    ASSERT_TRUE(field);
    EXPECT_GE(regionCount(*field), 2);  // the two halves of the room at least
    auto polygons = polygonize(*field, kCapsule);
    ASSERT_TRUE(polygons);
    EXPECT_GT(polygonCount(*polygons), 0);
    EXPECT_FALSE(NavMesh::build(*polygons, kCapsule).empty());

    EXPECT_FALSE(rasterize(NavGeometry{}, kCapsule));
    EXPECT_TRUE(NavMesh::build(NavGeometry{}, kCapsule).empty());
}

TEST(NavigationStages, TheCapsuleSetsStepAndCells) {
    EXPECT_NEAR(kCapsule.stepHeight, 0.4 * (1 - std::sqrt(0.5)), 1e-9);
    EXPECT_NEAR(kCapsule.cellSize, 0.4 / 3, 1e-9);
    Engine engine;
    loadScene(engine, splitRoom());
    NavConfig fromScene = navConfigFor(objectNamed(engine, "Player").getComponent<PlayerKit>());
    EXPECT_EQ(fromScene.agentRadius, 0.4);
    EXPECT_EQ(fromScene.agentHeight, 2);
}

TEST(NavigationQueries, PathsGoRoundWallsAndStopAtClosedOnes) {
    Engine engine;
    loadScene(engine, splitRoom());
    NavMesh mesh = NavMesh::build(gatherSolids(objectsOf(engine)), kCapsule);
    const Vec3 start(-5, 0, 0), behindWall(5, 0, 0);
    std::vector<Vec3> path = mesh.path(start, behindWall);
    ASSERT_GE(path.size(), 3u);  // bends through the gap
    EXPECT_NEAR(path.front().x, -5, 0.2);
    EXPECT_NEAR(path.back().x, 5, 0.2);
    bool throughGap = false;
    for (auto& p : path) throughGap |= p.z > 6 && p.z < 8;
    EXPECT_TRUE(throughGap);

    // The crate's top is walkable but cannot be stepped onto from the floor.
    NavRegion floor = mesh.regionFrom(start);
    ASSERT_FALSE(floor.empty());
    auto nearCrateTop = mesh.closestPointIn(floor, Vec3(-6, 1, -6));
    ASSERT_TRUE(nearCrateTop);
    EXPECT_GT(glm::distance(*nearCrateTop, Vec3(-6, 1, -6)), 2.0);
    ASSERT_TRUE(mesh.nearestPoint(Vec3(-6, 1.5, -6)));
    EXPECT_NEAR(mesh.nearestPoint(Vec3(-6, 1.5, -6))->y, 1, 0.2);

    loadScene(engine, splitRoom(false));
    NavMesh closed = NavMesh::build(gatherSolids(objectsOf(engine)), kCapsule);
    EXPECT_TRUE(closed.path(start, behindWall).empty());
    auto nearest = closed.closestPointIn(closed.regionFrom(start), behindWall);
    ASSERT_TRUE(nearest);
    EXPECT_GT(glm::distance(*nearest, behindWall), 5.0);
}

TEST(NavigationQueries, SegmentsMeetTheFirstBoxOnTheirWay) {
    Engine engine;
    loadScene(engine, splitRoom());
    NavGeometry geometry = gatherSolids(objectsOf(engine));
    const SolidBox* hit = geometry.firstHit(Vec3(-5, 1, 0), Vec3(5, 1, 0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "WallSouth");
    EXPECT_EQ(geometry.firstHit(Vec3(-5, 1, 0), Vec3(5, 1, 0), hit->object), nullptr);
    EXPECT_EQ(geometry.firstHit(Vec3(-5, 1, 7), Vec3(5, 1, 7)), nullptr);
}

TEST(NavigationService, BuildsAgainOnlyWhenASolidMoves) {
    Engine engine;
    loadScene(engine, splitRoom(false));
    Navigation& navigation = engine.service<Navigation>();
    const Vec3 start(-5, 0, 0), behindWall(5, 0, 0);
    EXPECT_TRUE(navigation.mesh().path(start, behindWall).empty());
    engine.step();
    navigation.mesh();
    EXPECT_EQ(navigation.builds(), 1);

    objectNamed(engine, "Door").transform().setPosition(Vec3(0, 1.5, 12));  // slid out of the gap
    EXPECT_FALSE(navigation.mesh().path(start, behindWall).empty());
    EXPECT_EQ(navigation.builds(), 2);

    objectNamed(engine, "Door").setActive(false);  // no longer in the geometry at all
    navigation.mesh();
    EXPECT_EQ(navigation.builds(), 3);
}

}  // namespace
}  // namespace shiver
