/*
 * Turns the JSON of a scene into objects and hands them to the engine. SceneLoader reads the text
 * and runs one SceneBuilder over it, either on a whole document shared through ParsedSceneFiles or
 * entry by entry while the text is parsed. The builder makes objects first, reads a component once
 * the ids it names exist, and leaves "parent" links, waiting components and deferred steps to
 * finish(), which must follow the last entry. Problems are collected rather than thrown one at a
 * time, and result() throws them together. ParsedSceneFiles is shared between loading threads and
 * the parser thread under one mutex.
 */
#include "platform/core/scene_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "platform/core/engine.h"
#include "platform/core/field_traits.h"
#include "platform/core/nearest_name.h"

namespace shiver {

namespace {

std::string child(const std::string& path, std::string_view key) { return jsonPointerChild(path, key); }
std::string child(const std::string& path, size_t index) { return jsonPointerChild(path, index); }

// The keys of an object entry.
enum class ObjectKey { Name, Id, Tag, Active, Position, Rotation, Scale, Parent, Children, Components, Unknown };
// Unknown has to stay last: its value, 10, is the number of real keys and sizes both the name
// table and the `given` array in createObject.
constexpr size_t kObjectKeys = static_cast<size_t>(ObjectKey::Unknown);

ObjectKey objectKey(std::string_view key) {
    using namespace std::string_view_literals;
    // The order must match ObjectKey, since the index found is cast to it: "tag" sits at 2 and
    // becomes ObjectKey::Tag. A key added to the enum alone would leave an empty name at the end,
    // which a key "" would match.
    static constexpr std::array<std::string_view, kObjectKeys> kNames = {
        "name"sv, "id"sv, "tag"sv, "active"sv, "position"sv, "rotation"sv, "scale"sv, "parent"sv, "children"sv, "components"sv};
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == key) return static_cast<ObjectKey>(i);
    return ObjectKey::Unknown;
}

// Builds one scene and is then spent: ids, waiting work and reports pile up in its members, and
// result() moves the objects out.
class SceneBuilder : public LoadContext {
public:
    SceneBuilder(Engine& engine, std::string file) : engine_(engine), file_(std::move(file)) {}

    Engine& engine() override { return engine_; }
    const Json& manifest() override { return engine_.manifest().assets; }
    const Json& settings() override { return engine_.manifest().settings; }
    // Finds objects registered so far, not those further down the file. This is why addEntry holds
    // back a component until the ids it names are known.
    SceneObject& object(std::string_view id) override {
        auto it = ids_.find(id);
        if (it == ids_.end()) throw FieldError(unknownId(id));
        return *it->second;
    }
    // The current path is stored with the step, because by the time the step runs in finish() the
    // builder has moved on to other entries.
    void afterLoad(std::function<void()> step) override { deferred_.push_back({path(), std::move(step)}); }
    void warn(std::string message) override { report(warnings_, {file_, path(), std::move(message)}); }
    void problem(std::string path, std::string message) override {
        report(problems, {file_, std::move(path), std::move(message)});
    }

    /// Builds the scene of a parsed document.
    void build(const Json& doc) {
        if (!checkRoot(doc)) return;
        const Json& objects = doc["objects"];
        // Not owned: the document may be shared with later loads, so waiting components point into
        // it instead of taking their data. It must therefore outlive finish().
        for (size_t i = 0; i < objects.size(); ++i) addEntry(objects[i], i, false);
        finish();
    }

