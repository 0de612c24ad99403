#include "platform/services/navigation.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/core/timeline_actions.h"
#include "platform/services/character_kit.h"
#include "platform/services/physics.h"
#include "platform/services/reach.h"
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

TEST(NavigationStages, TheSameSolidsAgainTakeTheMeshBuiltBeforeAndAnyChangeBuildsAnother) {
    Engine engine;
    loadScene(engine, splitRoom());
    const NavGeometry solids = gatherSolids(objectsOf(engine));
    NavConfig config = kCapsule;
    config.minRegionArea = 3.75;  // a config of this test's own, so nothing was kept for it before
    const NavArea area = NavArea::around(Vec3(-6, 0, -4), Vec3(5, 0, 7), 2);
    const Vec3 start(-5, 0, 0), behindWall(5, 0, 0);

    const uint64_t before = NavMesh::stagesRun();
    const std::vector<Vec3> built = NavMesh::build(solids, config, &area).path(start, behindWall);
    EXPECT_EQ(NavMesh::stagesRun(), before + 1);
    const std::vector<Vec3> kept = NavMesh::build(solids, config, &area).path(start, behindWall);
    EXPECT_EQ(NavMesh::stagesRun(), before + 1);
    // The stages run alone, past what the process keeps, find the same way.
    auto polygons = polygonize(*compact(*rasterize(solids, config, &area), config), config);
    EXPECT_EQ(NavMesh::build(*polygons, config).path(start, behindWall), built);
    ASSERT_GE(built.size(), 3u);
    EXPECT_EQ(kept, built);

    // A box a hair away, another config or another area is built.
    NavGeometry nudged = solids;
    SolidBox crate = nudged.boxes.back();
    crate.center.x += 1e-6;
    nudged.replaceBox(nudged.boxes.size() - 1, crate);
    NavConfig wider = config;
    wider.agentRadius += 0.01;
    const NavArea smaller = NavArea::around(Vec3(-6, 0, -4), Vec3(5, 0, 7), 1.5);
    NavMesh::build(nudged, config, &area);
    NavMesh::build(solids, wider, &area);
    NavMesh::build(solids, config, &smaller);
    EXPECT_FALSE(NavMesh::build(solids, config).empty());  // the whole field
    EXPECT_EQ(NavMesh::stagesRun(), before + 5);

    // A new process keeps nothing: the same again is built and counted from 0.
    NavMesh::forgetBuilt();
    EXPECT_EQ(NavMesh::stagesRun(), 0u);
    EXPECT_EQ(NavMesh::build(solids, config, &area).path(start, behindWall), built);
    EXPECT_EQ(NavMesh::stagesRun(), 1u);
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

TEST(NavigationQueries, TheKeptMeshesAreForTheCapsuleThatWalksNow) {
    Engine engine;
    loadScene(engine, splitRoom());
    Navigation& navigation = engine.service<Navigation>();
    const Vec3 west(-2, 0, -4), east(2, 0, -4);
    EXPECT_EQ(navigation.mesh().config(), kCapsule);
    EXPECT_EQ(navigation.meshAround(west, east).config(), kCapsule);
    objectNamed(engine, "Player").getComponent<CharacterController>()->radius = 0.6;
    EXPECT_EQ(navigation.mesh().config(), NavConfig::forCapsule(0.6, 2));
    EXPECT_EQ(navigation.meshAround(west, east).config(), NavConfig::forCapsule(0.6, 2));
    objectNamed(engine, "Player").getComponent<CharacterController>()->radius = 0.4;
    const int builds = navigation.builds();
    EXPECT_EQ(navigation.mesh().config(), kCapsule);  // kept from before
    EXPECT_EQ(navigation.builds(), builds);
}

TEST(NavigationQueries, AMeshWithinAnAreaKnowsNoWayOutsideIt) {
    Engine engine;
    loadScene(engine, splitRoom());
    const Vec3 west(-2, 0, -4), east(2, 0, -4);  // the gap lies 10 units north
    const NavArea nearBoth = NavArea::around(west, east, 3);
    NavMesh near = NavMesh::build(gatherSolids(objectsOf(engine)), kCapsule, &nearBoth);
    EXPECT_TRUE(near.path(west, east).empty());
    EXPECT_FALSE(near.path(west, Vec3(-4, 0, -6)).empty());
    EXPECT_FALSE(near.nearestPoint(Vec3(-5, 0, 6)));  // north of the area
    EXPECT_FALSE(NavMesh::build(gatherSolids(objectsOf(engine)), kCapsule).path(west, east).empty());

    // The service keeps it while the ends stay well inside, and builds another round ends further apart.
    Navigation& navigation = engine.service<Navigation>();
    const NavMesh& kept = navigation.meshAround(west, east);
    EXPECT_EQ(&navigation.meshAround(west + Vec3(0.5, 0, 0.5), east), &kept);
    EXPECT_EQ(navigation.builds(), 1);
    EXPECT_NE(&navigation.meshAround(west, Vec3(8, 0, 8)), &kept);
    EXPECT_EQ(navigation.builds(), 2);
    EXPECT_FALSE(navigation.mesh().empty());  // the whole level's is another
    EXPECT_EQ(navigation.builds(), 3);
}

// A wall along x = 0 with a gap of `width` round z = 0, about as wide as the capsule.
std::string narrowGap(double width) {
    const double piece = 10 - width / 2, middle = width / 2 + piece / 2;
    return fmt::format(R"({{"objects": [
      {{"name": "Floor", "position": [0, -0.5, 0], "components": [{{"type": "BoxCollider", "size": [20, 1, 20]}}]}},
      {{"name": "WallSouth", "position": [0, 1.5, {0}], "components": [{{"type": "BoxCollider", "size": [0.4, 3, {1}]}}]}},
      {{"name": "WallNorth", "position": [0, 1.5, {2}], "components": [{{"type": "BoxCollider", "size": [0.4, 3, {1}]}}]}}
    ]}})",
                       -middle, piece, middle);
}

