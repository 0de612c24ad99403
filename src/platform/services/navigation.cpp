/*
 * Turns the scene's colliders into a walkable mesh and answers nearest-point, region and path
 * queries on it. Colliders become boxes, boxes become triangles, and these pass through rasterize,
 * compact, polygonize and detourTile in that order; fromTile then wraps the resulting bytes in
 * Detour's mesh and query. Two caches save work: BuiltMeshes keeps finished tiles for the process,
 * matched by their exact input, and Navigation keeps live meshes per scene file, matched by config
 * and by solids within a tolerance. Navigation must run solids() before keptOrBuilt(), which reads
 * the geometry gathered there.
 */
#include "platform/services/navigation.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#include <glm/gtc/epsilon.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/services/camera.h"
#include "platform/services/character_kit.h"
#include "platform/services/nav_spans.h"
#include "platform/services/physics.h"
#include "platform/services/reach.h"

namespace shiver {

// The Recast types behind the stage handles.
struct Heightfield : rcHeightfield {};
struct CompactField : rcCompactHeightfield {};
// Owns both parts. Either may be null after a failed allocation, so polygonize tests them before
// use.
struct PolyMesh {
    rcPolyMesh* mesh = nullptr;
    rcPolyMeshDetail* detail = nullptr;
};

// The handle types add no members to their Recast bases, so what Recast allocated is cast to them
// and must go back through Recast's own free functions, not delete.
void HeightfieldDeleter::operator()(Heightfield* h) const { rcFreeHeightField(h); }
void CompactFieldDeleter::operator()(CompactField* c) const { rcFreeCompactHeightfield(c); }
// The struct comes from new and its parts from Recast, so each is released its own way. Recast's
// free functions accept null, which covers a half-allocated pair.
void PolyMeshDeleter::operator()(PolyMesh* p) const {
    rcFreePolyMesh(p->mesh);
    rcFreePolyMeshDetail(p->detail);
    delete p;
}

namespace {

// Set by polygonize on walkable polygons and required by the query filter in fromTile; a polygon
// without it is not found by nearest() or crossed by a path.
constexpr unsigned short kWalkFlag = 1;
constexpr int kMaxVertsPerPolygon = 6;
// Bounds both the polygons of a route and its corners. A route through more polygons comes back
// cut short, which path() treats as no route.
constexpr int kMaxPathPolygons = 1024;

// Recast's messages are of no use to a caller that only learns whether a stage worked.
rcContext& quietContext() {
    // One context serves all stages; false turns off its logging and timers.
    static rcContext context(false);
    return context;
}

// Recast's cell counts for the capsule; the sizes round towards safety.
struct CellCounts {
    int height, climb, radius;
};
// Height and radius round up and climb rounds down, so the agent is never taken for smaller or
// nimbler than it is. Radius 0.5 and height 1.8 with cells of 0.1667 by 0.0833 give height 21.6 to
// 22, climb 1.76 to 1 and radius 3.
CellCounts cellsOf(const NavConfig& c) {
    return {static_cast<int>(std::ceil(c.agentHeight / c.cellHeight)), static_cast<int>(std::floor(c.stepHeight / c.cellHeight)),
            static_cast<int>(std::ceil(c.agentRadius / c.cellSize))};
}

Vec3 toVec(const float* v) { return {v[0], v[1], v[2]}; }
void toFloats(const Vec3& v, float* out) {
    out[0] = static_cast<float>(v.x);
    out[1] = static_cast<float>(v.y);
    out[2] = static_cast<float>(v.z);
}

// The walking player must not count as an obstacle, or the mesh would have a hole where it stands
// and its own steps would change the solids. Both a character controller and a PlayerKit on the
// same object are needed.
bool isPlayersCapsule(const Collider& c) {
    return dynamic_cast<const CharacterController*>(&c) && c.object().getComponent<PlayerKit>();
}

}  // namespace

// ---- the configuration ------------------------------------------------------------------

NavConfig NavConfig::forCapsule(double radius, double height) {
    NavConfig c;
    c.agentRadius = radius;
    c.agentHeight = height;
    // The height at which a capsule's round bottom has a surface slope of 45 degrees: an edge
    // lower than this meets a gentler part of the curve. Radius 0.5 gives about 0.146.
    c.stepHeight = radius * (1 - std::cos(glm::radians(45.0)));
    // Three cells to the radius keep narrow gaps visible; the floor of 0.05 stops a thin capsule
    // from multiplying the cell count.
    c.cellSize = std::max(0.05, radius / 3);
    c.cellHeight = c.cellSize / 2;
    return c;
}

// Without a player, or with a capsule of neither kind below, the default config stands. The
// dynamic casts give null for a null capsule, so no separate check is needed.
NavConfig navConfigFor(const PlayerKit* player) {
    const Collider* capsule = player ? player->walkingCapsule() : nullptr;
    if (auto* controller = dynamic_cast<const CharacterController*>(capsule))
        return NavConfig::forCapsule(controller->radius.get(), controller->height.get());
    if (auto* c = dynamic_cast<const CapsuleCollider*>(capsule)) return NavConfig::forCapsule(c->radius.get(), c->height.get());
    return NavConfig{};
}

// ---- stage 1: the solids ------------------------------------------------------------------

std::optional<double> SolidBox::segmentHit(const Vec3& from, const Vec3& to) const {
    // A slab test in the box's own frame: the segment's stretch between each pair of faces is
    // intersected with what is left of 0 to 1. The result is a fraction of the way from `from` to
    // `to`, and 0 when `from` is already inside. Going from x = -3 to 1 through a half size of 1
    // gives t0 = 0.5 and t1 = 1, so the hit is at 0.5.
    const Quat toLocal = glm::inverse(rotation);
    const Vec3 a = toLocal * (from - center), d = toLocal * (to - from);
    double enter = 0, leave = 1;
    for (int axis = 0; axis < 3; ++axis) {
        // The segment runs parallel to these faces, where the division below would blow up: it is
        // either between them all the way or misses the box.
        if (std::abs(d[axis]) < 1e-12) {
            if (std::abs(a[axis]) > halfSize[axis]) return std::nullopt;
            continue;
        }
        double t0 = (-halfSize[axis] - a[axis]) / d[axis], t1 = (halfSize[axis] - a[axis]) / d[axis];
        // A segment heading towards the negative side meets the far face first.
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return std::nullopt;
    }
    return enter;
}

// Clamps in the box's frame, so a point inside comes back as itself, not moved to the surface.
Vec3 SolidBox::closestPoint(const Vec3& p) const {
    Vec3 local = glm::inverse(rotation) * (p - center);
    return center + rotation * glm::clamp(local, -halfSize, halfSize);
}

namespace {

// The box's eight corners, x, y and z each.
void writeCorners(const SolidBox& box, float* out) {
    // The bits of the corner number choose the sides: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 is +x, -y, +z. The face table in addBox depends on this numbering.
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 local((corner & 1 ? 1 : -1) * box.halfSize.x, (corner & 2 ? 1 : -1) * box.halfSize.y,
                   (corner & 4 ? 1 : -1) * box.halfSize.z);
        toFloats(box.center + box.rotation * local, out + corner * 3);
    }
}

}  // namespace

