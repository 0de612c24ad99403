#include "window/world_view.h"

#include <algorithm>
#include <array>
#include <functional>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/services/camera.h"
#include "platform/services/physics.h"
#include "platform/services/physics_state.h"

namespace shiver::window {

namespace {

constexpr float kPlayerEyeHeight = 0.8f;

// The engine's left-handed world to the drawing frame, and back: Z flipped.
const glm::dmat4 kFlipZ = glm::scale(glm::dmat4(1), glm::dvec3(1, 1, -1));

glm::mat4 toDrawingFrame(const glm::dmat4& engineMatrix) { return glm::mat4(kFlipZ * engineMatrix * kFlipZ); }

glm::dmat4 pose(const Vec3& position, const Quat& rotation) {
    return glm::translate(glm::dmat4(1), position) * glm::mat4_cast(rotation);
}

bool related(const SceneObject& a, const SceneObject* eye) {
    if (!eye) return false;
    for (const SceneObject* p = &a; p; p = p->parent())
        if (p == eye) return true;
    for (const SceneObject* p = eye; p; p = p->parent())
        if (p == &a) return true;
    return false;
}

class ShapeBuilder {
public:
    explicit ShapeBuilder(std::vector<WorldShape>& out) : out_(out) {}

    // The shape exactly as the physics world places it.
    void add(const Collider& collider) {
        const Transform& t = collider.object().transform();
        const shiver::WorldShape placed =
            placeShape(collider.shape(), t.position(), t.rotation(), t.lossyScale(), collider.center);
        const glm::dmat4 at = pose(placed.position, placed.rotation);
        const Color color = tagColor(collider.object().tag());
        switch (placed.kind) {
            case ShapeOutline::Kind::Box:
                push(WorldShape::Mesh::Cube, glm::scale(at, 2.0 * placed.halfExtents), color);
                break;
            case ShapeOutline::Kind::Sphere:
                push(WorldShape::Mesh::Sphere, glm::scale(at, Vec3(2 * placed.radius)), color);
                break;
            case ShapeOutline::Kind::Capsule: {
                // The unit meshes stand along Y; turn Y onto the capsule's axis.
                glm::dmat4 standing = at;
                if (placed.axis == 0) standing = glm::rotate(at, glm::radians(90.0), Vec3(0, 0, 1));
                if (placed.axis == 2) standing = glm::rotate(at, glm::radians(90.0), Vec3(1, 0, 0));
                const double diameter = 2 * placed.radius, body = 2 * placed.halfSegment;
                push(WorldShape::Mesh::Cylinder, glm::scale(standing, Vec3(diameter, body, diameter)), color);
                for (double end : {-placed.halfSegment, placed.halfSegment})
                    push(WorldShape::Mesh::Sphere,
                         glm::scale(glm::translate(standing, Vec3(0, end, 0)), Vec3(diameter)), color);
                break;
            }
        }
    }

private:
    void push(WorldShape::Mesh mesh, const glm::dmat4& model, Color color) {
        out_.push_back({mesh, toDrawingFrame(model), color});
    }
    std::vector<WorldShape>& out_;
};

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
    auto channel = [&](int shift) { return 0.3f + 0.6f * static_cast<float>((h >> shift) & 0xff) / 255.0f; };
    return {channel(0), channel(8), channel(16), 1};
}

WorldView buildWorldView(Engine& engine) {
    WorldView view;
    const SceneObject* eye = mainCamera(engine);
    const SceneObject* player = nullptr;
    if (!eye) {
        auto players = engine.findActiveWithTag("Player");
        if (!players.empty()) player = players.front();
    }
    if (eye) {
        const Transform& t = eye->transform();
        view.eye.view = glm::inverse(toDrawingFrame(pose(t.position(), t.rotation())));
        if (auto* camera = eye->getComponent<Camera>()) view.eye.fieldOfView = camera->fieldOfView;
    } else if (player) {
        const Transform& t = player->transform();
        view.eye.view = glm::inverse(toDrawingFrame(pose(t.position() + Vec3(0, kPlayerEyeHeight, 0), t.rotation())));
    } else {
        // Above and behind the origin, looking along +Z and a little down.
        const Quat down = angleAxis(20, Vec3(1, 0, 0));
        view.eye.view = glm::inverse(toDrawingFrame(pose(Vec3(0, 4, -8), down)));
    }

    ShapeBuilder shapes(view.shapes);
    const SceneObject* viewer = eye ? eye : player;
    for (auto& object : engine.objects()) {
        if (!object->activeInTree() || related(*object, viewer)) continue;
        for (auto& component : object->components())
            if (auto* collider = dynamic_cast<const Collider*>(component.get());
                collider && collider->isLive() && !collider->isTrigger)
                shapes.add(*collider);
    }
    return view;
}

}  // namespace shiver::window
