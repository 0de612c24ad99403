/*
 * Walks the engine's objects once and turns their live components into flat lists of unit-mesh
 * matrices and lights, moved into the drawing frame on the way. buildWorldView picks the eye
 * first, because it decides which shapes are left out and which lights are kept. The later helpers
 * work on the finished view alone: one drops shapes outside the view, others tell which lights
 * reach a shape, and the comparisons tell whether two views are drawn alike. These go through the
 * lists in order, so another order counts as another view.
 */
#include "window/world_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/services/animation.h"
#include "platform/services/camera.h"
#include "platform/services/physics.h"
#include "platform/services/physics_state.h"
#include "platform/services/visuals.h"

namespace shiver::window {

namespace {

// The engine's left-handed world to the drawing frame, and back: Z flipped.
const glm::dmat4 kFlipZ = glm::scale(glm::dmat4(1), glm::dvec3(1, 1, -1));

// Flipping Z on both sides changes the frame of the mesh as well as of the world, so the
// determinant keeps its sign and faces are not turned inside out. A move by (1, 2, 3) becomes one
// by (1, 2, -3). Narrowing to float comes last.
glm::mat4 toDrawingFrame(const glm::dmat4& engineMatrix) { return glm::mat4(kFlipZ * engineMatrix * kFlipZ); }
glm::vec3 toDrawingFrame(const Vec3& v) { return glm::vec3(v.x, v.y, -v.z); }

glm::dmat4 pose(const Vec3& position, const Quat& rotation) {
    return glm::translate(glm::dmat4(1), position) * glm::mat4_cast(rotation);
}

// Whether `a` is the eye's object or one of its parents.
bool carriesEye(const SceneObject& a, const SceneObject* eye) {
    // A null eye skips the loop, so a scene without a camera leaves no object out.
    for (const SceneObject* p = eye; p; p = p->parent())
        if (p == &a) return true;
    return false;
}

// Wider than carriesEye: the second walk climbs from a, so whatever hangs below the eye counts
// too.
bool related(const SceneObject& a, const SceneObject* eye) {
    if (carriesEye(a, eye)) return true;
    for (const SceneObject* p = &a; p && eye; p = p->parent())
        if (p == eye) return true;
    return false;
}

// The unit meshes stand along Y; turns Y onto a capsule's axis.
glm::dmat4 alongAxis(const glm::dmat4& at, int axis) {
    if (axis == 0) return glm::rotate(at, glm::radians(90.0), Vec3(0, 0, 1));
    if (axis == 2) return glm::rotate(at, glm::radians(90.0), Vec3(1, 0, 0));
    return at;
}

class ShapeBuilder {
public:
    explicit ShapeBuilder(std::vector<WorldShape>& out) : out_(out) {}

    void add(const Shape& shape) {
        const Transform& t = shape.object().transform();
        const Vec3 scale = t.lossyScale();
        // The centre is applied inside the scale, so it is in the object's own units: with a scale
        // of 2, a centre of (0, 1, 0) lies 2 units along the object's up axis.
        const glm::dmat4 at = glm::translate(glm::scale(pose(t.position(), t.rotation()), scale), shape.center);
        WorldShape drawn{.color = shape.color, .texture = shape.texture.name};
        const Vec3 s = shape.size;
        // Counts copies from the scaled size, so a stretched object repeats its texture instead of
        // stretching it: size 4 at scale 1.5 with a tileSize of 2 gives 3 copies.
        auto tiles = [&](const Vec3& across) { return glm::vec3(across * scale / static_cast<double>(shape.tileSize)); };
        switch (shape.shape) {
            case ShapeKind::Box: push(drawn, WorldShape::Mesh::Cube, glm::scale(at, s), tiles(s)); break;
            case ShapeKind::Sphere: push(drawn, WorldShape::Mesh::Sphere, glm::scale(at, s), tiles(s)); break;
            case ShapeKind::Cylinder: push(drawn, WorldShape::Mesh::Cylinder, glm::scale(at, s), tiles(s)); break;
            // The mesh has no thickness, so s.y stays out of the matrix. A Y scale of 0 would make
            // it singular, and toUnitBox could then not invert it to sort out the lights.
            case ShapeKind::Plane: push(drawn, WorldShape::Mesh::Plane, glm::scale(at, Vec3(s.x, 1, s.z)), tiles(s)); break;
            case ShapeKind::Capsule: capsule(drawn, at, s.x, s.z, s.y, tiles(s)); break;
        }
    }