// Each box owns 24 floats, eight corners of three, at its index, so box 2 starts at float 48. The
// triangles hold vertex numbers and need no change; `index` must be that of an existing box.
void NavGeometry::replaceBox(size_t index, const SolidBox& box) {
    boxes[index] = box;
    writeCorners(box, &vertices[index * 24]);
}

void NavGeometry::addBox(const SolidBox& box) {
    boxes.push_back(box);
    // The number of the box's first vertex, taken before the resize: 0 for the first box, 8 for
    // the second. It is added to the corner numbers in the face table.
    const int first = static_cast<int>(vertices.size() / 3);
    vertices.resize(vertices.size() + 24);
    writeCorners(box, &vertices[static_cast<size_t>(first) * 3]);
    // Two triangles per face, wound so that Recast sees the top face as facing up.
    static constexpr int kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (auto& f : kFaces)
        triangles.insert(triangles.end(),
                         {first + f[0], first + f[1], first + f[2], first + f[0], first + f[2], first + f[3]});
}

// Gives the box entered first, skipping those within `except`. On a tie the earlier box wins, as
// the comparison is strict. The pointer leads into `boxes` and does not outlive a change to that
// vector.
const SolidBox* NavGeometry::firstHit(const Vec3& from, const Vec3& to, const SceneObject* except) const {
    const SolidBox* first = nullptr;
    double nearest = std::numeric_limits<double>::max();
    for (const SolidBox& box : boxes) {
        if (except && isWithin(box.object, except)) continue;
        if (auto t = box.segmentHit(from, to); t && *t < nearest) {
            nearest = *t;
            first = &box;
        }
    }
    return first;
}

