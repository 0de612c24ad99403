#pragma once
// The class registry: every component class describes its fields and
// operations by name once, next to the class, so scene data can set fields and
// bind event lists, buttons and animation events to operations.
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/core/json_file.h"
#include "platform/core/scene_object.h"
#include "platform/core/script_component.h"

namespace shiver {

/// A bad value in scene data; the loader adds the file and the JSON path.
struct FieldError : std::runtime_error {
    /// `at`: where inside the value being read the fault lies, as a JSON pointer
    /// relative to it ("/2/to"), or "" for the value itself.
    explicit FieldError(const std::string& message, std::string at = {})
        : std::runtime_error(message), at(std::move(at)) {}
    std::string at;
};

/// What a field reader may ask of the scene being loaded. It keeps the JSON path
/// of the value being read, so that readers of nested values (lists, records)
/// report each problem where it lies and go on with the next item.
class LoadContext {
public:
    virtual ~LoadContext() = default;
    virtual Engine& engine() = 0;
    /// The object with this id in the scene being loaded; throws FieldError if none.
    virtual SceneObject& object(std::string_view id) = 0;
    /// The asset tables of the game manifest ("clips", "textures", ...).
    virtual const Json& manifest() = 0;
    /// The settings of the game manifest.
    virtual const Json& settings() = 0;
    /// Work to run once every object and component exists (binding operations by
    /// name); a FieldError it throws is reported at the path current now.
    virtual void afterLoad(std::function<void()> step) = 0;
    /// A warning that does not stop the load.
    virtual void warn(std::string message) = 0;
    /// A problem that refuses the scene; reading goes on to find the others.
    virtual void problem(std::string path, std::string message) = 0;

    /// JSON pointer of the value being read.
    const std::string& path() const;
    /// Runs `read` for the value under `key` (a member name or a list index): a
    /// FieldError it throws becomes a problem at that value's path. False if it did.
    template <class Key, class F>
    bool readAt(const Key& key, F&& read);
    /// Runs `read` for the value at the current path, reporting a FieldError as a problem.
    template <class F>
    bool attempt(F&& read);

protected:
    /// Where the reads begin: readAt goes down from here. Set only while no read runs.
    std::string basePath_;
    /// The same, as steps down from basePath_ kept until leaveBase(): a member
    /// (a name that outlives the reads) or an item. Spelt out only when asked.
    void enterMember(std::string_view key) { steps_.push_back({key}); }
    void enterItem(size_t index) { steps_.push_back({{}, index}); }
    void leaveBase() { steps_.clear(); }

private:
    // A step down from the base: a member's name, or an item's index. The path
    // is spelt out only when asked, since most reads report nothing.
    struct Step {
        std::string_view key;
        size_t index = kMember;
        static constexpr size_t kMember = SIZE_MAX;
    };
    std::vector<Step> steps_;
    mutable std::string path_;  // the base and the steps, as last spelt out
};

template <class F>
bool LoadContext::attempt(F&& read) {
    try {
        read();
        return true;
    } catch (const FieldError& e) {
        problem(path() + e.at, e.what());
    } catch (const Json::exception& e) {
        problem(path(), e.what());
    }
    return false;
}

template <class Key, class F>
bool LoadContext::readAt(const Key& key, F&& read) {
    if constexpr (std::is_integral_v<Key>) steps_.push_back({{}, static_cast<size_t>(key)});
    else steps_.push_back({std::string_view(key)});
    struct Up {
        std::vector<Step>& steps;
        ~Up() { steps.pop_back(); }
    } up{steps_};
    return attempt(std::forward<F>(read));
}

/// How a field type reads from scene data and describes itself in the schema.
/// Specialise for each kind of field; the primary template is left undefined.
template <class T, class = void>
struct FieldTraits;

using OpArg = std::variant<std::monostate, std::string, double>;
enum class ArgKind { None, String, Float };

struct OperationInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const OpArg&)> call;
    bool argNamesScene = false;  // the string argument is the name of a scene of the game
};

/// In ClassBuilder::stopsTime: the scene the script is in, loaded again.
inline constexpr const char* kThisScene = "";

/// Maps a target inside a copied tree to its copy; null for targets outside it.
using RefRemap = std::function<Tracked*(const Tracked*)>;

