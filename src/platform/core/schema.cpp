#include "platform/core/schema.h"

#include <cassert>

#include "platform/core/field_traits.h"

namespace shiver {

Json sceneSchema() {
    Json components = Json::array();
    Json defs = Json::object();
    for (auto& c : Registry::instance().classes()) {
        if (!c->create) continue;
        Json def = fieldsSchema<Component>(c->fields, {{"type", {{"const", c->name}}}, {"enabled", {{"type", "boolean"}}}});
        // A fresh instance holds the class's defaults.
        std::unique_ptr<Component> fresh = c->create();
        for (auto& f : c->fields)
            if (f.value && f.setting.empty() && !f.runTime) def["properties"][f.name]["default"] = f.value(*fresh);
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
        components.push_back({{"$ref", "#/$defs/" + c->name}});
    }
    for (auto& [name, record] : Registry::instance().recordSchemas()) {
        assert(!defs.contains(name) && "a record kind named like a class");
        defs[name] = record;
    }
    const Json vec3 = FieldTraits<Vec3>::schema();
    defs["component"] = {{"oneOf", components}};
    defs["object"] = {{"type", "object"},
                      {"required", {"name"}},
                      {"additionalProperties", false},
                      {"properties",
                       {{"name", {{"type", "string"}}},
                        {"id", {{"type", "string"}}},
                        {"tag", {{"type", "string"}}},
                        {"active", {{"type", "boolean"}}},
                        {"position", vec3},
                        {"rotation", vec3},
                        {"scale", vec3},
                        {"parent", {{"type", "string"}}},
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
