#pragma once
// Where the player can walk: a navigation mesh built from a scene's solid
// colliders with Recast, queried with Detour.
//
// Building is a pipeline of named stages, all driven by one NavConfig:
//   gatherSolids   the solid colliders as oriented boxes and triangles
//   rasterize      the triangles into a heightfield, walkable spans marked and filtered
//   compact        the open spans, eroded by the capsule's radius, split into regions
//   polygonize     the regions' contours traced into a polygon mesh with height detail
//   NavMesh::build the polygon mesh handed to Detour for queries
// Spheres and capsules stand as their bounding boxes; trigger volumes, the
// player's own capsule and what the caller leaves out are not obstacles.
//
// The Navigation service keeps the meshes it built, a few per scene file, each
// with the solids it was built from: a query gets the one built from the solid
// colliders as they stand now (a door swung open, a wall switched off, a pickup
// taken), built only when none was, and a scene loaded again finds its mesh kept.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace shiver {

class PlayerKit;

// ---- the configuration --------------------------------------------------------------

struct NavConfig {
    double agentRadius = 0.5;
    double agentHeight = 2;
    double stepHeight = 0.15;  // the tallest ledge the capsule walks up
    double maxSlopeDegrees = 45;
    double cellSize = 0.15;    // horizontal resolution
    double cellHeight = 0.075;  // vertical resolution
    double minRegionArea = 4;  // square units: smaller islands are dropped (a table top, a key's box)

    /// For the kit's upright capsule: the round bottom slides up a ledge as high as
    /// it meets at 45 degrees, the slope the character controller grounds on.
    static NavConfig forCapsule(double radius, double height);
    bool operator==(const NavConfig&) const = default;
};

/// The config for the scene's walking player (its character controller or capsule);
/// the default config when there is none.
NavConfig navConfigFor(const PlayerKit* player);

// ---- stage 1: the solids ----------------------------------------------------------------

struct SolidBox {
    const SceneObject* object;
    Vec3 center;
    Quat rotation;
    Vec3 halfSize;

    /// Where the segment from `from` to `to` first enters the box, as a fraction of it.
    std::optional<double> segmentHit(const Vec3& from, const Vec3& to) const;
    Vec3 closestPoint(const Vec3& p) const;
    /// Exactly the same box of the same object (sameSolid allows a centimetre).
    bool operator==(const SolidBox&) const = default;
};

struct NavGeometry {
    std::vector<SolidBox> boxes;
    std::vector<float> vertices;  // x, y, z
    std::vector<int> triangles;   // three vertex indices each, facing out

    void addBox(const SolidBox& box);
    /// The box at `index` stands as `box` now: same object, other pose or size.
    void replaceBox(size_t index, const SolidBox& box);
    /// The first box the segment meets, other than those of `except` and its descendants.
    const SolidBox* firstHit(const Vec3& from, const Vec3& to, const SceneObject* except = nullptr) const;
};

/// The object and all its parents are switched on; unlike activeInTree, this
/// holds of objects that are built but not placed in a scene (the checker's).
bool switchedOnInTree(const SceneObject& object);

/// Whether an object's colliders stay out of the mesh (true: left out).
using SolidFilter = std::function<bool(const SceneObject&)>;

/// Every enabled solid collider of the active objects, except the character
/// controllers of players and what `leaveOut` names; `colliders`, if given, gets
/// the collider of each box.
NavGeometry gatherSolids(const std::vector<SceneObject*>& objects, const SolidFilter& leaveOut = {},
                         std::vector<const Collider*>* colliders = nullptr);

/// The world box of a collider as the mesh sees it.
SolidBox solidBoxOf(const Collider& collider);

/// The same box within a centimetre or so: a door easing towards its pose comes
/// ever nearer without arriving, and counts as standing still.
bool sameSolid(const SolidBox& a, const SolidBox& b);
bool sameSolids(const std::vector<SolidBox>& a, const std::vector<SolidBox>& b);

// ---- stages 2 to 4: Recast ---------------------------------------------------------------

struct Heightfield;
struct CompactField;
struct PolyMesh;
struct HeightfieldDeleter { void operator()(Heightfield*) const; };
struct CompactFieldDeleter { void operator()(CompactField*) const; };
struct PolyMeshDeleter { void operator()(PolyMesh*) const; };
using HeightfieldPtr = std::unique_ptr<Heightfield, HeightfieldDeleter>;
using CompactFieldPtr = std::unique_ptr<CompactField, CompactFieldDeleter>;
using PolyMeshPtr = std::unique_ptr<PolyMesh, PolyMeshDeleter>;

/// An area of the ground (x and z; any height).
struct NavArea {
    Vec3 min{0}, max{0};
    /// The box of the points, grown by `margin` on every side.
    static NavArea around(const Vec3& a, const Vec3& b, double margin);
    bool contains(const NavArea& other) const;
    bool operator==(const NavArea&) const = default;
};

/// Each stage returns null when Recast fails (an empty scene, say). The
/// heightfield covers the geometry, or only what of it lies `within` an area,
/// grown to the whole field's cells.
HeightfieldPtr rasterize(const NavGeometry& geometry, const NavConfig& config, const NavArea* within = nullptr);
CompactFieldPtr compact(Heightfield& heightfield, const NavConfig& config);
PolyMeshPtr polygonize(CompactField& field, const NavConfig& config);

