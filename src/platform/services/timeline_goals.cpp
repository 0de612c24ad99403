#include "platform/services/timeline_goals.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "platform/core/prefs_store.h"
#include "platform/core/timeline_actions.h"
#include "platform/services/camera.h"
#include "platform/services/character_kit.h"
#include "platform/services/physics.h"
#include "platform/services/reach.h"
#include "platform/services/ui.h"

namespace shiver {

namespace {

constexpr double kDefaultTimeout = 30;
// How long a door that was used may take to get out of the way.
constexpr double kDoorSwingSeconds = 3;
constexpr double kSwingLookSeconds = 0.25;
constexpr double kCornerReached = 0.05;
// The walk goes this much closer than the use action's reach, so the look ray
// meets the thing's middle, not only its nearest face.
constexpr double kReachMargin = 0.5;

[[noreturn]] void fail(Engine& engine, const std::string& why) {
    throw TimelineGoalFailed(fmt::format("{}; the player last saw: {}", why, describePlayerView(engine)));
}

// The goal's object and the main camera, each found again only once the
// engine's objects changed: the goals ask for them every frame.
class FoundObjects {
public:
    explicit FoundObjects(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    SceneObject* object(Engine& engine) {
        if (!refreshed(engine).object_) object_ = engine.findAny(name());
        return *object_;
    }
    SceneObject* camera(Engine& engine) {
        if (!refreshed(engine).camera_) camera_ = mainCamera(engine);
        return *camera_;
    }

private:
    FoundObjects& refreshed(Engine& engine) {
        if (seen_ != engine.objectChanges()) seen_ = engine.objectChanges(), object_.reset(), camera_.reset();
        return *this;
    }

    std::string name_;
    uint64_t seen_ = 0;
    std::optional<SceneObject*> object_, camera_;
};

// The walk and the look follow the object, wherever it is.
SceneObject& objectNamed(Engine& engine, FoundObjects& found) {
    SceneObject* object = found.object(engine);
    if (!object)
        fail(engine, fmt::format("there is no object \"{}\" in scene \"{}\"", found.name(), engine.activeSceneName()));
    return *object;
}

// The object as something to reach: its solid collider if it has one, else its trigger volume.
ReachTarget targetOf(SceneObject& object) {
    const Collider* trigger = nullptr;
    for (auto& c : object.components())
        if (auto* collider = componentAs<Collider>(c.get())) {
            if (!collider->isTrigger) return {ReachTarget::Kind::Use, &object, solidBoxOf(*collider)};
            trigger = trigger ? trigger : collider;
        }
    if (trigger) return {ReachTarget::Kind::Volume, &object, solidBoxOf(*trigger)};
    return {ReachTarget::Kind::Use, &object, {&object, object.transform().position(), Quat(1, 0, 0, 0), Vec3(0)}};
}

// The target of a goal that asks every frame, found again only once its object,
// that object's pose, its components or some collider may have changed.
class KeptTarget {
public:
    const ReachTarget& of(Engine& engine, SceneObject& object) {
        const Stamp now{object.handle(), object.transform().version(), engine.service<PhysicsWorld>().colliderChanges(),
                        ShapeFieldWrites::count, object.components().size()};
        if (!target_ || now != stamp_) target_ = targetOf(object), stamp_ = now;
        return *target_;
    }

private:
    struct Stamp {
        Handle object;
        uint64_t version, colliderChanges, fieldWrites;
        size_t components;
        bool operator==(const Stamp&) const = default;
    };
    std::optional<ReachTarget> target_;
    Stamp stamp_{};
};

double timeoutOf(const Json& event) { return event.value("timeout", kDefaultTimeout); }

// A goal with a deadline of unscaled time.
class TimedGoal : public TimelineGoal {
public:
    TimedGoal(Engine& engine, const Json& event)
        : deadline_(engine.time().realTime + timeoutOf(event)), timeout_(timeoutOf(event)) {}

protected:
    bool timedOut(const Engine& engine) const { return engine.time().realTime > deadline_ + 1e-9; }
    double timeout() const { return timeout_; }

private:
    double deadline_;
    double timeout_;
};

// A timed goal about the object its event names: the object, the main camera
// and the object's target are kept from frame to frame.
class ObjectGoal : public TimedGoal {
public:
    ObjectGoal(Engine& engine, const Json& event) : TimedGoal(engine, event), found_(event["object"].get<std::string>()) {}

protected:
    const std::string& name() const { return found_.name(); }