    /// Builds the scene of a file's text as it is parsed: each entry of its
    /// objects list is built as soon as it is read, and the parser frees it after.
    void buildStreamed(const std::string& text) {
        // Owned: the entry is gone once the callback returns, so addEntry moves the data of
        // waiting components out of it.
        StreamedList objects{"objects", [&](Json& entry, size_t i) { addEntry(entry, i, true); }};
        Json doc = parseJsonText(text, file_, &objects);
        // The scene's own keys come first among the problems, as the file's reader sees them.
        const auto fromEntries = static_cast<std::ptrdiff_t>(problems.size());
        const bool usable = checkRoot(doc);
        // With three problems from entries and then one from the root, the list e e e r becomes r
        // e e e. Component reports are not in it yet; finish() appends them later.
        std::rotate(problems.begin(), problems.begin() + fromEntries, problems.end());
        if (usable) finish();
    }

    // One problem is enough to refuse the whole scene, so the half-built objects that the reading
    // code leaves behind after a problem never reach the caller.
    BuiltScene result() {
        if (!problems.empty()) throw SceneLoadError(problems);
        return {std::move(built), std::move(warnings_)};
    }

    std::vector<SceneProblem> problems;
    std::vector<SceneProblem> warnings_;
    std::vector<std::unique_ptr<SceneObject>> built;

private:
    // Where an object's entry stands: an item of the scene's objects, or of the
    // children of the object built at `parent`. Its path is spelt out only for
    // a problem or a step deferred, since most entries report nothing.
    struct EntryPlace {
        // The largest size_t cannot be an index into `built`, so it is free to mark a root.
        static constexpr size_t kRoot = SIZE_MAX;
        size_t parent;  // in `built`, or kRoot
        size_t index;
    };
    // A "parent" may name an object further down the file, so the link is kept by id until
    // finish(), along with the path to blame if it fails.
    struct PendingParent {
        SceneObject* object;
        std::string parentId;
        std::string path;
    };
    struct PendingComponent {
        SceneObject* object;
        // Points into the document being built, or into kept_ once the data was taken from a
        // streamed entry.
        const Json* data;
        const ClassInfo* info;  // the class its "type" names, or null when that is not a known class
        size_t objectIndex;  // in `built`
        size_t index;        // in the object's components
        size_t order;        // in the file
    };
    struct ComponentReport {
        size_t order;
        bool isProblem;
        SceneProblem report;
    };
    struct Deferred {
        std::string path;
        std::function<void()> step;
    };

    // The scene's own keys; false when it has no list of objects to build.
    bool checkRoot(const Json& doc) {
        if (!doc.is_object()) {
            problem("", "a scene file must be a JSON object with an \"objects\" list");
            return false;
        }
        // Bad keys are reported but do not stop the build, so the problems of the objects are
        // found in the same run.
        for (auto& [key, value] : doc.items()) {
            if (key == "$schema") {
                if (!value.is_string()) problem(child("", key), "expected the address of a JSON Schema, as a string");
            } else if (key != "objects" && key != "name" && key != "description") {
                problem(child("", key),
                        "unknown key; a scene has \"objects\" (and optionally \"name\", \"description\", \"$schema\")");
            }
        }
        if (doc.contains("objects") && doc["objects"].is_array()) return true;
        problem("/objects", "missing: a scene needs an \"objects\" list");
        return false;
    }

    // One entry of the objects list with its nested children. Its components
    // are read at once unless a reference in them may name an object further
    // down the file; those wait for the end, holding their data (taken from
    // the entry when `owned`, the parser's scratch that is freed after).
    void addEntry(const Json& entry, size_t index, bool owned) {
        // Components before this index wait for earlier entries; they are not tried again here,
        // only in finish().
        const size_t from = pendingComponents_.size();
        createObject(entry, {EntryPlace::kRoot, index}, 1);
        // An object's components keep their order: after one waits, the rest of the object's wait too.
        const SceneObject* waiting = nullptr;
        // Waiting components are packed to the front in place. With from = 2 and components 2, 3
        // and 4 of which only 3 waits, 3 is copied to slot 2, kept becomes 3 and the resize drops
        // the rest. Since kept is at most i, no unvisited slot is overwritten.
        size_t kept = from;
        for (size_t i = from; i < pendingComponents_.size(); ++i) {
            PendingComponent& pc = pendingComponents_[i];
            // Comparing with the last waiting object is enough, because createObject queues an
            // object's components next to each other, before those of its children.
            if (pc.object != waiting && namesOnlyKnownObjects(pc)) {
                readComponent(pc);
                continue;
            }
            waiting = pc.object;
            // The pointer stays good because a deque does not move its elements when it grows at
            // the end; a vector would.
            if (owned) pc.data = &kept_.emplace_back(std::move(const_cast<Json&>(*pc.data)));
            pendingComponents_[kept++] = pc;
        }
        pendingComponents_.resize(kept);
    }