SolidBox solidBoxOf(const Collider& collider) {
    const Transform& t = collider.object().transform();
    // A mirrored object has a negative scale, and negative half sizes would break the clamp in
    // closestPoint and the face test in segmentHit.
    const Vec3 scale = glm::abs(t.lossyScale());
    const ShapeOutline shape = collider.shape();
    Vec3 half = shape.size * 0.5;
    if (shape.kind == ShapeOutline::Kind::Sphere) half = Vec3(shape.radius);
    if (shape.kind == ShapeOutline::Kind::Capsule) {
        half = Vec3(shape.radius);
        // A capsule shorter than its own diameter is still as long as its sphere.
        half[shape.axis] = std::max(shape.radius, shape.height / 2);
    }
    return {&collider.object(), t.transformPoint(collider.center), t.rotation(), half * scale};
}

// Compares position, size and rotation but not the objects. The dot product is taken without its
// sign because a quaternion and its negative are the same turn; above 0.9999 means the rotations
// differ by less than about 1.6 degrees.
bool sameSolid(const SolidBox& a, const SolidBox& b) {
    constexpr double kStill = 0.01;
    return glm::all(glm::epsilonEqual(a.center, b.center, kStill)) &&
           glm::all(glm::epsilonEqual(a.halfSize, b.halfSize, kStill)) &&
           std::abs(glm::dot(a.rotation, b.rotation)) > 1 - kStill * kStill;
}

// Pairs the boxes by position in the lists, so different lengths or another order count as
// different solids.
bool sameSolids(const std::vector<SolidBox>& a, const std::vector<SolidBox>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameSolid);
}

// An object is on only if it and each of its ancestors are, so one switched-off parent leaves out
// the whole subtree.
bool switchedOnInTree(const SceneObject& object) {
    for (const SceneObject* o = &object; o; o = o->parent())
        if (!o->activeSelf()) return false;
    return true;
}

// Adds one box per collider, in the order of objects and then of their components. `colliders`,
// when given, gets the collider of each box at the same index, which Navigation::solids() relies
// on to refresh single boxes.
NavGeometry gatherSolids(const std::vector<SceneObject*>& objects, const SolidFilter& leaveOut,
                         std::vector<const Collider*>* colliders) {
    NavGeometry geometry;
    if (colliders) colliders->clear();
    for (SceneObject* o : objects) {
        if (!switchedOnInTree(*o) || (leaveOut && leaveOut(*o))) continue;
        for (auto& c : o->components()) {
            auto* collider = componentAs<Collider>(c.get());
            if (collider && collider->enabled() && !collider->isTrigger && !isPlayersCapsule(*collider)) {
                geometry.addBox(solidBoxOf(*collider));
                if (colliders) colliders->push_back(collider);
            }
        }
    }
    return geometry;
}

// ---- stages 2 to 4 --------------------------------------------------------------------------

NavArea NavArea::around(const Vec3& a, const Vec3& b, double margin) {
    // The area grows sideways only, as a mesh area has no limit in height.
    const Vec3 grown(margin, 0, margin);
    return {glm::min(a, b) - grown, glm::max(a, b) + grown};
}

// Heights are not compared, and rasterize ignores them too. Equal edges count as contained.
bool NavArea::contains(const NavArea& other) const {
    return min.x <= other.min.x && min.z <= other.min.z && max.x >= other.max.x && max.z >= other.max.z;
}

