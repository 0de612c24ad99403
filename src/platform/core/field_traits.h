#pragma once
// How the basic kinds of field read from scene data and appear in the schema.
// Services add the kinds they own (clips, textures, styles) next to their types.
//
// Besides the basic kinds: lists of any kind (std::vector), enumerations given
// by name (specialise EnumNames), and records: plain structs that declare their
// fields with the same describe() chain as a class, read from a JSON object.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <type_traits>
#include <vector>

#include "platform/core/event_list.h"
#include "platform/core/registry.h"

namespace shiver {

[[noreturn]] void wrongKind(const Json& v, std::string_view expected);
/// A JSON number no larger in size than `largest` (JSON itself has no NaN or infinity).
double readFiniteNumber(const Json& v, double largest);

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::string kind() { return "int"; }
    static Json schema() { return {{"type", "integer"}}; }
    static Json toJson(T v) { return v; }
    static void read(T& out, const Json& v, LoadContext&) {
        if (!v.is_number_integer() && !v.is_number_unsigned()) wrongKind(v, "a whole number");
        bool fits = v.is_number_unsigned()
                        ? v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max())
                        : std::in_range<T>(v.get<int64_t>());
        if (!fits)
            throw FieldError(fmt::format("{} is out of range ({} to {})", v.dump(), std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max()));
        out = static_cast<T>(v.get<int64_t>());
    }
};

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static std::string kind() { return "float"; }
    static Json schema() { return {{"type", "number"}}; }
    /// The shortest text that reads back as the same float: 0.1f shows as 0.1.
    static Json toJson(T v) { return std::stod(fmt::format("{}", v)); }
    static void read(T& out, const Json& v, LoadContext&) {
        out = static_cast<T>(readFiniteNumber(v, std::numeric_limits<T>::max()));
    }
};

/// An enumeration that scene data names by words: specialise with its names in
/// the order of its values and the word for the kind in messages,
///   template <> struct EnumNames<FontStyle> {
///       static constexpr std::string_view kKind = "font style";
///       static constexpr std::array<std::string_view, 4> kNames = {"Normal", "Bold", "Italic", "BoldAndItalic"};
///   };
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    EnumNames<E>::kKind;
    EnumNames<E>::kNames;
};

/// The names of a named enumeration, "A, B, C".
std::string joinNames(std::span<const std::string_view> names);

template <class E>
struct FieldTraits<E, std::enable_if_t<NamedEnum<E>>> {
    static std::string kind() { return std::string(EnumNames<E>::kKind); }
    static Json schema() {
        return {{"type", "string"}, {"enum", Json(std::vector<std::string>(EnumNames<E>::kNames.begin(), EnumNames<E>::kNames.end()))}};
    }
    static Json toJson(E v) { return std::string(EnumNames<E>::kNames[static_cast<size_t>(v)]); }
    static void read(E& out, const Json& v, LoadContext&) {
        const auto& names = EnumNames<E>::kNames;
        if (!v.is_string()) wrongKind(v, fmt::format("the name of a {} ({})", kind(), joinNames(names)));
        const auto& name = v.get_ref<const std::string&>();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return void(out = static_cast<E>(i));
        throw FieldError(fmt::format("unknown {} \"{}\"; expected one of {}", kind(), name, joinNames(names)));
    }
};

/// The name of a value of a named enumeration.
template <NamedEnum E>
std::string_view enumName(E value) {
    return EnumNames<E>::kNames[static_cast<size_t>(value)];
}

/// Other enumerations are given as their whole-number value; values without a
/// name are kept, since scripts decide what an unknown value does.
template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_enum_v<T> && !NamedEnum<T>>> {
    static std::string kind() { return "enumeration (whole number)"; }
    static Json schema() { return {{"type", "integer"}}; }
    static Json toJson(T v) { return static_cast<std::underlying_type_t<T>>(v); }
    static void read(T& out, const Json& v, LoadContext& ctx) {
        using Underlying = std::underlying_type_t<T>;
        Underlying value{};
        FieldTraits<Underlying>::read(value, v, ctx);
        out = static_cast<T>(value);
    }
};