/// What the stages made, for tests and the build's own checks.
int walkableSpanCount(const Heightfield& heightfield);
int regionCount(const CompactField& field);
int polygonCount(const PolyMesh& mesh);

// ---- stage 5: Detour, and the queries -----------------------------------------------------

/// The polygons of the mesh that one can walk to from a point.
struct NavRegion {
    std::vector<uint32_t> polygons;
    bool empty() const { return polygons.empty(); }
};

class NavMesh {
public:
    NavMesh();
    ~NavMesh();
    NavMesh(NavMesh&&) noexcept;
    NavMesh& operator=(NavMesh&&) noexcept;

    /// Runs every stage; a mesh with no polygons when nothing is walkable. The
    /// process keeps the last few meshes built by what they were built from (the
    /// boxes' corners, the config and the area), and the same again is a copy of
    /// the kept one: a level played again builds nothing.
    static NavMesh build(NavGeometry geometry, const NavConfig& config, const NavArea* within = nullptr);
    static NavMesh build(PolyMesh& mesh, const NavConfig& config);
    /// How many meshes build() has made by running the stages, in this process.
    static uint64_t stagesRun();
    /// Drops the kept meshes and sets stagesRun() back to 0, as in a new process.
    static void forgetBuilt();

    bool empty() const;
    const NavConfig& config() const { return config_; }
    const NavGeometry& geometry() const { return geometry_; }

    /// The walkable point nearest `p` (on the ground under the capsule's feet),
    /// searched within the capsule's height and a few radii sideways.
    std::optional<Vec3> nearestPoint(const Vec3& p) const;
    /// Every polygon connected to the one under `from`.
    NavRegion regionFrom(const Vec3& from) const;
    /// The point of the region nearest `p`, or nothing if the region is empty.
    std::optional<Vec3> closestPointIn(const NavRegion& region, const Vec3& p) const;
    /// The corners of the walk from `from` to `to`, both ends included; empty if
    /// the two are not connected or lie off the mesh.
    std::vector<Vec3> path(const Vec3& from, const Vec3& to) const;

private:
    friend class Navigation;
    /// The mesh of Detour's data for its one tile (none: a mesh with no polygons).
    static NavMesh fromTile(const std::vector<unsigned char>& tile, const NavConfig& config);
    static inline std::atomic<uint64_t> stagesRun_{0};
    struct Detour;
    std::unique_ptr<Detour> detour_;
    NavConfig config_;
    NavGeometry geometry_;
};

// ---- the service --------------------------------------------------------------------------

class Navigation : public Service {
public:
    using Service::Service;

    /// The mesh of the active scene as it stands now, for the live player's capsule.
    const NavMesh& mesh();
    /// A mesh of the same solids over the ground around `from` and `to` only, for
    /// a walk between them: cheaper to build than the whole level's, and kept
    /// while a walk's ends stay well inside it. Its cells are the whole level's
    /// and nothing walks off its edge, so a way found in it is one the whole mesh
    /// has too; it may be longer than the whole mesh's, and none found there may
    /// still be in the whole mesh.
    const NavMesh& meshAround(const Vec3& from, const Vec3& to);
    /// The solids of the scene as they stand now (gatherSolids of the standing
    /// objects), gathered again only once a collider came live or dead, left, had
    /// a field set, or was given to destroy; the boxes of objects that only moved
    /// are placed again where they are.
    const NavGeometry& solids();
    /// Counts up whenever solids() may give other boxes than before: the same
    /// count, the same boxes.
    uint64_t solidsVersion() const { return gathered_.count; }
    /// How many times a mesh was built, for tests of the rebuild.
    int builds() const { return builds_; }
    /// Counts up whenever mesh() gives another mesh than before, built or kept.
    int meshChanges() const { return changes_; }

    /// How many meshes are kept per scene file, the latest used first.
    static constexpr size_t kKeptPerScene = 4;

private:
    struct Kept {
        std::vector<SolidBox> builtFrom;
        NavConfig config;
        std::unique_ptr<NavMesh> mesh;  // stays where it is while the list reorders
        uint64_t geometryOf = 0;        // the gathering its geometry was copied from
        std::optional<NavArea> area;    // none: the whole level
    };
    struct Gathered {
        NavGeometry geometry;
        uint64_t colliderChanges = 0, fieldWrites = 0;
        std::vector<uint64_t> versions;  // of each box's object's transform
        std::vector<const Collider*> colliders;  // of each box
        uint64_t count = 0;              // gatherings so far
    };
    bool solidsOnlyMoved() const;
    /// The walking player's capsule, found again once objects or collider fields changed.
    const NavConfig& walkingConfig();
    const NavMesh& keptOrBuilt(const std::function<bool(const Kept&)>& fits, std::optional<NavArea> area);
    Gathered gathered_;
    std::map<std::string, std::vector<Kept>> kept_;  // by scene file
    const NavMesh* latest_ = nullptr;
    NavConfig walkingConfig_;
    std::optional<std::pair<uint64_t, uint64_t>> walkingConfigOf_;  // the object changes and field writes it was read at
    int builds_ = 0;
    int changes_ = 0;
};

}  // namespace shiver