/// A field of a class (Owner = Component) or of a record (Owner = the record).
template <class Owner>
struct BasicFieldInfo {
    std::string name;
    std::string kind;  // as shown in the schema and in errors ("int", "object reference", ...)
    /// The JSON Schema of the field's values, built when asked: only the schema
    /// commands and editors want it, so registration before `main` builds none.
    Json schema() const;
    Json (*kindSchema)() = nullptr;  // the schema of the field's kind, before the modifiers below
    std::string help;
    std::optional<double> least, most;
    bool nonEmpty = false;
    bool required = false;   // scene data must give it (see isSet)
    bool sceneName = false;  // holds names of scenes of the game
    bool runTime = false;    // the script's own state: scene data may not set it
    std::string setting;     // the manifest setting that supplies its default, or ""
    std::function<void(Owner&, const Json&, LoadContext&)> read;
    std::function<const void*(const Owner&)> address;
    /// Set for lists and records: where inside the field the value at an address
    /// lies ("[2].target"), or nothing when it is not inside.
    std::function<std::optional<std::string>(const Owner&, const void*)> locate;
    /// Set for fields that hold references: points them at the copies of their targets.
    std::function<void(Owner&, const RefRemap&)> remap;
    /// Set for kinds that can be left unset (references, strings, clips, lists of
    /// them): whether the value is given; a list is given when it has items and
    /// each is given.
    std::function<bool(const Owner&)> isSet;
    /// Set for strings and lists of strings: the texts held.
    std::function<std::vector<std::string>(const Owner&)> texts;
    /// Set for kinds that scene data writes plainly (numbers, flags, strings,
    /// vectors, named enumerations, references, lists of them): the value as
    /// scene data would write it (the schema's defaults); a discarded value
    /// when this one cannot be written (a list of records, say).
    std::function<Json(const Owner&)> value;
};
using FieldInfo = BasicFieldInfo<Component>;

/// The fields of a class or a record by name, indexed once they are all
/// declared. Fields that are not indexed (yet) are searched one by one.
template <class Owner>
class FieldIndex {
public:
    using Fields = std::span<const BasicFieldInfo<Owner>>;
    void index(Fields fields) {
        order_.resize(fields.size());
        for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
        std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) { return before(fields[a].name, fields[b].name); });
    }
    /// The field of `fields` (those that were indexed) named `name`; null if none.
    const BasicFieldInfo<Owner>* find(Fields fields, std::string_view name) const {
        if (order_.size() != fields.size()) {
            for (auto& f : fields)
                if (f.name == name) return &f;
            return nullptr;
        }
        auto it = std::lower_bound(order_.begin(), order_.end(), name,
                                   [&](uint32_t i, std::string_view n) { return before(fields[i].name, n); });
        return it != order_.end() && fields[*it].name == name ? &fields[*it] : nullptr;
    }

private:
    // By length first: most names differ in it, which settles the comparison.
    static bool before(std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
    std::vector<uint32_t> order_;  // indices of the fields, by name
};

template <class Owner>
Json BasicFieldInfo<Owner>::schema() const {
    Json s = kindSchema();
    if (!help.empty()) s["description"] = help;
    if (sceneName) s["x-scene-name"] = true;
    if (!setting.empty()) s["x-default-setting"] = setting;
    if (nonEmpty) s["minLength"] = 1;
    if (least) s["minimum"] = *least;
    if (most) s["maximum"] = *most;
    return s;
}

/// A timed routine a script starts by name.
struct RoutineInfo {
    std::string name;
    std::function<TimedRoutine(Component&)> make;
};

struct StaticFieldInfo {
    std::string name;
    std::function<void()> restore;  // back to the value at program start
};

struct ClassInfo {
    std::string name;
    std::string summary;  // what the class does, for the schema (editors show it)
    std::type_index type = typeid(void);
    bool isScript = false;
    unsigned hooks = 0;
    std::array<HookCall, kHookCallSlots> hookCalls{};  // for scripts of exactly this class
    mutable ComponentCasts casts;  // the typed lookups its components have answered
    std::vector<FieldInfo> fields;
    FieldIndex<Component> fieldsByName;  // made once the class is described
    std::vector<StaticFieldInfo> statics;
    std::vector<OperationInfo> operations;
    std::vector<RoutineInfo> routines;
    /// The time scale, which outlives scene loads: whether a script of the class
    /// sets it back to 1 when it is created or starts, and, for a class that sets
    /// it to 0, the scenes it may load besides those its scene-name fields name
    /// (kThisScene: its own scene again; "#0": the first scene of the manifest).
    bool startsTimeRunning = false;
    bool stopsTime = false;
    std::vector<std::string> scenesLoadedWhileStopped;
    std::function<std::unique_ptr<Component>()> create;                  // empty for abstract classes
    std::function<std::unique_ptr<Component>(const Component&)> clone;  // for copies of objects
    /// Fills in the fields, operations, routines and the rest from the class's
    /// `describe`, until the registry has done so (on the class's first lookup).
    void (*describe)(ClassInfo&) = nullptr;