template <>
struct FieldTraits<bool> {
    static std::string kind() { return "bool"; }
    static Json schema() { return {{"type", "boolean"}}; }
    static Json toJson(bool v) { return v; }
    static void read(bool& out, const Json& v, LoadContext&) {
        if (!v.is_boolean()) wrongKind(v, "true or false");
        out = v.get<bool>();
    }
};

template <>
struct FieldTraits<std::string> {
    static std::string kind() { return "string"; }
    static Json schema() { return {{"type", "string"}}; }
    static Json toJson(const std::string& v) { return v; }
    static bool isSet(const std::string& s) { return !s.empty(); }
    static void read(std::string& out, const Json& v, LoadContext&) {
        if (!v.is_string()) wrongKind(v, "a string");
        out = v.get<std::string>();
    }
};

template <>
struct FieldTraits<Vec3> {
    static std::string kind() { return "vector"; }
    static Json schema() {
        return {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 3}, {"maxItems", 3}};
    }
    static Json toJson(const Vec3& v) {
        return {FieldTraits<float>::toJson(v.x), FieldTraits<float>::toJson(v.y), FieldTraits<float>::toJson(v.z)};
    }
    static void read(Vec3& out, const Json& v, LoadContext&);
};

/// A rotation given as Euler degrees [x, y, z], as an object's "rotation" is.
template <>
struct FieldTraits<Quat> {
    static std::string kind() { return "rotation"; }
    static Json schema() {
        return {{"type", "array"}, {"items", {{"type", "number"}}}, {"minItems", 3}, {"maxItems", 3},
                {"description", "Euler degrees"}};
    }
    static void read(Quat& out, const Json& v, LoadContext& ctx) {
        Vec3 degrees;
        FieldTraits<Vec3>::read(degrees, v, ctx);
        out = quatFromEuler(degrees);
    }
};

/// Points a reference into a copied tree at the copy of its target.
template <class T>
void remapRef(Ref<T>& ref, const RefRemap& map) {
    if (T* target = ref.get())
        if (Tracked* copy = map(target)) ref = static_cast<T*>(copy);
}

template <>
struct FieldTraits<ObjectRef> {
    static std::string kind() { return "object reference"; }
    static Json schema() { return {{"type", {"string", "null"}}, {"description", "id of an object of the scene"}}; }
    static void read(ObjectRef& out, const Json& v, LoadContext& ctx) {
        if (v.is_null()) return out.reset();
        if (!v.is_string()) wrongKind(v, "an object id");
        out = &ctx.object(v.get<std::string>());
    }
    static void remap(ObjectRef& ref, const RefRemap& map) { remapRef(ref, map); }
    static bool isSet(const ObjectRef& ref) { return ref.get() != nullptr; }
    /// Unset by default (a scene's data gives the target).
    static Json toJson(const ObjectRef&) { return nullptr; }
};

/// "objectId" names the object whose transform is meant.
template <>
struct FieldTraits<TransformRef> {
    static std::string kind() { return "transform reference"; }
    static Json schema() {
        return {{"type", {"string", "null"}}, {"description", "id of the object whose transform is meant"}};
    }
    static void read(TransformRef& out, const Json& v, LoadContext& ctx) {
        FieldTraits<ObjectRef>::read(out.object(), v, ctx);
    }
    static void remap(TransformRef& ref, const RefRemap& map) { remapRef(ref.object(), map); }
    static bool isSet(const TransformRef& ref) { return ref.object().get() != nullptr; }
    static Json toJson(const TransformRef&) { return nullptr; }
};

/// "objectId" names the first component of the field's class on that object.
template <class T>
struct FieldTraits<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static std::string kind() { return "component reference"; }
    static Json schema() {
        return {{"type", {"string", "null"}}, {"description", "id of an object that carries the component"}};
    }
    static void read(Ref<T>& out, const Json& v, LoadContext& ctx) {
        if (v.is_null()) return out.reset();
        if (!v.is_string()) wrongKind(v, "an object id");
        SceneObject& target = ctx.object(v.get<std::string>());
        /// The component may be declared further down the file.
        ctx.afterLoad([&out, &target] {
            T* c = target.getComponent<T>();
            if (!c)
                throw FieldError(fmt::format("object \"{}\" has no component of the referenced class", target.name()));
            out = c;
        });
    }
    static void remap(Ref<T>& ref, const RefRemap& map) { remapRef(ref, map); }
    static bool isSet(const Ref<T>& ref) { return ref.get() != nullptr; }
    static Json toJson(const Ref<T>&) { return nullptr; }
};

