/*
 * Builds one JSON Schema document by walking the class registry, then adding the registered record
 * schemas and the fixed shapes of a component and an object. In the loop, a creatable class yields
 * a definition, its name for the enum of types and a conditional branch that points at the
 * definition. The component definition comes after the loop because it needs the complete names
 * and branches. All definitions share one "$defs" object and are referenced by name, so a name may
 * be used there only once.
 */
#include "platform/core/schema.h"

#include <fmt/format.h>

#include <cassert>

#include "platform/core/field_traits.h"

namespace shiver {

namespace {

// The class's own summary, else what the registry knows of it.
std::string classDescription(const ClassInfo& c) {
    // With no summary, a script class Door with operations open and close reads "Script class
    // Door. Operations: open, close." A written summary gets the same lists appended, and an empty
    // list adds nothing.
    std::string text = c.summary.empty() ? fmt::format("{} {}.", c.isScript ? "Script class" : "Engine class", c.name)
                                         : c.summary;
    auto list = [&](const char* what, const auto& items) {
        if (items.empty()) return;
        text += fmt::format(" {}:", what);
        for (size_t i = 0; i < items.size(); ++i) text += fmt::format("{} {}", i ? "," : "", items[i].name);
        text += ".";
    };
    list("Operations", c.operations);
    list("Routines", c.routines);
    return text;
}

}  // namespace

Json sceneSchema() {
    Json classNames = Json::array(), branches = Json::array();
    Json defs = Json::object();
    for (auto& c : Registry::instance().classes()) {
        // Without a factory there is no instance to read defaults from; such a class gets no
        // definition and stays out of the enum, so the schema rejects it as a component type.
        if (!c->create) continue;
        // A fresh instance holds the class's defaults.
        const std::unique_ptr<Component> fresh = c->create();
        Json def = fieldsSchema<Component>(c->fields, {{"type", {{"const", c->name}}}, {"enabled", {{"type", "boolean"}}}},
                                           fresh.get());
        def["properties"]["enabled"]["default"] = true;
        def["description"] = classDescription(*c);
        // The fields may leave no required list, hence the empty fallback: ["speed"] becomes
        // ["type", "speed"], and a missing list becomes ["type"].
        Json required = def.value("required", Json::array());
        required.insert(required.begin(), "type");
        def["required"] = std::move(required);
        Json operations = Json::array(), routines = Json::array();
        Json sceneArguments = Json::array();
        for (auto& o : c->operations) {
            operations.push_back(o.name);
            if (o.argNamesScene) sceneArguments.push_back(o.name);
        }
        if (!sceneArguments.empty()) def["x-scene-name-arguments"] = std::move(sceneArguments);
        for (auto& r : c->routines) routines.push_back(r.name);
        def["x-operations"] = std::move(operations);
        def["x-routines"] = std::move(routines);
        defs[c->name] = std::move(def);
        classNames.push_back(c->name);
        // The branch is chosen by "type", so an editor names a misspelt field
        // of the class that was meant rather than the first class it tried.
        branches.push_back({{"if", {{"properties", {{"type", {{"const", c->name}}}}}, {"required", {"type"}}}},
                            {"then", {{"$ref", "#/$defs/" + c->name}}}});
    }
    for (auto& [name, record] : Registry::instance().recordSchemas()) {
        assert(!defs.contains(name) && "a record kind named like a class");
        defs[name] = record;
    }
    const Json vec3 = FieldTraits<Vec3>::schema();
    // Takes the schema by value, so position, rotation and scale each put their default on a copy
    // of vec3.
    auto withDefault = [](Json schema, Json value) {
        schema["default"] = std::move(value);
        return schema;
    };
    // The enum is what rejects an unknown class: no "if" would match it, and an "allOf" of
    // unmatched conditions passes. Each "if" also requires "type", since a "properties" test alone
    // holds when the key is absent and would apply every class's branch at once.
    defs["component"] = {{"type", "object"},
                          {"required", {"type"}},
                          {"properties", {{"type", {{"enum", classNames}, {"description", "the component's class"}}}}},
                          {"allOf", branches}};
    // "children" refers back to this same definition, so nesting may go to any depth. Unlisted
    // keys are refused at each level.
    defs["object"] = {{"type", "object"},
                      {"required", {"name"}},
                      {"additionalProperties", false},
                      {"properties",
                       {{"name", {{"type", "string"}, {"description", "the object's name"}}},
                        {"id", {{"type", "string"}, {"description", "what references name the object by (default: its name)"}}},
                        {"tag", {{"type", "string"}, {"description", "the tag scripts test and count, compared exactly"}}},
                        {"active", {{"type", "boolean"}, {"default", true}}},
                        {"position", withDefault(vec3, {0, 0, 0})},
                        {"rotation", withDefault(vec3, {0, 0, 0})},
                        {"scale", withDefault(vec3, {1, 1, 1})},
                        {"parent", {{"type", "string"}, {"description", "id of the parent object"}}},
                        {"children", {{"type", "array"}, {"items", {{"$ref", "#/$defs/object"}}}}},
                        {"components", {{"type", "array"}, {"items", {{"$ref", "#/$defs/component"}}}}}}}};
    return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
            {"title", "Shiver scene"},
            {"type", "object"},
            {"required", {"objects"}},
            {"properties",
             {{"$schema", {{"type", "string"}}},
              {"name", {{"type", "string"}}},
              {"description", {{"type", "string"}}},
              {"objects", {{"type", "array"}, {"items", {{"$ref", "#/$defs/object"}}}}}}},
            {"$defs", defs}};
}

}  // namespace shiver