    FoundObjects found_;
    KeptTarget target_;
};

// Turns the camera standing at `eye` to look at `point`.
void aimCameraFrom(SceneObject& camera, const Vec3& eye, const Vec3& point) {
    const Vec3 to = point - eye;
    const double yaw = glm::degrees(std::atan2(to.x, to.z));
    const double pitch = glm::degrees(std::atan2(-to.y, std::hypot(to.x, to.z)));
    camera.transform().setRotation(quatFromEuler(Vec3(pitch, yaw, 0)));
}

void aimCamera(SceneObject& camera, const Vec3& point) { aimCameraFrom(camera, camera.transform().position(), point); }

// The use reach the walks aim for.
double aimedReach(double useReach) { return std::max(0.0, useReach - kReachMargin); }

// What a walk keeps from frame to frame: how a failure names it, the walking
// player, and the camera's last aim.
class Walker {
public:
    explicit Walker(std::string name) : name_(std::move(name)) {}

    // A goal's frame of the walk: it stands still unless it walks along a path,
    // and the "Vertical" and "Horizontal" axes are set once, as the frame ends
    // (by a failure too).
    class Frame {
    public:
        Frame(Walker& walker, Engine& engine) : walker_(walker), engine_(engine) { walker_.axes_ = {0, 0}; }
        ~Frame() {
            engine_.input().setAxis("Vertical", walker_.axes_.vertical);
            engine_.input().setAxis("Horizontal", walker_.axes_.horizontal);
        }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

    private:
        Walker& walker_;
        Engine& engine_;
    };

    // The walking player's share of the level, as the walks aim; nothing (until the
    // timeout) while no player walks.
    const ReachLevel* level(Engine& engine, bool timedOut, double timeout) {
        ReachLevel* level = player_.level(engine);
        if (!level && timedOut) fail(engine, fmt::format("the scene had no walking player for {:g} s", timeout));
        if (level) level->useReach = aimedReach(level->useReach);
        return level;
    }

    // Walks at full speed towards the first corner of the path not yet reached, by
    // the "Vertical" and "Horizontal" axes in the player's own heading (which a
    // look script may hold), and turns the look that way: level, or `lookingAt` a
    // point instead.
    void along(Engine& engine, SceneObject* camera, const std::vector<Vec3>& path,
               std::optional<Vec3> lookingAt = std::nullopt) {
        const PlayerKit* player = player_.player();
        if (path.empty() || !player) fail(engine, fmt::format("no walk {} was found", name_));
        const Vec3 feet = path.front();
        auto corner = std::find_if(path.begin() + 1, path.end(), [&](const Vec3& p) {
            return glm::length(Vec3(p.x - feet.x, 0, p.z - feet.z)) > kCornerReached;
        });
        if (corner == path.end()) return;
        const Vec3 to = glm::normalize(Vec3(corner->x - feet.x, 0, corner->z - feet.z));
        const Transform& body = player->object().transform();
        const Vec3 ahead = body.forward(), aside = body.right();
        const Vec3 forward = glm::normalize(Vec3(ahead.x, 0, ahead.z));
        const Vec3 right = glm::normalize(Vec3(aside.x, 0, aside.z));
        if (camera) aim(*camera, to, lookingAt);
        axes_ = {static_cast<float>(glm::dot(to, forward)), static_cast<float>(glm::dot(to, right))};
    }

private:
    // Turns the camera along `to` (or at `lookingAt`). A camera that nothing moved
    // since its last aim stands where it stood, and a turn to the same point would
    // set the rotation it already has (in some frames nothing moves the player).
    void aim(SceneObject& camera, const Vec3& to, const std::optional<Vec3>& lookingAt) {
        const Transform& t = camera.transform();
        const bool still = aim_ && aim_->camera == camera.handle() && aim_->version == t.version();
        const Vec3 eye = still ? aim_->eye : t.position();
        const Vec3 point = lookingAt ? *lookingAt : eye + to;
        if (still && point == aim_->point) return;
        aimCameraFrom(camera, eye, point);
        aim_ = Aim{camera.handle(), t.version(), eye, point};
    }

    struct Aim {
        Handle camera;
        uint64_t version;  // the camera's transform's, after the turn
        Vec3 eye, point;
    };

    struct Axes {
        float vertical, horizontal;
    };

    std::string name_;
    WalkingPlayerCache player_;
    std::optional<Aim> aim_;
    Axes axes_{0, 0};  // of the frame under way
};

// ---- walkTo -----------------------------------------------------------------------------

class WalkTo : public ObjectGoal {
public:
    WalkTo(Engine& engine, const Json& event)
        : ObjectGoal(engine, event), walker_(fmt::format("to \"{}\"", name())) {}