/// Whether a field of type M refers to an object of the scene.
template <class M>
inline constexpr bool kIsReference = false;
template <>
inline constexpr bool kIsReference<ObjectRef> = true;
template <>
inline constexpr bool kIsReference<TransformRef> = true;
template <class T>
inline constexpr bool kIsReference<Ref<T>> = std::is_base_of_v<Component, T>;

/// Where inside `value` the value at `address` lies: "[2]" or ".target" below
/// it, "" for `value` itself, nothing when it is not inside. The deepest name
/// wins, since a record shares its address with its first field.
template <class M>
std::optional<std::string> locateIn(const M& value, const void* address) {
    if constexpr (requires { FieldTraits<M>::locate(value, address); })
        if (auto inside = FieldTraits<M>::locate(value, address)) return inside;
    if (static_cast<const void*>(&value) == address) return std::string();
    return std::nullopt;
}

template <class T>
struct FieldTraits<std::vector<T>> {
    static std::string kind() { return "list of " + FieldTraits<T>::kind(); }
    static Json schema() { return {{"type", "array"}, {"items", FieldTraits<T>::schema()}}; }
    /// Discarded for a list whose items cannot be written.
    static Json toJson(const std::vector<T>& items) {
        Json list = Json::array();
        for (const T& item : items) {
            if constexpr (requires { FieldTraits<T>::toJson(item); }) list.push_back(FieldTraits<T>::toJson(item));
            else return Json(Json::value_t::discarded);
        }
        return list;
    }
    static void read(std::vector<T>& out, const Json& v, LoadContext& ctx) {
        if (!v.is_array()) wrongKind(v, "a list");
        out.clear();
        out.reserve(v.size());  // component references fill their elements after the load
        for (size_t i = 0; i < v.size(); ++i) {
            out.emplace_back();
            ctx.readAt(i, [&] { FieldTraits<T>::read(out.back(), v[i], ctx); });
        }
    }
    static void remap(std::vector<T>& items, const RefRemap& map)
        requires requires(T& item) { FieldTraits<T>::remap(item, map); }
    {
        for (T& item : items) FieldTraits<T>::remap(item, map);
    }
    static bool isSet(const std::vector<T>& items)
        requires requires(const T& item) { FieldTraits<T>::isSet(item); }
    {
        return !items.empty() && std::all_of(items.begin(), items.end(), [](const T& i) { return FieldTraits<T>::isSet(i); });
    }
    static std::optional<std::string> locate(const std::vector<T>& items, const void* address) {
        for (size_t i = 0; i < items.size(); ++i)
            if (auto inside = locateIn(items[i], address)) return fmt::format("[{}]{}", i, *inside);
        return std::nullopt;
    }
};

// ---- records ---------------------------------------------------------------------

/// A record: a struct of fields read from a JSON object, each by its name. It
/// names itself and declares its fields like a class does:
/// \code
///   struct slideShowClass {
///       static constexpr std::string_view kRecordName = "slideShowClass";
///       std::vector<Texture> imageSlides;
///       template <class B>
///       static void describe(B& b) { b.field("imageSlides", &slideShowClass::imageSlides); }
///   };
/// \endcode
/// Fields that scene data leaves out keep the values they have: the struct's
/// own, or those that the class holding the record gives it.
template <class R>
concept Record = std::is_class_v<R> && !std::is_base_of_v<Component, R> && requires {
    { R::kRecordName } -> std::convertible_to<std::string_view>;
};

template <class R>
struct RecordInfo {
    std::vector<BasicFieldInfo<R>> fields;
    FieldIndex<R> fieldsByName;
    /// Checks the fields against each other once they are read, and may put them
    /// in order; throws FieldError. Given the record's JSON object.
    std::function<void(R&, const Json&)> check;
};

