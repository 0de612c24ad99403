// The page of `shiver report --html`: what it keeps of a trace, and the page
// itself opened in headless Chromium (the script ran without an error, the
// lanes and marks are in the rendered document).
#include "review/trace_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/cli_run.h"
#include "platform/test_scene.h"

namespace shiver::testing {
namespace {

namespace fs = std::filesystem;

// Tests how a trace of a run becomes an HTML page, at three levels. The browser tests write a
// trace, turn it into a page with the report command, let headless Chromium run the page's script
// and then search the serialised document with regular expressions. Another test feeds events
// straight into a TracePage and compares the rows it keeps, with no file or browser. The last runs
// the command on paths that must fail and looks at its exit code and message.
std::string shellWord(const fs::path& p) { return quoted(p.string()); }

// Takes the first PATH entry that holds an executable chromium. An unset PATH is read as an empty
// one, empty entries are skipped, and an empty path is returned when nothing is found, which the
// caller has to test for.
fs::path chromiumOnPath() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / "chromium").c_str(), X_OK) == 0) return fs::path(dir) / "chromium";
    return {};
}

// Counts matches that do not overlap, since each search resumes after the whole previous match:
// "aa" is found twice in "aaaa". The part must not be empty, or the search would never advance.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The sum of data-count over the elements whose class attribute is exactly `cls`.
size_t markedEvents(const std::string& dom, const std::string& cls) {
    static const std::regex element("<[a-z]+ [^>]*>");
    static const std::regex count("data-count=\"(\\d+)\"");
    size_t sum = 0;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), element); it != std::sregex_iterator(); ++it) {
        std::string tag = it->str();
        std::smatch m;
        // The closing quote is part of the search, so "mark sound" does not also match "mark sound
        // group"; callers add the two sums. A matching element without data-count adds nothing.
        if (tag.find("class=\"" + cls + "\"") != std::string::npos && std::regex_search(tag, m, count))
            sum += std::stoul(m[1]);
    }
    return sum;
}

class TracePageInBrowser : public ::testing::Test {
protected:
    TempDir dir;