    void add(const Model& model) {
        const Transform& t = model.object().transform();
        const glm::dmat4 at = glm::translate(glm::scale(pose(t.position(), t.rotation()), t.lossyScale()), model.center);
        WorldShape drawn{.color = model.color, .file = model.file};
        push(drawn, WorldShape::Mesh::Model, glm::scale(at, model.scale), glm::vec3(1));
    }

    // The collider exactly as the physics world places it, as an outline.
    void add(const Collider& collider) {
        const Transform& t = collider.object().transform();
        // placeShape has already taken in the object's scale and the collider's centre, so the
        // pose below needs position and rotation only; scaling again would count the scale twice.
        const shiver::WorldShape placed =
            placeShape(collider.shape(), t.position(), t.rotation(), t.lossyScale(), collider.center);
        const glm::dmat4 at = pose(placed.position, placed.rotation);
        WorldShape drawn{.color = tagColor(collider.object().tag()), .outline = true};
        const glm::vec3 one(1);
        switch (placed.kind) {
            case ShapeOutline::Kind::Box: push(drawn, WorldShape::Mesh::Cube, glm::scale(at, 2.0 * placed.halfExtents), one); break;
            case ShapeOutline::Kind::Sphere: push(drawn, WorldShape::Mesh::Sphere, glm::scale(at, Vec3(2 * placed.radius)), one); break;
            case ShapeOutline::Kind::Capsule: {
                const double diameter = 2 * placed.radius;
                capsule(drawn, alongAxis(at, placed.axis), diameter, diameter, diameter + 2 * placed.halfSegment, one);
                break;
            }
        }
    }

private:
    // A cylinder between two half-buried spheres, `height` long with the caps.
    void capsule(const WorldShape& drawn, const glm::dmat4& at, double width, double depth, double height, glm::vec3 tiles) {
        // The caps take up one width of the height: 1.8 high and 0.8 wide leaves a body of 1, with
        // sphere centres at -0.5 and 0.5. A height below the width holds the body at 0 instead of
        // giving a negative scale.
        const double body = std::max(0.0, height - width);
        push(drawn, WorldShape::Mesh::Cylinder, glm::scale(at, Vec3(width, body, depth)), tiles);
        for (double end : {-body / 2, body / 2})
            push(drawn, WorldShape::Mesh::Sphere, glm::scale(glm::translate(at, Vec3(0, end, 0)), Vec3(width, width, depth)),
                 tiles);
    }