    bool advance(Engine& engine) override {
        // A press of Use lasts one frame; a button the timeline holds is left alone.
        if (pressedUse_) engine.input().releaseButton("Use");
        pressedUse_ = false;
        const Walker::Frame frame(walker_, engine);
        // While a door it used swings, the walk looks again only now and then: each
        // step of the swing would have the mesh built again.
        const double now = engine.time().realTime;
        if (now - usedAt_ < kDoorSwingSeconds && now - lookedAt_ < kSwingLookSeconds) return false;
        lookedAt_ = now;
        // A pickup or a one-shot volume may be used up as the player comes to it.
        SceneObject* object = found_.object(engine);
        if (!object && seen_) return true;
        SceneObject& goal = object ? *object : objectNamed(engine, found_);
        seen_ = true;
        // A scare or a cut scene may switch the player off for a while.
        auto level = walker_.level(engine, timedOut(engine), timeout());
        if (!level) return false;
        const ReachTarget& target = target_.of(engine, goal);
        Navigation& navigation = engine.service<Navigation>();
        const NavGeometry& solids = navigation.solids();
        if (reachedFrom(solids, *level, target, level->start)) return true;
        if (timedOut(engine)) fail(engine, fmt::format("the player did not come within reach in {:g} s", timeout()));
        if (!followWay(solids, navigation.solidsVersion(), *level, target)) {
            way_.reset();
            if (auto standAt = straightApproach(solids, *level, target))
                way_ = Way{{level->start, *standAt}, solids.boxes, navigation.solidsVersion(), target.box, true};
        }
        if (way_) {
            // A straight walk looks down at the place to stand, not level at the
            // thing, so a held Use takes nothing on the way.
            walker_.along(engine, found_.camera(engine), way_->corners,
                          way_->straight ? std::optional<Vec3>(way_->corners.back()) : std::nullopt);
            return false;
        }
        // The doors, for the walk that needs the mesh.
        std::optional<ReachLevel> withDoors = ReachLevel::of(standingObjects(engine));
        if (!withDoors) return false;
        withDoors->useReach = aimedReach(withDoors->useReach);
        level = &*withDoors;
        auto walkOnMesh = [&](const NavMesh& mesh, const NavRegion& region, bool evenIfNoPath) {
            auto a = approach(mesh, region, *level, target);
            if (!a || !a->reached()) return false;
            std::vector<Vec3> path = mesh.path(level->start, a->standAt);
            if (path.empty() && !evenIfNoPath) return false;
            if (!path.empty()) way_ = Way{path, solids.boxes, navigation.solidsVersion(), target.box, false};
            walker_.along(engine, found_.camera(engine), path);
            return true;
        };
        // The ground between the two first; the whole level's mesh when no way is there.
        if (const NavMesh& near = navigation.meshAround(level->start, target.box.center);
            walkOnMesh(near, near.regionFrom(level->start), false))
            return false;
        const NavMesh& mesh = navigation.mesh();
        const NavRegion region = mesh.regionFrom(level->start);
        if (walkOnMesh(mesh, region, true)) return false;
        openDoorOnTheWay(engine, *level, target, mesh, region);
        return false;
    }

private:
    // The walk under way, followed while the target stands where it did, the
    // player keeps to it and the solids leave the rest of it clear: the mesh is
    // asked only for a new one.
    struct Way {
        std::vector<Vec3> corners;
        std::vector<SolidBox> solids;  // as they stood when it was last found clear
        uint64_t solidsSeen;           // the navigation's solids version that they were last compared with
        SolidBox target;
        bool straight;  // found without the mesh
    };

    // Cuts the kept way to what is left of it from where the player stands; false
    // when it is not to be followed.
    bool followWay(const NavGeometry& solids, uint64_t solidsVersion, const ReachLevel& level, const ReachTarget& target) {
        constexpr double kOffWay = 0.25;
        if (!way_ || !sameSolid(way_->target, target.box)) return false;
        const std::vector<Vec3>& corners = way_->corners;
        const Vec3 feet(level.start.x, 0, level.start.z);
        size_t on = 0;
        double nearest = kOffWay;
        for (size_t i = 1; i < corners.size(); ++i) {
            const Vec3 a(corners[i - 1].x, 0, corners[i - 1].z), along = Vec3(corners[i].x, 0, corners[i].z) - a;
            const double t = std::clamp(glm::dot(feet - a, along) / std::max(glm::dot(along, along), 1e-12), 0.0, 1.0);
            if (double d = glm::distance(feet, a + along * t); d < nearest) nearest = d, on = i;
        }
        if (on == 0) return false;
        // What is left of it, in place: where the player stands, then the corners from `on`.
        std::vector<Vec3>& rest = way_->corners;
        rest.erase(rest.begin() + 1, rest.begin() + static_cast<std::ptrdiff_t>(on));
        rest.front() = level.start;
        // The solids seen last stood as the way's (to a centimetre) or were found to leave it clear.
        if (way_->solidsSeen != solidsVersion && !sameSolids(way_->solids, solids.boxes)) {
            for (size_t i = 1; i < rest.size(); ++i)
                if (!straightWalkClear(solids, level.config, rest[i - 1], rest[i], target.object, way_->solids)) return false;
            way_->solids = solids.boxes;
        }
        way_->solidsSeen = solidsVersion;
        return true;
    }