template <class R>
class RecordBuilder : public FieldListBuilder<R, R, RecordBuilder<R>> {
public:
    explicit RecordBuilder(RecordInfo<R>& info) : FieldListBuilder<R, R, RecordBuilder<R>>(info.fields), info_(info) {}
    RecordBuilder& check(std::function<void(R&, const Json&)> fn) {
        info_.check = std::move(fn);
        return *this;
    }

private:
    RecordInfo<R>& info_;
};

/// "unknown field \"x\" of Owner; did you mean \"y\"?", or the list of its fields.
std::string unknownFieldMessage(std::string_view key, std::string_view ownerName, const std::vector<std::string>& fields);

/// Reads the members of `v`, an object, into the fields of `out`, each located at its own
/// path; unknown members and missing required fields are problems. Members for
/// which `handled` is true are the caller's.
template <class Owner, class Handled>
void readFields(Owner& out, std::span<const BasicFieldInfo<Owner>> fields, const FieldIndex<Owner>& byName, const Json& v,
                LoadContext& ctx, std::string_view ownerName, Handled&& handled) {
    for (auto& [key, value] : v.get_ref<const Json::object_t&>()) {
        if (handled(key)) continue;
        ctx.readAt(key, [&] {
            const BasicFieldInfo<Owner>* field = byName.find(fields, key);
            if (!field) {
                std::vector<std::string> names;
                for (auto& f : fields)
                    if (!f.runTime) names.push_back(f.name);
                throw FieldError(unknownFieldMessage(key, ownerName, names));
            }
            if (field->runTime)
                throw FieldError(fmt::format("\"{}\" is run-time state that {} sets itself; remove it from the scene data",
                                             key, ownerName));
            field->read(out, value, ctx);
        });
    }
    /// A component that lacks a required field still plays (a script that uses it
    /// warns); `shiver check` reports it. A record cannot be made without it.
    if constexpr (!std::is_same_v<Owner, Component>)
        for (auto& f : fields)
            if (f.required && !v.contains(f.name))
                ctx.problem(jsonPointerChild(ctx.path(), f.name), fmt::format("missing; {} needs \"{}\"", ownerName, f.name));
}

/// Gives fields whose default is a manifest setting, and that `given` leaves
/// out, the setting's value. A setting that does not fit is reported at the
/// owner's path, naming the setting.
template <class Owner>
void readSettingDefaults(Owner& out, std::span<const BasicFieldInfo<Owner>> fields, const Json& given, LoadContext& ctx) {
    const Json& settings = ctx.settings();
    for (auto& f : fields) {
        if (f.setting.empty() || given.contains(f.name) || !settings.is_object() || !settings.contains(f.setting)) continue;
        try {
            f.read(out, settings[f.setting], ctx);
        } catch (const FieldError& e) {
            ctx.problem(ctx.path(), fmt::format("the manifest setting \"{}\", the default of field \"{}\": {}", f.setting,
                                                f.name, e.what()));
        }
    }
}