    const FieldInfo* field(std::string_view n) const;
    const OperationInfo* operation(std::string_view n) const;
    const RoutineInfo* routine(std::string_view n) const;
    bool hasSettingDefaults() const;
    /// Name of the field that holds the reference at `address` in `c` ("keys[2]"
    /// inside a list, "routes[0].target" inside a record), or "".
    std::string fieldAt(const Component& c, const void* address) const;
};

/// Who asked a service for something: the script and, when the request carries
/// one of its fields (a clip, a clip name, a sound source, a scene name), that
/// field, so that the service's warnings name their owner.
struct Requester {
    const Component* script = nullptr;
    const void* field = nullptr;

    /// `DoorScript on "Door", field "doorSound": `, or "" when no script asked.
    std::string prefix() const;
    /// This requester, naming `carried` (the request's own argument) when it names no field.
    Requester carrying(const void* carried) const { return {script, field ? field : carried}; }
};

/// Gives the fields of `c` whose default is a manifest setting the value of that
/// setting; a setting that does not fit its field is a warning in the debug log.
/// The scene loader does the same, reporting such a setting as a problem.
void applySettingDefaults(Component& c, const ClassInfo& info, Engine& engine);

class Registry {
public:
    static Registry& instance();
    void add(std::unique_ptr<ClassInfo> info);
    const ClassInfo* find(std::string_view name) const;
    const ClassInfo* find(std::type_index type) const;
    /// Every class, described.
    const std::vector<std::unique_ptr<ClassInfo>>& classes() const;
    /// Restores every registered class-level field, as a program restart would.
    void restoreStatics() const;

    /// The JSON Schema of every record kind that a registered field uses, by name.
    void addRecordSchema(const std::string& name, Json schema);
    const std::map<std::string, Json, std::less<>>& recordSchemas() const { return recordSchemas_; }

private:
    std::vector<std::unique_ptr<ClassInfo>> classes_;
    std::map<std::string, Json, std::less<>> recordSchemas_;
    std::unordered_map<std::string_view, ClassInfo*> byName_;  // viewing each class info's own name
    std::unordered_map<std::type_index, ClassInfo*> byType_;
    mutable bool allDescribed_ = true;
};

/// The part of a describe() chain that declares fields, shared by classes and
/// records. Modifiers after a field apply to that field:
///   b.field("gameId", &PlexaShow::gameId).fromSetting("adGameId")
///    .field("length", &AnimatorState::length).minimum(0)
///    .field("name", &AnimatorState::name).required().nonEmpty();
template <class Owner, class T, class Self>
class FieldListBuilder {
public:
    explicit FieldListBuilder(std::vector<BasicFieldInfo<Owner>>& fields) : fields_(fields) {}

    template <class C, class M>
    Self& field(std::string name, M C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        BasicFieldInfo<Owner>& f = fields_.emplace_back();  // filled in place: a field info is costly to move
        f.name = std::move(name);
        f.kind = FieldTraits<M>::kind();
        f.kindSchema = &FieldTraits<M>::schema;
        f.read = [member](Owner& o, const Json& v, LoadContext& ctx) {
            FieldTraits<M>::read(static_cast<T&>(o).*member, v, ctx);
        };
        f.address = [member](const Owner& o) -> const void* { return &(static_cast<const T&>(o).*member); };
        if constexpr (requires(M& m, const RefRemap& map) { FieldTraits<M>::remap(m, map); })
            f.remap = [member](Owner& o, const RefRemap& map) { FieldTraits<M>::remap(static_cast<T&>(o).*member, map); };
        if constexpr (requires(const M& m, const void* a) { FieldTraits<M>::locate(m, a); })
            f.locate = [member](const Owner& o, const void* a) { return FieldTraits<M>::locate(static_cast<const T&>(o).*member, a); };
        if constexpr (requires(const M& m) { FieldTraits<M>::isSet(m); })
            f.isSet = [member](const Owner& o) { return FieldTraits<M>::isSet(static_cast<const T&>(o).*member); };
        if constexpr (std::is_same_v<M, std::string>)
            f.texts = [member](const Owner& o) { return std::vector<std::string>{static_cast<const T&>(o).*member}; };
        if constexpr (std::is_same_v<M, std::vector<std::string>>)
            f.texts = [member](const Owner& o) { return static_cast<const T&>(o).*member; };
        if constexpr (requires(const M& m) { FieldTraits<M>::toJson(m); })
            f.value = [member](const Owner& o) { return FieldTraits<M>::toJson(static_cast<const T&>(o).*member); };
        return self();
    }