    // Whether every reference that the component's data gives names an object
    // already built. Fields that hold references are those that copies remap.
    bool namesOnlyKnownObjects(const PendingComponent& pc) const {
        // An unknown class has no fields to look at, and reading it just reports the problem, so
        // there is nothing to wait for.
        if (!pc.info) return true;
        for (auto& f : pc.info->fields) {
            if (!f.remap) continue;
            if (auto value = pc.data->find(f.name); value != pc.data->end() && !namesKnownIds(*value)) return false;
        }
        return true;
    }
    // Null covers several cases: not an object, no "type", a type that is not a string, or a name
    // the registry does not have. readComponentData tells them apart when it words the problem.
    static const ClassInfo* classOf(const Json& c) {
        if (!c.is_object()) return nullptr;
        auto type = c.find(std::string_view("type"));
        if (type == c.end() || !type->is_string()) return nullptr;
        return Registry::instance().find(type->get_ref<const std::string&>());
    }
    // Looks through nested lists and objects, and takes each string for an id. A string that is
    // not an id merely makes the component wait for finish(). Numbers, booleans, null and empty
    // lists name nothing and count as known.
    bool namesKnownIds(const Json& v) const {
        if (v.is_string()) return ids_.contains(v.get_ref<const std::string&>());
        if (v.is_structured())
            for (auto& item : v)
                if (!namesKnownIds(item)) return false;
        return true;
    }

    void finish() {
        // The ids are complete by now, so a name still missing is a real mistake and not an object
        // yet to come.
        for (auto& p : pendingParents_) linkParent(p);
        if (!pendingParents_.empty()) checkDepth();  // nesting alone was checked as objects were made
        for (auto& c : pendingComponents_) readComponent(c);
        // Has to come before the deferred steps, whose own problems go straight to the lists and
        // so follow those of the components.
        listComponentReports();
        // By index: a step may defer further work.
        for (size_t i = 0; i < deferred_.size(); ++i) {
            basePath_ = deferred_[i].path;
            // Moved out before it runs: if the step defers more work, deferred_ may reallocate,
            // which would destroy the function while it is executing.
            auto step = std::move(deferred_[i].step);
            attempt(step);
        }
    }

    std::string unknownId(std::string_view id) const {
        std::vector<std::string> known;
        for (auto& entry : ids_) known.push_back(entry.first);
        std::sort(known.begin(), known.end());  // the nearest of equals is the first by name
        return fmt::format("no object with id \"{}\" in this scene{}", id, didYouMean(id, known));
    }

    // The closing link of a cycle is refused, so the objects form a forest.
    void linkParent(const PendingParent& p) {
        auto it = ids_.find(p.parentId);
        if (it == ids_.end()) return problem(p.path, unknownId(p.parentId));
        if (it->second == p.object) return problem(p.path, "an object cannot be its own parent");
        // Climbs from the wanted parent to its root. The climb ends because the links accepted so
        // far hold no cycle. If a has parent b and b has parent c, then giving c the parent a
        // climbs a, b, c, finds c itself and reports "c" -> "a" -> "b" -> "c".
        for (SceneObject* a = it->second; a; a = a->parent()) {
            if (a != p.object) continue;
            std::string cycle = fmt::format("\"{}\"", p.object->name());  // spelt out only for the problem
            for (SceneObject* b = it->second; b != p.object; b = b->parent()) cycle += fmt::format(" -> \"{}\"", b->name());
            cycle += fmt::format(" -> \"{}\"", p.object->name());
            return problem(p.path, fmt::format("the parents form a cycle ({}); an object cannot be its own ancestor", cycle));
        }
        p.object->setParent(it->second, false);
    }

