/*
 * Checks how a component's fields are read when they are records nested in lists, and how a field
 * can take its default from a manifest setting. The test records and the component describe their
 * fields once, and loading, problem paths, copied references, the schema and lookup by name are
 * all tested against that description. The loading tests build a scene with routesScene, give it
 * to a new Engine or to SceneLoader::check, and then look at the component on "Guide" or at the
 * reported problems. Where a setting matters, the manifest is set before the component is made.
 */
#include "platform/core/field_traits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/probe.h"
#include "platform/test_scene.h"

namespace shiver::testing {

// Records nested two deep: a route is a named list of stops.
struct TestStop {
    // The tests expect this name in problem texts and as the key under $defs in the schema, so
    // renaming the record means changing those expectations too.
    static constexpr std::string_view kRecordName = "TestStop";
    ObjectRef marker;
    ComponentRef<TestProbe> probe;
    float pause = 0.5f;
    template <class B>
    static void describe(B& b) {
        // The marker is the one field a stop has to give, so a stop of just {"pause": "long"} has
        // two problems: the wrong type and the missing marker. A pause of 0 is allowed, -1 is not.
        b.field("marker", &TestStop::marker).required()
            .field("probe", &TestStop::probe)
            .field("pause", &TestStop::pause).minimum(0);
    }
};

struct TestRoute {
    static constexpr std::string_view kRecordName = "TestRoute";
    std::string name;
    std::vector<TestStop> stops;
    template <class B>
    static void describe(B& b) {
        // Being present and being non-empty are separate rules with separate messages. Stops may
        // be left out, which gives an empty list, as for the route "south".
        b.field("name", &TestRoute::name).required().nonEmpty().field("stops", &TestRoute::stops);
    }
};

class TestRoutes : public ScriptComponent {
public:
    std::vector<TestRoute> routes;
    TestRoute spare;
    // This value stays when the manifest has no "adGameId", and also when the setting has the
    // wrong type and the component is made in code.
    std::string gameId = "built in";
    // Goes through the stops in order and returns from the whole operation at the first marker
    // that cannot be switched. Markers before it are already off by then; later stops and later
    // routes are not reached.
    void SwitchStopsOff() {
        for (auto& route : routes)
            for (auto& stop : route.stops)
                if (!switchObject(stop.marker, false)) return;
    }
    template <class B>
    static void describe(B& b) {
        // None of these fields is required, so a scene may give the component no fields at all, as
        // the settings tests do. The operation is registered under the name that sendMessage is
        // given.
        b.field("routes", &TestRoutes::routes)
            .field("spare", &TestRoutes::spare)
            .field("gameId", &TestRoutes::gameId).fromSetting("adGameId")
            .operation("SwitchStopsOff", &TestRoutes::SwitchStopsOff);
    }
};
SHIVER_REGISTER(TestRoutes);

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Puts the given fields on a TestRoutes component of "Guide", the first object, so problems in
// them get paths below /objects/0/components/0. "Gate" has a TestProbe for probe references to
// find. "Well" has no components, which makes it a wrong target for a probe and a free place for a
// component added in code.
Json routesScene(const Json& fields) {
    Json routes = fields;
    routes["type"] = "TestRoutes";
    return {{"objects",
             {{{"name", "Guide"}, {"components", {routes}}},
              {{"name", "Gate"}, {"components", {{{"type", "TestProbe"}}}}},
              {{"name", "Well"}}}}};
}

GameManifest withSettings(Json settings) {
    GameManifest m;
    m.settings = std::move(settings);
    return m;
}

TEST(RecordFields, ReadNestedRecordsAndCopiesPointTheirReferencesAtTheCopies) {
    Engine engine;
    loadScene(engine, routesScene(Json::parse(R"({
        "routes": [{"name": "north", "stops": [{"marker": "Gate", "probe": "Gate", "pause": 2}, {"marker": "Guide"}]},
                   {"name": "south"}],
        "spare": {"name": "spare", "stops": [{"marker": "Well"}]}})")).dump());
    auto& routes = *objectNamed(engine, "Guide").getComponent<TestRoutes>();
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(routes.routes.size(), 2u);
    const TestRoute& north = routes.routes[0];
    EXPECT_EQ(north.name, "north");
    ASSERT_EQ(north.stops.size(), 2u);
    EXPECT_EQ(north.stops[0].marker.get(), &objectNamed(engine, "Gate"));
    // The scene gives the same text, "Gate", for both fields; the field's type decides whether it
    // becomes the object or the component on it.
    EXPECT_EQ(north.stops[0].probe.get(), objectNamed(engine, "Gate").getComponent<TestProbe>());
    EXPECT_FLOAT_EQ(north.stops[0].pause, 2);
    EXPECT_FLOAT_EQ(north.stops[1].pause, 0.5f);  // left out: the record's own default
    EXPECT_TRUE(routes.routes[1].stops.empty());
    EXPECT_EQ(routes.spare.stops[0].marker.get(), &objectNamed(engine, "Well"));

    // The second stop of "north" points at "Guide", the very object being copied, so the copy has
    // one reference into itself and one that leads out.
    SceneObject& copy = engine.instantiate(objectNamed(engine, "Guide"));
    const TestRoute& copied = copy.getComponent<TestRoutes>()->routes[0];
    EXPECT_EQ(copied.stops[1].marker.get(), &copy);                          // inside the copied tree
    EXPECT_EQ(copied.stops[0].marker.get(), &objectNamed(engine, "Gate"));  // outside it
}

TEST(RecordFields, AMissingReferenceInsideARecordIsNamedByItsPlaceInTheField) {
    Engine engine;
    loadScene(engine, routesScene(Json::parse(R"({
        "routes": [{"name": "a", "stops": [{"marker": "Well"}, {"marker": "Gate"}]}]})")).dump());
    // Both markers resolve at load and "Gate" goes away only afterwards, so the missing reference
    // is met when the operation uses it, not by the loader.
    engine.destroy(objectNamed(engine, "Gate"));
    engine.step();
    // True although the operation stops halfway: the result does not tell of the missing
    // reference, only the warning does.
    EXPECT_TRUE(engine.sendMessage(objectNamed(engine, "Guide"), "SwitchStopsOff"));
    EXPECT_FALSE(objectNamed(engine, "Well").activeSelf());  // the step went as far as the missing one
    EXPECT_THAT(warnings(engine), ElementsAre(HasSubstr("field \"routes[0].stops[1].marker\" of TestRoutes on \"Guide\"")));
}

// Each case holds one mistake and must give exactly one problem. List places count from 0: the
// pause of -1 is in the second route's first stop, so its path ends in /routes/1/stops/0/pause.
TEST(RecordFields, ProblemsInsideRecordsAndListsNameTheirFullPath) {
    struct Case {
        const char* fields;
        const char* path;     // below the component
        const char* message;  // a part of the problem's text
    };
    // An unknown field has two forms of message: "stopz" is close to "stops" and gets a
    // suggestion, while "waypoints" is close to no field and gets the list of fields instead.
    const Case cases[] = {
        {R"({"routes": [{"name": "a"}, {"name": "b", "stops": [{"marker": "Gate", "pause": -1}]}]})", "/routes/1/stops/0/pause",
         "must be 0 or more, found -1"},
        {R"({"routes": [{"name": "a", "stops": [{"marker": "Gate"}, {"marker": "Gate"}, {"marker": "Nowhere"}]}]})",
         "/routes/0/stops/2/marker", "no object with id \"Nowhere\""},
        {R"({"routes": [{"name": "a", "stops": [{"marker": "Gate", "probe": "Well"}]}]})", "/routes/0/stops/0/probe",
         "object \"Well\" has no component"},
        {R"({"routes": [{"stops": []}]})", "/routes/0/name", "missing; TestRoute needs \"name\""},
        {R"({"routes": [{"name": ""}]})", "/routes/0/name", "expected a non-empty string"},
        {R"({"routes": [{"name": "a", "waypoints": []}]})", "/routes/0/waypoints",
         "unknown field \"waypoints\" of TestRoute; it has \"name\", \"stops\""},
        {R"({"routes": [{"name": "a", "stopz": []}]})", "/routes/0/stopz",
         "unknown field \"stopz\" of TestRoute; did you mean \"stops\"?"},
        {R"({"routes": [{"name": "a", "stops": [3]}]})", "/routes/0/stops/0", "expected an object (TestStop), found a whole number"},
        {R"({"spare": {"name": "a", "stops": {"marker": "Gate"}}})", "/spare/stops", "expected a list"},
        {R"({"routes": {"name": "a"}})", "/routes", "expected a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        TempDir dir;
        auto file = dir.write("routes.json", routesScene(Json::parse(c.fields)).dump());
        Engine engine;
        auto problems = SceneLoader::check(engine, file);
        // A wrong count ends the whole test, not just this case, and keeps problems[0] from being
        // read out of an empty list.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].path, std::string("/objects/0/components/0") + c.path);
        EXPECT_THAT(problems[0].message, HasSubstr(c.message));
    }
}

TEST(RecordFields, EveryProblemOfARecordListIsReported) {
    TempDir dir;
    auto file = dir.write("routes.json", routesScene(Json::parse(R"({"routes": [
        {"name": "a", "stops": [{"pause": "long"}, {"marker": "Nowhere"}]},
        {"name": 7}]})")).dump());
    Engine engine;
    std::vector<std::string> paths;
    for (auto& p : SceneLoader::check(engine, file)) paths.push_back(p.path);
    const std::string at = "/objects/0/components/0/routes";
    // The order is part of the check. In the first stop the wrongly typed pause comes before the
    // missing marker, although the marker is described first; then follow the second stop and the
    // second route. A bad item does not end the reading of its list.
    EXPECT_THAT(paths, ElementsAre(at + "/0/stops/0/pause", at + "/0/stops/0/marker", at + "/0/stops/1/marker",
                                   at + "/1/name"));
}

TEST(RecordFields, SchemaDefinesEachRecordOnceAndFieldsReferToIt) {
    Json schema = sceneSchema();
    // Indexing a const Json does not add a missing key but requires it to be there.
    const Json& defs = schema["$defs"];
    const Json& routes = defs["TestRoutes"]["properties"]["routes"];
    EXPECT_EQ(routes["x-kind"], "list of TestRoute");
    EXPECT_EQ(routes["items"]["$ref"], "#/$defs/TestRoute");
    EXPECT_EQ(defs["TestRoutes"]["properties"]["spare"]["$ref"], "#/$defs/TestRoute");
    const Json& route = defs["TestRoute"];
    EXPECT_EQ(route["additionalProperties"], false);
    // "stops" is not in this list because TestRoute describes it without required().
    EXPECT_EQ(route["required"], Json::array({"name"}));
    EXPECT_EQ(route["properties"]["name"]["minLength"], 1);
    EXPECT_EQ(route["properties"]["stops"]["items"]["$ref"], "#/$defs/TestStop");
    EXPECT_EQ(defs["TestStop"]["properties"]["pause"]["minimum"], 0);
    EXPECT_EQ(defs["TestStop"]["properties"]["marker"]["x-kind"], "object reference");
    // The records of the platform's own classes are there too.
    EXPECT_EQ(defs["Animator"]["properties"]["states"]["items"]["$ref"], "#/$defs/AnimatorState");
    EXPECT_TRUE(defs.contains("GuiStyle"));
    EXPECT_EQ(defs["TestProbe"]["properties"]["onFire"]["items"]["$ref"], "#/$defs/EventListEntry");
}

// ---- defaults supplied by settings ---------------------------------------------------

// Fields are found through an index by name: each name, and names near it (a
// letter more, a letter less, another letter), finds what a search of the
// fields one by one finds.
TEST(FieldIndex, FindsWhatASearchOfEveryFieldFinds) {
    // Compares the index lookup, passed in as find, with a plain loop over the same fields. Both
    // give the address of the field or null, so equal results mean the very same field, not just
    // one of the same name.
    auto checkAll = [](const auto& fields, auto find, const std::string& owner) {
        auto search = [&](std::string_view n) -> const void* {
            for (auto& f : fields)
                if (f.name == n) return &f;
            return nullptr;
        };
        size_t found = 0;
        for (auto& f : fields) {
            std::string other = f.name;
            // Changes the last letter to 'a', or to 'b' if it was 'a' already, so the name always
            // differs: "pause" becomes "pausa". This needs a name that is not empty.
            other.back() = other.back() == 'a' ? 'b' : 'a';
            for (const std::string& n : {f.name, f.name + "x", f.name.substr(1), other}) {
                EXPECT_EQ(find(n), search(n)) << owner << ": " << n;
                found += find(n) != nullptr;
            }
        }
        // Each field's own name has to be found, which gives at least one hit per field; without
        // this, two lookups that both find nothing would agree and pass. There can be more hits,
        // as a changed name may be that of another field.
        EXPECT_GE(found, fields.size()) << owner;
        EXPECT_EQ(find(""), nullptr) << owner;
    };
    for (auto& c : Registry::instance().classes())
        checkAll(c->fields, [&](std::string_view n) -> const void* { return c->field(n); }, c->name);
    // A record's index does not hold the fields itself: find is given the list to search along
    // with the name.
    const auto& route = FieldTraits<TestRoute>::info();
    checkAll(route.fields, [&](std::string_view n) -> const void* { return route.fieldsByName.find(route.fields, n); },
             "TestRoute");
}

TEST(SettingDefaults, TheSettingIsTheDefaultAndSceneDataMayOverrideIt) {
    struct Case {
        const char* what;
        Json settings;
        Json fields;
        const char* gameId;
    };
    // In the second case the two components differ: "Guide" gets 987654321 from the scene, while
    // the one added to "Well" has no scene data and gets 123456789 from the setting.
    const Case cases[] = {
        {"the setting", {{"adGameId", "123456789"}}, Json::object(), "123456789"},
        {"scene data over the setting", {{"adGameId", "123456789"}}, {{"gameId", "987654321"}}, "987654321"},
        {"no such setting", Json::object(), Json::object(), "built in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine engine;
        engine.setManifest(withSettings(c.settings));
        loadScene(engine, routesScene(c.fields).dump());
        EXPECT_EQ(objectNamed(engine, "Guide").getComponent<TestRoutes>()->gameId, c.gameId);
        // A component made in code takes the setting as well.
        EXPECT_EQ(objectNamed(engine, "Well").addComponent<TestRoutes>().gameId,
                  c.settings.value("adGameId", "built in"));
    }
}

TEST(SettingDefaults, ASettingThatDoesNotFitIsAProblemNamingTheSetting) {
    Engine engine;
    // A number where the field holds a string, so the setting cannot serve as its default.
    engine.setManifest(withSettings({{"adGameId", 123456789}}));
    try {
        SceneLoader(engine).load(routesScene(Json::object()), "routes.json");
        FAIL() << "expected a load error";
    } catch (const SceneLoadError& e) {
        ASSERT_EQ(e.problems.size(), 1u);
        // The path ends at the component, with no /gameId, because the scene has no such field;
        // the message names the setting and the field instead.
        EXPECT_EQ(e.problems[0].path, "/objects/0/components/0");
        EXPECT_THAT(e.problems[0].message,
                    HasSubstr("the manifest setting \"adGameId\", the default of field \"gameId\": expected a string"));
    }
    // Given in the scene, the field does not need the setting.
    loadScene(engine, routesScene({{"gameId", "111111111"}}).dump());

    // Made in code, the component keeps its own default and the log says why.
    EXPECT_EQ(objectNamed(engine, "Well").addComponent<TestRoutes>().gameId, "built in");
    // Exactly one warning, so the load before it, with "gameId" given in the scene, added none
    // about the setting.
    EXPECT_THAT(warnings(engine), ElementsAre(HasSubstr("\"adGameId\"")));
}

TEST(SettingDefaults, SchemaNamesTheSetting) {
    const Json schema = sceneSchema();
    const Json& gameId = schema["$defs"]["TestRoutes"]["properties"]["gameId"];
    // The schema holds the setting's name, not a value, since sceneSchema is called without any
    // manifest.
    EXPECT_EQ(gameId["x-default-setting"], "adGameId");
    EXPECT_THAT(gameId["description"].get<std::string>(), HasSubstr("manifest setting \"adGameId\""));
}

}  // namespace
}  // namespace shiver::testing