    /// What the field means, for the schema (editors show it while completing).
    Self& help(std::string text) {
        last().help = std::move(text);
        return self();
    }

    /// Scene data must give the field. A record is refused without it; a
    /// component still plays (a script that uses the field warns), and
    /// `shiver check` reports the field as an error when it is not set.
    Self& required() {
        last().required = true;
        return self();
    }
    /// The script keeps the field itself (run-time state): scene data that sets
    /// it is refused and the schema leaves it out; warnings still name it.
    Self& runTime() {
        assert(!last().required && last().setting.empty() && "run-time state comes from no scene data");
        last().runTime = true;
        return self();
    }
    /// The field (a string or a list of them) names scenes of the game's
    /// manifest; `shiver check` reports names the manifest does not have.
    Self& sceneName() {
        assert(last().texts && "only strings name scenes");
        last().sceneName = true;
        return self();
    }
    /// The field's default is the manifest setting `key` when the manifest has it;
    /// scene data may still set the field.
    Self& fromSetting(std::string key) {
        last().setting = std::move(key);
        return self();
    }
    /// Numbers given for the field are at least `least`.
    Self& minimum(double least) {
        last().least = least;
        return bound(least, "or more", true);
    }
    /// Numbers given for the field are at most `most`.
    Self& maximum(double most) {
        last().most = most;
        return bound(most, "or less", false);
    }
    /// A string given for the field is not empty.
    Self& nonEmpty() {
        last().nonEmpty = true;
        last().read = [read = std::move(last().read)](Owner& o, const Json& v, LoadContext& ctx) {
            if (v.is_string() && v.get_ref<const std::string&>().empty())
                throw FieldError("expected a non-empty string");
            read(o, v, ctx);
        };
        return self();
    }

private:
    /// `side`: what the message says of the bound.
    Self& bound(double limit, const char* side, bool atLeast) {
        last().read = [read = std::move(last().read), limit, side, atLeast](Owner& o, const Json& v, LoadContext& ctx) {
            if (v.is_number() && (atLeast ? v.get<double>() < limit : v.get<double>() > limit))
                throw FieldError(fmt::format("must be {} {}, found {}", limit, side, v.dump()));
            read(o, v, ctx);
        };
        return self();
    }
    Self& self() { return static_cast<Self&>(*this); }
    BasicFieldInfo<Owner>& last() {
        assert(!fields_.empty() && "a field modifier needs a field before it");
        return fields_.back();
    }
    std::vector<BasicFieldInfo<Owner>>& fields_;
};

template <class T>
class ClassBuilder : public FieldListBuilder<Component, T, ClassBuilder<T>> {
public:
    explicit ClassBuilder(ClassInfo& info) : FieldListBuilder<Component, T, ClassBuilder<T>>(info.fields), info_(info) {}

    /// What the class does, in a sentence, for the schema.
    ClassBuilder& summary(std::string text) {
        info_.summary = std::move(text);
        return *this;
    }

    template <class C>
    ClassBuilder& operation(std::string name, void (C::*fn)()) {
        info_.operations.push_back({std::move(name), ArgKind::None,
                                    [fn](Component& c, const OpArg&) { (static_cast<T&>(c).*fn)(); }});
        return *this;
    }
    template <class C>
    ClassBuilder& operation(std::string name, void (C::*fn)(std::string)) {
        info_.operations.push_back({std::move(name), ArgKind::String, [fn](Component& c, const OpArg& a) {
                                        auto* s = std::get_if<std::string>(&a);
                                        (static_cast<T&>(c).*fn)(s ? *s : std::string());
                                    }});
        return *this;
    }
    template <class C>
    ClassBuilder& operation(std::string name, void (C::*fn)(float)) {
        info_.operations.push_back({std::move(name), ArgKind::Float, [fn](Component& c, const OpArg& a) {
                                        auto* d = std::get_if<double>(&a);
                                        (static_cast<T&>(c).*fn)(d ? static_cast<float>(*d) : 0.f);
                                    }});
        return *this;
    }

