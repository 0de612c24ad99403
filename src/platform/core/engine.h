#pragma once
// The engine: owns the scene, runs the frame loop, dispatches hooks and
// routines, and holds the platform services.
#include <filesystem>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/app_services.h"
#include "platform/core/input.h"
#include "platform/core/missing_references.h"
#include "platform/core/prefs_store.h"
#include "platform/core/random.h"
#include "platform/core/registry.h"
#include "platform/core/routine.h"
#include "platform/core/run_error.h"
#include "platform/core/scene_object.h"
#include "platform/core/script_component.h"
#include "platform/core/trace.h"

namespace shiver {

class ParsedSceneFilesAhead;

struct EngineConfig {
    double framesPerSecond = 60;
    double fixedStep = 0.02;  // seconds of scaled time per physics step
    /// A frame that is further behind runs this many steps, and the physics
    /// clock drops the rest of its lag, as engines do with a maximum step count.
    int maxPhysicsStepsPerFrame = 100;
    /// Bounds on what a scene can grow to; passing one ends the run with a RunError.
    size_t maxObjects = 100'000;             // alive at once
    size_t maxObjectsCreatedPerFrame = 10'000;  // by scripts, in one frame
    size_t maxPhysicsPairs = 100'000;        // pairs of bodies whose bounds overlap
};

/// The largest time scale; larger ones are taken as this.
inline constexpr double kMaxTimeScale = 100;

struct GameTime {
    double time = 0;               // scaled seconds since the start
    double realTime = 0;
    double frameTime = 0;          // scaled; the fixed step while in a physics step
    double realFrameTime = 0;
    double physicsStepLength = 0.02;
    double physicsTime = 0;          // scaled time of the latest physics step
    double timeScale = 1;
    int64_t frameCount = 0;
    int64_t physicsStepCount = 0;  // fixed physics steps run since the start
};

/// A scene of the game's build list.
struct SceneEntry {
    std::string name;
    std::filesystem::path file;
};

/// A playtest of the game: a timeline played from a store of its own (`shiver test`).
struct PlaytestEntry {
    std::string name;                // the timeline as the manifest gives it
    std::filesystem::path timeline;  // the file, found from the manifest's folder
    std::string scene;               // empty: the manifest's first
    std::filesystem::path store;     // a store to start from (copied first); empty: an empty store
    std::optional<double> seconds;   // unscaled seconds to play; else until the timeline has finished
    std::optional<double> timeout;   // wall seconds before it is stopped; else the command's bound
};

/// The game: its scenes in build order, its settings, its asset tables and its playtests.
struct GameManifest {
    std::filesystem::path file;
    std::string name;
    std::vector<SceneEntry> scenes;
    std::vector<PlaytestEntry> playtests;
    Json settings = Json::object();  // page addresses, game identifier, store path, ...
    Json assets = Json::object();    // "clips", "textures", ... by name
};

/// The order of the services within every phase of a frame: in each phase
/// (physics step, frame update, GUI, end of frame, ...) the services that take
/// part run in this order. This is the one table of it; a service names its row
/// when it registers.
enum class ServiceOrder {
    Physics,          // physics step: bodies move, trigger reports go out
    Audio,            // frame update: point sounds that have ended are forgotten
    Animation,        // frame update: animators advance and call their events
    Ui,               // end of frame: the texts shown or changed are traced
    Gui,              // GUI phase: layout, click and repaint passes
    CharacterKit,     // physics step: players walk; frame update: Use actions
    ConsentDialog,    // none per frame: reads the settings
    AdSdks,           // frame update: listeners hear of results
    TimelineMotions,  // frame update: the timeline's moves and turns
};

/// A platform service with a fixed place in the frame (physics, audio, GUI, ...).
/// Every registered service exists once in every engine.
class Service {
public:
    explicit Service(Engine& engine) : engine_(engine) {}
    virtual ~Service() = default;
    virtual void physicsStep(double dt) {}  // after the scripts' onPhysicsStep
    virtual void frameUpdate(double dt) {}  // after routines, before onAfterUpdate
    virtual void guiPhase() {}              // after onAfterUpdate
    virtual void endOfFrame() {}            // before destroys and scene loads take effect
    virtual void sceneUnloaded() {}         // after every object of the old scene is gone
    virtual void manifestLoaded() {}        // the settings and assets may have changed

protected:
    Engine& engine_;
};

namespace detail {
int nextServiceId();
struct ServiceFactory {
    ServiceOrder order;
    int id;
    std::function<std::unique_ptr<Service>(Engine&)> create;
};
std::vector<ServiceFactory>& serviceFactories();
}  // namespace detail

template <class T>
int serviceId() {
    static const int id = detail::nextServiceId();
    return id;
}

/// Registers a service type at its row of ServiceOrder.
template <class T>
struct ServiceRegistration {
    explicit ServiceRegistration(ServiceOrder order) {
        detail::serviceFactories().push_back(
            {order, serviceId<T>(), [](Engine& e) { return std::make_unique<T>(e); }});
    }
};

class Engine {
public:
    explicit Engine(EngineConfig config = {});
    ~Engine();
    Engine(const Engine&) = delete;