    void push(WorldShape drawn, WorldShape::Mesh mesh, const glm::dmat4& model, glm::vec3 tiles) {
        drawn.mesh = mesh;
        drawn.model = toDrawingFrame(model);
        drawn.tiles = tiles;
        out_.push_back(drawn);
    }
    std::vector<WorldShape>& out_;
};

WorldLight worldLight(const Light& light) {
    const Transform& t = light.object().transform();
    const Color& c = light.color;
    return {light.kind, toDrawingFrame(t.position()), toDrawingFrame(t.forward()),
            glm::vec3(c.r, c.g, c.b) * light.intensity(), light.range, light.spotAngle};
}

// How far an animator in a state named "FadeOut" has gone through it.
float fadeOf(const Animator& animator) {
    if (animator.currentState() != "FadeOut") return 0;
    // The length comes from the list of states: 0.5 s into a state of 2 s gives 0.25. A length of
    // 0 or less counts as finished, which also avoids the division.
    for (const AnimatorState& state : animator.states)
        if (state.name == "FadeOut")
            return state.length > 0 ? static_cast<float>(std::clamp(animator.stateTime() / state.length, 0.0, 1.0)) : 1;
    return 0;
}

}  // namespace

Color tagColor(std::string_view tag) {
    struct Entry {
        std::string_view tag;
        Color color;
    };
    static constexpr std::array kTags = {
        Entry{"Untagged", {0.62f, 0.62f, 0.6f, 1}},  Entry{"Player", {0.25f, 0.45f, 0.95f, 1}},
        Entry{"Door", {0.55f, 0.35f, 0.18f, 1}},     Entry{"DoorZ", {0.6f, 0.4f, 0.2f, 1}},
        Entry{"DoorUp", {0.5f, 0.32f, 0.2f, 1}},     Entry{"Drawer", {0.7f, 0.5f, 0.3f, 1}},
        Entry{"Key", {0.95f, 0.8f, 0.15f, 1}},       Entry{"Usable", {0.95f, 0.7f, 0.2f, 1}},
        Entry{"Objective", {0.2f, 0.8f, 0.35f, 1}},  Entry{"Fuse", {0.3f, 0.9f, 0.6f, 1}},
        Entry{"Bomb", {0.9f, 0.15f, 0.12f, 1}},      Entry{"Civilian", {0.2f, 0.8f, 0.85f, 1}},
        Entry{"BossZombie", {0.45f, 0.6f, 0.2f, 1}}, Entry{"Radio", {0.6f, 0.3f, 0.7f, 1}},
    };
    for (auto& e : kTags)
        if (e.tag == tag) return e.color;
    // Any other tag gets a steady colour of its own from its name.
    size_t h = std::hash<std::string_view>{}(tag);
    // Maps one byte of the hash onto 0.3 to 0.9, away from black: a byte of 51 gives 0.3 + 0.12 =
    // 0.42. std::hash promises the same result for the same name only within one run of the
    // program.
    auto channel = [&](int shift) { return 0.3f + 0.6f * static_cast<float>((h >> shift) & 0xff) / 255.0f; };
    return {channel(0), channel(8), channel(16), 1};
}

void buildWorldView(Engine& engine, WorldView& view, bool showColliders) {
    view.shapes.clear();
    view.lights.clear();
    view.fade = 0;
    const SceneObject* eye = mainCamera(engine);
    if (eye) {
        const Transform& t = eye->transform();
        view.eye.view = glm::inverse(toDrawingFrame(pose(t.position(), t.rotation())));
        view.eye.fieldOfView = eye->getComponent<Camera>()->fieldOfView;
    } else {
        // Above and behind the origin, looking along +Z and a little down.
        const Quat down = angleAxis(20, Vec3(1, 0, 0));
        view.eye.view = glm::inverse(toDrawingFrame(pose(Vec3(0, 4, -8), down)));
        view.eye.fieldOfView = 60;
    }
    if (const SceneLighting* lighting = sceneLighting(engine)) {
        view.ambient = lighting->ambient;
        view.sky = lighting->sky;
        view.fogColor = lighting->fogColor;
        view.fogStart = lighting->fogStart;
        // Keeps the fog's span above zero: a fogEnd of 10 with a fogStart of 25 becomes 25.01.
        view.fogEnd = std::max(lighting->fogEnd, lighting->fogStart + 0.01f);
    } else {
        // The view may still hold the last frame's values, so the defaults have to be written
        // again when the scene has no lighting.
        const WorldView defaults;
        view.ambient = defaults.ambient, view.sky = defaults.sky, view.fogColor = defaults.fogColor;
        view.fogStart = defaults.fogStart, view.fogEnd = defaults.fogEnd;
    }

    ShapeBuilder shapes(view.shapes);
    for (auto& object : engine.objects()) {
        if (!object->activeInTree()) continue;
        // Holds back shapes and models alone: a light or an animator on the player's body still
        // counts.
        const bool body = carriesEye(*object, eye);
        for (auto& component : object->components()) {
            if (!component->isLive()) continue;
            const Component* c = component.get();
            if (auto* shape = dynamic_cast<const Shape*>(c)) {
                if (!body) shapes.add(*shape);
            } else if (auto* model = dynamic_cast<const Model*>(c)) {
                if (!body) shapes.add(*model);
            } else if (auto* light = dynamic_cast<const Light*>(c)) {
                view.lights.push_back(worldLight(*light));
            } else if (auto* animator = dynamic_cast<const Animator*>(c)) {
                view.fade = std::max(view.fade, fadeOf(*animator));
            } else if (auto* collider = dynamic_cast<const Collider*>(c);
                       collider && showColliders && !related(*object, eye)) {
                // Goes by related instead of body, so colliders carried by the eye's children are
                // left out too, although their shapes are drawn.
                shapes.add(*collider);
            }
        }
    }
    // Up to kMaxLights the list keeps the order of the objects; beyond that the best ranked move
    // to the front and the rest are cut off. Of 10 lights, 2 of them directional, those 2 and the
    // 6 nearest stay.
    if (view.lights.size() > kMaxLights) {
        const glm::vec3 at(glm::inverse(view.eye.view)[3]);
        auto rank = [&](const WorldLight& l) {
            // Squared distances are 0 or more, so -1 puts directional lights ahead of the others;
            // ordering needs no square root.
            return l.kind == LightKind::Directional ? -1.0f : glm::dot(l.position - at, l.position - at);
        };
        std::partial_sort(view.lights.begin(), view.lights.begin() + kMaxLights, view.lights.end(),
                          [&](const WorldLight& a, const WorldLight& b) { return rank(a) < rank(b); });
        view.lights.resize(kMaxLights);
    }
}

namespace {

template <int N>
bool within(const glm::vec<N, float>& a, const glm::vec<N, float>& b) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec<N, float>(kUnseenMove)));
}