    // The page's document after its script ran, as headless Chromium serialises it.
    std::string renderedPage(const fs::path& page) {
        fs::path chromium = chromiumOnPath();
        // Records the failure without returning, because the fatal gtest macros compile only in
        // functions that return void.
        if (chromium.empty()) ADD_FAILURE() << "chromium is not on PATH (./shiver.sh installs the Debian package)";
        // `timeout`: a browser that hangs fails the test instead of stopping the suite.
        std::string command = "timeout 120 " + shellWord(chromium) + (::geteuid() == 0 ? " --no-sandbox" : "") +
                              " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                              " --disable-component-update --disable-sync --window-size=1400,1000 --user-data-dir=" +
                              shellWord(dir.path() / "profile") + " --dump-dom " + shellWord("file://" + page.string());
        // The browser's error stream goes to its own file, so that the output returned below holds
        // the document and the log is shown only on failure.
        CommandResult r = runCommand(command, {.errorsFile = dir.path() / "chromium.log"});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return r.output;
    }

    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // with whatever page exists.
    void report(const fs::path& trace, const fs::path& page) {
        CommandResult r = runShiver("report " + shellWord(trace) + " --html " + shellWord(page));
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
};

// Two signs are needed: the ready mark must be there and the error attribute must be absent. The
// pattern also matches an empty error value, so the mere presence of the attribute fails the test,
// and the matched text is printed.
void expectScriptRan(const std::string& dom) {
    EXPECT_NE(dom.find("data-page-ready=\"yes\""), std::string::npos) << "the page script did not finish";
    std::smatch errors;
    EXPECT_FALSE(std::regex_search(dom, errors, std::regex("data-page-errors=\"[^\"]*\""))) << errors.str();
}

TEST_F(TracePageInBrowser, DrawsALanePerScenePlayedAndTheObjectivesMet) {
    const std::string demo = std::string(SHIVER_EXAMPLES) + "/demo";
    fs::path trace = dir.path() / "run.jsonl", page = dir.path() / "run.html";
    TracedRun run = runShiverTraced("run " + quoted(demo + "/game.json") + " --inputs " +
                                        quoted(demo + "/inputs/campaign.json") + " --seconds 48 --memory-prefs",
                                    trace);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    report(trace, page);

    std::vector<std::string> scenes = run.trace.scenes();
    std::vector<Json> objectives = run.trace.all("objective");
    // These minimums keep the comparisons below from passing on an almost empty run, and they make
    // objectives[0] valid.
    ASSERT_GE(scenes.size(), 5u);
    ASSERT_GE(objectives.size(), 4u);
    std::string firstObjective = objectives[0]["script"].get<std::string>() + ": " + objectives[0]["what"].get<std::string>();

    std::string dom = renderedPage(page);
    expectScriptRan(dom);
    std::vector<std::string> lanes;
    static const std::regex lane("class=\"lane scene-lane\" data-scene=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), lane); it != std::sregex_iterator(); ++it)
        lanes.push_back((*it)[1]);
    // Compared as whole vectors, so the order of the lanes and a scene played twice both matter.
    EXPECT_EQ(lanes, scenes);
    // Marks that lie close together are merged into a group carrying their count, so single marks
    // plus groups must give the number of events however they were merged.
    EXPECT_EQ(markedEvents(dom, "mark objective") + markedEvents(dom, "mark objective group"), objectives.size());
    EXPECT_EQ(markedEvents(dom, "mark sound") + markedEvents(dom, "mark sound group"), run.trace.count("sound"));
    EXPECT_NE(dom.find("class=\"objective-label\">" + firstObjective + "</text>"), std::string::npos) << firstObjective;
    EXPECT_NE(dom.find("class=\"lane store-lane\" data-key=\"Level\""), std::string::npos);
    EXPECT_NE(dom.find("class=\"lane warnings\""), std::string::npos);
}

// A trace written by hand: names that look like markup, and a flood of events
// far denser than the screen has pixels.
TEST_F(TracePageInBrowser, ShowsMarkupInNamesAsTextAndGroupsAFloodOfEvents) {
    // Put into the page unescaped, this would close the page's script, start one that changes the
    // title and leave a bold element open. The checks on the title, the closing tags and the <b>
    // count each catch one of these.
    const std::string hostile = "</script><script>document.title='taken'</script><b>";
    std::ostringstream trace;
    // Writes one JSON object per line and derives the time from the frame at 60 frames a second,
    // so frame 6000 falls at 100 s.
    auto event = [&](int64_t frame, std::string kind, Json data) {
        data["frame"] = frame;
        data["time"] = traceNumber(frame / 60.0);
        data["kind"] = std::move(kind);
        trace << data.dump() << '\n';
    };
    event(0, "scene", {{"name", hostile}, {"index", 0}});
    event(1, "activate", {{"object", hostile}});
    event(2, "objective", {{"script", "AmmoMission"}, {"object", "Mission"}, {"what", hostile}});
    event(2, "activate", {{"object", "constructor"}});  // names that a plain JavaScript object already has
    event(2, "store", {{"op", "set"}, {"key", "toString"}, {"type", "string"}, {"value", "x"}});
    constexpr int kFrames = 6000;
    // Frames 3 to 5999 make 5997 rounds: 59970 sounds and 5997 warnings.
    for (int f = 3; f < kFrames; ++f) {
        for (int i = 0; i < 10; ++i) event(f, "sound", {{"clip", "step"}, {"volume", 1}});
        event(f, "log", {{"level", "warning"}, {"line", "Missing reference: field \"target\" of Door"}});
    }
    // One event for the repeats of a frame: the lane counts each of them.
    event(kFrames, "log", {{"level", "warning"}, {"line", "Missing reference: field \"target\" of Door"}, {"repeats", 4}});
    event(kFrames, "deactivate", {{"object", hostile}});
    event(kFrames, "end", Json::object());
    fs::path file = dir.write("flood.jsonl", trace.str()), page = dir.path() / "flood.html";
    report(file, page);

    std::string html = readFile(page);
    // The hostile name contains two closing tags, so a single unescaped copy would already raise
    // this count.
    EXPECT_EQ(occurrences(html, "</script>"), 3u) << "only the page's own script elements close";

    std::string dom = renderedPage(page);
    expectScriptRan(dom);
    EXPECT_NE(dom.find("<title>Run of flood.jsonl</title>"), std::string::npos);
    EXPECT_EQ(occurrences(dom, "<b>"), 0u);
    EXPECT_GE(occurrences(dom, "&lt;/script&gt;&lt;script&gt;document.title='taken'"), 2u);  // the lane, the object
    constexpr size_t kSounds = 10 * (kFrames - 3), kWarnings = kFrames - 3;
    EXPECT_EQ(markedEvents(dom, "mark sound") + markedEvents(dom, "mark sound group"), kSounds);
    // The search text has no closing quote, so it counts single marks and groups together.
    EXPECT_LT(occurrences(dom, "class=\"mark sound"), 400u) << "sounds closer than a few pixels are one mark";
    // The bins count events, 5997 + 1 = 5998, while the total in the next check counts repeats,
    // 5997 + 4 = 6001. In a log event, repeats is therefore the full number, not the extra ones.
    EXPECT_EQ(markedEvents(dom, "warn-bin"), kWarnings + 1);
    EXPECT_NE(dom.find(std::to_string(kWarnings + 4) + " in all, 1 different"), std::string::npos);
    EXPECT_NE(dom.find("data-object=\"&lt;/script&gt;"), std::string::npos) << "the switched object has a lane";
    EXPECT_NE(dom.find("data-object=\"constructor\""), std::string::npos);
    EXPECT_NE(dom.find("data-key=\"toString\""), std::string::npos);
}

TEST(TracePage, KeepsChangesOfGuiTextsAndStoredValuesAndLeavesPosesOut) {
    TracePage page;
    auto add = [&](int64_t frame, std::string kind, Json data) { page.add({frame, frame / 60.0, std::move(kind), data}); };
    auto repaint = [](const char* text) {
        return Json{{"pass", "repaint"},
                    {"draws", {{{"op", "label"}, {"text", text}}, {{"op", "texture"}, {"texture", "hand"}}}}};
    };
    add(0, "scene", {{"name", "office"}});
    for (int f = 1; f <= 100; ++f) add(f, "gui", repaint(f <= 60 ? "Keys 0/3" : "Keys 1/3"));
    // These frames start again at 1 after the gui events reached 100. The rows expected below keep
    // the order of arrival, not of frames.
    for (int f = 1; f <= 100; ++f) add(f, "store", {{"op", "set"}, {"key", "Level"}, {"value", f <= 50 ? 2 : 3}});
    add(101, "pose", {{"object", "Player"}});
    add(102, "scene", {{"name", "yard"}});
    add(103, "gui", repaint("Keys 1/3"));  // the same texts, but in a new scene
    add(104, "store", {{"op", "deleteAll"}});
    add(105, "store", {{"op", "set"}, {"key", "Level"}, {"value", 3}});  // after a clear, a change again

    std::vector<std::string> kept;
    for (const Json& row : page.rows()) {
        // A row holds the frame at index 1, the kind at 2 and the remaining fields at 3.
        const Json& f = row[3];
        std::string what = row[2].get<std::string>() + "@" + row[1].dump();
        if (f.contains("texts")) what += " " + f["texts"].dump() + " " + f["textures"].dump();
        if (f.contains("value")) what += " =" + f["value"].dump();
        if (f.contains("repeats")) what += " +" + f["repeats"].dump();
        kept.push_back(what);
    }
    // Here repeats counts the events after the first: the text shown in frames 1 to 60 is one row
    // at frame 1 with 59 repeats, and frames 61 to 100 give one with 39.
    EXPECT_EQ(kept, (std::vector<std::string>{
                        "scene@0", R"(gui@1 ["Keys 0/3"] ["hand"] +59)", R"(gui@61 ["Keys 1/3"] ["hand"] +39)",
                        "store@1 =2 +49", "store@51 =3 +49", "scene@102", R"(gui@103 ["Keys 1/3"] ["hand"])",
                        "store@104", "store@105 =3"}));
    // Every event added is counted, kept or not: 9 rows, 196 repeats folded into them and 1 pose.
    EXPECT_EQ(page.eventsRead(), 206u);
    EXPECT_EQ(page.html("t", "").find("\"leftOut\":{\"pose\":1}") != std::string::npos, true);
}

TEST(TracePageCommand, ReportsAPageItCannotWriteAndATraceItCannotRead) {
    TempDir dir;
    const std::string scene = R"({"frame":0,"time":0.0,"kind":"scene","name":"a"})";
    fs::path good = dir.write("good.jsonl", scene + "\n");
    fs::path badFrame = dir.write("bad.jsonl", scene + "\n" + R"({"frame":"7","time":0.1,"kind":"sound"})" + "\n");
    struct Case {
        fs::path trace;
        fs::path page;
        std::string error;
    };
    // The first case has a readable trace but a page in a folder that was not created; the second
    // has a writable place but a broken trace.
    const Case cases[] = {
        {good, dir.path() / "missing" / "page.html", "missing/page.html: cannot write the page"},
        {badFrame, dir.path() / "page.html",
         "bad.jsonl: line 2: expected a whole number for \"frame\" and a number for \"time\""},
    };
    for (const Case& c : cases) {
        CommandResult r = runShiver("report " + shellWord(c.trace) + " --html " + shellWord(c.page));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.error), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "page.html")) << "no page for a trace that cannot be read";
}

}  // namespace
}  // namespace shiver::testing