    // Doors taken out, is there a way? Then the first door on it is walked to,
    // used, and waited for while it swings.
    void openDoorOnTheWay(Engine& engine, const ReachLevel& level, const ReachTarget& target, const NavMesh& mesh,
                          const NavRegion& region) {
        // The doors the player could open: the unlocked ones and those whose key it holds.
        auto openable = [&](const ReachDoor& d) {
            return !d.state.locked || std::find(level.keysHeld.begin(), level.keysHeld.end(), d.state.keyName) !=
                                          level.keysHeld.end();
        };
        const NavMesh& open = openMesh(engine, level, openable, openable_);
        auto a = approach(open, open.regionFrom(level.start), level, target);
        const ReachDoor* door =
            a && a->reached() ? firstDoorOn(open.path(level.start, a->standAt), level, [](const ReachDoor&) { return true; })
                              : nullptr;
        if (!door) {
            // Not even with every door open, or a locked door without its key in the way?
            const NavMesh& allOpen = openMesh(engine, level, [](const ReachDoor&) { return true; }, allOpen_);
            auto any = approach(allOpen, allOpen.regionFrom(level.start), level, target);
            if (!any || !any->reached())
                fail(engine, any ? fmt::format("\"{}\" cannot be reached: the nearest place the player can walk to is "
                                               "{:.1f} units short of it",
                                               name(), any->shortBy)
                                 : fmt::format("\"{}\" cannot be reached: the player stands nowhere it can walk", name()));
            if (const ReachDoor* locked = firstDoorOn(allOpen.path(level.start, any->standAt), level,
                                                      [&](const ReachDoor& d) { return !openable(d); }))
                fail(engine, fmt::format("the locked door \"{}\" stands in the way and the player holds no key \"{}\"",
                                         locked->object->name(), locked->state.keyName));
            fail(engine, fmt::format("no way to \"{}\" was found", name()));
        }
        const ReachTarget doorTarget = targetOf(*door->object);
        const double now = engine.time().realTime;
        if (door->state.open || (usedDoor_ == door->object && now - usedAt_ < kDoorSwingSeconds)) {
            if (door->state.open && now - usedAt_ < kDoorSwingSeconds) return;  // still swinging
            if (!door->state.open)
                fail(engine, door->state.locked
                                 ? fmt::format("the locked door \"{}\" stands in the way and refused the player, who "
                                               "holds no key \"{}\"",
                                               door->object->name(), door->state.keyName)
                                 : fmt::format("the door \"{}\" stands in the way and did not open when used",
                                               door->object->name()));
            fail(engine, fmt::format("the door \"{}\" is open but still stands in the way", door->object->name()));
        }
        if (reachedFrom(mesh.geometry(), level, doorTarget, level.start)) {
            aimPlayerAt(engine, doorTarget.box.center);
            engine.input().holdButton("Use");
            pressedUse_ = true;
            usedDoor_ = door->object;
            usedAt_ = now;
            return;
        }
        auto toDoor = approach(mesh, region, level, doorTarget);
        if (!toDoor || !toDoor->reached())
            fail(engine, fmt::format("the shut door \"{}\" stands in the way and is out of reach itself", door->object->name()));
        walker_.along(engine, found_.camera(engine), mesh.path(level.start, toDoor->standAt));
    }

    // The scene with the doors that `leaveOut` picks left out, built again only when
    // a solid has moved since or the doors picked are others: the walk asks every frame.
    struct OpenMesh {
        NavMesh mesh;
        int builtFor = -1;  // the navigation's count of mesh changes when it was built
        std::vector<SceneObject*> doors;  // compared, never followed
    };
    static const NavMesh& openMesh(Engine& engine, const ReachLevel& level,
                                   const std::function<bool(const ReachDoor&)>& leaveOut, OpenMesh& kept) {
        std::vector<SceneObject*> doors;
        for (auto& d : level.doors)
            if (leaveOut(d)) doors.push_back(d.object);
        const int changes = engine.service<Navigation>().meshChanges();
        if (kept.builtFor != changes || kept.doors != doors) {
            NavGeometry solids = gatherSolids(standingObjects(engine), reachFilter(doors));
            // A door left out that swung, say, changes the scene's mesh but not this one.
            if (kept.builtFor < 0 || kept.mesh.config() != level.config || solids.boxes != kept.mesh.geometry().boxes)
                kept.mesh = NavMesh::build(std::move(solids), level.config);
            kept.builtFor = changes;
            kept.doors = std::move(doors);
        }
        return kept.mesh;
    }

