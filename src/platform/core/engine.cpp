/*
 * Owns the running game: its services, scenes, objects and frame loop. Each frame starts queued
 * scripts, runs the physics steps that are due, then the update hooks, routines, services and GUI,
 * and ends by removing destroyed objects and performing a requested scene load. Destruction and
 * loads asked for by scripts are deferred to that point, so hooks do not lose the objects they run
 * on. Objects are first adopted and filled, then placed, which makes them active and counted by
 * tag. An error kept from a hook stops further hook passes and is thrown once the frame's closing
 * work is done.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <fmt/format.h>

#include "platform/core/scene_loader.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace shiver {

namespace detail {
int nextServiceId() {
    static int next = 0;
    return next++;
}
std::vector<ServiceFactory>& serviceFactories() {
    static std::vector<ServiceFactory> factories;
    return factories;
}
}  // namespace detail

namespace {
// The index is the hook list's slot: 0 update, 1 after update, 2 physics step, 3 GUI. The table of
// virtual calls and each script's slot array use the same order.
constexpr unsigned kBitOf[4] = {kHookUpdate, kHookAfterUpdate, kHookPhysicsStep, kHookGui};
constexpr double kTimeEpsilon = 1e-9;
}  // namespace

Engine::Engine(EngineConfig config) : config_(config), prefs_(makeMemoryStore()) {
    time_.physicsStepLength = config_.fixedStep;
    prefs_->setTrace(&trace_);
    input_.setTrace(&trace_);
    // A copy is sorted, so the registered list keeps its order. The sort is stable: services of
    // equal order are created in the order they were registered.
    auto factories = detail::serviceFactories();
    std::stable_sort(factories.begin(), factories.end(), [](auto& a, auto& b) { return a.order < b.order; });
    for (auto& f : factories) {
        // A slot is filled once its service has been created; until then it is null or beyond the
        // end. A service that needs another during its creation must therefore have a later order.
        if (servicesById_.size() <= static_cast<size_t>(f.id)) servicesById_.resize(f.id + 1, nullptr);
        services_.push_back(f.create(*this));
        servicesById_[f.id] = services_.back().get();
    }
}

Engine::~Engine() {
    // The scene is unloaded while the services still exist, because removal hooks run and each
    // service is told of the unload. Clearing the services first would leave dangling pointers in
    // the table by id.
    scenesParsedAhead_.reset();
    unloadScene();
    services_.clear();
}

void Engine::setPrefs(std::unique_ptr<PrefsStore> store) {
    prefs_ = std::move(store);
    prefs_->setTrace(&trace_);
}

void Engine::setTimeScale(double scale) {
    // Clamping would let a NaN through, and it would then spread into the game clock, so it
    // becomes 0, a pause. A negative scale becomes 0 too.
    scale = std::isnan(scale) ? 0.0 : std::clamp(scale, 0.0, kMaxTimeScale);
    // Setting the same scale again leaves no trace event.
    if (scale == time_.timeScale) return;
    time_.timeScale = scale;
    trace_.record("timescale", {{"scale", time_.timeScale}});
}

// ---- scenes -----------------------------------------------------------------

void Engine::setManifest(GameManifest manifest) {
    // Stored first, because setting() reads from it. The random seed is set next, before the
    // services hear of the manifest.
    manifest_ = std::move(manifest);
    const Json& seed = setting("randomSeed");
    // A missing seed gives 0 silently; one such as 1.5 or a string gives 0 with the warning below.
    random_.seed(seed.is_number_unsigned() || seed.is_number_integer() ? seed.get<uint64_t>() : 0);
    if (!seed.is_null() && !seed.is_number_integer())
        app_.logWarning(fmt::format("Manifest {}: setting \"randomSeed\" must be a whole number, found {}; using 0.",
                                    manifest_.file.string(), jsonText(seed)));
    for (auto& s : services_) s->manifestLoaded();
    parseScenesAhead();
}

// A game of more than one scene file has its files parsed while it plays, so
// that a later load finds its document ready.
void Engine::parseScenesAhead() {
    scenesParsedAhead_.reset();
    if (manifest_.scenes.size() < 2) return;
    std::vector<std::string> files;
    for (auto& s : manifest_.scenes) files.push_back(s.file.string());
    scenesParsedAhead_ = std::make_unique<ParsedSceneFilesAhead>(std::move(files));
}

// The result refers into the manifest, or to a shared null value for an unknown key, so a
// reference from here must not be kept across setManifest.
const Json& Engine::setting(std::string_view key) const {
    static const Json kNull;
    auto it = manifest_.settings.find(key);
    return it == manifest_.settings.end() ? kNull : *it;
}

// With duplicate names the first scene wins; -1 means there is none.
int Engine::sceneIndex(std::string_view name) const {
    for (size_t i = 0; i < manifest_.scenes.size(); ++i)
        if (manifest_.scenes[i].name == name) return static_cast<int>(i);
    return -1;
}

void Engine::loadScene(std::string_view name, Requester by) {
    if (sceneIndex(name) < 0) {
        app_.logWarning(
            fmt::format("{}Scene \"{}\" is not in the game's scene list; nothing was loaded.", by.prefix(), name));
        return;
    }
    // Only noted here; finishFrame performs it after the frame's hooks and destroys. A second
    // request in the same frame replaces the first, while a refused one leaves an earlier request
    // standing.
    pendingLoad_ = std::string(name);
    loadPending_ = true;
}

void Engine::loadScene(int buildIndex, Requester by) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(manifest_.scenes.size())) {
        app_.logWarning(fmt::format("{}Scene build index {} is out of range (the game has {} scenes); nothing was loaded.",
                                    by.prefix(), buildIndex, manifest_.scenes.size()));
        return;
    }
    loadScene(manifest_.scenes[buildIndex].name);
}

// Loads at once, so it belongs where no hook is running. An unknown name throws before anything
// changes.
void Engine::loadSceneNow(std::string_view name) {
    int index = sceneIndex(name);
    if (index < 0) throw SceneLoadError({{manifest_.file.string(), "", fmt::format("no scene named \"{}\"", name)}});
    const SceneEntry& entry = manifest_.scenes[index];
    SceneLoader loader(*this);
    BuiltScene scene = loader.build(entry.file);  // a scene with problems leaves the current one
    // The order shows in the trace: the old scene's "destroy" events, then "scene", then the
    // "create" events of the new one. The index and name are set before placing so that errors
    // raised by creation steps name the new scene.
    unloadScene();
    activeSceneIndex_ = index;
    activeSceneName_ = entry.name;
    trace_.record("scene", {{"name", entry.name}, {"index", index}});
    loader.place(std::move(scene));
    returnLoadMemory(entry.file);
    // Hooks run by the unload or by placing keep their error instead of throwing it through the
    // engine; it comes out here.
    throwRunError();
}

// The parsed document and the loader's scratch are freed by now, but the
// allocator keeps their pages: after a large scene, hand them back, so that
// play does not stay at the load's peak. Small scenes skip the cost of a trim.
void Engine::returnLoadMemory(const std::filesystem::path& sceneFile) {
#ifdef __GLIBC__
    constexpr uintmax_t kLargeSceneBytes = 1 << 20;
    std::error_code error;
    // On failure file_size gives the largest value, which would pass the size test, hence the
    // check of `error` after it.
    if (std::filesystem::file_size(sceneFile, error) >= kLargeSceneBytes && !error) malloc_trim(0);
#endif
}

void Engine::throwRunError() {
    // The exchange clears the stored error before it is thrown, so it is reported once and later
    // hook passes are not blocked by it.
    if (runError_) std::rethrow_exception(std::exchange(runError_, nullptr));
}

void Engine::performPendingLoad() {
    if (!loadPending_) return;
    // Cleared before the load, so a load that the new scene's creation steps request stays pending
    // until a later frame's end.
    loadPending_ = false;
    try {
        loadSceneNow(pendingLoad_);
    } catch (const SceneLoadError& e) {
        // The build fails before the unload, so the current scene plays on and the problems become
        // warnings.
        for (auto& p : e.problems) app_.logWarning(p.describe());
    }
}

void Engine::unloadScene() {
    // Roots are enough, since destroying one marks its whole tree. Roots already pending are in
    // the queue and go with the same flush.
    for (auto& o : objects_)
        if (!o->parent_ && !o->destroyPending_) destroy(*o);
    flushDestroys();
    missingReferences_.clear();
    for (auto& s : services_) s->sceneUnloaded();
}

// ---- objects ----------------------------------------------------------------

SceneObject& Engine::adopt(std::unique_ptr<SceneObject> object, SceneObject* parent) {
    // The object is owned and linked to its parent from here, but is not in play until place() has
    // run.
    SceneObject& o = *object;
    objects_.push_back(std::move(object));
    if (parent) {
        o.parent_ = parent;
        parent->children_.push_back(&o);
    }
    return o;
}

// Builds the error for the caller to throw. The file and scene are named only when a scene is
// active.
RunError Engine::boundPassed(std::string_view grew, size_t bound, std::string_view detail) const {
    std::string where;
    if (activeSceneIndex_ >= 0)
        where = fmt::format("{}: scene \"{}\", ", manifest_.scenes[activeSceneIndex_].file.string(), activeSceneName_);
    return RunError(fmt::format("{}frame {}: {} passed the bound of {} ({}); the run was stopped.", where,
                                time_.frameCount, grew, bound, detail));
}

// Takes the size of the whole addition, so a tree is refused before its first object is made. With
// a bound of 1000 and 998 alive, 2 more pass and 3 throw. The frame's count grows only when both
// bounds hold.
void Engine::checkGrowth(size_t adding, std::string_view what) {
    if (objects_.size() + adding > config_.maxObjects) throw boundPassed("the objects alive", config_.maxObjects, what);
    if (createdThisFrame_ + adding > config_.maxObjectsCreatedPerFrame)
        throw boundPassed("the objects created in one frame", config_.maxObjectsCreatedPerFrame, what);
    createdThisFrame_ += adding;
}

SceneObject& Engine::createObject(std::string name, SceneObject* parent) {
    checkGrowth(1, fmt::format("creating \"{}\"", name));
    SceneObject& o = adopt(std::make_unique<SceneObject>(*this, std::move(name)), parent);
    place({&o});
    return o;
}

void Engine::place(const std::vector<SceneObject*>& roots) {
    // Parents come before their children, as the active state below is computed from the parent's
    // state.
    std::vector<SceneObject*> order;
    auto collect = [&](auto&& self, SceneObject* o) -> void {
        order.push_back(o);
        for (auto* c : o->children_) self(self, c);
    };
    for (auto* r : roots) collect(collect, r);
    ++objectChanges_;
    // The whole tree is in the scene, active and counted by tag before any
    // creation step runs, so a creation step sees every object placed with it.
    const bool posesTraced = trace_.wants("pose");
    const Trace::KindId created = trace_.kindId("create");  // found once for the whole tree
    for (auto* o : order) {
        o->placed_ = true;
        o->activeInTree_ = o->activeSelf_ && (!o->parent_ || o->parent_->activeInTree_);
        trace_.recordFields(created, "object", o->name_);
        tagAdded(*o);
        if (posesTraced) notePose(*o);  // where it was placed is not a move
    }
    for (auto* o : order)
        for (size_t i = 0; i < o->components_.size(); ++i) o->components_[i]->refreshLive();
}

// The pose is set before place(), so creation steps see the final pose and the pose trace takes it
// as the starting point, not as a move.
SceneObject& Engine::instantiate(const SceneObject& original, SceneObject* parent) {
    SceneObject& copy = copyTree(original, parent);
    if (!parent) {  // under a parent the copy keeps the original's local pose
        copy.transform_.setPosition(original.transform_.position());
        copy.transform_.setRotation(original.transform_.rotation());
    }
    place({&copy});
    return copy;
}

SceneObject& Engine::instantiate(const SceneObject& original, const Vec3& position, const Quat& rotation,
                                 SceneObject* parent) {
    SceneObject& copy = copyTree(original, parent);
    copy.transform_.setPosition(position);
    copy.transform_.setRotation(rotation);
    place({&copy});
    return copy;
}

SceneObject& Engine::copyTree(const SceneObject& original, SceneObject* parent) {
    auto treeSize = [](auto&& self, const SceneObject& o) -> size_t {
        size_t n = 1;
        for (auto* child : o.children_) n += self(self, *child);
        return n;
    };
    // Counted first, so the bounds are checked for the whole tree and a refusal leaves no
    // half-made copy.
    checkGrowth(treeSize(treeSize, original), fmt::format("copying \"{}\"", original.name_));
    std::unordered_map<const Tracked*, Tracked*> copies;  // original -> copy, objects and components
    auto copy = [&](auto&& self, const SceneObject& from, SceneObject* into) -> SceneObject& {
        SceneObject& o = adopt(std::make_unique<SceneObject>(*this, from.name_), into);
        copies[&from] = &o;
        o.tag_ = from.tag_;
        o.activeSelf_ = from.activeSelf_;
        o.transform_ = from.transform_;
        // Components without class info or a clone function are left out of the copy.
        for (auto& c : from.components_)
            if (c->classInfo_ && c->classInfo_->clone)
                copies[c.get()] = &o.addComponent(c->classInfo_->clone(*c), c->classInfo_);
        for (auto* child : from.children_) self(self, *child, &o);
        return o;
    };
    SceneObject& root = copy(copy, original, parent);
    // References within the copied tree point at the copies, as in the original.
    RefRemap map = [&](const Tracked* target) -> Tracked* {
        // A target outside the copied tree, or a component that was not cloned, gives nullptr.
        auto it = copies.find(target);
        return it == copies.end() ? nullptr : it->second;
    };
    // A second pass, because a field may refer to an object that is copied later than its holder.
    for (auto& [from, to] : copies)
        if (auto* c = dynamic_cast<Component*>(to))
            for (auto& field : c->classInfo_->fields)
                if (field.remap) field.remap(*c, map);
    return root;
}

// The whole tree counts as pending at once, though removal waits for flushDestroys. Destroying a
// child of a pending object afterwards does nothing; a child destroyed before its parent leaves
// both in the queue.
void Engine::destroy(SceneObject& object) {
    if (object.destroyPending_) return;
    auto mark = [&](auto&& self, SceneObject& o) -> void {
        o.destroyPending_ = true;
        for (auto* c : o.children_) self(self, *c);
    };
    mark(mark, object);
    pendingDestroys_.push_back(&object);
}

void Engine::destroy(Component& component) {
    // A component asked for twice is queued once, since the flush frees it and a second entry
    // would point at freed memory.
    if (std::find(pendingComponentDestroys_.begin(), pendingComponentDestroys_.end(), &component) ==
        pendingComponentDestroys_.end())
        pendingComponentDestroys_.push_back(&component);
}

// Removes the children first, then runs the object's removal hooks while it is still linked to its
// parent. The object itself is freed later, when flushDestroys erases those marked as removed.
void Engine::removeObject(SceneObject& o, Trace::KindId destroyed) {
    while (!o.children_.empty()) removeObject(*o.children_.back(), destroyed);
    for (auto& c : o.components_) {
        c->refreshLive();
        if (c->attached_) guarded(*c, [&] { c->onRemoved(); });
    }
    trace_.recordFields(destroyed, "object", o.name_);
    if (o.placed_) tagRemoved(o);
    if (o.parent_) {
        auto& siblings = o.parent_->children_;  // children leave last first: no search
        if (siblings.back() == &o) siblings.pop_back();
        else std::erase(siblings, &o);
    }
    o.parent_ = nullptr;
    o.removed_ = true;
}

void Engine::flushDestroys() {
    // Destroy hooks may destroy more; keep going until nothing is pending.
    while (!pendingComponentDestroys_.empty() || !pendingDestroys_.empty()) {
        // The queue is taken out before hooks run, so what they destroy goes into a fresh queue
        // for the next round and does not disturb this walk.
        auto components = std::move(pendingComponentDestroys_);
        pendingComponentDestroys_.clear();
        for (Component* c : components) {
            SceneObject& o = c->object();
            // Its object is going too and will run the component's removal hook itself; doing it
            // here as well would run it twice.
            if (o.destroyPending_) continue;
            c->enabled_ = false;
            c->refreshLive();
            if (c->attached_) guarded(*c, [&] { c->onRemoved(); });
            // This frees the component, so `c` must not be used after it.
            std::erase_if(o.components_, [&](auto& p) { return p.get() == c; });
            ++scriptChanges_;
            ++objectChanges_;
        }
        auto objects = std::move(pendingDestroys_);
        pendingDestroys_.clear();
        // Marked in a pass of their own: with a child queued ahead of its parent, the child finds
        // the parent marked and leaves its removal to it.
        for (SceneObject* o : objects) o->removalQueued_ = true;
        const Trace::KindId destroyed = trace_.kindId("destroy");  // found once for all of them
        for (SceneObject* o : objects) {
            bool ancestorQueued = false;  // a queued ancestor removes it with itself
            for (SceneObject* p = o->parent_; p && !ancestorQueued; p = p->parent_) ancestorQueued = p->removalQueued_;
            if (!ancestorQueued) removeObject(*o, destroyed);
        }
        // Memory is released after the whole batch has been handled, because the loop above still
        // follows pointers to objects removed earlier in it.
        std::erase_if(objects_, [](auto& p) { return p->removed_; });
        ++objectChanges_;
    }
}

void Engine::notePose(SceneObject& o) {
    o.tracedPoseVersion_ = o.transform_.version();
    o.tracedPosition_ = o.transform_.position();
    o.tracedRotation_ = o.transform_.rotation();
}

void Engine::tracePoses() {
    if (!trace_.wants("pose")) return;
    for (auto& o : objects_) {
        // The version is a cheap first test. It can change without the pose changing, as when an
        // object moves away and back within a frame, so the values are compared as well.
        if (!o->placed_ || o->transform_.version() == o->tracedPoseVersion_) continue;
        Vec3 position = o->tracedPosition_;
        Quat rotation = o->tracedRotation_;
        notePose(*o);
        if (position == o->tracedPosition_ && rotation == o->tracedRotation_) continue;
        const Vec3& p = o->tracedPosition_;
        Vec3 euler = eulerFromQuat(o->tracedRotation_);
        trace_.record("pose", {{"object", o->name_}, {"position", {p.x, p.y, p.z}}, {"rotation", {euler.x, euler.y, euler.z}}});
    }
}

SceneObject* Engine::find(std::string_view name) const {
    for (auto& o : objects_)
        if (o->activeInTree_ && o->name_ == name) return o.get();
    return nullptr;
}

// An active object wins over an inactive one that comes earlier; without an active one, the first
// inactive match is returned.
SceneObject* Engine::findAny(std::string_view name) const {
    SceneObject* inactive = nullptr;
    for (auto& o : objects_) {
        if (o->name_ != name) continue;
        if (o->activeInTree_) return o.get();
        if (!inactive) inactive = o.get();
    }
    return inactive;
}

void Engine::noteMoved(SceneObject& object) { movedObjects_.push_back(object.handle()); }

void Engine::takeMovedObjects(std::vector<Handle>& out) {
    out.clear();
    // Swapping hands the caller the list and leaves its emptied vector, with its capacity, for the
    // next moves.
    std::swap(out, movedObjects_);
    // Handles are resolved because an object may have been removed since it moved; those are
    // skipped here but stay in `out`.
    for (Handle h : out)
        if (auto* object = static_cast<SceneObject*>(Tracked::resolve(h))) object->transform().clearMovedMark();
}

int Engine::countActiveWithTag(std::string_view tag) const {
    auto it = tags_.find(tag);
    return it == tags_.end() ? 0 : it->second.activeCount;
}

// Members are not kept in creation order once one has been removed, so callers must not rely on
// the order.
std::vector<SceneObject*> Engine::findActiveWithTag(std::string_view tag) const {
    std::vector<SceneObject*> found;
    auto it = tags_.find(tag);
    if (it != tags_.end())
        for (auto* o : it->second.members)
            if (o->activeInTree_) found.push_back(o);
    return found;
}

void Engine::tagAdded(SceneObject& o) {
    auto it = tags_.find(o.tag_);
    if (it == tags_.end()) it = tags_.emplace(o.tag_, TagEntry{}).first;
    // Remembering its own index lets an object leave the list without a search.
    o.tagSlot_ = static_cast<int>(it->second.members.size());
    it->second.members.push_back(&o);
    if (o.activeInTree_) ++it->second.activeCount;
}

void Engine::tagRemoved(SceneObject& o) {
    auto it = tags_.find(o.tag_);
    if (it == tags_.end() || o.tagSlot_ < 0) return;
    auto& members = it->second.members;
    // The last member fills the gap: removing A from [A, B, C] gives [C, B], and C's slot becomes
    // 0. When the object is itself the last, the next line writes its own slot, so the reset to -1
    // has to come afterwards.
    members[o.tagSlot_] = members.back();
    members[o.tagSlot_]->tagSlot_ = o.tagSlot_;
    members.pop_back();
    o.tagSlot_ = -1;
    if (o.activeInTree_) --it->second.activeCount;
}

void Engine::activeCountChanged(SceneObject& o, int delta) {
    auto it = tags_.find(o.tag_);
    if (it != tags_.end()) it->second.activeCount += delta;
}

// Calls the operation on each component whose class has it and returns whether there was one. The
// walk is by index, as an operation may add components.
bool Engine::sendMessage(SceneObject& object, std::string_view operation, const OpArg& arg) {
    bool found = false;
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        const OperationInfo* op = c.classInfo_ ? c.classInfo_->operation(operation) : nullptr;
        if (!op) continue;
        found = true;
        guarded(c, [&] { op->call(c, arg); });
    }
    return found;
}

// ---- hooks ------------------------------------------------------------------

void Engine::queueStart(ScriptComponent& s) {
    if (s.startQueued_) return;
    // Keeps a script from being queued twice before its start has run.
    s.startQueued_ = true;
    pendingStarts_.emplace_back(&s);
}

void Engine::runPendingStarts() {
    // Starts may activate objects whose scripts queue starts of their own.
    for (size_t i = 0; i < pendingStarts_.size(); ++i) {
        ScriptComponent* s = pendingStarts_[i].get();
        if (!s) continue;
        // Cleared even when the script is not live now, so that it can be queued again later.
        s->startQueued_ = false;
        if (!s->isLive() || s->started_) continue;
        // Set before the call, so that a start queued again from within onStart does not run it
        // twice.
        s->started_ = true;
        ++scriptChanges_;
        guarded(*s, [&] { s->onStart(); });
        // Asked again, since onStart may have switched its own script off. Hooks are joined here,
        // so no update reaches a script before its start.
        if (s->isLive()) joinHookLists(*s);
    }
    pendingStarts_.clear();
}

// The hooks called through the table of virtual functions, for a script whose
// class is not exactly the one its class info describes.
constexpr HookCall kVirtualHookCalls[4] = {
    [](ScriptComponent& s) { s.onUpdate(); },
    [](ScriptComponent& s) { s.onAfterUpdate(); },
    [](ScriptComponent& s) { s.onPhysicsStep(); },
    nullptr,  // the GUI pass calls onGui itself
};

void Engine::joinHookLists(ScriptComponent& s) {
    const ClassInfo* info = s.classInfo();
    if (!info) return;
    // A direct call bypasses virtual dispatch. For a class derived from the described one it would
    // miss an override, so the virtual table above is used instead.
    const bool exactClass = info->type == std::type_index(typeid(s));
    for (int slot = 0; slot < 4; ++slot) {
        // A slot of 0 or more means the script is already in that list, which makes a repeated
        // join harmless.
        if (!(info->hooks & kBitOf[slot]) || s.hookSlot_[slot] >= 0) continue;
        HookCall direct = exactClass ? info->hookCalls[slot] : nullptr;
        s.hookSlot_[slot] = static_cast<int>(hookLists_[slot].items.size());
        hookLists_[slot].items.push_back({&s, direct ? direct : kVirtualHookCalls[slot]});
    }
}

void Engine::leaveHookLists(ScriptComponent& s) {
    for (int slot = 0; slot < 4; ++slot) {
        int index = s.hookSlot_[slot];
        if (index < 0) continue;
        HookList& list = hookLists_[slot];
        // Blanked, not erased: a walk may be in progress, and erasing would shift the entries it
        // has yet to reach.
        list.items[index].script = nullptr;
        list.holes = true;
        s.hookSlot_[slot] = -1;
    }
}

// Closes the holes and keeps the order: [A, hole, C] becomes [A, C], and C's slot changes from 2
// to 1.
void Engine::compact(HookList& list, int slot) {
    if (!list.holes) return;
    size_t out = 0;
    for (const HookEntry& entry : list.items) {
        if (!entry.script) continue;
        entry.script->hookSlot_[slot] = static_cast<int>(out);
        list.items[out++] = entry;
    }
    list.items.resize(out);
    list.holes = false;
}

// Holes left by scripts that stopped being live are closed before a walk, once.
// The pass is `guarded` for each script, unrolled: the running script is noted
// per call and the error a hook throws ends the pass (and the frame's hooks).
template <class F>
void Engine::dispatch(HookList& list, F&& call) noexcept {
    if (runError_) return;
    // Only the outermost walk may compact; a nested one would move entries under the index of the
    // walk around it. The pointer difference gives the list's slot number.
    if (list.depth == 0) compact(list, static_cast<int>(&list - hookLists_));
    ++list.depth;
    const Running outer = running_;
    try {
        // Scripts that join during the pass are called in it too; a call within
        // a hook that keeps an error (a message sent, a nested pass) ends it as well.
        for (size_t i = 0; i < list.items.size() && !runError_; ++i) {
            // A copy, since a hook may add scripts and make the list move its storage.
            const HookEntry entry = list.items[i];
            if (!entry.script) continue;
            running_ = {entry.script, -1};
            call(entry);
        }
    } catch (const RunError&) {
        runError_ = std::current_exception();
    }
    // Restored for nested passes, so the outer script is again the one named for missing
    // references.
    running_ = outer;
    --list.depth;
}

void Engine::dispatch(HookList& list) noexcept {
    dispatch(list, [](const HookEntry& e) { e.call(*e.script); });
}

// The trigger phases a script's class overrides; all for a script whose class
// is not exactly the one its class info describes.
static unsigned triggerPhasesOf(const ScriptComponent& s) {
    const ClassInfo* info = s.classInfo();
    if (!info || info->type != std::type_index(typeid(s))) return kHookTriggerPhases;
    return info->hooks & kHookTriggerPhases;
}

// Refills `out` with the started scripts that hear a trigger phase and returns the union of their
// phases, so a caller can tell at once that a phase has no hearer.
unsigned Engine::triggerHearers(const SceneObject& object, std::vector<TriggerHearer>& out) const {
    out.clear();
    unsigned heard = 0;
    for (const auto& component : object.components_) {
        auto* s = componentAs<ScriptComponent>(component.get());
        if (!s || !s->started_) continue;
        if (unsigned phases = triggerPhasesOf(*s)) {
            out.push_back({s, phases});
            heard |= phases;
        }
    }
    return heard;
}

void Engine::dispatchTrigger(SceneObject& object, TriggerPhase phase, Collider& other) {
    std::vector<TriggerHearer> hearers;
    triggerHearers(object, hearers);
    dispatchTrigger(hearers, phase, other);
}

// No component leaves while reports are dispatched, and a script that joins is not started.
void Engine::dispatchTrigger(const std::vector<TriggerHearer>& hearers, TriggerPhase phase, Collider& other) {
    for (const TriggerHearer& hearer : hearers) {
        ScriptComponent* s = hearer.script;
        // Liveness is asked per call, because an earlier hearer may have switched this one off.
        if (!(hearer.phases & bitOf(phase)) || !s->isLive()) continue;
        guarded(*s, [&] {
            switch (phase) {
                case TriggerPhase::Enter: s->onTriggerEnter(other); break;
                case TriggerPhase::Stay: s->onTriggerStay(other); break;
                case TriggerPhase::Exit: s->onTriggerExit(other); break;
            }
        });
    }
}

void Engine::dispatchGui(GuiPass& pass, void (*beforeEachScript)(GuiPass&)) {
    dispatch(hookLists_[3], [&](const HookEntry& e) {
        // Destroyed objects remain in memory until the end of the frame, but their scripts draw
        // nothing more.
        if (e.script->object().isDestroyPending()) return;
        beforeEachScript(pass);
        e.script->onGui(pass);
    });
}

void reportMissingReference(const Component& holder, const void* reference, bool wasSet) {
    holder.object().engine().noteMissingReference(holder, reference, wasSet);
}

void Engine::noteMissingReference(const Component& holder, const void* reference, bool wasSet) {
    // Passes on the running script, and the routine's name when one is running (-1 means none),
    // besides the component that holds the reference.
    missingReferences_.report(holder, reference, wasSet, running_.owner,
                              running_.routine >= 0 ? &routines_.nameOf(running_.routine) : nullptr);
    if (!inFrame_) missingReferences_.flush();  // between frames each hit is logged at once
}

// ---- frame loop ---------------------------------------------------------------

void Engine::step() {
    beginFrame();
    finishFrame();
}

void Engine::beginFrame() {
    // Real time advances by a fixed amount per frame and game time by the scaled amount: at 50
    // frames per second and scale 0.5, by 0.02 and 0.01 seconds.
    const double unscaled = 1.0 / config_.framesPerSecond;
    ++time_.frameCount;
    time_.realFrameTime = unscaled;
    time_.realTime += unscaled;
    frameDelta_ = unscaled * time_.timeScale;
    time_.time += frameDelta_;
    // Set after the clocks advance, so that events of this frame carry its own number and time.
    trace_.setClock(time_.frameCount, time_.time);
    createdThisFrame_ = 0;
    inFrame_ = true;
}

void Engine::finishFrame() {
    runPendingStarts();

    const double frameDelta = frameDelta_;
    // Runs as many fixed steps as game time has covered. With steps of 0.02 at 60 frames per
    // second from zero, the first frame (0.0167) runs none and the second (0.0333) one. The
    // epsilon keeps a step that is due exactly now from slipping a frame through rounding.
    for (int steps = 0; time_.physicsTime + time_.physicsStepLength <= time_.time + kTimeEpsilon; ++steps) {
        if (steps == config_.maxPhysicsStepsPerFrame) {
            // At the cap the remaining backlog is dropped, so that slow steps do not pile up from
            // frame to frame.
            time_.physicsTime = time_.time;
            break;
        }
        time_.physicsTime += time_.physicsStepLength;
        ++time_.physicsStepCount;
        // During a step, scripts read the step's length as their frame time; the frame's own value
        // is put back after the loop.
        time_.frameTime = time_.physicsStepLength;
        dispatch(hookLists_[2]);
        for (auto& s : services_) s->physicsStep(time_.physicsStepLength);
        // Scripts queued during this step are started before the next one.
        runPendingStarts();
    }
    time_.frameTime = frameDelta;

    runPendingStarts();
    dispatch(hookLists_[0]);
    routines_.resumeDue();
    for (auto& s : services_) s->frameUpdate(frameDelta);
    dispatch(hookLists_[1]);
    for (auto& s : services_) s->guiPhase();

    for (auto& s : services_) s->endOfFrame();
    tracePoses();
    // Poses are traced before this, while objects about to go still exist. The scene load follows,
    // when no hook pass is under way.
    flushDestroys();
    performPendingLoad();
    input_.endFrame();
    inFrame_ = false;
    missingReferences_.flush();
    // Last, so that a kept error does not skip the frame's cleanup.
    throwRunError();
}

void Engine::runFrames(int64_t frames) {
    // Quitting is checked between frames: the frame that asks for it is still completed.
    for (int64_t i = 0; i < frames && !app_.quitRequested(); ++i) step();
}

void Engine::runSeconds(double unscaledSeconds) {
    // Rounded to the nearest whole frame: at 60 frames per second, 0.01 seconds is 0.6 frames and
    // runs one, while 0.005 runs none.
    runFrames(static_cast<int64_t>(std::llround(unscaledSeconds * config_.framesPerSecond)));
}

}  // namespace shiver
