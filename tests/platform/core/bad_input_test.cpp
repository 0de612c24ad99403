// Damaged files of every loader end in a located error, never in an abort, a
// stack overflow or a hang; numbers out of range and deep data included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/core/timeline.h"
#include "platform/probe.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

// Selects which reader problemsOf hands the file to.
enum class Loader { Scene, Manifest, Timeline };

// One damaged file and the first problem expected from it. The path points into the JSON, as in
// "/objects/0/position", and is empty when the problem concerns the text as a whole, such as a
// syntax error or too deep nesting. The first field also becomes the test's name.
struct BadFile {
    const char* what;
    Loader loader;
    std::string text;
    std::string path;     // of the first problem
    const char* message;  // a fragment of its text
};

// Lists and objects nested `depth` deep around `inner`.
std::string nested(size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
    // nested(2, "[", "", "]") gives "[[]]". With an empty `close` it also repeats a path step,
    // which the table uses to write the place of a deeply nested child.
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// A scene of objects N0, N1, ... each the only child of the one before, `depth` deep.
std::string nestedObjects(size_t depth) {
    std::string text;
    // Doubled braces are fmt's way to write a single one. Each level leaves an object and its list
    // open, and the next loop closes them all.
    for (size_t i = 0; i < depth; ++i) text += fmt::format("{{\"name\": \"N{}\", \"children\": [", i);
    for (size_t i = 0; i < depth; ++i) text += "]}";
    return "{\"objects\": [" + text + "]}";
}

// A chain of `length` objects, each the parent of the next by id.
std::string parentChain(size_t length) {
    // The list itself is flat, so the depth comes from the ids alone and the limit on JSON nesting
    // plays no part. parentChain(3) gives O0 without a parent, O1 under O0 and O2 under O1.
    std::string objects;
    for (size_t i = 0; i < length; ++i)
        objects += fmt::format("{}{{\"name\": \"O{}\"{}}}", i ? "," : "", i, i ? fmt::format(", \"parent\": \"O{}\"", i - 1) : "");
    return "{\"objects\": [" + objects + "]}";
}

// Brings two ways of reporting together: the scene and timeline checks return their problems,
// while loading a manifest throws them. An empty result means the file was accepted. Any other
// exception passes through and fails the test.
std::vector<SceneProblem> problemsOf(const BadFile& c, const std::filesystem::path& file) {
    try {
        Engine engine;
        switch (c.loader) {
            case Loader::Scene: return SceneLoader::check(engine, file);
            case Loader::Manifest: loadManifest(file); break;
            case Loader::Timeline: return InputTimeline::check(file);
        }
    } catch (const SceneLoadError& e) {
        return e.problems;
    }
    return {};
}

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreLocatedErrors) {
    const BadFile& c = GetParam();
    TempDir dir;
    // Gives the manifest rows a valid scene to name, so that the damage under test is what they
    // report.
    dir.write("ok.json", R"({"objects": []})");
    auto file = dir.write("data.json", c.text);
    auto problems = problemsOf(c, file);
    // Must stop the test here, since the lines below read the first problem.
    ASSERT_FALSE(problems.empty()) << c.what;
    EXPECT_EQ(problems[0].file, file.string());
    EXPECT_EQ(problems[0].path, c.path);
    EXPECT_NE(problems[0].message.find(c.message), std::string::npos) << problems[0].message;
}

// Ends inside an open component, so a row adds its fields and then closes the component, its list,
// the object, the object list and the root with }]}]}.
const std::string kProbe = R"({"objects": [{"name": "A", "components": [{"type": "TestProbe", )";

