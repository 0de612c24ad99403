// Damaged scene data must give load errors, never a crash: each example scene is
// loaded with one value replaced at a time and, when it still loads, played.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

// Every value in the document, as JSON pointers.
void collectPointers(const Json& v, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
    // A value goes in before its children, and the document itself goes in first with the empty
    // pointer. The list is therefore never empty, and the whole scene can be the value replaced.
    out.push_back(at);
    if (v.is_object())
        for (auto& [key, child] : v.items()) collectPointers(child, at / key, out);
    else if (v.is_array())
        for (size_t i = 0; i < v.size(); ++i) collectPointers(v[i], at / i, out);
}

TEST(SceneDataRobustness, DamagedScenesFailCleanlyOrPlay) {
    const std::filesystem::path game = std::filesystem::path(SHIVER_EXAMPLES) / "missions" / "game.json";
    GameManifest manifest = loadManifest(game);
    const Json replacements[] = {nullptr, -1, 0, 1e9, 2.5, "", "Player", Json::array(), Json::object(), true,
                                 Json::array({1, 2})};
    // The seed is fixed and std::mt19937 gives the same numbers on every platform, so a failing
    // round fails again on the next run.
    std::mt19937 random(12345);
    int loaded = 0, refused = 0;
    for (const SceneEntry& scene : manifest.scenes) {
        const Json original = readJsonFile(scene.file);
        std::vector<Json::json_pointer> pointers;
        collectPointers(original, Json::json_pointer(), pointers);
        for (int round = 0; round < 60; ++round) {
            // Each round damages a new copy: the pointers were gathered from the original, and
            // once "/objects" had become null, "/objects/0/name" would lead nowhere.
            Json damaged = original;
            const auto& at = pointers[random() % pointers.size()];
            damaged[at] = replacements[random() % std::size(replacements)];
            SCOPED_TRACE(scene.name + " " + at.to_string() + " = " + damaged[at].dump());
            Engine engine;
            engine.setManifest(manifest);
            try {
                SceneLoader(engine).load(damaged, scene.file.string());
            } catch (const SceneLoadError& e) {
                ++refused;
                EXPECT_FALSE(e.problems.empty());
                continue;
            }
            ++loaded;
            // Only the load stands inside the try, so an error thrown while these frames play
            // fails the test instead of counting as a refusal.
            engine.input().holdButton("Use");
            engine.runFrames(90);
        }
    }
    // Both counts run over all the scenes together; a zero would mean that one of the two outcomes
    // was never tried.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace shiver::testing
