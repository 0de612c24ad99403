// Rays: the broadphase finds candidates, exact box, sphere and capsule maths
// finds the nearest hit.
#include "platform/services/physics_state.h"

namespace shiver {

namespace {

constexpr double kRayReach = 1e6;          // rays longer than this are cut here
constexpr double kBroadphaseSlack = 0.01;  // the broadphase ray is float: reach a little further

// ---- exact rays, in the shape's own frame --------------------------------------------

struct LocalHit {
    // Measured along a unit direction; the shape's frame only turns and shifts the ray, so this is
    // also the world distance.
    double distance;
    Vec3 normal;
};

// Clips the ray against the three pairs of faces: it enters at the latest entry and must do so
// before the earliest exit. From (-5, 0, 0) along +x at half extents of 1, x gives 4 and 6, y and
// z are parallel and within, so the hit is at 4 with normal (-1, 0, 0).
std::optional<LocalHit> rayBox(const Vec3& o, const Vec3& d, const Vec3& h, double maxDistance) {
    double tNear = -INFINITY, tFar = INFINITY;
    int nearAxis = -1;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these faces never crosses them: it misses if it starts outside the
        // pair, and otherwise this axis sets no limit.
        if (d[i] == 0) {
            if (std::abs(o[i]) > h[i]) return std::nullopt;
            continue;
        }
        double t1 = (-h[i] - o[i]) / d[i], t2 = (h[i] - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tNear) tNear = t1, nearAxis = i;
        tFar = std::min(tFar, t2);
    }
    // tNear < 0: the ray starts inside (or leaves from the surface).
    if (nearAxis < 0 || tNear < 0 || tNear > tFar || tNear > maxDistance) return std::nullopt;
    Vec3 n(0);
    n[nearAxis] = d[nearAxis] > 0 ? -1 : 1;
    return LocalHit{tNear, n};
}

// Entry distance into a sphere of radius r at c, for an origin outside it.
std::optional<double> raySphereEntry(const Vec3& o, const Vec3& d, const Vec3& c, double r) {
    // With d of unit length, the distance solves t^2 + 2bt + k = 0, and the smaller root is the
    // entry. From (-5, 0, 0) along +x at radius 1, b = -5, k = 24 and disc = 1, so t = 4.
    Vec3 oc = o - c;
    double b = glm::dot(oc, d), k = glm::dot(oc, oc) - r * r;
    double disc = b * b - k;
    if (disc < 0) return std::nullopt;
    double t = -b - std::sqrt(disc);
    if (t < 0) return std::nullopt;
    return t;
}

std::optional<LocalHit> raySphere(const Vec3& o, const Vec3& d, double r, double maxDistance) {
    if (glm::dot(o, o) < r * r) return std::nullopt;  // starts inside
    auto t = raySphereEntry(o, d, Vec3(0), r);
    if (!t || *t > maxDistance) return std::nullopt;
    Vec3 p = o + d * *t;
    return LocalHit{*t, r > 0 ? p / r : -d};
}

// The capsule is the segment from -h to h along `axis`, thickened by r. Its side and its two end
// spheres are tried separately and the nearest entry wins; the hidden halves of the spheres lie
// inside the capsule, so a ray from outside cannot meet them first.
std::optional<LocalHit> rayCapsule(const Vec3& o, const Vec3& d, double r, double h, int axis, double maxDistance) {
    auto closestOnSegment = [&](const Vec3& p) {
        Vec3 q(0);
        q[axis] = std::clamp(p[axis], -h, h);
        return q;
    };
    Vec3 oq = o - closestOnSegment(o);
    if (glm::dot(oq, oq) < r * r) return std::nullopt;  // starts inside
    double best = INFINITY;
    // The side: an infinite cylinder, kept where it lies between the caps.
    Vec3 oPerp = o, dPerp = d;
    oPerp[axis] = 0;
    dPerp[axis] = 0;
    double a = glm::dot(dPerp, dPerp);
    // A ray almost along the axis has no usable side equation; the end spheres alone decide.
    if (a > 1e-18) {
        double b = glm::dot(oPerp, dPerp), k = glm::dot(oPerp, oPerp) - r * r;
        double disc = b * b - a * k;
        if (disc >= 0) {
            double t = (-b - std::sqrt(disc)) / a;
            // For r = 0.5 and h = 1 on y, a ray from (-3, 1.2, 0) along +x meets the cylinder at
            // 2.5, but 1.2 is past h, so this is dropped and the upper sphere gives about 2.54.
            if (t >= 0 && std::abs(o[axis] + t * d[axis]) <= h) best = t;
        }
    }
    for (double end : {-h, h}) {
        Vec3 c(0);
        c[axis] = end;
        if (auto t = raySphereEntry(o, d, c, r)) best = std::min(best, *t);
    }
    // If nothing was met, best is still infinite and fails here, as raycast keeps the limit
    // finite.
    if (!(best <= maxDistance)) return std::nullopt;
    Vec3 p = o + d * best;
    Vec3 n = p - closestOnSegment(p);
    double len = glm::length(n);
    return LocalHit{best, len > 0 ? n / len : -d};
}

std::optional<LocalHit> rayShape(const WorldShape& w, const Vec3& origin, const Vec3& dir, double maxDistance) {
    // The conjugate of a unit quaternion is its inverse.
    Quat inverse = glm::conjugate(w.rotation);
    Vec3 o = inverse * (origin - w.position), d = inverse * dir;
    std::optional<LocalHit> hit;
    switch (w.kind) {
        case ShapeOutline::Kind::Box: hit = rayBox(o, d, w.halfExtents, maxDistance); break;
        case ShapeOutline::Kind::Sphere: hit = raySphere(o, d, w.radius, maxDistance); break;
        case ShapeOutline::Kind::Capsule: hit = rayCapsule(o, d, w.radius, w.halfSegment, w.axis, maxDistance); break;
    }
    if (hit) hit->normal = w.rotation * hit->normal;
    return hit;
}

}  // namespace