HeightfieldPtr rasterize(const NavGeometry& geometry, const NavConfig& config, const NavArea* within) {
    // Null is the answer for no triangles, for an area beside the solids and for running out of
    // memory; NavMesh::build turns it into an empty mesh.
    if (geometry.triangles.empty()) return nullptr;
    const int vertexCount = static_cast<int>(geometry.vertices.size() / 3);
    const int triangleCount = static_cast<int>(geometry.triangles.size() / 3);
    float bmin[3], bmax[3];
    rcCalcBounds(geometry.vertices.data(), vertexCount, bmin, bmax);
    const float cs = static_cast<float>(config.cellSize), ch = static_cast<float>(config.cellHeight);
    if (within) {
        // Recast clips the triangles to the field's bounds. The bounds fall on the
        // whole field's cells, so every cell inside is rasterized as the whole
        // field's is: a gap the whole mesh finds too narrow is never found open here.
        for (int axis : {0, 2}) {
            // Both ends are measured from the whole field's edge, so it is saved before bmin
            // changes. With an edge at 1, cells of 0.5 and an area from 2.3 to 4.1, the bounds
            // become 2 and 4.5. The max and min keep them within the solids.
            const float origin = bmin[axis];
            bmin[axis] = std::max(origin, origin + std::floor((static_cast<float>(within->min[axis]) - origin) / cs) * cs);
            bmax[axis] = std::min(bmax[axis], origin + std::ceil((static_cast<float>(within->max[axis]) - origin) / cs) * cs);
        }
        if (bmin[0] >= bmax[0] || bmin[2] >= bmax[2]) return nullptr;
    }
    // Room above the highest top for the capsule to stand on it.
    bmax[1] += static_cast<float>(config.agentHeight);
    int width = 0, depth = 0;
    rcCalcGridSize(bmin, bmax, cs, &width, &depth);
    HeightfieldPtr field(static_cast<Heightfield*>(rcAllocHeightfield()));
    rcContext& ctx = quietContext();
    if (!field || !rcCreateHeightfield(&ctx, *field, width, depth, bmin, bmax, cs, ch)) return nullptr;
    // Zero is Recast's unwalkable area; the next call raises it for triangles no steeper than the
    // slope limit. Steep ones are still rasterized, so they stand as obstacles.
    std::vector<unsigned char> areas(triangleCount, 0);
    rcMarkWalkableTriangles(&ctx, static_cast<float>(config.maxSlopeDegrees), geometry.vertices.data(), vertexCount,
                            geometry.triangles.data(), triangleCount, areas.data());
    const CellCounts cells = cellsOf(config);
    if (!rasterizeSolidTriangles(&ctx, geometry.vertices.data(), vertexCount, geometry.triangles.data(), areas.data(),
                                 triangleCount, *field, cells.climb))
        return nullptr;
    // This filter comes first because it makes low steps walkable again; run later, it could
    // restore spans that the other two had ruled out for a drop beside them or for too little
    // headroom.
    rcFilterLowHangingWalkableObstacles(&ctx, cells.climb, *field);
    rcFilterLedgeSpans(&ctx, cells.height, cells.climb, *field);
    rcFilterWalkableLowHeightSpans(&ctx, cells.height, *field);
    return field;
}

CompactFieldPtr compact(Heightfield& heightfield, const NavConfig& config) {
    const CellCounts cells = cellsOf(config);
    rcContext& ctx = quietContext();
    CompactFieldPtr field(static_cast<CompactField*>(rcAllocCompactHeightfield()));
    if (!field || !rcBuildCompactHeightfield(&ctx, cells.height, cells.climb, heightfield, *field)) return nullptr;
    // Shrinking the ground by the radius lets later stages treat the capsule as a point: its
    // centre may go anywhere on the mesh. The distance field must follow the erosion, and the
    // regions are grown from it.
    if (!rcErodeWalkableArea(&ctx, cells.radius, *field) || !rcBuildDistanceField(&ctx, *field)) return nullptr;
    // Recast counts areas in cells: a minimum of 1 with cells of 0.25 is 16 cells. Smaller
    // isolated regions are dropped, and those under five times that, 80 here, are merged into
    // neighbours where possible.
    const int minArea = static_cast<int>(config.minRegionArea / (config.cellSize * config.cellSize));
    if (!rcBuildRegions(&ctx, *field, 0, minArea, minArea * 5)) return nullptr;
    return field;
}

PolyMeshPtr polygonize(CompactField& field, const NavConfig& config) {
    rcContext& ctx = quietContext();
    rcContourSet* contours = rcAllocContourSet();
    const float cs = static_cast<float>(config.cellSize);
    // The longest border edge, twelve radii, in cells: radius 0.5 with cells of 0.25 gives 24.
    const int maxEdge = static_cast<int>(12 * config.agentRadius / config.cellSize);
    bool ok = contours && rcBuildContours(&ctx, field, 1.3f, maxEdge, *contours);
    PolyMeshPtr mesh(new PolyMesh{rcAllocPolyMesh(), rcAllocPolyMeshDetail()});
    // The chain stops at the first failure, so no stage sees a null or half-built input. Height
    // detail is sampled every six cells and may be off by one cell height.
    ok = ok && mesh->mesh && mesh->detail && rcBuildPolyMesh(&ctx, *contours, kMaxVertsPerPolygon, *mesh->mesh) &&
         rcBuildPolyMeshDetail(&ctx, *mesh->mesh, field, cs * 6, static_cast<float>(config.cellHeight), *mesh->detail);
    // The polygons no longer need the contours, so these are freed on success and failure alike.
    rcFreeContourSet(contours);
    if (!ok) return nullptr;
    // Recast leaves the flags to its caller; left at zero, the query filter would refuse the
    // polygons.
    for (int i = 0; i < mesh->mesh->npolys; ++i)
        mesh->mesh->flags[i] = mesh->mesh->areas[i] == RC_WALKABLE_AREA ? kWalkFlag : 0;
    return mesh;
}