    // Objects linked by "parent" may stand deeper than any nesting of the file.
    void checkDepth() {
        // Depths already worked out, so that objects sharing ancestors do not climb to the root
        // again.
        std::map<const SceneObject*, size_t> depths;
        auto depthOf = [&](SceneObject* o) {
            std::vector<SceneObject*> chain;
            size_t depth = 0;
            for (SceneObject* a = o; a; a = a->parent()) {
                if (auto known = depths.find(a); known != depths.end()) {
                    depth = known->second;
                    break;
                }
                chain.push_back(a);
            }
            // Numbers the chain from the top down. If the root is known at 1 and the chain holds b
            // and then its parent a, a gets 2 and b gets 3. For an object already known the chain
            // is empty and its stored depth is returned.
            for (auto c = chain.rbegin(); c != chain.rend(); ++c) depths[*c] = ++depth;
            return depth;
        };
        // Stops at the first object that is too deep, since those below it would repeat the same
        // problem.
        for (size_t i = 0; i < built.size(); ++i)
            if (depthOf(built[i].get()) > kMaxHierarchyDepth)
                return problem(entryPath(places_[i]), fmt::format("the object stands more than {} parents deep", kMaxHierarchyDepth));
    }

    // Works back through the parents' places: child 0 of the third root gives
    // /objects/2/children/0.
    std::string entryPath(const EntryPlace& place) const {
        if (place.parent == EntryPlace::kRoot) return child("/objects", place.index);
        return child(child(entryPath(places_[place.parent]), "children"), place.index);
    }
    // The reads begin at the entry of the object built at `index`.
    void enterObject(size_t index) {
        const EntryPlace& place = places_[index];
        if (place.parent == EntryPlace::kRoot) {
            enterMember("objects");
        } else {
            // The parent's steps come first because a path is entered from the outside in. The
            // recursion is no deeper than the nesting that createObject allows.
            enterObject(place.parent);
            enterMember("children");
        }
        enterItem(place.index);
    }

