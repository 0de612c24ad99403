/*
 * Checks how scene and manifest JSON becomes objects, or a list of problems that each carry a
 * file, a JSON pointer and a message. Most tests write text into a temporary directory and hand it
 * to SceneLoader: check() returns the problems, build() gives a scene apart from the engine's own,
 * and load() fills the engine or throws SceneLoadError. Parsed files are kept in ParsedSceneFiles,
 * one store shared by the whole process, so tests that depend on its contents clear it or compare
 * its size before and after. The last tests hold the schema and the loader to the same set of
 * fields.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/probe.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

// One faulty scene and the first problem it must give. The path is a JSON pointer, in which "~" is
// written "~0" and "/" is written "~1", so the field "a/b~c" ends as "a~1b~0c". It is empty when
// the text does not parse, and the message then gives the line instead.
struct BadScene {
    const char* what;
    const char* json;
    const char* path;
    const char* message;  // a fragment of the problem's text
};

class SceneDataErrors : public ::testing::TestWithParam<BadScene> {};

// Runs each scene through check() first, which returns the problems, then through load(), which
// throws them. Only the first problem is compared with the case, so a scene with several faults
// has to be written so that the expected one is reported first. The later comparison covers the
// whole list.
TEST_P(SceneDataErrors, NameTheFileAndThePath) {
    const BadScene& c = GetParam();
    TempDir dir;
    auto file = dir.write("level.json", c.json);
    Engine engine;
    auto problems = SceneLoader::check(engine, file);
    ASSERT_FALSE(problems.empty()) << c.what;
    EXPECT_EQ(problems[0].file, file.string());
    EXPECT_EQ(problems[0].path, c.path);
    EXPECT_NE(problems[0].message.find(c.message), std::string::npos) << problems[0].message;

    // Loading it, twice (the second from the kept document), throws the same
    // problems in the same order and leaves the engine's scene empty.
    std::vector<std::string> checked;
    // check() also returns warnings, which a thrown SceneLoadError does not list, so they are left
    // out before the two lists are compared.
    for (auto& p : problems)
        if (!p.message.starts_with("warning: ")) checked.push_back(p.describe());
    for (int load = 0; load < 2; ++load) {
        try {
            SceneLoader(engine).load(file);
            // ADD_FAILURE records the failure and goes on, so the second load is still tried when
            // the first one wrongly succeeds.
            ADD_FAILURE() << c.what << " loaded";
        } catch (const SceneLoadError& e) {
            std::vector<std::string> loaded;
            for (auto& p : e.problems) loaded.push_back(p.describe());
            EXPECT_EQ(loaded, checked) << c.what;
        }
    }
    EXPECT_TRUE(engine.objects().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SceneDataErrors,
    ::testing::Values(
        BadScene{"malformed JSON", "{\"objects\": [\n  {\"name\": \"A\",}\n]}", "", "line 2, column"},
        BadScene{"unknown class", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
                 "/objects/0/components/0/type", "unknown class \"Nope\""},
        BadScene{"unknown field", R"({"objects": [{"name": "A", "components": [{"type": "TestProbe", "cont": 1}]}]})",
                 "/objects/0/components/0/cont", "unknown field \"cont\" of TestProbe"},
        BadScene{"wrong kind", R"({"objects": [{"name": "A", "components": [{"type": "TestProbe", "count": 1.5}]}]})",
                 "/objects/0/components/0/count", "expected a whole number"},
        BadScene{"number out of range",
                 R"({"objects": [{"name": "A", "components": [{"type": "TestProbe", "count": 99999999999}]}]})",
                 "/objects/0/components/0/count", "out of range"},
        BadScene{"dangling reference",
                 R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "TestProbe", "target": "C"}]}]}]})",
                 "/objects/0/children/0/components/0/target", "no object with id \"C\""},
        BadScene{"component reference to an object without it",
                 R"({"objects": [{"name": "A", "components": [{"type": "TestProbe", "peer": "B"}]}, {"name": "B"}]})",
                 "/objects/0/components/0/peer", "object \"B\" has no component"},
        BadScene{"unknown operation",
                 R"({"objects": [{"name": "A", "components": [{"type": "TestProbe", "onFire": [{"target": "A", "operation": "Boom"}]}]}]})",
                 "/objects/0/components/0/onFire/0/operation", "no component of object \"A\" has an operation \"Boom\""},
        BadScene{"duplicate id", R"({"objects": [{"name": "A"}, {"name": "A"}]})", "/objects/1/name",
                 "duplicate object id \"A\""},
        BadScene{"an unknown field whose name the path escapes",
                 R"({"objects": [{"name": "A", "components": [{"type": "TestProbe", "a/b~c": 1}]}]})",
                 "/objects/0/components/0/a~1b~0c", "unknown field \"a/b~c\" of TestProbe"},
        BadScene{"unknown object key", R"({"objects": [{"name": "A", "postion": [0, 0, 0]}]})", "/objects/0/postion",
                 "unknown key"},
        BadScene{"an entry that is no object", R"({"objects": [{"name": "A"}, 3]})", "/objects/1", "must be a JSON object"},
        BadScene{"a child entry that is no object", R"({"objects": [{"name": "A"}, {"name": "B", "children": [{"name": "C"}, 3]}]})",
                 "/objects/1/children/1", "must be a JSON object"},
        BadScene{"a grandchild's reference to an object further down without the component",
                 R"({"objects": [{"name": "A", "children": [{"name": "B", "children": [
                     {"name": "C", "components": [{"type": "TestProbe"}, {"type": "TestProbe", "peer": "D"}]}]}]}, {"name": "D"}]})",
                 "/objects/0/children/0/children/0/components/1/peer", "object \"D\" has no component"},
        BadScene{"malformed JSON after objects already read",
                 "{\"objects\": [{\"name\": \"A\", \"components\": [{\"type\": \"TestProbe\"}]},\n{\"name\": \"B\"}\n] x}",
                 "", "line 3, column"},
        BadScene{"a key given twice in a later entry's child",
                 R"({"objects": [{"name": "A"}, {"name": "B", "children": [{"name": "C", "components": [
                     {"type": "TestProbe", "count": 1, "count": 2}]}]}]})",
                 "/objects/1/children/0/components/0/count", "given twice"}),
    [](const auto& info) { return testName(info.param.what); });

// The order is part of what is checked: the unknown parent of the second object comes before the
// field errors of the first, so problems with the objects' own keys are listed ahead of those in
// components.
TEST(SceneLoaderTest, ReportsEveryProblemOfAFile) {
    TempDir dir;
    auto file = dir.write("level.json", R"({"objects": [
        {"name": "A", "components": [{"type": "TestProbe", "count": "three", "flag": 1}]},
        {"name": "B", "parent": "Z"}]})");
    Engine engine;
    auto problems = SceneLoader::check(engine, file);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].path, "/objects/1/parent");
    EXPECT_EQ(problems[1].path, "/objects/0/components/0/count");
    EXPECT_EQ(problems[2].path, "/objects/0/components/0/flag");
}

// Components are read as their object's entry is parsed unless they name an
// object further down; either way an object's components keep their order.
TEST(SceneLoaderTest, ReferencesToObjectsFurtherDownWaitAndComponentsKeepTheirOrder) {
    // Objects are listed parent first, then children, then the next entry: A is 0, B is 1 and C is
    // 2. A's first component names C and has to wait, while its second names A and could be read
    // at once, so the loader must keep the second from taking the first's place.
    Engine engine;
    loadScene(engine, R"({"objects": [
        {"name": "A", "components": [{"type": "TestProbe", "label": "first", "target": "C"},
                                     {"type": "TestProbe", "label": "second", "target": "A"}],
         "children": [{"name": "B", "components": [{"type": "TestProbe", "onFire": [{"target": "A", "operation": "Fire"}]}]}]},
        {"name": "C", "components": [{"type": "TestProbe", "target": "B", "peer": "A"}]}]})");
    SceneObject& a = *engine.objects()[0];
    ASSERT_EQ(a.components().size(), 2u);
    auto* first = static_cast<TestProbe*>(a.components()[0].get());
    auto* second = static_cast<TestProbe*>(a.components()[1].get());
    EXPECT_EQ(first->label, "first");
    EXPECT_EQ(first->target.get(), engine.objects()[2].get());
    EXPECT_EQ(second->target.get(), &a);
    SceneObject& c = *engine.objects()[2];
    EXPECT_EQ(c.getComponent<TestProbe>()->target.get(), engine.objects()[1].get());
    // A has two TestProbes, and a reference to the object by id takes the first of them.
    EXPECT_EQ(c.getComponent<TestProbe>()->peer.get(), first);
    // The counter is static and other tests may have raised it, so only the difference counts. It
    // is 2 and not 3 because the event calls Fire on one of A's two probes, not on both.
    const int fired = TestProbe::fired;
    engine.objects()[1]->getComponent<TestProbe>()->Fire();
    EXPECT_EQ(TestProbe::fired, fired + 2);  // B's probe and A's first
}

// Builds the same path again and again while its text changes underneath. Every answer must match
// the text on disk at that moment, whatever is kept from the build before.
TEST(SceneLoaderTest, ASceneLoadedAgainIsBuiltFromItsFileAsItNowStands) {
    TempDir dir;
    auto file = dir.write("level.json", R"({"objects": [{"name": "Door1"}]})");
    Engine engine;
    auto names = [&] {
        BuiltScene scene = SceneLoader(engine).build(file);
        return scene.objects.at(0)->name();
    };
    EXPECT_EQ(names(), "Door1");
    EXPECT_EQ(names(), "Door1");
    // Rewritten at once with the same size: its size and time may not tell.
    dir.write("level.json", R"({"objects": [{"name": "Door2"}]})");
    EXPECT_EQ(names(), "Door2");
    // A file that no longer parses must throw and not fall back on the kept Door2. The valid text
    // written next must load, so the failure is not remembered either.
    dir.write("level.json", R"({"objects": [{"name": "Door2"},]})");
    EXPECT_THROW(names(), SceneLoadError);
    dir.write("level.json", R"({"objects": [{"name": "Door3"}]})");
    EXPECT_EQ(names(), "Door3");

    // A file too large to keep is streamed as before and costs the kept files nothing.
    std::string large = R"({"objects": [)";
    while (large.size() <= ParsedSceneFiles::kMaxFileBytes) large += R"({"name": "Crate", "id": "C)" + std::to_string(large.size()) + "\"},";
    // Each crate took its id from the length of the text before it was added, C13 and then C44, so
    // the ids differ although the name repeats; equal ids would be refused. This last entry closes
    // the list without a trailing comma.
    large += R"({"name": "Last"}]})";
    auto largeFile = dir.write("large.json", large);
    // Taken just before the build, because files from earlier loads may still be in the shared
    // store. An equal total afterwards shows that the large file was neither added nor made room
    // for.
    const size_t kept = ParsedSceneFiles::instance().keptBytes();
    EXPECT_EQ(SceneLoader(engine).build(largeFile).objects.back()->name(), "Last");
    EXPECT_EQ(ParsedSceneFiles::instance().keptBytes(), kept);
}

// A game's scene files parsed ahead on their own thread serve its loads as the
// files stand at each load: a file changed since is read again, a broken one is
// reported at its load as if nothing had been parsed ahead.
TEST(SceneLoaderTest, SceneFilesParsedAheadServeLoadsAsTheFilesStandAtTheLoad) {
    TempDir dir;
    auto scene = [](const std::string& name) { return R"({"objects": [{"name": ")" + name + R"("}]})"; };
    const std::string broken = R"({"objects": [{"name": "Door"},]})";
    std::vector<std::pair<std::string, std::string>> scenes = {{"a", scene("A")}, {"broken", broken}};
    for (int i = 0; i < 8; ++i) scenes.push_back({fmt::format("s{}", i), scene(fmt::format("S{}", i))});
    GameManifest game = writeGame(dir, scenes);
    auto loadError = [&](auto&& load) {
        try {
            load();
        } catch (const SceneLoadError& e) {
            return std::string(e.what());
        }
        return std::string("loaded");
    };
    // With the store empty, the error below comes from reading the file itself, and it serves as
    // the reference for the load after parsing ahead.
    ParsedSceneFiles::instance().clear();
    const std::string unparsedError = loadError([&] {
        Engine alone;  // no game, so nothing parsed ahead
        SceneLoader(alone).build(game.scenes[1].file);
    });
    EXPECT_TRUE(contains(unparsedError, "broken.json")) << unparsedError;

    ParsedSceneFiles::instance().clear();
    std::vector<std::string> files;
    for (auto& s : game.scenes) files.push_back(s.file.string());
    {
        // The count below needs the parsing to be over, so finish() comes first and the block ends
        // the object's life before the store is looked at.
        ParsedSceneFilesAhead ahead(files);
        ahead.finish();
    }
    // The store counts a file by the length of its text, so the expected total is the sum of the
    // texts without the broken one.
    size_t parsedBytes = 0;
    for (auto& [name, text] : scenes)
        if (name != "broken") parsedBytes += text.size();
    EXPECT_EQ(ParsedSceneFiles::instance().keptBytes(), parsedBytes);  // the broken file is not kept
    dir.write("scenes/a.json", scene("Changed"));
    Engine engine;
    // Setting the manifest starts the parsing ahead for this engine. Scene "a" was rewritten just
    // before, after its old text had been kept, so the load must notice the change and give
    // "Changed" and not "A".
    engine.setManifest(game);
    engine.loadSceneNow("a");
    EXPECT_NO_THROW(objectNamed(engine, "Changed"));
    // The whole text of the error is compared, so a broken file reads the same to the user whether
    // or not it was parsed ahead.
    EXPECT_EQ(loadError([&] { engine.loadSceneNow("broken"); }), unparsedError);
    EXPECT_NO_THROW(objectNamed(engine, "Changed"));  // the failed load left the scene as it was

    // Loads one after another while the thread parses, some files rewritten meanwhile.
    for (int round = 0; round < 20; ++round) {
        // The order makes the race: the store is emptied, the manifest starts the parsing, and
        // only then is one file rewritten, so the thread may meet its old or its new text. In
        // rounds 0 to 9 both have the same length, "S0" and "R0" for instance, so the size gives
        // no hint.
        ParsedSceneFiles::instance().clear();
        engine.setManifest(game);
        const std::string last = fmt::format("s{}", round % 8);
        dir.write("scenes/" + last + ".json", scene(fmt::format("R{}", round)));
        for (int i = 0; i < 8; ++i) {
            const std::string name = fmt::format("s{}", i);
            engine.loadSceneNow(name);
            EXPECT_NO_THROW(objectNamed(engine, name == last ? fmt::format("R{}", round) : fmt::format("S{}", i)));
        }
        // Puts the usual text back for the next round. Without it, round 1 would expect S0 in the
        // first scene and still find the R0 of round 0.
        dir.write("scenes/" + last + ".json", scene(fmt::format("S{}", round % 8)));
    }
}

// Both objects are named Twin, so only their ids tell them apart. The one id "twin2" gives the
// object itself for target and its TestProbe for peer, and it is used before that object's entry
// has been reached. Numbers serve for enums too: mode 1 is Spin.
TEST(SceneLoaderTest, SetsFieldsOfEveryKindAndIdsDisambiguateNames) {
    Engine engine;
    loadScene(engine, R"({"objects": [
        {"name": "Twin", "id": "twin1", "components": [{"type": "TestProbe", "count": 3, "speed": 1.5, "flag": true,
            "label": "hi", "offset": [1, 2, 3], "target": "twin2", "peer": "twin2", "enabled": false, "mode": 1}]},
        {"name": "Twin", "id": "twin2", "position": [0, 1, 0], "rotation": [0, 90, 0],
         "components": [{"type": "TestProbe"}]}]})");
    auto* p = engine.objects()[0]->getComponent<TestProbe>();
    EXPECT_EQ(p->count, 3);
    EXPECT_FLOAT_EQ(p->speed, 1.5f);
    EXPECT_TRUE(p->flag);
    EXPECT_EQ(p->label, "hi");
    EXPECT_EQ(p->offset, Vec3(1, 2, 3));
    EXPECT_FALSE(p->enabled());
    EXPECT_EQ(p->mode, TestProbe::Mode::Spin);
    EXPECT_EQ(p->target.get(), engine.objects()[1].get());
    EXPECT_EQ(p->peer.get(), engine.objects()[1]->getComponent<TestProbe>());
    // A turn of 90 degrees about y points forward along x. The tolerance allows for rounding in
    // the rotation.
    EXPECT_NEAR(engine.objects()[1]->transform().forward().x, 1, 1e-9);
}

// One manifest holds three faults, a scene file that does not exist, a number in place of a scene
// and a list in place of the settings, and a single exception must report all of them in this
// order.
TEST(SceneLoaderTest, ManifestProblemsNameThePath) {
    TempDir dir;
    auto file = dir.write("game.json", R"({"scenes": ["scenes/missing.json", 3], "settings": []})");
    try {
        loadManifest(file);
        // FAIL returns from the test at once, so nothing after it runs when the manifest is
        // wrongly accepted.
        FAIL() << "expected a SceneLoadError";
    } catch (const SceneLoadError& e) {
        ASSERT_EQ(e.problems.size(), 3u);
        EXPECT_EQ(e.problems[0].path, "/scenes/0");
        EXPECT_EQ(e.problems[1].path, "/scenes/1");
        EXPECT_EQ(e.problems[2].path, "/settings");
    }
}

TEST(SceneLoaderTest, SchemaListsRegisteredClassesAndTheirFields) {
    Json schema = sceneSchema();
    const Json& probe = schema["$defs"]["TestProbe"]["properties"];
    EXPECT_EQ(probe["count"]["type"], "integer");
    EXPECT_EQ(probe["onFire"]["x-kind"], "event list");
    EXPECT_TRUE(schema["$defs"].contains("Camera"));
}

// What a script keeps for itself is not scene data: setting it is refused
// where it stands, and the schema does not offer it.
TEST(SceneLoaderTest, RunTimeFieldsAreRefusedAndLeftOutOfTheSchema) {
    struct Case {
        const char* type;
        const char* field;
        Json value;
    };
    // Each type must be a registered class and each field one it registers, since the schema and
    // registry lookups below rely on both. The braced {9, 9} becomes a JSON array, because only
    // pairs that start with a string make an object.
    const Case cases[] = {
        {"DoorUpScript", "open", true},          {"PoliceLight", "smoothQueue", {9, 9}},
        {"EndLevel", "triggerActive", true},     {"EndLevel", "nextLevel", 3},
        {"LevelManager", "tempTime", 1.5},       {"InteractionScript", "looking", true},
        {"SmoothMouse", "rotationX", 40},        {"TriggerBox2", "gotext", true},
    };
    const Json schema = sceneSchema();
    for (const Case& c : cases) {
        // The lists are spelt out as Json::array so that a single entry stays a list, while the
        // braced pairs inside become objects.
        Json object = {{"name", "A"}, {"components", Json::array({{{"type", c.type}, {c.field, c.value}}})}};
        Json scene = {{"objects", Json::array({object})}};
        TempDir dir;
        Engine engine;
        auto problems = SceneLoader::check(engine, dir.write("level.json", scene.dump()));
        // Exactly one problem is allowed, so the refused field is not reported a second time as
        // unknown or as the wrong kind.
        ASSERT_EQ(problems.size(), 1u) << c.type << "." << c.field;
        // The field names hold no "/" or "~", so they can be joined to the path without escaping.
        EXPECT_EQ(problems[0].path, std::string("/objects/0/components/0/") + c.field);
        EXPECT_EQ(problems[0].message, fmt::format("\"{}\" is run-time state that {} sets itself; remove it from the "
                                                   "scene data", c.field, c.type));
        const Json& def = schema["$defs"][c.type];
        EXPECT_FALSE(def["properties"].contains(c.field)) << c.type << "." << c.field;
        // The field is hidden from the schema but stays in the registry; taking it out there as
        // well would fail this check.
        ASSERT_NE(Registry::instance().find(c.type)->field(c.field), nullptr) << "warnings still name the field";
    }
}

}  // namespace
}  // namespace shiver::testing
