// What a scene can grow to, and the failures that end a run: each a RunError
// that names what grew and its bound, thrown by step() at the end of the frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/probe.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

std::string runErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RunError& e) {
        return e.message;
    }
    return "";
}

TEST(RunBounds, ObjectsCreatedPerFrameAndAlive) {
    Engine engine(EngineConfig{.maxObjects = 40, .maxObjectsCreatedPerFrame = 16});
    SceneObject& seed = engine.createObject("Seed");
    engine.createObject("Leaf", &seed);
    for (int i = 0; i < 7; ++i) engine.instantiate(seed);  // 16 in this frame: the bound
    const size_t alive = engine.objects().size();
    EXPECT_THAT(runErrorOf([&] { engine.instantiate(seed); }),
                HasSubstr("frame 0: the objects created in one frame passed the bound of 16 (copying \"Seed\")"));
    EXPECT_EQ(engine.objects().size(), alive) << "nothing of the refused copy is built";

    engine.step();
    for (int i = 0; i < 8; ++i) engine.instantiate(seed);
    engine.step();
    for (int i = 0; i < 4; ++i) engine.instantiate(seed);  // 40 alive: the bound
    const std::string name("One\0more", 8);  // kept whole in the message
    EXPECT_THAT(runErrorOf([&] { engine.createObject(name); }),
                HasSubstr("frame 2: the objects alive passed the bound of 40 (creating \"" + name + "\")"));
}

// A store that refuses every write, as a full disk does.
class RefusingStore : public PrefsStore {
public:
    int getInt(std::string_view, int fallback) const override { return fallback; }
    float getFloat(std::string_view, float fallback) const override { return fallback; }
    std::string getString(std::string_view, std::string_view fallback) const override { return std::string(fallback); }
    bool hasKey(std::string_view) const override { return false; }
    void setInt(std::string_view key, int) override { refuse(key); }
    void setFloat(std::string_view key, float) override { refuse(key); }
    void setString(std::string_view key, std::string_view) override { refuse(key); }
    void deleteAll() override { refuse("every key"); }

private:
    [[noreturn]] static void refuse(std::string_view key) {
        throw StoreError(fmt::format("preferences store: cannot write key \"{}\": the disk is full", key));
    }
};

// A hook whose store write fails stops every later hook; the frame ends and
// step() says why. The engine plays on when asked to.
TEST(RunBounds, AFailedStoreWriteInAHookEndsTheRunAtTheEndOfItsFrame) {
    Engine engine;
    engine.setPrefs(std::make_unique<RefusingStore>());
    TestProbe::logHooks = true;
    TestProbe::journal.clear();
    loadScene(engine, R"({"objects": [{"name": "Menu", "components": [{"type": "MenuManager"}]},
                                      {"name": "P", "components": [{"type": "TestProbe"}]}]})");
    EXPECT_THAT(runErrorOf([&] { engine.step(); }), HasSubstr("cannot write key \"level\""));
    EXPECT_THAT(TestProbe::journal, ::testing::IsEmpty()) << "no hook ran after the failed write";
    engine.step();
    EXPECT_THAT(TestProbe::journal, ::testing::Contains("P.update"));
    TestProbe::logHooks = false;
}

// Bodies heaped at one point pair with each other: the pairs stop at the bound.
TEST(RunBounds, PhysicsPairs) {
    Engine engine(EngineConfig{.maxPhysicsPairs = 100});
    Json objects = Json::array();
    for (int i = 0; i < 30; ++i)
        objects.push_back({{"name", fmt::format("Crate{}", i)},
                           {"components", {{{"type", "BoxCollider"}}, {{"type", "RigidBody"}}}}});
    loadScene(engine, Json{{"objects", objects}}.dump());
    EXPECT_THAT(runErrorOf([&] { engine.runFrames(3); }),
                HasSubstr("frame 2: the pairs of physics bodies whose bounds overlap passed the bound of 100"));

    Engine spaced(EngineConfig{.maxPhysicsPairs = 100});
    for (int i = 0; i < 30; ++i) objects[i]["position"] = {i * 3, 0, 0};
    loadScene(spaced, Json{{"objects", objects}}.dump());
    EXPECT_NO_THROW(spaced.runFrames(3));
}

}  // namespace
}  // namespace shiver::testing