    /// Services.
    Trace& trace() { return trace_; }
    Input& input() { return input_; }
    AppServices& app() { return app_; }
    PrefsStore& prefs() { return *prefs_; }
    void setPrefs(std::unique_ptr<PrefsStore> store);
    template <class T>
    T& service();
    const GameTime& time() const { return time_; }
    /// Negative and NaN are 0, above kMaxTimeScale is kMaxTimeScale; each change is a "timescale" event.
    void setTimeScale(double scale);
    /// Seeded by the manifest setting "randomSeed" (default 0).
    Random& random() { return random_; }
    const EngineConfig& config() const { return config_; }

    /// The game and its scenes.
    void setManifest(GameManifest manifest);
    const GameManifest& manifest() const { return manifest_; }
    const Json& setting(std::string_view key) const;  // null if absent
    /// Loads at the end of the current frame. Unknown scenes log a warning and load nothing.
    void loadScene(std::string_view name, Requester by = {});  // `by` is named in warnings
    void loadScene(int buildIndex, Requester by = {});
    /// Loads at once, replacing the current scene (for the CLI and tests, between
    /// frames; scripts use loadScene). On bad scene data throws SceneLoadError and
    /// keeps the current scene.
    void loadSceneNow(std::string_view name);
    int activeSceneIndex() const { return activeSceneIndex_; }
    const std::string& activeSceneName() const { return activeSceneName_; }
    int sceneIndex(std::string_view name) const;  // -1 if not in the build list

    /// Objects.
    SceneObject& createObject(std::string name, SceneObject* parent = nullptr);
    /// Copies an object with its descendants and components, placed at once.
    SceneObject& instantiate(const SceneObject& original, SceneObject* parent = nullptr);
    /// The same, posed in the world before its creation steps run.
    SceneObject& instantiate(const SceneObject& original, const Vec3& position, const Quat& rotation,
                             SceneObject* parent = nullptr);
    /// Takes effect at the end of the frame.
    void destroy(SceneObject& object);
    void destroy(Component& component);
    /// A destroyed object stays in the scene until the frame ends: until then
    /// find, tag counts, rays and component lookups all still see it.
    const std::vector<std::unique_ptr<SceneObject>>& objects() const { return objects_; }
    /// Whether any object waits to be destroyed at the end of this frame.
    bool hasPendingDestroys() const { return !pendingDestroys_.empty(); }
    SceneObject* find(std::string_view name) const;  // first active object with the name
    /// The first active object with the name, else the first switched-off one:
    /// for tools that reach any object.
    SceneObject* findAny(std::string_view name) const;
    int countActiveWithTag(std::string_view tag) const;
    /// An object switch is under way: the tag counts already show the switched
    /// objects, while some of their components have yet to go live or dead.
    bool switchingObjects() const { return !switchedObjects_.empty(); }
    std::vector<SceneObject*> findActiveWithTag(std::string_view tag) const;
    /// Calls the operation on every script of the object that has it; false if none has.
    bool sendMessage(SceneObject& object, std::string_view operation, const OpArg& arg = {});

    /// The frame loop. step() is beginFrame() then finishFrame(); what acts at
    /// the very start of a frame (a timeline's events) goes between the two, on
    /// the frame's clock.
    void step();
    void beginFrame();   // the clocks advance
    void finishFrame();  // the rest of the frame
    void runFrames(int64_t frames);
    void runSeconds(double unscaledSeconds);

    /// Calls `call` as a hook or call of `owner` (a missing reference used in it
    /// names `owner` as the caller when another script holds the reference).
    /// A RunError is kept: no further hook runs, and step() throws it at the end of the frame.
    template <class F>
    void guarded(Component& owner, F&& call) noexcept;
    /// The warning for a reference of `holder` used while missing (see reportMissingReference).
    void noteMissingReference(const Component& holder, const void* reference, bool wasSet);
    /// The error for `grew` passing `bound` (`detail` says how), located at the scene file and the frame.
    RunError boundPassed(std::string_view grew, size_t bound, std::string_view detail) const;

    /// For services: hand trigger reports and GUI passes to the scripts of an object.
    enum class TriggerPhase { Enter, Stay, Exit };
    static constexpr unsigned bitOf(TriggerPhase phase) { return kHookTriggerEnter << static_cast<unsigned>(phase); }
    void dispatchTrigger(SceneObject& object, TriggerPhase phase, Collider& other);
    /// A started script of an object that overrides some report hook, and the phases (bitOf) it overrides.
    struct TriggerHearer {
        ScriptComponent* script;
        unsigned phases;
    };
    /// The object's hearers in its order, into `out`; gives the phases they hear
    /// together (a report of another phase reaches no hook). They stay the same
    /// while `scriptChanges` does: it counts scripts started and components removed.
    unsigned triggerHearers(const SceneObject& object, std::vector<TriggerHearer>& out) const;
    uint64_t scriptChanges() const { return scriptChanges_; }
    /// Counts up whenever an object comes into the scene or leaves it, is renamed,
    /// is given another tag or is switched, or a component is added, removed, or
    /// goes live or dead: what finds an object by name or by its components finds
    /// the same while it stands.
    uint64_t objectChanges() const { return objectChanges_; }
    /// The report, to the hearers that `triggerHearers` found, as dispatchTrigger does.
    void dispatchTrigger(const std::vector<TriggerHearer>& hearers, TriggerPhase phase, Collider& other);
    /// Each script starts from a fresh pass state (`beforeEachScript`); scripts of an
    /// object being destroyed draw no more.
    void dispatchGui(GuiPass& pass, void (*beforeEachScript)(GuiPass&));