// ---- rays ------------------------------------------------------------------------------

struct PhysicsWorld::RayQuery : btBroadphaseRayCallback {
    RayQuery(const btVector3& from, const btVector3& to, const Vec3& origin, const Vec3& dir, double maxDistance)
        : origin(origin), dir(dir), best(maxDistance) {
        btVector3 d = to - from;
        btVector3 unit = d.normalized();
        for (int i = 0; i < 3; ++i) {
            // Bullet's tree test multiplies by these inverses, so a zero component gets a huge
            // value in place of a division by zero.
            m_rayDirectionInverse[i] = unit[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / unit[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0;
        }
        m_lambda_max = unit.dot(d);
    }
    bool process(const btBroadphaseProxy* proxy) override {
        int group = proxy->m_collisionFilterGroup;
        if (group != kSolidGroup && group != kAttachedGroup) return true;
        Collider* c = colliderOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!c || !seenByQueries(*c)) return true;
        // The best distance so far is the limit, so farther shapes drop out early; a hit at
        // exactly that distance still comes back, which the tie rule below needs.
        auto h = rayShape(physicsState(*c).world, origin, dir, best);
        // Equal distances go to the older collider, whatever order the tree gives.
        if (h && (!hit || h->distance < best || physicsState(*c).sequence < physicsState(*hit->collider).sequence)) {
            best = h->distance;
            hit = RayHit{c, &c->object(), h->distance, origin + dir * h->distance, h->normal};
        }
        return true;
    }
    Vec3 origin, dir;
    double best;
    std::optional<RayHit> hit;
};

std::optional<RayHit> PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction, double maxDistance) {
    double length = glm::length(direction);
    // Written as negated comparisons so that NaN is turned away along with a zero direction and a
    // negative distance.
    if (!(length > 0) || !(maxDistance >= 0)) return std::nullopt;
    Vec3 dir = direction / length;
    double reach = std::min(maxDistance, kRayReach);
    // The slack only widens the search for candidates. With maxDistance 10 the tree is searched to
    // 10.01, but the exact test keeps 10 as its limit.
    btVector3 from = toBt(origin), to = toBt(origin + dir * (reach + kBroadphaseSlack));
    RayQuery query(from, to, origin, dir, reach);
    bullet_->broadphase.rayTest(from, to, query);
    return query.hit;
}

}  // namespace shiver