    void createObject(const Json& o, EntryPlace place, size_t depth) {
        // Each early return here drops the entry with its children and components, so nothing
        // inside it is checked or given an id.
        if (!o.is_object()) return problem(entryPath(place), "an object entry must be a JSON object");
        // Checked before anything is built, which also bounds the recursion over nested children.
        if (depth > kMaxHierarchyDepth)
            return problem(entryPath(place), fmt::format("objects are nested more than {} deep", kMaxHierarchyDepth));
        const auto& members = o.get_ref<const Json::object_t&>();
        const auto name = members.find(std::string_view("name"));
        if (name == members.end() || !name->second.is_string())
            return problem(child(entryPath(place), "name"), "missing: every object needs a \"name\" string");
        SceneObject* parent = place.parent == EntryPlace::kRoot ? nullptr : built[place.parent].get();
        auto object = std::make_unique<SceneObject>(engine_, name->second.get<std::string>());
        SceneObject* obj = object.get();
        // Taken before the push, as children and components refer to this object by its index.
        // `built` and places_ must grow together for such an index to fit both.
        const size_t builtIndex = built.size();
        built.push_back(std::move(object));
        places_.push_back(place);
        if (parent) obj->setParent(parent, false);

        // The name serves as id unless a valid "id" replaces it below.
        std::string id = obj->name();
        std::array<const Json*, kObjectKeys> given{};  // by key, as the loop below meets them
        auto valueOf = [&](ObjectKey k) { return given[static_cast<size_t>(k)]; };
        for (auto& [key, value] : members) {
            // Built only for a problem: most keys have none.
            auto at = [&] { return child(entryPath(place), key); };
            const ObjectKey k = objectKey(key);
            if (k != ObjectKey::Unknown) given[static_cast<size_t>(k)] = &value;
            switch (k) {
                // Left until after the loop, so that the result does not depend on where these
                // keys stand among the members.
                case ObjectKey::Name:
                case ObjectKey::Children:
                case ObjectKey::Components: break;
                case ObjectKey::Id:
                    if (!value.is_string()) problem(at(), "expected a string");
                    else id = value.get<std::string>();
                    break;
                case ObjectKey::Tag:
                    if (!value.is_string()) problem(at(), "expected a string");
                    else obj->setTag(value.get<std::string>());
                    break;
                case ObjectKey::Active:
                    if (!value.is_boolean()) problem(at(), "expected true or false");
                    else obj->setActive(value.get<bool>());
                    break;
                case ObjectKey::Position:
                case ObjectKey::Rotation:
                case ObjectKey::Scale:
                    // A bad vector becomes one problem at its key, and the remaining keys are
                    // still read.
                    try {
                        Vec3 v;
                        FieldTraits<Vec3>::read(v, value, *this);
                        if (k == ObjectKey::Position) obj->transform().setLocalPosition(v);
                        else if (k == ObjectKey::Rotation) obj->transform().setLocalEulerAngles(v);
                        else obj->transform().setLocalScale(v);
                    } catch (const FieldError& e) {
                        problem(at(), e.what());
                    }
                    break;
                case ObjectKey::Parent:
                    if (!value.is_string()) problem(at(), "expected the id of another object");
                    else if (parent) problem(at(), "a nested object already has its parent");
                    else pendingParents_.push_back({obj, value.get<std::string>(), at()});
                    break;
                case ObjectKey::Unknown:
                    problem(at(), "unknown key; objects have name, id, tag, active, position, rotation, scale, parent, "
                                "children, components");
            }
        }
        // The first object keeps the id. Two objects named "Wall" without ids collide, and the
        // problem points at the second one's "name"; had it an "id", it would point there.
        if (!ids_.try_emplace(std::move(id), obj).second)  // left as it was when refused
            problem(child(entryPath(place), valueOf(ObjectKey::Id) ? "id" : "name"),
                    fmt::format("duplicate object id \"{}\"; give one of the objects an \"id\" of its own", id));

        // Queued rather than read, because a component may refer to a child of its own object,
        // which is not built yet. The running count records the file's order for the reports.
        if (const Json* cs = valueOf(ObjectKey::Components)) {
            if (!cs->is_array()) problem(child(entryPath(place), "components"), "expected a list of components");
            else
                for (size_t i = 0; i < cs->size(); ++i)
                    pendingComponents_.push_back({obj, &(*cs)[i], classOf((*cs)[i]), builtIndex, i, componentCount_++});
        }
        // Children come after the object's components are queued; addEntry relies on those lying
        // side by side.
        if (const Json* ch = valueOf(ObjectKey::Children)) {
            if (!ch->is_array()) problem(child(entryPath(place), "children"), "expected a list of objects");
            else
                for (size_t i = 0; i < ch->size(); ++i) createObject((*ch)[i], {builtIndex, i}, depth + 1);
        }
    }

    // Components are read as soon as they can be, some before others; what they
    // report is listed after the objects' own problems, in the file's order.
    void report(std::vector<SceneProblem>& list, SceneProblem p) {
        // While a component is being read, its reports are set aside with its order number. The
        // list's address tells a problem from a warning.
        if (reading_) componentReports_.push_back({*reading_, &list == &problems, std::move(p)});
        else list.push_back(std::move(p));
    }
    void listComponentReports() {
        // Stable, so several reports of one component keep the order in which they were made.
        std::stable_sort(componentReports_.begin(), componentReports_.end(),
                         [](auto& a, auto& b) { return a.order < b.order; });
        for (auto& r : componentReports_) (r.isProblem ? problems : warnings_).push_back(std::move(r.report));
        componentReports_.clear();
    }

