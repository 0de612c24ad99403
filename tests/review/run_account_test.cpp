/*
 * Feeds trace events to a RunAccount, live or as saved JSON lines, and checks the account it gives
 * as text and as JSON. Events belong to the scene event before them, so objectives and stored
 * values are told under that scene until the next one begins. Within a scene a key keeps the place
 * of its first write and takes the value of its last, and a clear starts the list over. Live and
 * saved events must lead to the same account, even for text that needs escaping.
 */
#include "review/run_account.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/core/prefs_store.h"
#include "platform/core/scene_loader.h"

namespace shiver::testing {
namespace {

using ::testing::HasSubstr;

TraceEvent event(int64_t frame, double time, std::string kind, Json data) {
    return {frame, time, std::move(kind), std::move(data)};
}

std::vector<TraceEvent> twoScenes() {
    std::vector<TraceEvent> events = {
        event(0, 0, "scene", {{"name", "office"}, {"index", 1}}),
        event(10, 3.5, "objective", {{"script", "AmmoMission"}, {"object", "Mission"}, {"what", "all collected"}}),
        event(11, 3.6, "store", {{"op", "set"}, {"key", "Level"}, {"value", 2}}),
        event(12, 3.7, "store", {{"op", "set"}, {"key", "Level"}, {"value", 3}}),
        event(20, 5.0, "scene", {{"name", "yard"}, {"index", 2}}),
    };
    // The same warning in 300 successive frames, 21 to 320. Their level and text are identical,
    // which is what lets the account fold them into one line.
    for (int i = 0; i < 300; ++i)
        events.push_back(event(21 + i, 5.0 + i / 60.0, "log", {{"level", "warning"}, {"line", "Missing reference"}}));
    events.push_back(event(400, 9.0, "store", {{"op", "deleteAll"}}));
    events.push_back(event(415, 9.25, "end", Json::object()));
    return events;
}

TEST(RunAccountTest, TellsEachSceneItsObjectivesProgressAndSuccessor) {
    RunAccount account;
    for (auto& e : twoScenes()) account.add(e);
    std::string text = account.format();
    EXPECT_THAT(text, HasSubstr("Scene \"office\": 0.00 s to 5.00 s (5.00 s of game time)"));
    EXPECT_THAT(text, HasSubstr("3.50 s  AmmoMission on \"Mission\": all collected"));
    EXPECT_THAT(text, HasSubstr("stored: Level = 3\n"));  // the last value written, once
    EXPECT_THAT(text, HasSubstr("then \"yard\""));
    EXPECT_THAT(text, HasSubstr("Scene \"yard\": 5.00 s to 9.25 s"));
    EXPECT_THAT(text, HasSubstr("store cleared"));
    // A warning of every frame is one line with its count and first time.
    EXPECT_THAT(text, HasSubstr("x 300, first at 5.00 s: Missing reference"));
    // The three store writes are the two sets of "Level" and the clear; the last frame and time
    // come from the "end" event.
    EXPECT_THAT(text, HasSubstr("Totals: scenes played 2, store writes 3, log lines 300; to frame 415, 9.25 s"));
}

TEST(RunAccountTest, ASavedTraceGivesTheSameAccountAsTheLiveOne) {
    RunAccount live;
    std::stringstream saved;
    for (auto& e : twoScenes()) {
        live.add(e);
        saved << e.toJson().dump() << '\n';
    }
    EXPECT_EQ(RunAccount::fromJsonLines(saved, "run.jsonl").format(), live.format());
}

// The store's typed events, read live, give the account that their written lines give.
TEST(RunAccountTest, StoreWritesReadLiveAndFromTheirLinesAgree) {
    RunAccount live;
    TraceLineWriter writer;
    std::stringstream saved;
    Trace trace;
    trace.setSink(
        [&](const TraceEvent& e) {
            live.add(e);
            saved << writer.line(e);
        },
        false);
    auto store = makeMemoryStore();
    store->setTrace(&trace);
    trace.record("scene", {{"name", "office"}});
    store->setInt("Level", 2);
    // Quotes, a line break and a byte that is not valid UTF-8, to put the escaping of the written
    // lines to the test.
    store->setString("say \"hi\"", "line\nbreak \"quoted\" \xff");
    store->setFloat("MusicVolume", 0.1f);
    store->setInt("Level", 3);  // written again: keeps its place, takes the last value
    store->deleteAll();
    store->setInt("Coins", 5);  // after a clear, the keys start over
    store->setInt("Level", 4);
    trace.record("scene", {{"name", "yard"}});
    store->setInt("Level", 1);

    std::string text = live.format();
    EXPECT_THAT(text, HasSubstr("stored: Coins = 5, Level = 4\n"));
    EXPECT_THAT(text, HasSubstr("Scene \"yard\"")) << text;
    EXPECT_THAT(text, HasSubstr("stored: Level = 1\n"));
    EXPECT_EQ(live.toJson()["scenes"][0]["stored"], Json::parse(R"({"Coins":5,"Level":4})"));
    // By default dump throws on text that is not valid UTF-8, and the value with \xff is such
    // text, so both sides are written with the replacing handler.
    EXPECT_EQ(RunAccount::fromJsonLines(saved, "run.jsonl").toJson().dump(-1, ' ', false, Json::error_handler_t::replace),
              live.toJson().dump(-1, ' ', false, Json::error_handler_t::replace));

    // Before the clear, in the order first written, the float as the trace rounds it.
    RunAccount cut;
    std::istringstream lines(saved.str());
    // Collects the saved lines up to the clear, which would otherwise drop these values from the
    // account. "Level" comes first although its 3 was written last, and the invalid byte reads
    // back as the UTF-8 replacement character.
    std::string line, upToClear;
    while (std::getline(lines, line) && line.find("deleteAll") == std::string::npos) upToClear += line + "\n";
    std::istringstream partial(upToClear);
    EXPECT_THAT(RunAccount::fromJsonLines(partial, "run.jsonl").format(),
                HasSubstr("stored: Level = 3, say \"hi\" = \"line\nbreak \"quoted\" \xef\xbf\xbd\", MusicVolume = 0.1\n"));
}

// Totals by kind, of events built and only counted alike, stay whole however
// many kinds there are and however they alternate.
TEST(RunAccountTest, TotalsCountEveryKindHoweverKindsAlternate) {
    // An empty kind and kinds that begin alike, such as "scene" and "scenes", would show up totals
    // that are matched by less than the whole name. With the 150 below there are 158 kinds.
    std::vector<std::string> kinds = {"", "a", "gui", "kit", "scene", "scenes", "sound", "gxi"};
    for (int i = 0; i < 150; ++i) kinds.push_back(fmt::format("{}kind{}", char('a' + i % 26), i));
    RunAccount account;
    Json expected = Json::object();
    for (size_t round = 0; round < 3; ++round)
        for (size_t i = 0; i < kinds.size(); ++i) {
            // 37 and 158 share no factor, so each round visits every kind exactly once in a
            // scattered order, and every total ends at 3.
            const std::string& kind = kinds[(i * 37 + round) % kinds.size()];
            if ((i + round) % 2) account.addCounted(kind);
            else account.add(event(1, 0, kind, Json::object()));
            expected[kind] = expected.value(kind, 0) + 1;
        }
    EXPECT_EQ(account.toJson()["totals"], expected);
}

TEST(RunAccountTest, ABadTraceLineIsNamed) {
    std::stringstream saved("{\"frame\":0,\"time\":0,\"kind\":\"scene\",\"name\":\"a\"}\n{oops\n");
    try {
        RunAccount::fromJsonLines(saved, "run.jsonl");
        FAIL() << "expected an error";
    } catch (const SceneLoadError& e) {
        EXPECT_EQ(e.problems.at(0).describe(), "run.jsonl: line 2: expected one trace event as a JSON object with a \"kind\"");
    }
}

}  // namespace
}  // namespace shiver::testing