/// The schema of an object of these fields. With `fresh`, a newly made owner,
/// each field that has a default shows it ("default"), and each field's
/// description reads "kind, default value: help" for an editor's hover. A
/// record cannot be made without its required fields, so those have none.
template <class Owner>
Json fieldsSchema(std::span<const BasicFieldInfo<Owner>> fields, Json properties = Json::object(),
                  const Owner* fresh = nullptr) {
    Json required = Json::array();
    for (auto& f : fields) {
        if (f.runTime) continue;
        Json s = f.schema();
        s["x-kind"] = f.kind;
        std::string help = s.value("description", "");
        if (!f.setting.empty() && help.empty()) help = fmt::format("the manifest setting \"{}\" when it is given", f.setting);
        std::string text = f.kind;
        const bool hasDefault = std::is_same_v<Owner, Component> || !f.required;
        if (Json value = fresh && f.value && hasDefault ? f.value(*fresh) : Json(Json::value_t::discarded);
            !value.is_discarded()) {
            text += fmt::format(", default {}", value.is_null() ? "unset" : value.dump());
            s["default"] = std::move(value);
        }
        if (!help.empty()) text += ": " + help;
        s["description"] = std::move(text);
        properties[f.name] = std::move(s);
        if (f.required) required.push_back(f.name);
    }
    Json schema = {{"type", "object"}, {"additionalProperties", false}, {"properties", std::move(properties)}};
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

template <class R>
struct FieldTraits<R, std::enable_if_t<Record<R>>> {
    static const RecordInfo<R>& info() {
        static const RecordInfo<R> info = [] {
            RecordInfo<R> i;
            RecordBuilder<R> builder(i);
            R::describe(builder);
            i.fieldsByName.index(i.fields);
            return i;
        }();
        return info;
    }
    static std::string kind() { return std::string(R::kRecordName); }
    /// A reference to the record's definition, which the scene schema lists with the classes.
    static Json schema() {
        const R fresh{};
        Registry::instance().addRecordSchema(std::string(R::kRecordName), fieldsSchema<R>(info().fields, {}, &fresh));
        return {{"$ref", fmt::format("#/$defs/{}", R::kRecordName)}};
    }
    /// The record as scene data writes it: every field that can be written.
    static Json toJson(const R& record) {
        Json object = Json::object();
        for (auto& f : info().fields)
            if (Json value = f.value && !f.runTime ? f.value(record) : Json(Json::value_t::discarded); !value.is_discarded())
                object[f.name] = std::move(value);
        return object;
    }
    static void read(R& out, const Json& v, LoadContext& ctx) {
        if (!v.is_object()) wrongKind(v, fmt::format("an object ({})", R::kRecordName));
        /// Read in place: component references fill in their fields after the load.
        readSettingDefaults<R>(out, info().fields, v, ctx);
        readFields<R>(out, info().fields, info().fieldsByName, v, ctx, R::kRecordName, [](std::string_view) { return false; });
        if (info().check) info().check(out, v);
    }
    static void remap(R& record, const RefRemap& map) {
        for (auto& f : info().fields)
            if (f.remap) f.remap(record, map);
    }
    static std::optional<std::string> locate(const R& record, const void* address) {
        for (auto& f : info().fields) {
            if (f.locate)
                if (auto inside = f.locate(record, address)) return "." + f.name + *inside;
            if (f.address(record) == address) return "." + f.name;
        }
        return std::nullopt;
    }
};

// ---- event lists -------------------------------------------------------------------

/// An operation's argument in scene data: a string or a number.
template <>
struct FieldTraits<OpArg> {
    static std::string kind() { return "argument"; }
    static Json schema() { return {{"type", {"string", "number"}}}; }
    static void read(OpArg& out, const Json& v, LoadContext&) {
        if (v.is_string()) out = v.get<std::string>();
        /// Operations take their number as a float.
        else if (v.is_number()) out = readFiniteNumber(v, std::numeric_limits<float>::max());
        else wrongKind(v, "a string or a number");
    }
};

/// One call of an event list as scene data gives it.
struct EventListEntry {
    static constexpr std::string_view kRecordName = "EventListEntry";
    ObjectRef target;
    std::string operation;
    OpArg argument;
    template <class B>
    static void describe(B& b) {
        b.field("target", &EventListEntry::target).required()
            .field("operation", &EventListEntry::operation).required().nonEmpty()
            .field("argument", &EventListEntry::argument)
            .check([](EventListEntry&, const Json& v) {
                if (v.contains("target") && v["target"].is_null())
                    throw FieldError("expected an object id; an event calls an operation on an object", "/target");
            });
    }
};

/// [{"target": "objectId", "operation": "Name", "argument": "text" | number}];
/// the operations are bound once every component of the scene exists.
template <>
struct FieldTraits<EventList> {
    static std::string kind() { return "event list"; }
    static Json schema() { return FieldTraits<std::vector<EventListEntry>>::schema(); }
    static void read(EventList& out, const Json& v, LoadContext& ctx);
    static void remap(EventList& list, const RefRemap& map) { list.remapTargets(map); }
    static bool isSet(const EventList& list) { return !list.empty(); }
    /// Calls are bound by the scene: a class's default has none.
    static Json toJson(const EventList& list) { return list.empty() ? Json::array() : Json(Json::value_t::discarded); }
};

}  // namespace shiver
