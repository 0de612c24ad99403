#pragma once
// The class registry: every component class describes its fields and
// operations by name once, next to the class, so scene data can set fields and
// bind event lists, buttons and animation events to operations.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/core/scene_object.h"
#include "platform/core/script_component.h"

namespace shiver {

using Json = nlohmann::json;

// A bad value in scene data; the loader adds the file and the JSON path.
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a field reader may ask of the scene being loaded.
class LoadContext {
public:
    virtual ~LoadContext() = default;
    virtual Engine& engine() = 0;
    // The object with this id in the scene being loaded; throws FieldError if none.
    virtual SceneObject& object(std::string_view id) = 0;
    // Settings and asset tables of the game manifest ("clips", "textures", ...).
    virtual const Json& manifest() = 0;
    // Work to run once every object and component exists (binding operations by name).
    virtual void afterLoad(std::function<void()> step) = 0;
    // A warning that does not stop the load.
    virtual void warn(std::string message) = 0;
};

// How a field type reads from scene data and describes itself in the schema.
// Specialise for each kind of field; the primary template is left undefined.
template <class T, class = void>
struct FieldTraits;

using OpArg = std::variant<std::monostate, std::string, double>;
enum class ArgKind { None, String, Float };

struct OperationInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const OpArg&)> call;
};

// Maps a target inside a copied tree to its copy; null for targets outside it.
using RefRemap = std::function<Tracked*(const Tracked*)>;

struct FieldInfo {
    std::string name;
    std::string kind;  // as shown in the schema and in errors ("int", "object reference", ...)
    Json schema;
    std::function<void(Component&, const Json&, LoadContext&)> read;
    std::function<const void*(const Component&)> address;
    // Set for fields that hold references: points them at the copies of their targets.
    std::function<void(Component&, const RefRemap&)> remap;
};

// A timed routine a script starts by name.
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
    std::type_index type = typeid(void);
    bool isScript = false;
    unsigned hooks = 0;
    std::vector<FieldInfo> fields;
    std::vector<StaticFieldInfo> statics;
    std::vector<OperationInfo> operations;
    std::vector<RoutineInfo> routines;
    std::function<std::unique_ptr<Component>()> create;                  // empty for abstract classes
    std::function<std::unique_ptr<Component>(const Component&)> clone;  // for copies of objects

    const FieldInfo* field(std::string_view n) const;
    const OperationInfo* operation(std::string_view n) const;
    const RoutineInfo* routine(std::string_view n) const;
    // Name of the field that holds the reference at `address` in `c`, or "".
    std::string fieldAt(const Component& c, const void* address) const;
};

class Registry {
public:
    static Registry& instance();
    void add(std::unique_ptr<ClassInfo> info);
    const ClassInfo* find(std::string_view name) const;
    const ClassInfo* find(std::type_index type) const;
    const std::vector<std::unique_ptr<ClassInfo>>& classes() const { return classes_; }
    // Restores every registered class-level field, as a program restart would.
    void restoreStatics() const;

private:
    std::vector<std::unique_ptr<ClassInfo>> classes_;
    std::map<std::string, const ClassInfo*, std::less<>> byName_;
    std::map<std::type_index, const ClassInfo*> byType_;
};

template <class T>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassInfo& info) : info_(info) {}

    template <class C, class M>
    ClassBuilder& field(std::string name, M C::*member) {
        static_assert(std::is_base_of_v<C, T>);
        FieldInfo f;
        f.name = std::move(name);
        f.kind = FieldTraits<M>::kind();
        f.schema = FieldTraits<M>::schema();
        f.read = [member](Component& c, const Json& v, LoadContext& ctx) {
            FieldTraits<M>::read(static_cast<T&>(c).*member, v, ctx);
        };
        f.address = [member](const Component& c) -> const void* {
            return &(static_cast<const T&>(c).*member);
        };
        if constexpr (requires(M& m, const RefRemap& map) { FieldTraits<M>::remap(m, map); })
            f.remap = [member](Component& c, const RefRemap& map) { FieldTraits<M>::remap(static_cast<T&>(c).*member, map); };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A class-level field; its value when registered is the one a restart restores.
    template <class M>
    ClassBuilder& staticField(std::string name, M* variable) {
        info_.statics.push_back({std::move(name), [variable, initial = *variable] { *variable = initial; }});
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

    template <class C>
    ClassBuilder& routine(std::string name, TimedRoutine (C::*fn)()) {
        info_.routines.push_back({std::move(name), [fn](Component& c) { return (static_cast<T&>(c).*fn)(); }});
        return *this;
    }

private:
    ClassInfo& info_;
};

// Registers T under `name` from its static `describe(ClassBuilder<T>&)`. A
// family base writes `describe` as a template so each member inherits it, and a
// member's own `describe` calls the base's first.
template <class T>
struct ClassRegistration {
    explicit ClassRegistration(const char* name) {
        auto info = std::make_unique<ClassInfo>();
        info->name = name;
        info->type = typeid(T);
        info->isScript = std::is_base_of_v<ScriptComponent, T>;
        info->hooks = hookMaskOf<T>();
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            info->create = [] { return std::make_unique<T>(); };
        if constexpr (!std::is_abstract_v<T> && std::is_copy_constructible_v<T>)
            info->clone = [](const Component& c) { return std::make_unique<T>(static_cast<const T&>(c)); };
        ClassBuilder<T> builder(*info);
        T::describe(builder);
        Registry::instance().add(std::move(info));
    }
};

// The registered class info of T, or, for a class never registered (a test's
// own script), an unnamed entry that still knows its hooks.
template <class T>
const ClassInfo* classInfoOf() {
    if (const ClassInfo* info = Registry::instance().find(typeid(T))) return info;
    static ClassInfo anonymous = [] {
        ClassInfo i;
        i.name = typeid(T).name();
        i.type = typeid(T);
        i.isScript = std::is_base_of_v<ScriptComponent, T>;
        i.hooks = hookMaskOf<T>();
        return i;
    }();
    return &anonymous;
}

template <class T, class... Args>
T& SceneObject::addComponent(Args&&... args) {
    return static_cast<T&>(addComponent(std::make_unique<T>(std::forward<Args>(args)...), classInfoOf<T>()));
}

#define SHIVER_CONCAT_(a, b) a##b
#define SHIVER_CONCAT(a, b) SHIVER_CONCAT_(a, b)
// Registers a class in its own source file: SHIVER_REGISTER(AmmoMission);
#define SHIVER_REGISTER(T) \
    static const ::shiver::ClassRegistration<T> SHIVER_CONCAT(shiverRegistration_, __LINE__)(#T)

}  // namespace shiver