    void readComponent(const PendingComponent& pc) {
        // Set for the length of one read, so that report() knows which component is speaking.
        reading_ = pc.order;
        enterObject(pc.objectIndex);
        enterMember("components");
        enterItem(pc.index);
        // Kept as a separate method so that its early returns still come back here, where the base
        // path is left and reading_ is cleared.
        readComponentData(pc);
        leaveBase();
        reading_.reset();
    }
    void readComponentData(const PendingComponent& pc) {
        const Json& c = *pc.data;
        const ClassInfo* info = pc.info;
        if (!info && (!c.is_object() || !c.contains("type") || !c["type"].is_string()))
            return problem(path(), "a component needs a \"type\" naming its class");
        const std::string& type = info ? info->name : c["type"].get_ref<const std::string&>();
        if (!info) {
            std::vector<std::string> known;
            // Classes without a create function are left out of the suggestions, since naming one
            // would only lead to the next problem.
            for (auto& c : Registry::instance().classes())
                if (c->create) known.push_back(c->name);
            return problem(child(path(), "type"), fmt::format("unknown class \"{}\"{}", type, didYouMean(type, known)));
        }
        if (!info->create) return problem(child(path(), "type"), fmt::format("class \"{}\" cannot be placed", type));
        Component& component = pc.object->addComponent(info->create(), info);
        readSettingDefaults<Component>(component, info->fields, c, *this);
        // The callback accepts the two keys that belong to the component entry itself rather than
        // to the class's fields.
        readFields<Component>(component, info->fields, info->fieldsByName, c, *this, type, [&](std::string_view key) {
            if (key == "type") return true;
            if (key != "enabled") return false;
            readAt(key, [&] {
                if (!c["enabled"].is_boolean()) wrongKind(c["enabled"], "true or false");
                component.setEnabled(c["enabled"].get<bool>());
            });
            return true;
        });
    }

    Engine& engine_;
    std::string file_;
    // Together with equal_to<>, this lets ids_ be searched with a string_view without building a
    // string for each lookup.
    struct IdHash {
        using is_transparent = void;
        size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };
    // The pointers do not own. They survive the growth of `built`, which moves the unique_ptrs and
    // not the objects.
    std::unordered_map<std::string, SceneObject*, IdHash, std::equal_to<>> ids_;
    std::vector<EntryPlace> places_;  // of each built object, in the order of `built`
    std::vector<PendingParent> pendingParents_;
    std::vector<PendingComponent> pendingComponents_;  // waiting for the objects further down
    std::deque<Json> kept_;                            // the data of those taken from the parser
    size_t componentCount_ = 0;
    std::optional<size_t> reading_;  // the order of the component being read
    std::vector<ComponentReport> componentReports_;
    std::vector<Deferred> deferred_;
};

}  // namespace

ParsedSceneFiles& ParsedSceneFiles::instance() {
    static auto* files = new ParsedSceneFiles;  // never destroyed: a thread ahead may outlive static destruction
    return *files;
}

// The caller must hold mutex_, and the iterator is good only until files_ changes. The same goes
// for keep() and forget().
std::vector<ParsedSceneFiles::File>::iterator ParsedSceneFiles::kept(const std::string& path) {
    return std::find_if(files_.begin(), files_.end(), [&](const File& f) { return f.path == path; });
}