// 1e400 does not fit a double, so parsing itself fails and there is no path; 1e39 fits a double
// but not a float (about 3.4e38 at most), so the field is named. In the parent chain O256 is the
// first object with 256 ancestors. In the syntax error row, "[1 2, " is six characters and already
// opens one list, so the bracket that makes 1001 levels is the 1000th that follows, at column
// 1006; the depth is reported although the syntax error stands before it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BadFiles,
    ::testing::Values(
        BadFile{"scene number beyond a double", Loader::Scene, kProbe + R"("speed": 1e400}]}]})", "", "number overflow parsing '1e400'"},
        BadFile{"manifest number beyond a double", Loader::Manifest, R"({"scenes": ["ok.json"], "settings": {"x": -1e999}})", "",
                "number overflow"},
        BadFile{"timeline number beyond a double", Loader::Timeline, R"([{"at": 1e400, "action": "press", "key": "P"}])", "",
                "number overflow"},
        BadFile{"float field beyond a float", Loader::Scene, kProbe + R"("speed": 1e39}]}]})", "/objects/0/components/0/speed",
                "out of range"},
        BadFile{"vector beyond a float", Loader::Scene, R"({"objects": [{"name": "A", "position": [0, -1e300, 0]}]})",
                "/objects/0/position", "out of range"},
        BadFile{"enumeration beyond its type", Loader::Scene, kProbe + R"("mode": 1000000000000}]}]})", "/objects/0/components/0/mode",
                "out of range"},
        BadFile{"event argument beyond a float", Loader::Scene,
                kProbe + R"("onFire": [{"target": "A", "operation": "SetSpeed", "argument": 1e300}]}]}]})",
                "/objects/0/components/0/onFire/0/argument", "out of range"},
        BadFile{"timeline axis beyond a float", Loader::Timeline, R"([{"at": 0, "action": "axis", "name": "Mouse X", "value": 1e300}])",
                "/0/value", "out of range"},
        BadFile{"timeline move beyond a float", Loader::Timeline, R"([{"at": 0, "action": "move", "object": "A", "to": [0, 0, 1e40]}])",
                "/0/to", "out of range"},
        BadFile{"parents forming a cycle", Loader::Scene,
                R"({"objects": [{"name": "A", "parent": "C"}, {"name": "B", "parent": "A"}, {"name": "C", "parent": "B"}]})",
                "/objects/2/parent", "the parents form a cycle (\"C\" -> \"B\" -> \"A\" -> \"C\")"},
        BadFile{"a nested object naming its ancestor as parent", Loader::Scene,
                R"({"objects": [{"name": "A", "parent": "B", "children": [{"name": "B"}]}]})", "/objects/0/parent", "cycle"},
        BadFile{"children nested 14000 deep", Loader::Scene,
                "{\"objects\": [" + nested(14000, "{\"name\": \"A\", \"children\": [", "", "]}") + "]}", "",
                "nested more than 1000"},
        BadFile{"children nested past the hierarchy limit", Loader::Scene,
                nestedObjects(kMaxHierarchyDepth + 1), "/objects/0" + nested(kMaxHierarchyDepth, "/children/0", "", ""),
                "nested more than 256 deep"},
        BadFile{"a parent chain past the hierarchy limit", Loader::Scene, parentChain(14000), "/objects/256", "more than 256 parents deep"},
        BadFile{"timeline lists nested 100000 deep", Loader::Timeline, nested(100000, "[", "", "]"), "", "nested more than 1000"},
        BadFile{"lists nested too deep after a syntax error", Loader::Timeline, "[1 2, " + nested(1001, "[", "", "]") + "]", "",
                "line 1, column 1006: nested more than 1000"},
        BadFile{"manifest objects nested 100000 deep", Loader::Manifest, nested(100000, "{\"a\":", "1", "}"), "",
                "nested more than 1000"},
        BadFile{"brackets inside strings do not count", Loader::Manifest,
                R"({"scenes": ["ok.json"], "name": ")" + std::string(1000, '[') + R"(\"", "x": 1})", "/x", "unknown key"},
        BadFile{"a directory for a scene", Loader::Manifest, R"({"scenes": ["."]})", "/scenes/0", "is a directory"},
        BadFile{"invalid UTF-8", Loader::Scene, "{\"objects\": [{\"name\": \"\xff\"}]}", "", "malformed JSON at line 1"},
        BadFile{"an empty file", Loader::Timeline, "", "", "malformed JSON at line 1, column 1"},
        BadFile{"a key given twice", Loader::Scene, R"({"objects": [{"name": "A"}], "objects": []})", "/objects", "given twice"},
        BadFile{"a field given twice", Loader::Scene, kProbe + R"("count": 1, "speed": 2, "count": 3}]}]})",
                "/objects/0/components/0/count", "given twice"},
        BadFile{"a timeline event's key given twice", Loader::Timeline,
                R"([{"at": 0, "action": "press", "key": "P"}, {"at": 1, "at": 2, "action": "press", "key": "P"}])", "/1/at",
                "given twice"},
        BadFile{"a whole number beyond 64 bits", Loader::Scene, kProbe + R"("count": 99999999999999999999}]}]})",
                "/objects/0/components/0/count", "expected a whole number, found a whole number beyond any field's range"}),
    [](const auto& info) { return testName(info.param.what); });