TEST(NavigationQueries, AMeshWithinAnAreaFindsAGapOpenOnlyWhereTheWholeMeshDoes) {
    // Wherever the area lies, its cells are the whole field's, so a gap near the
    // capsule's width is open in both or in neither.
    const Vec3 west(-2, 0, 0), east(2, 0, 0);
    int open = 0, shut = 0;
    for (double width : {0.95, 1.0, 1.05, 1.1, 1.15}) {
        Engine engine;
        loadScene(engine, narrowGap(width));
        const NavGeometry solids = gatherSolids(objectsOf(engine));
        const bool wholeOpen = !NavMesh::build(solids, kCapsule).path(west, east).empty();
        (wholeOpen ? open : shut)++;
        for (double shift : {0.0, 0.03, 0.05, 0.08, 0.11}) {
            const NavArea area = NavArea::around(west + Vec3(shift, 0, shift), east, 3);
            EXPECT_EQ(!NavMesh::build(solids, kCapsule, &area).path(west, east).empty(), wholeOpen)
                << "a gap of " << width << " in an area shifted by " << shift;
        }
    }
    EXPECT_GT(open, 0);
    EXPECT_GT(shut, 0);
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

    // Back as it was first built: that mesh was kept, and so it is across a load of the same scene.
    objectNamed(engine, "Door").setActive(true);
    objectNamed(engine, "Door").transform().setPosition(Vec3(0, 1.5, 7));
    const int changes = navigation.meshChanges();
    EXPECT_TRUE(navigation.mesh().path(start, behindWall).empty());
    EXPECT_EQ(navigation.builds(), 3);
    EXPECT_EQ(navigation.meshChanges(), changes + 1);
    for (auto& o : engine.objects()) engine.destroy(*o);
    engine.step();
    loadScene(engine, splitRoom(false));
    engine.step();
    EXPECT_TRUE(navigation.mesh().path(start, behindWall).empty());
    EXPECT_EQ(navigation.builds(), 3);

    // A few are kept per scene, the least lately used given up first.
    for (size_t i = 1; i <= Navigation::kKeptPerScene; ++i) {
        objectNamed(engine, "Door").transform().setPosition(Vec3(0, 1.5, 12 + static_cast<double>(i)));
        navigation.mesh();
    }
    objectNamed(engine, "Door").transform().setPosition(Vec3(0, 1.5, 7));
    navigation.mesh();
    EXPECT_EQ(navigation.builds(), 3 + static_cast<int>(Navigation::kKeptPerScene) + 1);
}