std::shared_ptr<const Json> ParsedSceneFiles::document(const std::string& path, const std::string& text) {
    if (text.size() > kMaxFileBytes) return nullptr;
    {
        std::unique_lock lock(mutex_);
        // Waiting is cheaper than parsing the same file twice. The parser thread notifies after
        // each file, parsed or failed.
        parsed_.wait(lock, [&] {
            return std::none_of(waiting_.begin(), waiting_.end(), [&](auto& w) { return w.path == path && w.inHand; });
        });
        std::erase_if(waiting_, [&](auto& w) { return w.path == path; });  // not yet begun: parsed here
        // The text is compared in full, so a file edited since it was kept is parsed again.
        if (auto same = kept(path); same != files_.end() && same->text == text) {
            same->lastUse = ++uses_;
            return same->document;
        }
    }
    // Parsed outside the lock, so other loads and the parser thread are not held up. If this
    // throws, the kept files are unchanged.
    auto document = std::make_shared<const Json>(parseJsonText(text, path));
    std::lock_guard lock(mutex_);
    keep(path, text, document);
    return document;
}

void ParsedSceneFiles::keep(const std::string& path, const std::string& text, std::shared_ptr<const Json> document) {
    // The old text of the same path goes first, so that it is not counted twice against the limit.
    if (auto same = kept(path); same != files_.end()) forget(same);
    // With 4,000,000 bytes kept and 300,000 to add, the sum exceeds 4,194,304; giving up an oldest
    // file of 200,000 leaves 4,100,000 in all, which fits. A load still using a dropped document
    // holds its own shared_ptr to it.
    while (!files_.empty() && keptBytes_ + text.size() > kKeptBytes)
        forget(std::min_element(files_.begin(), files_.end(),
                                [](const File& a, const File& b) { return a.lastUse < b.lastUse; }));
    files_.push_back({path, text, std::move(document), ++uses_});
    keptBytes_ += text.size();
}

void ParsedSceneFiles::forget(std::vector<File>::iterator file) {
    // Subtracted before the erase, which destroys the text whose size is needed.
    keptBytes_ -= file->text.size();
    files_.erase(file);
}

size_t ParsedSceneFiles::keptBytes() const {
    std::lock_guard lock(mutex_);
    return keptBytes_;
}

void ParsedSceneFiles::clear() {
    std::lock_guard lock(mutex_);
    // Files waiting to be parsed ahead stay listed, so the parser thread may keep new documents
    // after this.
    files_.clear();
    keptBytes_ = 0;
}

namespace {
// The text of a regular file of at most `limit` bytes; none for anything else.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit) {
    std::error_code error;
    // Checked before opening, as opening something like a pipe could block. The error_code
    // overloads report failure without throwing.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that failed to open is neither good nor at its end, so it gives none instead of an
    // empty text.
    if (!in.good() && !in.eof()) return std::nullopt;
    return text;
}
}  // namespace

void ParsedSceneFiles::parseAhead(const ParsedSceneFilesAhead& parser, const std::atomic<bool>& stop) {
    for (;;) {
        std::string path;
        {
            std::lock_guard lock(mutex_);
            // Takes this parser's files in the order given. Those that document() has already
            // claimed are gone from the list.
            auto next = std::find_if(waiting_.begin(), waiting_.end(), [&](auto& w) { return w.parser == &parser && !w.inHand; });
            if (next == waiting_.end()) return;
            // Looked at between files, when this parser has none in hand, so all its entries can
            // be removed at once.
            if (stop) {
                std::erase_if(waiting_, [&](auto& w) { return w.parser == &parser; });
                parsed_.notify_all();
                return;
            }
            // From here document() waits for this path instead of parsing it. The path is copied
            // because waiting_ may change while the lock is released.
            next->inHand = true;
            path = next->path;
        }
        std::optional<std::string> text = readSmallFile(path, kMaxFileBytes);
        std::shared_ptr<const Json> document;
        // An exception must not leave the thread's function, as that would end the program; a
        // failure just leaves `document` null.
        if (text) try {
                document = std::make_shared<const Json>(parseJsonText(*text, path));
            } catch (...) {
                // left for the load, which reports it
            }
        std::lock_guard lock(mutex_);
        auto same = kept(path);
        // Counts out the old text of the same path, which would be replaced. With 4,100,000 bytes
        // kept, 100,000 of them the old text, a new text of 150,000 makes 4,150,000 and fits.
        const bool fits = keptBytes_ - (same != files_.end() ? same->text.size() : 0) + (text ? text->size() : 0) <= kKeptBytes;
        if (document && fits && (same == files_.end() || same->text != *text)) keep(path, *text, std::move(document));
        // Removed whether or not the parse worked, or a load waiting for this path would wait
        // forever. A path listed twice is dropped in one go.
        std::erase_if(waiting_, [&](auto& w) { return w.parser == &parser && w.path == path; });
        parsed_.notify_all();
    }
}