    // The first door of those `which` picks that the walk's segments pass through, a little above the feet.
    static const ReachDoor* firstDoorOn(const std::vector<Vec3>& path, const ReachLevel& level,
                                        const std::function<bool(const ReachDoor&)>& which) {
        const Vec3 lift(0, level.config.agentHeight / 2, 0);
        for (size_t i = 1; i < path.size(); ++i)
            for (auto& door : level.doors) {
                if (!which(door)) continue;
                for (auto& c : door.object->components())
                    if (auto* collider = componentAs<Collider>(c.get()); collider && !collider->isTrigger)
                        if (solidBoxOf(*collider).segmentHit(path[i - 1] + lift, path[i] + lift)) return &door;
            }
        return nullptr;
    }

    Walker walker_;
    std::optional<Way> way_;
    OpenMesh openable_;  // the scene without the doors the player could open
    OpenMesh allOpen_;   // the scene without any door
    SceneObject* usedDoor_ = nullptr;  // compared, never followed
    bool pressedUse_ = false;
    bool seen_ = false;  // the object was there when the walk began
    double usedAt_ = -1e9;
    double lookedAt_ = -1e9;  // when the walk last looked for its way
};

// ---- walkOutOf ----------------------------------------------------------------------------

class WalkOutOf : public ObjectGoal {
public:
    WalkOutOf(Engine& engine, const Json& event)
        : ObjectGoal(engine, event), walker_(fmt::format("out of \"{}\"", name())) {}

    bool advance(Engine& engine) override {
        const Walker::Frame frame(walker_, engine);
        SceneObject& object = objectNamed(engine, found_);
        auto level = walker_.level(engine, timedOut(engine), timeout());
        if (!level) return false;
        const ReachTarget& volume = target_.of(engine, object);
        const NavMesh& mesh = engine.service<Navigation>().mesh();
        if (isOut(mesh, *level, volume, level->start)) return true;
        if (timedOut(engine)) fail(engine, fmt::format("the player did not get out of \"{}\" in {:g} s", name(), timeout()));
        auto way = wayOut(mesh, *level, volume);
        if (!way) fail(engine, fmt::format("there is nowhere to walk to out of \"{}\"", name()));
        walker_.along(engine, found_.camera(engine), *way);
        return false;
    }

private:
    // The capsule standing at `feet` touches the volume nowhere (a walk into one
    // counts it entered only once the capsule is a little way in).
    static bool isOut(const NavMesh& mesh, const ReachLevel& level, const ReachTarget& volume, const Vec3& feet) {
        const double enteredBy = std::min(0.1, level.config.agentRadius / 2);
        return shortfall(mesh.geometry(), level, volume, feet) > enteredBy + kCornerReached;
    }

    // The shortest walk to a place just past one of the volume's four sides.
    static std::optional<std::vector<Vec3>> wayOut(const NavMesh& mesh, const ReachLevel& level, const ReachTarget& volume) {
        const NavRegion region = mesh.regionFrom(level.start);
        const double clearance = level.config.agentRadius + kCornerReached + 0.25;
        std::optional<std::vector<Vec3>> best;
        double shortest = 0;
        for (Vec3 side : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)}) {
            const Vec3 past = volume.box.center + volume.box.rotation * (side * (glm::dot(volume.box.halfSize, glm::abs(side)) + clearance));
            auto feet = mesh.closestPointIn(region, past);
            if (!feet || !isOut(mesh, level, volume, *feet)) continue;
            std::vector<Vec3> path = mesh.path(level.start, *feet);
            double length = 0;
            for (size_t i = 1; i < path.size(); ++i) length += glm::distance(path[i - 1], path[i]);
            if (!path.empty() && (!best || length < shortest)) best = std::move(path), shortest = length;
        }
        return best;
    }

    Walker walker_;
};

// ---- lookAt -------------------------------------------------------------------------------

class LookAt : public ObjectGoal {
public:
    LookAt(Engine& engine, const Json& event) : ObjectGoal(engine, event) {}