TEST(BadFiles, ADirectoryIsNotAJsonFile) {
    TempDir dir;
    // The message is checked inside the try, and the exception is then thrown on so that
    // EXPECT_THROW still sees its type.
    EXPECT_THROW(
        try { readJsonFile(dir.path()); } catch (const SceneLoadError& e) {
            EXPECT_EQ(e.problems.at(0).message, "is a directory, not a JSON file");
            throw;
        },
        SceneLoadError);
}

// Every loader reads regular files only, and none larger than the limit.
TEST(BadFiles, SpecialAndOversizedFilesAreNotRead) {
    TempDir dir;
    // Opening a fifo that has no writer blocks, and /dev/zero never ends, so a loader that simply
    // read them would hang.
    auto fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Well-formed JSON of 102 bytes (a bracket, 100 spaces, a bracket), so its size is the one
    // reason to refuse it.
    auto big = dir.write("big.json", "[" + std::string(100, ' ') + "]");
    // The limit is shared by the three loaders and outlives this test, so it is put back at the
    // end.
    setInputSizeLimit(64);
    for (Loader loader : {Loader::Scene, Loader::Manifest, Loader::Timeline}) {
        // problemsOf looks at the loader and the file it is given; the other members can stay
        // empty.
        BadFile c{"", loader, "", "", ""};
        for (auto [file, message] : {std::pair<std::filesystem::path, const char*>{"/dev/zero", "is not a regular file"},
                                     {fifo, "is not a regular file"},
                                     {big, "is 102 bytes, larger than the limit of 64 bytes"}}) {
            auto problems = problemsOf(c, file);
            ASSERT_FALSE(problems.empty()) << file;
            EXPECT_EQ(problems[0].file, file.string());
            EXPECT_NE(problems[0].message.find(message), std::string::npos) << problems[0].message;
        }
    }
    setInputSizeLimit(kDefaultInputSizeLimit);
}

TEST(BadFiles, DepthWithinTheLimitsLoads) {
    Engine engine;
    // Exactly at the limit: N0 to N255 are 256 levels. The loop below counts the leaf itself as
    // well, so it arrives at 256 too.
    loadScene(engine, nestedObjects(kMaxHierarchyDepth));
    SceneObject& leaf = objectNamed(engine, "N255");
    size_t depth = 0;
    for (SceneObject* o = &leaf; o; o = o->parent()) ++depth;
    EXPECT_EQ(depth, kMaxHierarchyDepth);
    engine.runFrames(2);
    loadScene(engine, parentChain(kMaxHierarchyDepth), "chain.json");
    EXPECT_EQ(objectNamed(engine, "O255").parent(), &objectNamed(engine, "O254"));
}

// Time scales far beyond what a game sets neither hang the physics nor stop the clock.
TEST(BadFiles, TimeScalesAreBoundedAndPhysicsStepsPerFrameToo) {
    Engine engine;
    engine.createObject("P").addComponent<TestProbe>();
    // The switch and the journal are static, so they must be set here and the switch turned off
    // again at the end for later tests.
    TestProbe::logHooks = true;
    TestProbe::journal.clear();
    for (double scale : {1e30, std::numeric_limits<double>::infinity()}) {
        engine.setTimeScale(scale);
        EXPECT_EQ(engine.time().timeScale, kMaxTimeScale);
    }
    // NaN is neither above nor below a bound, so clamping alone would not settle it; it is
    // expected to stop the clock.
    engine.setTimeScale(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(engine.time().timeScale, 0);

    // At the largest scale a frame needs 84 steps of 0.02 s: all run.
    engine.setTimeScale(kMaxTimeScale);
    engine.step();
    // Drops the first frame's entries, so that the count below is for the second frame alone.
    TestProbe::journal.clear();
    engine.step();
    EXPECT_EQ(std::count(TestProbe::journal.begin(), TestProbe::journal.end(), "P.physics"), 83);

    // A frame of one second at 1000 steps a second runs the bound and drops the rest.
    Engine slow(EngineConfig{.framesPerSecond = 1, .fixedStep = 0.001});
    slow.createObject("P").addComponent<TestProbe>();
    TestProbe::journal.clear();
    slow.step();
    slow.step();
    // Counted over both frames, which at 0.001 s a step would need 2000 steps.
    EXPECT_EQ(std::count(TestProbe::journal.begin(), TestProbe::journal.end(), "P.physics"), 200);
    // The physics clock has caught up with the game clock, so the dropped steps are not owed to
    // later frames.
    EXPECT_DOUBLE_EQ(slow.time().physicsTime, slow.time().time);
    TestProbe::logHooks = false;
}

}  // namespace
}  // namespace shiver::testing