TEST(NavigationService, GathersTheSolidsAgainAfterEachChangeToThem) {
    Engine engine;
    loadScene(engine, splitRoom());
    Navigation& navigation = engine.service<Navigation>();
    // What the service holds is what a fresh gathering finds, however the solids changed.
    auto boxesNow = [&] {
        const NavGeometry& kept = navigation.solids();
        const NavGeometry fresh = gatherSolids(standingObjects(engine));
        EXPECT_TRUE(sameSolids(kept.boxes, fresh.boxes));
        EXPECT_EQ(kept.vertices, fresh.vertices);
        EXPECT_EQ(kept.triangles, fresh.triangles);
        return kept.boxes.size();
    };
    EXPECT_EQ(boxesNow(), 4u);
    SceneObject& door = objectNamed(engine, "Door");
    door.setActive(true);
    EXPECT_EQ(boxesNow(), 5u);
    auto& collider = *door.getComponent<BoxCollider>();
    collider.isTrigger = true;
    EXPECT_EQ(boxesNow(), 4u);
    collider.isTrigger = false;
    collider.size = Extent(0.4, 3, 4);
    EXPECT_EQ(boxesNow(), 5u);
    door.transform().setPosition(Vec3(0, 1.5, 12));
    EXPECT_EQ(boxesNow(), 5u);
    door.transform().setRotation(quatFromEuler(Vec3(0, 30, 0)));
    objectNamed(engine, "Crate").transform().setPosition(Vec3(-5, 0.5, -6));
    EXPECT_EQ(boxesNow(), 5u);
    collider.setEnabled(false);
    EXPECT_EQ(boxesNow(), 4u);
    engine.destroy(objectNamed(engine, "Crate"));
    EXPECT_EQ(boxesNow(), 3u);
    engine.step();
    EXPECT_EQ(boxesNow(), 3u);
}

SolidBox boxOf(Engine& engine, const std::string& name) {
    return solidBoxOf(*objectNamed(engine, name).getComponent<BoxCollider>());
}

TEST(StraightWalks, NeedGroundAllAlongAndNothingInTheWayHigherThanAStep) {
    Engine engine;
    loadScene(engine, splitRoom());
    const NavGeometry geometry = gatherSolids(objectsOf(engine));
    const SceneObject* crate = &objectNamed(engine, "Crate");
    struct Case {
        Vec3 from, to;
        const SceneObject* except;
        bool clear;
    } cases[] = {
        {{-5, 0, 0}, {-5, 0, -3}, nullptr, true},
        {{-5, 0, 0}, {-5, 0, -12}, nullptr, false},  // off the floor's edge at z = -10
        {{-3, 0, -6}, {-9, 0, -6}, nullptr, false},  // over the crate, a unit high
        {{-3, 0, -6}, {-9, 0, -6}, crate, true},
        {{-3.7, 0, -3}, {-3.7, 0, -9}, nullptr, false},  // past its side, nearer than the capsule's radius
        {{-5, 0, 0}, {5, 0, 0}, nullptr, false},       // through the wall
        {{-2, 0, 7}, {2, 0, 7}, nullptr, true},        // through the gap
    };
    for (const Case& c : cases)
        EXPECT_EQ(straightWalkClear(geometry, kCapsule, c.from, c.to, c.except), c.clear)
            << "case " << &c - cases;
    // Solids found out of the way before are not looked at again.
    EXPECT_TRUE(straightWalkClear(geometry, kCapsule, Vec3(-3, 0, -6), Vec3(-9, 0, -6), nullptr, geometry.boxes));

    auto level = ReachLevel::of(objectsOf(engine));
    ASSERT_TRUE(level);
    const ReachTarget toCrate{ReachTarget::Kind::Use, &objectNamed(engine, "Crate"), boxOf(engine, "Crate")};
    auto standAt = straightApproach(geometry, *level, toCrate);
    ASSERT_TRUE(standAt);
    EXPECT_TRUE(reachedFrom(geometry, *level, toCrate, *standAt));
    const ReachTarget behindWall{ReachTarget::Kind::Volume, &objectNamed(engine, "Volume"),
                                 solidBoxOf(*objectNamed(engine, "Volume").getComponent<BoxCollider>())};
    EXPECT_FALSE(straightApproach(geometry, *level, behindWall));
}