int walkableSpanCount(const Heightfield& field) {
    int count = 0;
    // Each column is a linked list of spans, so ground on several floors is counted once per
    // floor.
    for (int i = 0; i < field.width * field.height; ++i)
        for (const rcSpan* s = field.spans[i]; s; s = s->next) count += s->area != RC_NULL_AREA;
    return count;
}

int regionCount(const CompactField& field) { return field.maxRegions; }
int polygonCount(const PolyMesh& mesh) { return mesh.mesh->npolys; }

// ---- stage 5 and the queries ------------------------------------------------------------------

struct NavMesh::Detour {
    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    dtQueryFilter filter;
    // The query refers to the mesh, so it goes first.
    ~Detour() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }

    // The polygon nearest `p` within `reach` sideways and the capsule's height
    // up and down, and the point of it nearest `p`; 0 if there is none.
    dtPolyRef nearest(const Vec3& p, const NavConfig& config, double reach, float* point) const {
        // The extents are half sizes, so the search box reaches that far to either side. `point`
        // has a meaning only when the returned ref is not 0.
        float center[3], extents[3];
        toFloats(p, center);
        toFloats(Vec3(reach, config.agentHeight, reach), extents);
        dtPolyRef ref = 0;
        query->findNearestPoly(center, extents, &filter, &ref, point);
        return ref;
    }
};

// These are defaulted here because Detour is a complete type only from here on, and destroying its
// owning pointer needs that.
NavMesh::NavMesh() = default;
NavMesh::~NavMesh() = default;
NavMesh::NavMesh(NavMesh&&) noexcept = default;
NavMesh& NavMesh::operator=(NavMesh&&) noexcept = default;

namespace {

// The meshes this process built, the latest used first, each as Detour's tile
// and what it was built from. The stages are deterministic, so the same corners,
// triangles, config and area give the same tile.
class BuiltMeshes {
public:
    static BuiltMeshes& instance() {
        static BuiltMeshes meshes;
        return meshes;
    }

    // Returns a copy, so the caller holds nothing inside `kept_` once the lock is released and
    // another thread may evict the entry.
    std::optional<std::vector<unsigned char>> find(const NavGeometry& geometry, const NavConfig& config,
                                                   const std::optional<NavArea>& area) {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) {
            return k.config == config && k.area == area &&
                   sameBits(k.vertices, geometry.vertices) && sameBits(k.triangles, geometry.triangles);
        });
        if (found == kept_.end()) return std::nullopt;
        // Moves the hit to the front and keeps the order of the rest: A, B, C with a hit on C
        // becomes C, A, B.
        std::rotate(kept_.begin(), found, found + 1);
        return kept_.front().tile;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        kept_.clear();
        bytes_ = 0;
    }

    void keep(const NavGeometry& geometry, const NavConfig& config, const std::optional<NavArea>& area,
              const std::vector<unsigned char>& tile) {
        const size_t bytes = sizeof(float) * geometry.vertices.size() + sizeof(int) * geometry.triangles.size() + tile.size();
        // The limit is a quarter of 32 MiB, 8 MiB. It also means that the loop below never evicts
        // the entry just added.
        if (bytes > kMaxBytes / 4) return;  // a huge level's mesh is built again rather than crowd out the rest
        std::lock_guard lock(mutex_);
        kept_.insert(kept_.begin(), Kept{geometry.vertices, geometry.triangles, config, area, tile, bytes});
        bytes_ += bytes;
        // Evicts from the back, the entries unused for longest. The size is subtracted before the
        // entry goes, which keeps `bytes_` equal to the sum over `kept_`.
        while (kept_.size() > kMaxKept || bytes_ > kMaxBytes) {
            bytes_ -= kept_.back().bytes;
            kept_.pop_back();
        }
    }

private:
    static constexpr size_t kMaxKept = 16, kMaxBytes = size_t(32) << 20;
    struct Kept {
        std::vector<float> vertices;
        std::vector<int> triangles;
        NavConfig config;
        std::optional<NavArea> area;
        std::vector<unsigned char> tile;
        size_t bytes;
    };
    template <class T>
    static bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
        // Compares bits, not values: 0 and -0 differ here, which costs a rebuild but cannot give a
        // wrong tile. Empty vectors are settled before memcmp, since their data may be null.
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
    }
    std::mutex mutex_;
    std::vector<Kept> kept_;
    size_t bytes_ = 0;
};

