/*
 * Builds two JSON Schema documents as nlohmann values, one for game manifests and one for input
 * timelines. The parts that vary are read from run-time tables: the manifest's settings from the
 * fields of registered classes, the timeline's branches from the table of actions. Each call walks
 * its table as it stands, so a class or action has to be registered before the call to appear. The
 * fixed parts are nested braces, which the library reads as an object when every element is a pair
 * that starts with a string, and as an array otherwise.
 */
#include "platform/core/file_schemas.h"

#include "platform/core/registry.h"
#include "platform/core/timeline_actions.h"

namespace shiver {

namespace {

constexpr const char* kDraft = "https://json-schema.org/draft/2020-12/schema";

// Maps a field's declared type to the schema of its value. Vec3, for one, becomes an array of
// exactly three numbers, so [1, 2] is refused.
Json schemaOf(TimelineFieldType type) {
    const Json number = {{"type", "number"}};
    switch (type) {
        case TimelineFieldType::Text: return {{"type", "string"}};
        case TimelineFieldType::Number: return number;
        case TimelineFieldType::NonNegative: return {{"type", "number"}, {"minimum", 0}};
        case TimelineFieldType::Vec3: return {{"type", "array"}, {"items", number}, {"minItems", 3}, {"maxItems", 3}};
        case TimelineFieldType::KeyName: return {{"type", "string"}, {"description", "a key name: Escape, Tab, P, ..."}};
        // The inner braces hold two plain strings, not pairs, so they make an array, which in a
        // schema means that either type is accepted.
        case TimelineFieldType::Argument: return {{"type", {"string", "number"}}};
        case TimelineFieldType::Bool: return {{"type", "boolean"}};
    }
    // An empty schema accepts any value; this is reached only for a type that no case above
    // handles.
    return Json::object();
}

// A table of named assets, each an object of its own fields.
Json assetTable(const char* what) {
    // Each entry must be an object, but its own fields are left open.
    return {{"type", "object"}, {"description", what}, {"additionalProperties", {{"type", "object"}}}};
}

}  // namespace

Json manifestSchema() {
    // Starts as an empty object rather than null, so that "properties" stays an object when no
    // field names a setting.
    Json settings = Json::object();
    for (auto& c : Registry::instance().classes())
        for (auto& f : c->fields)
            if (!f.setting.empty()) {
                Json s = f.schema();
                s.erase("x-default-setting");
                s["description"] = "the default of " + c->name + "." + f.name;
                // Fields that share a setting name write the same entry, so the last one visited
                // supplies its schema and description.
                settings[f.setting] = std::move(s);
            }
    // A value cannot be both a string and an object, so at most one branch matches, as oneOf
    // demands.
    const Json sceneEntry = {{"oneOf",
                              {{{"type", "string"}, {"description", "a scene file; the scene is named after it"}},
                               {{"type", "object"},
                                {"required", {"file"}},
                                {"additionalProperties", false},
                                {"properties", {{"name", {{"type", "string"}}}, {"file", {{"type", "string"}}}}}}}}};
    // The lower bound is excluded and the upper one allowed: 0 fails, 0.5 and 1e7 pass.
    auto seconds = [](const char* description) {
        return Json{{"type", "number"}, {"exclusiveMinimum", 0}, {"maximum", 1e7}, {"description", description}};
    };
    const Json playtest = {
        {"oneOf",
         {{{"type", "string"}, {"description", "a timeline file, played from an empty store until it has finished"}},
          {{"type", "object"},
           {"required", {"timeline"}},
           {"additionalProperties", false},
           {"properties",
            {{"timeline", {{"type", "string"}, {"description", "the timeline file"}}},
             {"scene", {{"type", "string"}, {"description", "the scene to start in (default: the first)"}}},
             {"store", {{"type", "string"}, {"description", "a store file to start from; a copy is played"}}},
             {"seconds", seconds("unscaled seconds to play (default: until the timeline has finished)")},
             {"timeout", seconds("wall seconds before the playtest is stopped")}}}}}}};
    // Unknown names are refused at the top level, which is why "$schema" has to be listed as a
    // property. "settings" and "assets" set no such rule, so names not listed there pass.
    return {{"$schema", kDraft},
            {"title", "Shiver game manifest"},
            {"type", "object"},
            {"required", {"scenes"}},
            {"additionalProperties", false},
            {"properties",
             {{"$schema", {{"type", "string"}}},
              {"name", {{"type", "string"}}},
              {"scenes", {{"type", "array"}, {"minItems", 1}, {"items", sceneEntry}}},
              {"settings", {{"type", "object"}, {"properties", settings}}},
              {"playtests", {{"type", "array"}, {"items", playtest}}},
              {"assets",
               {{"type", "object"},
                {"properties",
                 {{"clips", assetTable("sound clips by name")},
                  {"textures", assetTable("images by name")},
                  {"fonts", assetTable("fonts by name")}}}}}}}};
}

Json timelineSchema() {
    // As for scene components: the action names, then one branch per action
    // chosen by "action", so that a validator names a misspelt action or field.
    Json actionNames = Json::array(), branches = Json::array();
    for (auto& [name, action] : timelineActions()) {
        // additionalProperties sees only the properties of its own schema object, so "at" and
        // "action" are repeated in each branch; without "action" here, a closed branch would
        // refuse every event that chose it.
        Json properties = {{"at", {{"type", "number"}, {"minimum", 0}, {"description", "seconds of unscaled time"}}},
                           {"action", {{"const", name}}}};
        Json branch = {{"required", {"action"}}, {"description", action.help}};
        if (action.fields) {
            Json required = {"action"};
            for (auto& f : *action.fields) {
                // A field named "at" or "action" would replace the common entry set above.
                properties[f.name] = schemaOf(f.type);
                if (f.required) required.push_back(f.name);
            }
            branch["required"] = std::move(required);
            branch["additionalProperties"] = false;
        }
        branch["properties"] = std::move(properties);
        actionNames.push_back(name);
        // The condition requires "action" as well as matching its value: "properties" passes when
        // the key is absent, so an event without an action would otherwise enter every branch and
        // be reported against each.
        branches.push_back({{"if", {{"properties", {{"action", {{"const", name}}}}}, {"required", {"action"}}}},
                            {"then", std::move(branch)}});
    }
    const Json event = {{"type", "object"},
                        {"required", {"action"}},
                        {"properties", {{"action", {{"enum", actionNames}, {"description", "what the event does"}}}}},
                        {"allOf", branches}};
    // The references point into "$defs" of the document returned below, so the names there must
    // stay "event" and "events".
    const Json events = {{"type", "array"},
                         {"description", "Events in order; one without \"at\" follows the one before it"},
                         {"items", {{"$ref", "#/$defs/event"}}}};
    // A list of events, or an object that names its schema and holds them.
    return {{"$schema", kDraft},
            {"title", "Shiver input timeline"},
            {"type", {"array", "object"}},
            {"if", {{"type", "object"}}},
            {"then",
             {{"required", {"events"}},
              {"additionalProperties", false},
              {"properties", {{"$schema", {{"type", "string"}}}, {"events", {{"$ref", "#/$defs/events"}}}}}}},
            {"else", {{"$ref", "#/$defs/events"}}},
            {"$defs", {{"event", event}, {"events", events}}}};
}

}  // namespace shiver