    // The camera is turned, and the ray looked at after the frame, as the game's
    // scripts left the look. Where a look script turns the camera back (it holds
    // the camera's turn itself), the look axes steer it instead.
    bool advance(Engine& engine) override {
        // Looked at with Use held, a thing may be taken before the look is checked.
        if (turned_ && !found_.object(engine)) return setLookAxes(engine, 0, 0), true;
        SceneObject& object = objectNamed(engine, found_);
        SceneObject* camera = found_.camera(engine);
        if (!camera) fail(engine, "the scene has no main camera");
        const Vec3 point = target_.of(engine, object).box.center;
        const Transform& look = camera->transform();
        auto hit = engine.service<PhysicsWorld>().raycast(look.position(), look.forward(), 1e6);
        if (turned_ && hit && (isWithin(hit->object, &object) || isWithin(&object, hit->object))) {
            setLookAxes(engine, 0, 0);
            return true;
        }
        if (timedOut(engine))
            fail(engine, hit ? fmt::format("the look ray meets \"{}\" before \"{}\"", hit->object->name(), name())
                             : fmt::format("the look ray does not hit \"{}\", which has no solid collider", name()));
        if (turned_ && !byAxes_ && glm::dot(look.forward(), aimedAlong_) < kSameLook) byAxes_ = true;
        if (byAxes_) {
            const Vec3 to = glm::normalize(point - look.position());
            const Vec3 along = look.forward();
            const double yaw = glm::degrees(std::atan2(to.x, to.z) - std::atan2(along.x, along.z));
            const double pitch = glm::degrees(std::asin(std::clamp(to.y, -1.0, 1.0)) - std::asin(std::clamp(along.y, -1.0, 1.0)));
            setLookAxes(engine, std::remainder(yaw, 360.0) / kDegreesPerFullAxis, pitch / kDegreesPerFullAxis);
        } else {
            aimCamera(*camera, point);
            aimedAlong_ = look.forward();
        }
        turned_ = true;
        return false;
    }

private:
    // Full axis for this many degrees off, less as the look comes near.
    static constexpr double kDegreesPerFullAxis = 10;
    // A look turned back by more than about a degree since the goal turned it.
    static constexpr double kSameLook = 0.9998;

    static void setLookAxes(Engine& engine, double x, double y) {
        engine.input().setAxis("Mouse X", static_cast<float>(std::clamp(x, -1.0, 1.0)));
        engine.input().setAxis("Mouse Y", static_cast<float>(std::clamp(y, -1.0, 1.0)));
    }

    bool turned_ = false;  // the camera was turned in a frame before
    bool byAxes_ = false;
    Vec3 aimedAlong_{0, 0, 1};
};

// ---- conditions: what waitFor waits for and expect checks ------------------------------

constexpr const char* kConditions[] = {"scene", "on", "off", "text", "objective", "log", "key", "noKey", "noWarnings"};

// waitFor takes every condition but "noWarnings", expect takes them all.
std::string checkCondition(const Json& event, bool noWarningsToo) {
    int given = 0;
    for (const char* c : kConditions) given += event.contains(c);
    const char* choices = noWarningsToo ? "\"scene\", \"on\", \"off\", \"text\", \"objective\", \"log\", \"key\", \"noKey\" or \"noWarnings\""
                                        : "\"scene\", \"on\", \"off\", \"text\", \"objective\", \"log\", \"key\" or \"noKey\"";
    if (given != 1) return fmt::format("give exactly one condition: {}", choices);
    if (event.contains("key") != event.contains("value")) return "\"key\" and \"value\" go together";
    if (event.contains("noWarnings") && !event["noWarnings"].get<bool>()) return "\"noWarnings\" takes only true";
    return "";
}

bool storeHolds(const PrefsStore& store, const std::string& key, const Json& value) {
    if (!store.hasKey(key)) return false;
    if (value.is_string()) return store.getString(key) == value.get<std::string>();
    return store.getInt(key) == value.get<double>() || store.getFloat(key) == value.get<float>();
}

std::string quotedList(const std::vector<std::string>& items) {
    std::string list;
    for (auto& item : items) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", item);
    return list;
}

std::vector<std::string> textsShown(Engine& engine) {
    std::vector<std::string> texts;
    for (auto& o : engine.objects())
        if (auto* text = o->getComponent<UiText>(); text && text->isLive() && !text->text.empty()) texts.push_back(text->text);
    return texts;
}

bool containsWords(const std::vector<std::string>& lines, const std::string& words) {
    return std::any_of(lines.begin(), lines.end(), [&](auto& line) { return line.find(words) != std::string::npos; });
}

// One condition of a timeline event. Objectives and log lines are events of the
// trace: those recorded while the condition is watched (observe), and for a
// check of the run so far those of the history as well. An objective is matched
// as accounts write it, so the words may name the script and its object.
class Condition {
public:
    explicit Condition(const Json& event) : event_(event), kind_(kindOf(event)), found_(wordsOf(event, kind_)) {}

    void observe(const TraceEvent& e) {
        if ((kind_ != Kind::Objective && kind_ != Kind::Log) || seen_ || e.kind != name()) return;
        const std::string text = kind_ == Kind::Objective ? objectiveText(e.data) : e.data.value("line", "");
        seen_ = text.find(words()) != std::string::npos;
    }

    // Scenes and objects switched on, whose scripts start in the frame after.
    bool takesAFrame() const { return kind_ == Kind::Scene || kind_ == Kind::On; }