bool within(const glm::mat4& a, const glm::mat4& b) {
    for (int column = 0; column < 4; ++column)
        if (!within(a[column], b[column])) return false;
    return true;
}

}  // namespace

// Only the placement has a tolerance; colour, range and angle must match exactly, so a flicker
// counts as a change.
bool alike(const WorldLight& a, const WorldLight& b) {
    return a.kind == b.kind && within(a.position, b.position) && within(a.direction, b.direction) && a.color == b.color &&
           a.range == b.range && a.spotAngle == b.spotAngle;
}

bool alike(const WorldShape& a, const WorldShape& b) {
    return a.mesh == b.mesh && within(a.model, b.model) && a.color == b.color && a.texture == b.texture &&
           a.tiles == b.tiles && a.file == b.file && a.outline == b.outline;
}

bool WorldView::eyeLike(const WorldView& other) const {
    return within(eye.view, other.eye.view) && eye.fieldOfView == other.eye.fieldOfView;
}

bool WorldView::looksLike(const WorldView& other) const {
    auto eq = [](auto& a, auto& b) { return alike(a, b); };
    // The four-iterator form of std::equal also compares lengths, so one shape more or less makes
    // the views differ.
    return std::equal(shapes.begin(), shapes.end(), other.shapes.begin(), other.shapes.end(), eq) && litLike(other);
}

bool WorldView::litLike(const WorldView& other) const {
    auto eq = [](auto& a, auto& b) { return alike(a, b); };
    return std::equal(lights.begin(), lights.end(), other.lights.begin(), other.lights.end(), eq) && settingsLike(other);
}

bool WorldView::settingsLike(const WorldView& other) const {
    return eyeLike(other) && ambient == other.ambient && sky == other.sky && fogColor == other.fogColor &&
           fogStart == other.fogStart && fogEnd == other.fogEnd && fade == other.fade;
}

