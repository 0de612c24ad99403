// The schemas as an editor uses them: the copies in schemas/ are what the tool
// writes, every example file names its schema and passes it in an independent
// validator (Python's jsonschema), and fields of every kind carry their
// default and a description.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kSource = fs::path(SHIVER_EXAMPLES).parent_path();

struct SchemaKind {
    const char* name;
    const char* flag;  // of `shiver schema`
};
constexpr SchemaKind kKinds[] = {{"scene", ""}, {"manifest", " --manifest"}, {"timeline", " --timeline"}};

TEST(EditorSchemas, TheRepositorysCopiesAreWhatTheToolWrites) {
    for (const SchemaKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        CommandResult r = runShiver(std::string("schema") + kind.flag);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const fs::path copy = kSource / "schemas" / (std::string(kind.name) + ".schema.json");
        EXPECT_EQ(Json::parse(r.output), Json::parse(readFile(copy)))
            << copy.string() << " is out of date: cmake --build build --target update-schemas rewrites it";
    }
}

// The kind of a data file by what it holds.
std::string kindOf(const Json& document) {
    if (document.is_array() || document.contains("events")) return "timeline";
    if (document.contains("objects")) return "scene";
    return "manifest";
}

// Validates each file of the list [[file, schema], ...]; prints one line per error, then "checked N".
// A scene's components are validated against the class their "type" names,
// which is what the scene schema's branches choose, far faster than trying
// each branch's condition.
constexpr const char* kValidate = R"(
import json, sys, jsonschema
pairs = json.load(open(sys.argv[1]))
def components(o):
    yield from o.get("components", [])
    for child in o.get("children", []): yield from components(child)
validators = {}
for file, schema_file in pairs:
    if schema_file not in validators:
        schema = json.load(open(schema_file))
        if "component" in schema.get("$defs", {}): schema["$defs"]["component"].pop("allOf")
        validators[schema_file] = jsonschema.Draft202012Validator(schema)
    validator = validators[schema_file]
    defs = validator.schema.get("$defs", {})
    document = json.load(open(file))
    errors = list(validator.iter_errors(document))
    for o in document.get("objects", []) if "component" in defs else []:
        for c in components(o):
            if c.get("type") in defs:
                errors += validator.evolve(schema={"$ref": "#/$defs/" + c["type"], "$defs": defs}).iter_errors(c)
    for error in errors:
        print(file + ": /" + "/".join(map(str, error.absolute_path)) + ": " + error.message)
print("checked", len(pairs))
)";

TEST(EditorSchemas, EveryExampleFileNamesItsSchemaAndPassesIt) {
    if (runCommand("python3 -c 'import jsonschema'").exitCode != 0)
        GTEST_SKIP() << "python3-jsonschema is not installed";
    Json pairs = Json::array();
    for (auto& entry : fs::recursive_directory_iterator(kSource / "examples")) {
        if (entry.path().extension() != ".json") continue;
        const fs::path file = entry.path();
        const Json document = Json::parse(readFile(file));
        const std::string kind = kindOf(document);
        SCOPED_TRACE(file.string());
        // A project's own classes are in its own tool's schema, which its build writes.
        const bool ownProject = file.parent_path().filename() == "own_script";
        const fs::path schemas = ownProject ? fs::path("build") : fs::relative(kSource / "schemas", file.parent_path());
        ASSERT_TRUE(document.is_object() && document.contains("$schema")) << "names no schema";
        const std::string text = readFile(file);
        EXPECT_EQ(text.substr(text.find('"'), 9), "\"$schema\"") << "\"$schema\" comes first";
        EXPECT_EQ(document["$schema"], (schemas / (kind + ".schema.json")).string());
        if (!ownProject || kind != "scene")
            pairs.push_back({file.string(), (kSource / "schemas" / (kind + ".schema.json")).string()});
    }
    TempDir dir;
    dir.write("files.json", pairs.dump());
    dir.write("validate.py", kValidate);
    CommandResult r = runCommand("python3 validate.py files.json", {.workingDir = dir.path()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "checked " + std::to_string(pairs.size()) + "\n");
}

TEST(EditorSchemas, FieldsOfEveryKindShowTheirDefaultAndWhatTheyAre) {
    CommandResult r = runShiver("schema");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const Json defs = Json::parse(r.output)["$defs"];
    struct Case {
        const char* owner;
        const char* field;
        Json value;
        const char* description;  // begins the field's description
    };
    const Case cases[] = {
        {"Camera", "fieldOfView", 60.0, "float, default 60.0"},
        {"DefendTruckTimer", "timeLeft", 120, "int, default 120"},
        {"UiText", "text", "", "string, default \"\""},
        {"AudioSource", "loop", false, "bool, default false"},
        {"AudioSource", "clip", nullptr, "audio clip, default unset: name of a clip"},
        {"BoxCollider", "size", {1.0, 1.0, 1.0}, "size, default [1.0,1.0,1.0]"},
        {"CapsuleCollider", "direction", 1, "axis, default 1: 0 = X"},
        {"UiText", "anchor", "MiddleCenter", "alignment, default \"MiddleCenter\""},
        {"UiImage", "size", {0.0, 0.0}, "screen vector, default [0.0,0.0]"},
        {"Shape", "color", {1.0, 1.0, 1.0, 1.0}, "colour, default [1.0,1.0,1.0,1.0]: [r, g, b]"},
        {"EndLevel", "fade", nullptr, "texture, default unset: name of"},
        {"slideShowClass", "imageSlides", Json::array(), "list of texture, default []"},
        {"GuiStyle", "font", nullptr, "font, default unset"},
        {"AmmoMission", "ObjTrigger", nullptr, "object reference, default unset"},
        {"AmmoCollect", "onDie", Json::array(), "event list, default []"},
        {"Animator", "states", Json::array(), "list of AnimatorState, default []"},
        {"AnimatorTransition", "value", true, "bool, default true"},
        {"AnimatorState", "loop", false, "bool, default false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + "." + c.field);
        ASSERT_TRUE(defs.contains(c.owner));
        const Json& field = defs[c.owner]["properties"][c.field];
        EXPECT_EQ(field["default"], c.value);
        EXPECT_THAT(field.value("description", ""), ::testing::StartsWith(c.description));
    }
    // A record-valued field shows the whole record; a required field of a record has no default.
    const Json& style = defs["MenuManager"]["properties"]["controlsBackground"];
    EXPECT_EQ(style["default"]["fontStyle"], "Normal");
    EXPECT_FALSE(defs["AnimatorState"]["properties"]["name"].contains("default"));
    // A default from a manifest setting says so.
    EXPECT_THAT(defs["PlexaShow"]["properties"]["gameId"]["description"].get<std::string>(),
                HasSubstr("the manifest setting \"adGameId\" when it is given"));
    // Every class says what it does, beyond what the registry knows of it.
    for (auto& [name, def] : defs.items())
        if (def.contains("x-operations"))
            EXPECT_THAT(def.value("description", ""), ::testing::Not(::testing::AnyOf(
                                                          ::testing::StartsWith("Script class"), ::testing::StartsWith("Engine class"))))
                << name;
}

}  // namespace
}  // namespace shiver::testing