// Detour's tile for the polygons; empty when there are none or Detour refuses them.
std::vector<unsigned char> detourTile(PolyMesh& polygons, const NavConfig& config) {
    const rcPolyMesh& pm = *polygons.mesh;
    const rcPolyMeshDetail& dm = *polygons.detail;
    if (pm.npolys == 0) return {};
    // The rest of Detour's fields (links off the mesh, tiles) stay zero.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    dtNavMeshCreateParams params{.verts = pm.verts, .vertCount = pm.nverts, .polys = pm.polys, .polyFlags = pm.flags,
                                 .polyAreas = pm.areas, .polyCount = pm.npolys, .nvp = pm.nvp,
                                 .detailMeshes = dm.meshes, .detailVerts = dm.verts, .detailVertsCount = dm.nverts,
                                 .detailTris = dm.tris, .detailTriCount = dm.ntris};
#pragma GCC diagnostic pop
    params.walkableHeight = static_cast<float>(config.agentHeight);
    params.walkableRadius = static_cast<float>(config.agentRadius);
    params.walkableClimb = static_cast<float>(config.stepHeight);
    // The polygons' vertices are whole cells counted from this corner, so bounds and cell sizes
    // must come from the mesh itself.
    rcVcopy(params.bmin, pm.bmin);
    rcVcopy(params.bmax, pm.bmax);
    params.cs = pm.cs;
    params.ch = pm.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) return {};
    // Copied into a plain vector that the cache can keep and share; Detour's own block goes back
    // to its allocator.
    std::vector<unsigned char> tile(data, data + size);
    dtFree(data);
    return tile;
}

}  // namespace

uint64_t NavMesh::stagesRun() { return stagesRun_; }

void NavMesh::forgetBuilt() {
    BuiltMeshes::instance().clear();
    stagesRun_ = 0;
}

// Looks for a finished tile first and runs the stages on a miss. The geometry is moved into the
// mesh last, because both cache calls read it.
NavMesh NavMesh::build(NavGeometry geometry, const NavConfig& config, const NavArea* within) {
    BuiltMeshes& built = BuiltMeshes::instance();
    const std::optional<NavArea> area = within ? std::optional(*within) : std::nullopt;
    std::optional<std::vector<unsigned char>> tile = built.find(geometry, config, area);
    if (!tile) {
        // Starts as an empty tile, which stays if a stage returns null. That result is kept too,
        // so the same input does not run the stages again.
        tile.emplace();
        if (auto heightfield = rasterize(geometry, config, within))
            if (auto field = compact(*heightfield, config))
                if (auto polygons = polygonize(*field, config)) *tile = detourTile(*polygons, config);
        ++stagesRun_;
        built.keep(geometry, config, area, *tile);
    }
    NavMesh mesh = fromTile(*tile, config);
    mesh.geometry_ = std::move(geometry);
    return mesh;
}

// Goes round the cache and leaves the mesh without solids, as polygons alone do not tell which
// boxes they came from.
NavMesh NavMesh::build(PolyMesh& polygons, const NavConfig& config) { return fromTile(detourTile(polygons, config), config); }

// Each early return gives a mesh that has its config but answers empty() with true, since
// `detour_` is set last.
NavMesh NavMesh::fromTile(const std::vector<unsigned char>& tile, const NavConfig& config) {
    NavMesh built;
    built.config_ = config;
    if (tile.empty()) return built;
    // Detour frees the data it was given with the mesh.
    auto* data = static_cast<unsigned char*>(dtAlloc(tile.size(), DT_ALLOC_PERM));
    if (!data) return built;
    std::memcpy(data, tile.data(), tile.size());
    auto detour = std::make_unique<Detour>();
    // The flag hands the data to the mesh only when init succeeds; after a failure it is still
    // ours to free.
    if (dtStatusFailed(detour->mesh->init(data, static_cast<int>(tile.size()), DT_TILE_FREE_DATA))) {
        dtFree(data);
        return built;
    }
    // The number caps the nodes of one search. When they run out the path is partial, which path()
    // reports as none. On failure here the mesh, freed with `detour`, takes the data along.
    if (dtStatusFailed(detour->query->init(detour->mesh, 4096))) return built;
    detour->filter.setIncludeFlags(kWalkFlag);
    built.detour_ = std::move(detour);
    return built;
}

bool NavMesh::empty() const { return !detour_; }

