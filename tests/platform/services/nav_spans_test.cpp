// The level faces' spans against Recast's own rasterizer: the same spans in
// every cell, in the same order, for awkward boxes, random ones and the demo's
// levels.
#include "platform/services/nav_spans.h"

#include <gtest/gtest.h>
#include <recastnavigation/Recast.h>

#include <filesystem>
#include <random>
#include <tuple>

#include "platform/services/navigation.h"
#include "platform/test_scene.h"

namespace shiver {
namespace {

using Span = std::tuple<int, unsigned, unsigned, unsigned>;  // cell, bottom, top, area

// Walks each cell's linked list from its first span on and flattens the field into one list, so
// comparing two lists with == covers the number, order, extents and area of the spans at once. An
// empty cell adds nothing, yet a span that strayed to a neighbouring cell still shows, because the
// cell's index is part of its entry.
std::vector<Span> spansOf(const rcHeightfield& field) {
    std::vector<Span> spans;
    for (int cell = 0; cell < field.width * field.height; ++cell)
        for (const rcSpan* s = field.spans[cell]; s; s = s->next) spans.emplace_back(cell, s->smin, s->smax, s->area);
    return spans;
}

struct Bounds {
    float min[3], max[3];
};

// Both rasterizers into fields over `bounds` of the config's cells; the spans
// Recast made, after checking that ours are the same.
std::vector<Span> expectSameSpans(const NavGeometry& geometry, const Bounds& bounds, const NavConfig& config,
                                  const std::string& what) {
    rcContext context(false);
    const float cs = static_cast<float>(config.cellSize), ch = static_cast<float>(config.cellHeight);
    int width = 0, depth = 0;
    // Rounds to the nearest whole number of cells, width along x and depth along z. From x = -1.3
    // to 1.1 in cells of 0.125 makes 19.2, so the field is 19 cells wide and ends a little short
    // of the bound.
    rcCalcGridSize(bounds.min, bounds.max, cs, &width, &depth);
    const int vertexCount = static_cast<int>(geometry.vertices.size() / 3);
    const int triangleCount = static_cast<int>(geometry.triangles.size() / 3);
    // The marking writes only to triangles gentle enough to walk on, so the steep ones keep the 0
    // set here, which is Recast's null area.
    std::vector<unsigned char> areas(triangleCount, 0);
    rcMarkWalkableTriangles(&context, static_cast<float>(config.maxSlopeDegrees), geometry.vertices.data(), vertexCount,
                            geometry.triangles.data(), triangleCount, areas.data());
    // The climb in whole cells, rounded down. Recast uses it when overlapping spans merge: if
    // their tops lie within this many cells, the merged span takes the higher of the two areas.
    const int climb = static_cast<int>(std::floor(config.stepHeight / config.cellHeight));
    std::vector<Span> byWay[2];
    // Way 0 is Recast, way 1 is ours. Each needs an empty field of its own, since rasterizing adds
    // to the spans already there. The field frees its spans when the pass ends, so they are copied
    // out before that.
    for (int way = 0; way < 2; ++way) {
        rcHeightfield field;
        EXPECT_TRUE(rcCreateHeightfield(&context, field, width, depth, bounds.min, bounds.max, cs, ch));
        const bool ok = way == 0 ? rcRasterizeTriangles(&context, geometry.vertices.data(), vertexCount,
                                                        geometry.triangles.data(), areas.data(), triangleCount, field, climb)
                                 : rasterizeSolidTriangles(&context, geometry.vertices.data(), vertexCount,
                                                           geometry.triangles.data(), areas.data(), triangleCount, field, climb);
        EXPECT_TRUE(ok) << what;
        byWay[way] = spansOf(field);
    }
    EXPECT_EQ(byWay[1], byWay[0]) << what;
    return byWay[0];
}

// The field over the geometry as the build makes it: room above for the capsule.
Bounds boundsOf(const NavGeometry& geometry, const NavConfig& config) {
    // rcCalcBounds starts from the first vertex, so the geometry must hold at least one box. Only
    // the top is raised afterwards; the sides stay tight around the boxes.
    Bounds b;
    rcCalcBounds(geometry.vertices.data(), static_cast<int>(geometry.vertices.size() / 3), b.min, b.max);
    b.max[1] += static_cast<float>(config.agentHeight);
    return b;
}

// A turn about y keeps a box upright: its top stays level and its sides vertical, but its edges
// cross the cells at a slant.
Quat yaw(double degrees) { return glm::angleAxis(glm::radians(degrees), Vec3(0, 1, 0)); }

struct AwkwardBoxes {
    const char* what;
    std::vector<SolidBox> boxes;
};

const NavConfig kCapsule = NavConfig::forCapsule(0.4, 2);
const NavConfig kBinaryCells = [] {
    NavConfig c;
    c.cellSize = 0.125;  // cell borders land exactly on the boxes' binary fractions
    c.cellHeight = 0.0625;
    return c;
}();

std::vector<AwkwardBoxes> awkwardBoxes() {
    // Takes half extents, so {0, -0.5, 0} with {4, 0.5, 4} is a slab 8 x 1 x 8 whose top lies at y
    // = 0. The boxes belong to no scene object.
    auto box = [&](Vec3 center, Vec3 half, Quat rotation = Quat(1, 0, 0, 0)) {
        return SolidBox{nullptr, center, rotation, half};
    };
    // Some numbers behind the cases: a half extent of 0.005 makes a wall 0.01 thick, less than a
    // tenth of a cell; a half height of 0 puts the top and bottom faces in one plane; the two low
    // boxes of the climb case have their tops at 0.1 and 0.16, so they end 0.06 apart.
    return {
        {"edges on cell borders", {box({0, -0.5, 0}, {4, 0.5, 4}), box({0.5, 0.25, 0.75}, {0.25, 0.25, 0.5})}},
        {"thin and tall", {box({0, -0.5, 0}, {3, 0.5, 3}), box({1, 2, 1}, {0.005, 2, 1.5}), box({-1, 1, 0}, {1.2, 1, 0.01})}},
        {"flat as a sheet", {box({0, 0, 0}, {2, 0, 2}), box({1, 0.3, 0}, {0.5, 0, 0.5}, yaw(20))}},
        {"turned about the vertical",
         {box({0, -0.5, 0}, {4, 0.5, 4}), box({1, 0.3, 1}, {1, 0.3, 0.5}, yaw(30)), box({-1, 0.5, -1}, {0.5, 0.5, 0.5}, yaw(45)),
          box({2, 0.5, -2}, {1, 0.5, 0.25}, yaw(90))}},
        {"tipped", {box({0, -0.5, 0}, {4, 0.5, 4}), box({0, 0.5, 0}, {1, 0.2, 1}, glm::angleAxis(0.3, glm::normalize(Vec3(1, 0, 1))))}},
        {"overlapping, tops within a climb",
         {box({0, -0.5, 0}, {4, 0.5, 4}), box({0, 0.05, 0}, {1, 0.05, 1}), box({0.5, 0.08, 0.5}, {1, 0.08, 1}),
          box({-0.5, 0.5, 0}, {0.3, 0.5, 2})}},
        {"a floor under a ceiling", {box({0, -0.5, 0}, {4, 0.5, 4}), box({0, 3.5, 0}, {4, 0.5, 4}), box({0, 1, 0}, {0.5, 1, 0.5})}},
    };
}

TEST(LevelFaceSpans, AwkwardBoxesGiveRecastsSpans) {
    for (const auto& [what, boxes] : awkwardBoxes()) {
        NavGeometry geometry;
        for (const SolidBox& b : boxes) geometry.addBox(b);
        for (const NavConfig* config : {&kCapsule, &kBinaryCells}) {
            const Bounds whole = boundsOf(geometry, *config);
            expectSameSpans(geometry, whole, *config, what);
            // Fields that cut the boxes, begin on a border of their cells, or miss them.
            const Bounds cut{{-1.3f, -0.2f, 0.5f}, {1.1f, 1.5f, 2.25f}};
            const Bounds onBorders{{-2, -1, -2}, {2, 3, 2}};
            // The boxes end at x = 4 and this field begins at x = 5, so both rasterizers must
            // succeed and leave it empty.
            const Bounds beside{{5, -1, 5}, {7, 3, 7}};
            for (const Bounds& b : {cut, onBorders, beside}) expectSameSpans(geometry, b, *config, what);
        }
    }
}

TEST(LevelFaceSpans, RandomBoxesGiveRecastsSpans) {
    // A fixed seed repeats the same boxes on each run, so a failing round can be run again. An
    // added or removed draw changes the boxes of the rounds after it.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> place(-3, 3), size(0.005, 2.5), unit(0, 1);
    std::uniform_int_distribution<int> steps(-24, 24);
    for (int round = 0; round < 200; ++round) {
        NavGeometry geometry;
        for (int i = 0; i < 6; ++i) {
            // Half of the boxes on binary fractions, so their edges fall on cell borders.
            const bool onGrid = unit(random) < 0.5;
            Vec3 center = onGrid ? Vec3(steps(random), steps(random), steps(random)) / 8.0
                                 : Vec3(place(random), place(random) / 2, place(random));
            // The 25 keeps the size positive: steps of -24 to 24 become 1 to 49, so half extents
            // run from 1/32 to 49/32.
            Vec3 half = onGrid ? Vec3(steps(random) + 25, steps(random) + 25, steps(random) + 25) / 32.0
                               : Vec3(size(random), size(random) / 2, size(random));
            // One draw picks the kind: half of the boxes stay unturned, four in ten turn about the
            // vertical and one in ten is tipped. The tipping axis has y = 1 before it is
            // normalized, so its length cannot be zero.
            const double kind = unit(random);
            const Quat rotation = kind < 0.5 ? Quat(1, 0, 0, 0)
                                  : kind < 0.9 ? yaw(360 * unit(random))
                                               : glm::angleAxis(unit(random), glm::normalize(Vec3(unit(random), 1, unit(random))));
            geometry.addBox({nullptr, center, rotation, half});
        }
        const NavConfig& config = round % 2 ? kCapsule : kBinaryCells;
        Bounds bounds = boundsOf(geometry, config);
        // Config goes by twos and this by threes, so both configs get such fields: round 0 with
        // the binary cells, round 3 with the capsule's. In binary cells the field is 20 by 14; its
        // height stays that of the boxes.
        if (round % 3 == 0) {  // a field within the boxes, as a walk's area
            bounds.min[0] = static_cast<float>(place(random) / 2);
            bounds.min[2] = static_cast<float>(steps(random)) / 8;
            bounds.max[0] = bounds.min[0] + 2.5f;
            bounds.max[2] = bounds.min[2] + 1.75f;
        }
        expectSameSpans(geometry, bounds, config, "round " + std::to_string(round));
    }
}

TEST(LevelFaceSpans, TheDemosLevelsGiveRecastsSpans) {
    namespace fs = std::filesystem;
    int levels = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(SHIVER_EXAMPLES) / "demo" / "scenes")) {
        Engine engine;
        testing::loadScene(engine, testing::readFile(entry.path()), entry.path().filename().string());
        std::vector<SceneObject*> objects;
        for (auto& o : engine.objects()) objects.push_back(o.get());
        const NavGeometry geometry = gatherSolids(objects);
        // Without a solid there are no vertices to take bounds from.
        if (geometry.boxes.empty()) continue;
        ++levels;
        const NavConfig config = NavConfig::forCapsule(0.4, 2);
        Bounds whole = boundsOf(geometry, config);
        // Two empty lists would compare equal, so the whole level must also have given spans.
        EXPECT_FALSE(expectSameSpans(geometry, whole, config, entry.path().string()).empty());
        // And a walk's area in its middle, on the whole field's cells.
        Bounds middle = whole;
        for (int axis : {0, 2}) {
            // A quarter of the extent, rounded down to whole cells so that the smaller field's
            // borders fall on the larger one's. A level 20 wide has 37.5 cells in a quarter, so
            // both sides move in by 37.
            const float cells = std::floor((whole.max[axis] - whole.min[axis]) / 4 / static_cast<float>(config.cellSize));
            middle.min[axis] = whole.min[axis] + cells * static_cast<float>(config.cellSize);
            middle.max[axis] = whole.max[axis] - cells * static_cast<float>(config.cellSize);
        }
        expectSameSpans(geometry, middle, config, entry.path().string() + " (middle)");
    }
    // Guards against a pass that compared nothing, such as a folder whose scenes hold no solids.
    EXPECT_GT(levels, 10);
}

}  // namespace
}  // namespace shiver