    /// The string argument of the operation just declared names a scene of the
    /// game; `shiver check` reports event-list calls that name none.
    ClassBuilder& argumentNamesScene() {
        assert(!info_.operations.empty() && info_.operations.back().arg == ArgKind::String);
        info_.operations.back().argNamesScene = true;
        return *this;
    }

    /// A script of the class sets the time scale back to 1 when it is created or starts.
    ClassBuilder& startsTimeRunning() {
        info_.startsTimeRunning = true;
        return *this;
    }
    /// A script of the class sets the time scale to 0 and may then load these
    /// scenes (and those its scene-name fields name), which had better start it again.
    ClassBuilder& stopsTime(std::vector<std::string> scenesItLoads) {
        info_.stopsTime = true;
        info_.scenesLoadedWhileStopped = std::move(scenesItLoads);
        return *this;
    }

    template <class C>
    ClassBuilder& routine(std::string name, TimedRoutine (C::*fn)()) {
        info_.routines.push_back({std::move(name), [fn](Component& c) { return (static_cast<T&>(c).*fn)(); }});
        return *this;
    }

private:
    ClassInfo& info_;
};

/// Declares a class's class-level fields, from its static
/// `describeStatics(StaticFieldBuilder&)`: at program start, apart from
/// `describe`, so that a restart restores the values they had then.
class StaticFieldBuilder {
public:
    explicit StaticFieldBuilder(std::vector<StaticFieldInfo>& statics) : statics_(statics) {}
    template <class M>
    StaticFieldBuilder& staticField(std::string name, M* variable) {
        statics_.push_back({std::move(name), [variable, initial = *variable] { *variable = initial; }});
        return *this;
    }

private:
    std::vector<StaticFieldInfo>& statics_;
};

/// Registers T under `name` from its static `describe(ClassBuilder<T>&)`, which
/// runs when the class is first looked up (most classes are never looked up in
/// a run), and its class-level fields from `describeStatics` at once. A family
/// base writes `describe` as a template so each member inherits it, and a
/// member's own `describe` calls the base's first.
template <class T>
struct ClassRegistration {
    explicit ClassRegistration(const char* name) {
        auto info = std::make_unique<ClassInfo>();
        info->name = name;
        info->type = typeid(T);
        info->isScript = std::is_base_of_v<ScriptComponent, T>;
        info->hooks = hookMaskOf<T>();
        info->hookCalls = hookCallsOf<T>();
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            info->create = [] { return std::make_unique<T>(); };
        if constexpr (!std::is_abstract_v<T> && std::is_copy_constructible_v<T>)
            info->clone = [](const Component& c) { return std::make_unique<T>(static_cast<const T&>(c)); };
        info->describe = [](ClassInfo& described) {
            ClassBuilder<T> builder(described);
            T::describe(builder);
        };
        if constexpr (requires(StaticFieldBuilder& statics) { T::describeStatics(statics); }) {
            StaticFieldBuilder statics(info->statics);
            T::describeStatics(statics);
        }
        Registry::instance().add(std::move(info));
    }
};

/// The registered class info of T, or, for a class never registered (a test's
/// own script), an unnamed entry that still knows its hooks.
template <class T>
const ClassInfo* classInfoOf() {
    if (const ClassInfo* info = Registry::instance().find(typeid(T))) return info;
    static ClassInfo anonymous = [] {
        ClassInfo i;
        i.name = typeid(T).name();
        i.type = typeid(T);
        i.isScript = std::is_base_of_v<ScriptComponent, T>;
        i.hooks = hookMaskOf<T>();
        i.hookCalls = hookCallsOf<T>();
        return i;
    }();
    return &anonymous;
}

template <class T, class... Args>
T& SceneObject::addComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    const ClassInfo* info = classInfoOf<T>();
    /// Values given to the constructor are not defaults, so settings leave them alone.
    if (sizeof...(Args) == 0 && info->hasSettingDefaults()) applySettingDefaults(*component, *info, engine());
    return static_cast<T&>(addComponent(std::move(component), info));
}

#define SHIVER_CONCAT_(a, b) a##b
#define SHIVER_CONCAT(a, b) SHIVER_CONCAT_(a, b)
// Registers a class in its own source file: SHIVER_REGISTER(AmmoMission);
#define SHIVER_REGISTER(T) \
    static const ::shiver::ClassRegistration<T> SHIVER_CONCAT(shiverRegistration_, __LINE__)(#T)

}  // namespace shiver
