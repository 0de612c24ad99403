// The scene schema as an editor's validator reads it: an independent JSON
// Schema implementation (Python's jsonschema) names a misspelt class and a
// misspelt field as such, and takes a correct scene.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver {
namespace {

using testing::CommandResult;
using ::testing::AllOf;
using ::testing::HasSubstr;

// Prints every error of the scene, one message a line, or "valid".
constexpr const char* kValidate = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
scene = json.load(open(sys.argv[2]))
errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(scene), key=lambda e: list(e.absolute_path))
def leaves(error):
    if error.context:
        for inner in error.context: yield from leaves(inner)
    else:
        yield error
for error in errors:
    for leaf in leaves(error): print("/".join(map(str, leaf.absolute_path)) + ": " + leaf.message)
print("valid" if not errors else "")
)";

std::string scene(const std::string& component) {
    return R"({"$schema": "scene.schema.json", "objects": [{"name": "Crate", "components": [)" + component + "]}]}";
}

TEST(SceneSchemaInAValidator, NamesAMisspeltClassAndAMisspeltField) {
    if (testing::runCommand("python3 -c 'import jsonschema'").exitCode != 0)
        GTEST_SKIP() << "python3-jsonschema is not installed";
    testing::TempDir dir;
    ASSERT_EQ(testing::runShiver("schema > " + testing::quoted((dir.path() / "scene.schema.json").string())).exitCode, 0);
    dir.write("validate.py", kValidate);
    auto validate = [&](const std::string& component) {
        dir.write("scene.json", scene(component));
        CommandResult r = testing::runCommand("python3 validate.py scene.schema.json scene.json", {.workingDir = dir.path()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    };
    EXPECT_THAT(validate(R"({"type": "BoxCollider", "size": [1, 2, 1]})"), HasSubstr("valid"));
    EXPECT_THAT(validate(R"({"type": "BoxColider", "size": [1, 2, 1]})"),
                AllOf(HasSubstr("objects/0/components/0/type: 'BoxColider' is not one of"), HasSubstr("'BoxCollider'")));
    std::string misspeltField = validate(R"({"type": "BoxCollider", "sizee": [1, 2, 1]})");
    EXPECT_THAT(misspeltField, HasSubstr("objects/0/components/0: Additional properties are not allowed ('sizee' was unexpected)"));
    EXPECT_THAT(misspeltField, ::testing::Not(HasSubstr("Rotator"))) << "only the class named by type is tried";
}

}  // namespace
}  // namespace shiver