void leaveOutUnseen(WorldView& view, float aspect) {
    // Half the view's height and width at distance 1: a field of view of 90 degrees and an aspect
    // of 2 give 1 and 2.
    const float up = std::tan(glm::radians(view.eye.fieldOfView) / 2), across = up * aspect;
    const float upLength = std::sqrt(1 + up * up), acrossLength = std::sqrt(1 + across * across);
    std::erase_if(view.shapes, [&](const WorldShape& shape) {
        if (shape.mesh == WorldShape::Mesh::Model) return false;
        // A sphere around the unit mesh (its corners lie within half the sum of the axes).
        const glm::mat4& m = shape.model;
        // Sides of 2, 4 and 4 give a radius of 5, though the corners lie 3 away. Too large a
        // sphere merely keeps a shape that is not seen; too small a one would drop a visible
        // shape.
        const float radius = 0.5f * (glm::length(glm::vec3(m[0])) + glm::length(glm::vec3(m[1])) + glm::length(glm::vec3(m[2])));
        const glm::vec3 c(view.eye.view * m[3]);  // the eye looks down -Z
        // Depth is -c.z. Each side test takes the centre's distance from a slanted plane, abs
        // covering two opposite planes at once: with up at 1, a centre at (0, 5, -3) is (5 - 3) /
        // 1.41 = 1.41 outside the top, so a radius of 1 drops it and 2 keeps it.
        return c.z - radius > -kNearPlane || -c.z - radius > kFarPlane || (std::abs(c.y) + c.z * up) / upLength > radius ||
               (std::abs(c.x) + c.z * across) / acrossLength > radius;
    });
}

namespace {

// The world to the unit mesh of the shape, where the nearest point of its box
// is found by clamping; none where that does not hold: a model, whose size is
// its file's, or a box whose axes are not square to each other (sheared by a
// parent's uneven scale) or that is flat.
std::optional<glm::mat4> toUnitBox(const WorldShape& shape) {
    const glm::mat4& m = shape.model;
    const glm::vec3 x(m[0]), y(m[1]), z(m[2]);
    const float squareness = std::abs(glm::dot(x, y)) + std::abs(glm::dot(y, z)) + std::abs(glm::dot(z, x));
    // Squareness is measured against the squared axis lengths, so that test does not depend on the
    // shape's size; the determinant has a fixed limit. Without a matrix, reachesBox lets the light
    // through.
    if (shape.mesh == WorldShape::Mesh::Model || std::abs(glm::determinant(glm::mat3(m))) <= 1e-12f ||
        squareness > 1e-4f * (glm::dot(x, x) + glm::dot(y, y) + glm::dot(z, z)))
        return std::nullopt;
    return glm::inverse(m);
}

// Clamps the light's place in unit space to the box and measures back in the world. For a cube of
// side 2 at the origin and a light at (4, 0, 0), local x is 2, clamped to 0.5, back at 1: the
// distance is 3, so a range of 3.5 reaches it. A spot's cone is not looked at, so one aimed
// elsewhere still counts.
bool reachesBox(const WorldLight& light, const WorldShape& shape, const std::optional<glm::mat4>& toUnit) {
    if (!toUnit || light.kind == LightKind::Directional) return true;
    const glm::vec3 local(*toUnit * glm::vec4(light.position, 1));
    const glm::vec3 nearest(shape.model * glm::vec4(glm::clamp(local, glm::vec3(-0.5f), glm::vec3(0.5f)), 1));
    return glm::length(nearest - light.position) < light.range;
}

}  // namespace

void lightsReaching(const WorldShape& shape, const std::vector<WorldLight>& lights, std::vector<size_t>& reaching) {
    reaching.clear();
    // Worked out once for all the lights, as it needs a matrix inverse; reaches pays for it on
    // each call.
    const std::optional<glm::mat4> toUnit = toUnitBox(shape);
    for (size_t i = 0; i < lights.size(); ++i)
        if (reachesBox(lights[i], shape, toUnit)) reaching.push_back(i);
}

bool reaches(const WorldLight& light, const WorldShape& shape) { return reachesBox(light, shape, toUnitBox(shape)); }

WorldView buildWorldView(Engine& engine, bool showColliders) {
    WorldView view;
    buildWorldView(engine, view, showColliders);
    return view;
}

}  // namespace shiver::window