    // "\"on\": \"Lamp\"", as the timeline gives it.
    std::string describe() const {
        return fmt::format("\"{}\": {}{}", name(), event_[name()].dump(),
                           kind_ == Kind::Key ? fmt::format(", \"value\": {}", event_["value"].dump()) : "");
    }

    bool holds(Engine& engine, const TimelineHistory* history) {
        switch (kind_) {
            case Kind::Scene: return engine.activeSceneName() == words();
            case Kind::On:
            case Kind::Off: {
                SceneObject* o = found_.object(engine);
                return (kind_ == Kind::On) == (o && o->activeInTree() && !o->isDestroyPending());
            }
            case Kind::Text: return containsWords(textsShown(engine), words());
            case Kind::Key: return storeHolds(engine.prefs(), words(), event_["value"]);
            case Kind::NoKey: return !engine.prefs().hasKey(words());
            case Kind::NoWarnings: return history && history->warnings == 0;
            case Kind::Objective:
            case Kind::Log:
                if (seen_) return true;
                return history && containsWords(kind_ == Kind::Objective ? history->objectives : history->logLines, words());
        }
        return false;
    }

    // What there was instead, when the condition does not hold.
    std::string seen(Engine& engine, const TimelineHistory& history) {
        if (kind_ == Kind::Scene) return fmt::format("scene \"{}\" is loaded", engine.activeSceneName());
        if (kind_ == Kind::On || kind_ == Kind::Off) {
            SceneObject* o = found_.object(engine);
            if (!o) return fmt::format("there is no object \"{}\" in scene \"{}\"", words(), engine.activeSceneName());
            return fmt::format("\"{}\" is {}", words(), o->activeInTree() && !o->isDestroyPending() ? "on" : "off");
        }
        if (kind_ == Kind::Text) {
            auto texts = textsShown(engine);
            return texts.empty() ? "no text is shown" : "texts shown: " + quotedList(texts);
        }
        if (kind_ == Kind::Key || kind_ == Kind::NoKey) {
            const std::string& key = words();
            const PrefsStore& store = engine.prefs();
            if (!store.hasKey(key)) return fmt::format("\"{}\" is not stored", key);
            // Read with a fallback no stored value of the other kinds can match.
            constexpr int kNoInt = std::numeric_limits<int>::min();
            if (int i = store.getInt(key, kNoInt); i != kNoInt) return fmt::format("\"{}\" holds {}", key, i);
            if (float f = store.getFloat(key, std::nanf("")); !std::isnan(f)) return fmt::format("\"{}\" holds {:g}", key, f);
            return fmt::format("\"{}\" holds \"{}\"", key, store.getString(key));
        }
        if (kind_ == Kind::NoWarnings)
            return fmt::format("{} warning{}, the first: {}", history.warnings, history.warnings == 1 ? "" : "s",
                               history.firstWarning);
        const auto& lines = kind_ == Kind::Objective ? history.objectives : history.logLines;
        if (lines.empty()) return kind_ == Kind::Objective ? "no objective was recorded" : "no log line was written";
        constexpr size_t kShown = 5;
        std::vector<std::string> last(lines.end() - std::min(lines.size(), kShown), lines.end());
        return fmt::format("{} {} recorded, none containing it; the last: {}", lines.size(),
                           kind_ == Kind::Objective ? "objectives" : "log lines", quotedList(last));
    }

private:
    // The conditions in the order of kConditions.
    enum class Kind { Scene, On, Off, Text, Objective, Log, Key, NoKey, NoWarnings };

    static Kind kindOf(const Json& event) {
        size_t kind = 0;
        for (size_t i = 0; i < std::size(kConditions); ++i)
            if (event.contains(kConditions[i])) kind = i;
        return static_cast<Kind>(kind);
    }
    // The name or words the condition is about ("noWarnings" has none).
    static std::string wordsOf(const Json& event, Kind kind) {
        auto value = event.find(kConditions[static_cast<size_t>(kind)]);
        return value != event.end() && value->is_string() ? value->get<std::string>() : std::string();
    }

    const char* name() const { return kConditions[static_cast<size_t>(kind_)]; }
    // The object of "on" and "off" is found by these words too.
    const std::string& words() const { return found_.name(); }

    Json event_;
    Kind kind_;
    FoundObjects found_;
    bool seen_ = false;
};

class WaitFor : public TimedGoal {
public:
    WaitFor(Engine& engine, const Json& event) : TimedGoal(engine, event), condition_(event) {}

    void observe(const TraceEvent& e) override { condition_.observe(e); }

    bool advance(Engine& engine) override {
        if (met(engine)) return true;
        if (timedOut(engine))
            fail(engine, fmt::format("{} did not come true in {:g} s", condition_.describe(), timeout()));
        return false;
    }

private:
    // A scene loaded or an object switched on counts once it has played a
    // frame so: its scripts have started (buttons have decided, say).
    bool met(Engine& engine) {
        const bool holds = condition_.holds(engine, nullptr);
        if (!condition_.takesAFrame()) return holds;
        if (!holds) return holdsSince_ = -1, false;
        if (holdsSince_ < 0) holdsSince_ = engine.time().frameCount;
        return engine.time().frameCount > holdsSince_;
    }