std::optional<Vec3> NavMesh::nearestPoint(const Vec3& p) const {
    float nearest[3];
    // Reaches twice as far sideways as regionFrom and path: four radii, or 2 for a radius of 0.5.
    if (!detour_ || !detour_->nearest(p, config_, config_.agentRadius * 4, nearest)) return std::nullopt;
    return toVec(nearest);
}

NavRegion NavMesh::regionFrom(const Vec3& from) const {
    NavRegion region;
    float nearest[3];
    const dtPolyRef start = detour_ ? detour_->nearest(from, config_, config_.agentRadius * 2, nearest) : 0;
    if (!start) return region;
    // A flood over the polygons' links; the mesh is one tile, so links stay in it.
    std::vector<dtPolyRef> open{start};
    // The result doubles as the list of visited polygons. A polygon enters it when first seen, not
    // when opened, so loops in the mesh end and none is listed twice.
    region.polygons.push_back(start);
    while (!open.empty()) {
        dtPolyRef ref = open.back();
        open.pop_back();
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        // This call does not check the ref, which must therefore belong to this mesh; here it
        // comes from the mesh's own query or links.
        detour_->mesh->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
        for (unsigned int l = poly->firstLink; l != DT_NULL_LINK; l = tile->links[l].next) {
            dtPolyRef next = tile->links[l].ref;
            if (!next || std::find(region.polygons.begin(), region.polygons.end(), next) != region.polygons.end()) continue;
            region.polygons.push_back(next);
            open.push_back(next);
        }
    }
    return region;
}

// Tries each polygon of the region and keeps the nearest point, the earlier one on a tie. An empty
// region gives nothing. The refs have meaning only in the mesh whose regionFrom made them.
std::optional<Vec3> NavMesh::closestPointIn(const NavRegion& region, const Vec3& p) const {
    if (!detour_) return std::nullopt;
    float target[3], closest[3];
    toFloats(p, target);
    std::optional<Vec3> best;
    for (uint32_t ref : region.polygons) {
        if (dtStatusFailed(detour_->query->closestPointOnPoly(ref, target, closest, nullptr))) continue;
        Vec3 point = toVec(closest);
        if (!best || glm::distance(point, p) < glm::distance(*best, p)) best = point;
    }
    return best;
}

// Snaps both ends to the mesh, finds the polygons between them, then pulls the route tight to its
// corners. The first and last points are the snapped ends and may differ from the arguments. Empty
// means no route.
std::vector<Vec3> NavMesh::path(const Vec3& from, const Vec3& to) const {
    if (!detour_) return {};
    float startOn[3], endOn[3];
    const dtPolyRef startRef = detour_->nearest(from, config_, config_.agentRadius * 2, startOn);
    const dtPolyRef endRef = detour_->nearest(to, config_, config_.agentRadius * 2, endOn);
    if (!startRef || !endRef) return {};
    std::vector<dtPolyRef> polygons(kMaxPathPolygons);
    int count = 0;
    dtStatus status = detour_->query->findPath(startRef, endRef, startOn, endOn, &detour_->filter, polygons.data(),
                                               &count, kMaxPathPolygons);
    // A partial path ends elsewhere: the two are not connected.
    if (dtStatusFailed(status) || count == 0 || polygons[count - 1] != endRef) return {};
    std::vector<float> corners(kMaxPathPolygons * 3);
    int cornerCount = 0;
    detour_->query->findStraightPath(startOn, endOn, polygons.data(), count, corners.data(), nullptr, nullptr,
                                     &cornerCount, kMaxPathPolygons);
    std::vector<Vec3> points;
    for (int i = 0; i < cornerCount; ++i) points.push_back(toVec(&corners[i * 3]));
    return points;
}

// ---- the service ---------------------------------------------------------------------------

// Nothing per frame: meshes are built when asked for, so the row is of no consequence.
static ServiceRegistration<Navigation> serviceRegistration(ServiceOrder::TimelineMotions);

// True when the gathered boxes still stand for the same colliders with the same fields, so that at
// most their transforms differ. A count of 0 means nothing was gathered yet.
bool Navigation::solidsOnlyMoved() const {
    const Gathered& g = gathered_;
    if (g.count == 0 || g.colliderChanges != engine_.service<PhysicsWorld>().colliderChanges() ||
        g.fieldWrites != ShapeFieldWrites::count)
        return false;
    // No collider left, so every box's object is still there; one given to destroy
    // leaves the standing objects before its colliders go dead.
    return !engine_.hasPendingDestroys() || std::none_of(g.geometry.boxes.begin(), g.geometry.boxes.end(),
                        [](const SolidBox& box) { return box.object->isDestroyPending(); });
}