    RoutineScheduler& routines() { return routines_; }

    /// Objects whose transform changed since the latest `takeMovedObjects`, each
    /// listed once, so the physics step visits what moved rather than the scene.
    /// Handles, since an object may be destroyed before the list is taken.
    void noteMoved(SceneObject& object);
    void takeMovedObjects(std::vector<Handle>& out);

private:
    friend class SceneObject;
    static void returnLoadMemory(const std::filesystem::path& sceneFile);
    friend class Component;
    friend class ScriptComponent;
    friend class SceneLoader;
    friend class RoutineScheduler;

    /// A script in a hook list and how to call its hook (null script: it left).
    struct HookEntry {
        ScriptComponent* script;
        HookCall call;
    };
    struct HookList {
        std::vector<HookEntry> items;
        int depth = 0;
        bool holes = false;
    };
    struct TagEntry {
        int activeCount = 0;
        std::vector<SceneObject*> members;
    };
    /// The script whose hook, call or routine step runs, and the routine's slot (-1: none).
    struct Running {
        const Component* owner = nullptr;
        int routine = -1;
    };
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    /// Hook list membership follows "live and started".
    void joinHookLists(ScriptComponent& s);
    void leaveHookLists(ScriptComponent& s);
    void queueStart(ScriptComponent& s);
    void runPendingStarts();
    template <class F>
    void dispatch(HookList& list, F&& call) noexcept;
    void dispatch(HookList& list) noexcept;  // each entry's own call
    void compact(HookList& list, int slot);

    void tagAdded(SceneObject& o);
    void tagRemoved(SceneObject& o);
    void activeCountChanged(SceneObject& o, int delta);

    /// Makes freshly built objects part of the scene: creation steps run now.
    void place(const std::vector<SceneObject*>& roots);
    SceneObject& adopt(std::unique_ptr<SceneObject> object, SceneObject* parent);
    /// Builds an unplaced copy of a tree (see instantiate).
    SceneObject& copyTree(const SceneObject& original, SceneObject* parent);
    /// "pose" events for the objects whose world pose changed since the last ones.
    void tracePoses();
    void notePose(SceneObject& o);
    void flushDestroys();
    void unloadScene();
    void performPendingLoad();
    void removeObject(SceneObject& o, Trace::KindId destroyed);
    /// Throws a RunError when `adding` more objects, made by scripts, would pass a bound.
    void checkGrowth(size_t adding, std::string_view what);
    /// Passes on the RunError a hook threw, if any.
    void throwRunError();
    void parseScenesAhead();

    EngineConfig config_;
    Trace trace_;
    Input input_;
    AppServices app_{trace_};
    std::unique_ptr<PrefsStore> prefs_;
    GameTime time_;
    double frameDelta_ = 0;  // scaled time the current frame's clock advanced by
    Random random_;
    RoutineScheduler routines_{*this, time_.time, time_.frameCount};
    std::vector<std::unique_ptr<Service>> services_;
    std::vector<Service*> servicesById_;

    GameManifest manifest_;
    std::unique_ptr<ParsedSceneFilesAhead> scenesParsedAhead_;  // the manifest's scene files
    int activeSceneIndex_ = -1;
    std::string activeSceneName_;
    std::string pendingLoad_;
    bool loadPending_ = false;

    std::vector<std::unique_ptr<SceneObject>> objects_;
    size_t createdThisFrame_ = 0;
    std::exception_ptr runError_;  // the RunError a hook threw, until step() passes it on
    std::vector<SceneObject*> switchedObjects_;  // SceneObject::setActive's buffer, reused
    std::vector<SceneObject*> pendingDestroys_;
    std::vector<Component*> pendingComponentDestroys_;
    std::vector<Ref<ScriptComponent>> pendingStarts_;
    HookList hookLists_[4];
    uint64_t scriptChanges_ = 0;
    uint64_t objectChanges_ = 0;
    std::unordered_map<std::string, TagEntry, StringHash, std::equal_to<>> tags_;
    MissingReferenceLog missingReferences_{app_};
    Running running_;
    bool inFrame_ = false;  // between beginFrame and the end of finishFrame
    std::vector<Handle> movedObjects_;
};

template <class T>
T& Engine::service() {
    return *static_cast<T*>(servicesById_.at(serviceId<T>()));
}

template <class F>
void Engine::guarded(Component& owner, F&& call) noexcept {
    if (runError_) return;
    const Running outer = std::exchange(running_, {&owner, -1});
    try {
        call();
    } catch (const RunError&) {
        runError_ = std::current_exception();
    }
    running_ = outer;
}

}  // namespace shiver