ParsedSceneFilesAhead::ParsedSceneFilesAhead(std::vector<std::string> paths) {
    ParsedSceneFiles& files = ParsedSceneFiles::instance();
    {
        std::lock_guard lock(files.mutex_);
        // Listed before the thread starts, so that the thread does not find an empty list and end
        // at once.
        for (auto& path : paths) files.waiting_.push_back({std::move(path), this});
    }
    try {
        thread_ = std::thread([this, &files] { files.parseAhead(*this, stop_); });
    } catch (const std::system_error&) {  // no thread to be had: every load parses its own file
        std::lock_guard lock(files.mutex_);
        std::erase_if(files.waiting_, [&](auto& w) { return w.parser == this; });
    }
}

void ParsedSceneFilesAhead::finish() {
    // Not joinable when no thread could be started or when finish() has already run, so calling it
    // again does no harm.
    if (thread_.joinable()) thread_.join();
}

ParsedSceneFilesAhead::~ParsedSceneFilesAhead() {
    // Set before the join; otherwise the destructor would wait for all the remaining files.
    stop_ = true;
    finish();
}

void SceneLoader::load(const std::filesystem::path& file) { place(build(file)); }

BuiltScene SceneLoader::build(const std::filesystem::path& file) {
    SceneBuilder builder(engine_, file.string());
    // The text is read on each load, even when a document is kept, because the comparison with the
    // kept text needs it.
    const std::string text = readInputFile(file);
    // The shared_ptr lives through the build, so the document stays alive even if another thread
    // makes the cache give it up.
    if (auto document = ParsedSceneFiles::instance().document(file.string(), text))
        builder.build(*document);
    else
        builder.buildStreamed(text);
    return builder.result();
}

BuiltScene SceneLoader::build(const Json& document, const std::string& file) {
    SceneBuilder builder(engine_, file);
    builder.build(document);
    return builder.result();
}

void SceneLoader::load(const Json& document, const std::string& file) { place(build(document, file)); }

void SceneLoader::place(BuiltScene scene) {
    for (auto& w : scene.warnings) engine_.app().logWarning(w.describe());
    // Roots are gathered while ownership moves, and placed after the loop, so the engine already
    // owns all the objects when it is given the first root.
    std::vector<SceneObject*> roots;
    for (auto& o : scene.objects) {
        SceneObject* raw = o.get();
        if (!raw->parent()) roots.push_back(raw);
        engine_.objects_.push_back(std::move(o));
    }
    engine_.place(roots);
}

std::vector<SceneProblem> SceneLoader::check(Engine& engine, const std::filesystem::path& file) {
    try {
        SceneBuilder builder(engine, file.string());
        // Streams whatever the size, so a check neither uses nor fills the kept documents. The
        // objects built are discarded with the builder.
        builder.buildStreamed(readInputFile(file));
        // Read straight from the builder rather than through result(), which would throw on a
        // problem and lose the warnings.
        auto all = builder.problems;
        for (auto& w : builder.warnings_) all.push_back({w.file, w.path, "warning: " + w.message});
        return all;
    } catch (const SceneLoadError& e) {
        return e.problems;
    }
}

}  // namespace shiver