    Condition condition_;
    int64_t holdsSince_ = -1;  // the frame since which the scene or the object has been there
};

ExpectationResult expectNow(Engine& engine, const Json& event, const TimelineHistory& history) {
    Condition condition(event);
    ExpectationResult result{condition.holds(engine, &history), condition.describe(), ""};
    if (!result.held) result.seen = condition.seen(engine, history);
    return result;
}

std::vector<TimelineField> conditionFields() {
    return {{"scene", TimelineFieldType::Text, false},     {"on", TimelineFieldType::Text, false},
            {"off", TimelineFieldType::Text, false},       {"text", TimelineFieldType::Text, false},
            {"objective", TimelineFieldType::Text, false}, {"log", TimelineFieldType::Text, false},
            {"key", TimelineFieldType::Text, false},       {"value", TimelineFieldType::Argument, false},
            {"noKey", TimelineFieldType::Text, false}};
}

template <class... Extra>
std::vector<TimelineField> conditionFieldsWith(Extra... extra) {
    std::vector<TimelineField> fields = conditionFields();
    (fields.push_back(extra), ...);
    return fields;
}

// ---- registration -------------------------------------------------------------------------

template <class Goal>
std::function<std::unique_ptr<TimelineGoal>(Engine&, const Json&)> starts() {
    return [](Engine& engine, const Json& event) { return std::make_unique<Goal>(engine, event); };
}

// A goal about one object: {"object": name, "timeout"?: s}.
template <class Goal>
TimelineAction objectGoal(const std::string& what) {
    return {what + ": {\"object\": name, \"timeout\"?: s}", nullptr,
            std::vector<TimelineField>{{"object", TimelineFieldType::Text}, {"timeout", TimelineFieldType::NonNegative, false}},
            starts<Goal>()};
}

const TimelineActionRegistration walkToAction(
    "walkTo", objectGoal<WalkTo>("walk the player to an object, by the navigation mesh, until within use reach "
                                 "(opening shut doors on the way)"));
const TimelineActionRegistration walkOutOfAction(
    "walkOutOf",
    objectGoal<WalkOutOf>("walk the player out of a trigger volume, by the navigation mesh, to just past its side"));
const TimelineActionRegistration lookAtAction(
    "lookAt", objectGoal<LookAt>("turn the player's look until its ray hits an object"));

const TimelineActionRegistration waitForAction(
    "waitFor",
    {"wait until a condition holds: {\"scene\" | \"on\" | \"off\" | \"text\" | \"objective\" | \"log\": name or words, or "
     "\"key\": store key with \"value\", or \"noKey\": a store key never written or deleted; \"timeout\"?: s}",
     nullptr, conditionFieldsWith(TimelineField{"timeout", TimelineFieldType::NonNegative, false}), starts<WaitFor>(),
     [](const Json& event) { return checkCondition(event, false); }});

const TimelineActionRegistration expectAction(
    "expect",
    {"check a condition when reached; a failure is reported and the run goes on: {\"scene\" | \"on\" | \"off\" | "
     "\"text\" | \"noKey\": as waitFor, \"objective\" | \"log\": words recorded so far, \"key\" with \"value\", or "
     "\"noWarnings\": true}",
     nullptr, conditionFieldsWith(TimelineField{"noWarnings", TimelineFieldType::Bool, false}), {},
     [](const Json& event) { return checkCondition(event, true); }, expectNow});

}  // namespace

std::string describePlayerView(Engine& engine) {
    std::string view = fmt::format("in scene \"{}\"", engine.activeSceneName());
    if (PlayerKit* player = walkingPlayer(standingObjects(engine))) {
        Vec3 p = player->object().transform().position();
        view += fmt::format(" at ({:.1f}, {:.1f}, {:.1f})", p.x, p.y, p.z);
    }
    if (SceneObject* camera = mainCamera(engine)) {
        auto hit = engine.service<PhysicsWorld>().raycast(camera->transform().position(), camera->transform().forward(), 1e6);
        view += hit ? fmt::format(", looking at \"{}\" {:.1f} units away", hit->object->name(), hit->distance)
                    : std::string(", looking at nothing");
    }
    const std::string texts = quotedList(textsShown(engine));
    return view + (texts.empty() ? "; no text shown" : "; texts shown: " + texts);
}

void aimPlayerAt(Engine& engine, const Vec3& point) {
    if (SceneObject* camera = mainCamera(engine)) aimCamera(*camera, point);
}

}  // namespace shiver