// Runs the walkTo goal to its end, calling `eachFrame` before each frame.
void walkTo(Engine& engine, const std::string& object, const std::function<void()>& eachFrame = {}) {
    auto goal = timelineActions().find("walkTo")->second.startGoal(engine, Json{{"object", object}, {"timeout", 20}});
    for (int frame = 0; !goal->advance(engine); ++frame) {
        ASSERT_LT(frame, 1200) << "the walk to \"" << object << "\" did not end";
        if (eachFrame) eachFrame();
        engine.step();
    }
    // It ends standing still.
    EXPECT_EQ(engine.input().axis("Vertical"), 0);
    EXPECT_EQ(engine.input().axis("Horizontal"), 0);
}

TEST(NavigationWalks, BuildTheMeshOnlyWhereTheWayIsNotStraightAndKeepToTheirWay) {
    Engine engine;
    loadScene(engine, splitRoom());
    engine.step();
    Navigation& navigation = engine.service<Navigation>();
    walkTo(engine, "Crate");
    EXPECT_EQ(navigation.builds(), 0);

    // Through the gap: the mesh, once, though a solid off the way moves in every frame.
    SceneObject& crate = objectNamed(engine, "Crate");
    walkTo(engine, "Volume", [&] { crate.transform().setPosition(crate.transform().position() + Vec3(0, 0, -0.02)); });
    EXPECT_EQ(navigation.builds(), 1);
    const Vec3 feet = objectNamed(engine, "Player").transform().position();
    EXPECT_GT(feet.x, 2.5);
    EXPECT_GT(feet.z, 2.5);
}

TEST(NavigationWalks, FollowTheirTargetWhenItMovesOrItsColliderChanges) {
    // The volume leaves the north-east for the south-east while the player walks to it.
    const std::function<void(SceneObject&)> changes[] = {
        [](SceneObject& volume) { volume.transform().setPosition(Vec3(5, 1, -5)); },
        [](SceneObject& volume) { volume.getComponent<BoxCollider>()->center = Vec3(0, 0, -10); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        Engine engine;
        loadScene(engine, splitRoom());
        engine.step();
        SceneObject& volume = objectNamed(engine, "Volume");
        int frames = 0;
        walkTo(engine, "Volume", [&] {
            if (++frames == 30) changes[i](volume);
        });
        const Vec3 feet = objectNamed(engine, "Player").transform().position();
        EXPECT_GT(frames, 30) << "change " << i;
        EXPECT_GT(feet.x, 2.5) << "change " << i;
        EXPECT_LT(feet.z, -2.5) << "change " << i;
    }
}

// A frame in which the player stood still aims the camera again when something
// else turned it since.
TEST(NavigationWalks, TurnTheCameraBackAfterItWasTurnedWhileThePlayerStoodStill) {
    Engine engine;
    loadScene(engine, splitRoom());
    engine.step();
    auto goal = timelineActions().find("walkTo")->second.startGoal(engine, Json{{"object", "Crate"}});
    Transform& eyes = objectNamed(engine, "Eyes").transform();
    ASSERT_FALSE(goal->advance(engine));
    EXPECT_GT(std::abs(engine.input().axis("Vertical")) + std::abs(engine.input().axis("Horizontal")), 0.9f);
    const Quat aimed = eyes.rotation();
    eyes.setRotation(quatFromEuler(Vec3(30, 90, 0)));
    ASSERT_FALSE(goal->advance(engine));  // no frame ran in between
    EXPECT_EQ(eyes.rotation(), aimed);
}

}  // namespace
}  // namespace shiver