const NavGeometry& Navigation::solids() {
    Gathered& g = gathered_;
    if (solidsOnlyMoved()) {
        // The same colliders in the same order: only the boxes of what moved change.
        bool moved = false;
        // Boxes, colliders and versions share their indices, so a changed transform version points
        // straight to the box to replace.
        for (size_t i = 0; i < g.versions.size(); ++i)
            if (const uint64_t version = g.geometry.boxes[i].object->transform().version(); version != g.versions[i]) {
                g.geometry.replaceBox(i, solidBoxOf(*g.colliders[i]));
                g.versions[i] = version;
                moved = true;
            }
        // Goes up by one however many boxes moved, and not at all if none did. keptOrBuilt
        // compares it to see whether a mesh's copy of the solids is out of date.
        g.count += moved;
        return g.geometry;
    }
    g.geometry = gatherSolids(standingObjects(engine_), {}, &g.colliders);
    g.colliderChanges = engine_.service<PhysicsWorld>().colliderChanges();
    g.fieldWrites = ShapeFieldWrites::count;
    g.versions.clear();
    for (const SolidBox& box : g.geometry.boxes) g.versions.push_back(box.object->transform().version());
    ++g.count;
    return g.geometry;
}

const NavMesh& Navigation::mesh() {
    const NavGeometry& geometry = solids();
    // Only a mesh of the whole scene fits; one built around two points would lack ground
    // elsewhere.
    return keptOrBuilt([&](const Kept& k) { return !k.area && sameSolids(geometry.boxes, k.builtFrom); }, std::nullopt);
}

const NavMesh& Navigation::meshAround(const Vec3& from, const Vec3& to) {
    // The ends well inside, and room around them for a way round what stands between.
    constexpr double kInside = 2, kAround = 2;
    // What is needed reaches 2 past the ends, what is built 4. From x = 0 to 10 the mesh covers -4
    // to 14 and is asked for -2 to 12, so either end can move 2 outwards before another is built.
    const NavArea needed = NavArea::around(from, to, kInside);
    const NavGeometry& geometry = solids();
    return keptOrBuilt([&](const Kept& k) { return k.area && k.area->contains(needed) && sameSolids(geometry.boxes, k.builtFrom); },
                       NavArea::around(from, to, kInside + kAround));
}

const NavConfig& Navigation::walkingConfig() {
    const std::pair<uint64_t, uint64_t> now{engine_.objectChanges(), ShapeFieldWrites::count};
    // The player is looked up again only after a change of objects or a write to a shape field,
    // the two things this cache takes as able to alter the capsule.
    if (walkingConfigOf_ != now) {
        walkingConfig_ = navConfigFor(walkingPlayer(standingObjects(engine_)));
        walkingConfigOf_ = now;
    }
    return walkingConfig_;
}

const NavMesh& Navigation::keptOrBuilt(const std::function<bool(const Kept&)>& fits, std::optional<NavArea> area) {
    const NavGeometry& geometry = gathered_.geometry;
    const NavConfig& config = walkingConfig();
    const int index = engine_.activeSceneIndex();
    // With no active scene the name is empty, and such meshes share one entry.
    const std::string file = index >= 0 ? engine_.manifest().scenes[index].file.string() : std::string();
    std::vector<Kept>& kept = kept_[file];
    auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.config == config && fits(k); });
    if (found == kept.end()) {
        ++builds_;
        // The mesh unused for longest makes room, and references to it handed out earlier end
        // here.
        if (kept.size() == kKeptPerScene) kept.pop_back();
        auto mesh = std::make_unique<NavMesh>(NavMesh::build(geometry, config, area ? &*area : nullptr));
        kept.insert(kept.begin(), Kept{geometry.boxes, config, std::move(mesh), gathered_.count, area});
    } else {
        std::rotate(kept.begin(), found, found + 1);
        if (kept.front().geometryOf != gathered_.count) {
            // The solids moved less than the tolerance, so the polygons stay and only the boxes
            // are refreshed. `builtFrom` is left alone, so drift adds up: steps of 0.004 pass
            // twice, and the third, at 0.012, brings a rebuild.
            kept.front().mesh->geometry_ = geometry;  // the poses of the objects standing now
            kept.front().geometryOf = gathered_.count;
        }
    }
    NavMesh& mesh = *kept.front().mesh;
    // Counts switches to another mesh than the last one returned; refreshed boxes in the same mesh
    // do not count.
    if (&mesh != latest_) ++changes_;
    latest_ = &mesh;
    return mesh;
}

}  // namespace shiver
