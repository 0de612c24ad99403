#pragma once
// How the basic kinds of field read from scene data and appear in the schema.
// Services add the kinds they own (clips, textures, styles) next to their types.
#include <fmt/format.h>

#include <limits>
#include <string>
#include <utility>
#include <type_traits>
#include <vector>

#include "platform/core/event_list.h"
#include "platform/core/registry.h"

namespace shiver {

std::string jsonTypeName(const Json& v);
[[noreturn]] void wrongKind(const Json& v, std::string_view expected);

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::string kind() { return "int"; }
    static Json schema() { return {{"type", "integer"}}; }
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
    static void read(T& out, const Json& v, LoadContext&) {
        if (!v.is_number()) wrongKind(v, "a number");
        out = v.get<T>();
    }
};

// Enumerations are given as their whole-number value; values without a name
// are kept, since scripts decide what an unknown value does.
template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
    static std::string kind() { return "enumeration (whole number)"; }
    static Json schema() { return {{"type", "integer"}}; }
    static void read(T& out, const Json& v, LoadContext&) {
        if (!v.is_number_integer()) wrongKind(v, "a whole number");
        out = static_cast<T>(v.get<std::underlying_type_t<T>>());
    }
};

template <>
struct FieldTraits<bool> {
    static std::string kind() { return "bool"; }
    static Json schema() { return {{"type", "boolean"}}; }
    static void read(bool& out, const Json& v, LoadContext&) {
        if (!v.is_boolean()) wrongKind(v, "true or false");
        out = v.get<bool>();
    }
};

template <>
struct FieldTraits<std::string> {
    static std::string kind() { return "string"; }
    static Json schema() { return {{"type", "string"}}; }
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
    static void read(Vec3& out, const Json& v, LoadContext&);
};

// A rotation given as Euler degrees [x, y, z], as an object's "rotation" is.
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

// Points a reference into a copied tree at the copy of its target.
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
};

// "objectId" names the first component of the field's class on that object.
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
        // The component may be declared further down the file.
        ctx.afterLoad([&out, &target] {
            T* c = target.getComponent<T>();
            if (!c)
                throw FieldError(fmt::format("object \"{}\" has no component of the referenced class", target.name()));
            out = c;
        });
    }
    static void remap(Ref<T>& ref, const RefRemap& map) { remapRef(ref, map); }
};

template <class T>
struct FieldTraits<std::vector<T>> {
    static std::string kind() { return "list of " + FieldTraits<T>::kind(); }
    static Json schema() { return {{"type", "array"}, {"items", FieldTraits<T>::schema()}}; }
    static void read(std::vector<T>& out, const Json& v, LoadContext& ctx) {
        if (!v.is_array()) wrongKind(v, "a list");
        out.clear();
        out.reserve(v.size());  // component references fill their elements after the load
        for (size_t i = 0; i < v.size(); ++i) {
            out.emplace_back();
            try {
                FieldTraits<T>::read(out.back(), v[i], ctx);
            } catch (const FieldError& e) {
                throw FieldError(fmt::format("item {}: {}", i, e.what()));
            }
        }
    }
    static void remap(std::vector<T>& items, const RefRemap& map)
        requires requires(T& item) { FieldTraits<T>::remap(item, map); }
    {
        for (T& item : items) FieldTraits<T>::remap(item, map);
    }
};

// [{"target": "objectId", "operation": "Name", "argument": "text" | number}]
template <>
struct FieldTraits<EventList> {
    static std::string kind() { return "event list"; }
    static Json schema();
    static void read(EventList& out, const Json& v, LoadContext& ctx);
    static void remap(EventList& list, const RefRemap& map) { list.remapTargets(map); }
};

}  // namespace shiver
