// The schemas of manifests and timelines follow the registrations.
#include "platform/core/file_schemas.h"

#include <gtest/gtest.h>

#include "platform/cli_run.h"

namespace shiver::testing {
namespace {

// The fields of an action: the branch its name chooses.
const Json* branchOf(const Json& schema, const std::string& action) {
    // Each entry of allOf is an if/then pair whose "if" compares the action with one constant. The
    // result points into the schema, so the schema has to outlive it.
    for (const Json& b : schema["$defs"]["event"]["allOf"])
        if (b["if"]["properties"]["action"]["const"] == action) return &b["then"];
    // Null lets the callers stop at an ASSERT_TRUE before they dereference the branch.
    return nullptr;
}

TEST(FileSchemas, TimelineActionsWithTheirFields) {
    CommandResult r = runShiver("schema --timeline");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Parsing throws on text around the JSON, so the command's output has to be the schema alone.
    Json schema = Json::parse(r.output);
    // A list of events, or {"$schema": ..., "events": [...]}.
    EXPECT_EQ(schema["else"]["$ref"], "#/$defs/events");
    EXPECT_EQ(schema["then"]["properties"]["events"]["$ref"], "#/$defs/events");
    EXPECT_TRUE(schema["$defs"]["event"]["properties"]["action"]["enum"].size() > 10);
    const Json* walk = branchOf(schema, "walkTo");
    ASSERT_TRUE(walk);
    EXPECT_EQ((*walk)["required"], Json({"action", "object"}));  // "at" is optional: the walk follows the event before
    EXPECT_EQ((*walk)["properties"]["timeout"]["minimum"], 0);
    EXPECT_EQ((*walk)["additionalProperties"], false);
    const Json* move = branchOf(schema, "move");
    ASSERT_TRUE(move);
    // The target of a move needs at least three items.
    EXPECT_EQ((*move)["properties"]["to"]["minItems"], 3);
    for (const char* action : {"hold", "press", "message", "restart", "waitFor", "lookAt", "clickUi", "expect"})
        EXPECT_TRUE(branchOf(schema, action)) << action;
}

TEST(FileSchemas, ManifestsWithTheSettingsClassesRead) {
    CommandResult r = runShiver("schema --manifest");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Json schema = Json::parse(r.output);
    EXPECT_EQ(schema["required"], Json({"scenes"}));
    // Without this check the loop below would pass on an empty list of settings.
    EXPECT_FALSE(schema["properties"]["settings"]["properties"].empty());
    for (auto& [name, setting] : schema["properties"]["settings"]["properties"].items())
        EXPECT_TRUE(setting.contains("description")) << name;
    EXPECT_TRUE(schema["properties"]["assets"]["properties"].contains("clips"));
    // Picks the form of a playtest by its position, so changing the order of the oneOf entries
    // breaks this line.
    EXPECT_EQ(schema["properties"]["playtests"]["items"]["oneOf"][1]["required"], Json({"timeline"}));
    // The two options exclude each other: asking for both has to fail rather than print one of
    // them.
    EXPECT_NE(runShiver("schema --manifest --timeline").exitCode, 0);
}

}  // namespace
}  // namespace shiver::testing
