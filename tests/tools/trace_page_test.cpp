// The page of `shiver report --html`: what it keeps of a trace, and the page
// itself opened in headless Chromium (the script ran without an error, the
// lanes and marks are in the rendered document).
#include "platform/core/trace_page.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/test_scene.h"

namespace shiver {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as written. A file that cannot be opened gives an empty
// string rather than an error, so the caller's own check on the text has to notice it.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command; its exit status.
int shell(const std::string& command) {
    // std::system gives a wait status, not an exit code, so the code is taken out with
    // WEXITSTATUS. A command shell that did not end by exiting, such as one killed by a signal,
    // gives -1, which matches neither the 0 nor the 1 that the tests expect.
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A path without a single quote in it reaches the command as one word, with its spaces and dollar
// signs taken literally.
std::string shellWord(const fs::path& p) { return "'" + p.string() + "'"; }

// Searches the PATH directories in order and returns the first executable `chromium`. With none
// found the path is empty, which renderedPage reports as a failure.
fs::path chromiumOnPath() {
    // An unset PATH is null here and is read as an empty list, so nothing is found.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    // Two colons in a row give an empty entry, which is skipped and not taken as the current
    // directory.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / "chromium").c_str(), X_OK) == 0) return fs::path(dir) / "chromium";
    return {};
}

// Counts matches that do not overlap, since the search goes on after the end of each one: "aa" is
// found twice in "aaaa". The part must not be empty, or the search would never move forward.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The sum of data-count over the elements whose class attribute is exactly `cls`.
size_t markedEvents(const std::string& dom, const std::string& cls) {
    // Matches opening tags that have attributes; a closing tag has a slash where the first letter
    // must be.
    static const std::regex element("<[a-z]+ [^>]*>");
    static const std::regex count("data-count=\"(\\d+)\"");
    size_t sum = 0;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), element); it != std::sregex_iterator(); ++it) {
        std::string tag = it->str();
        std::smatch m;
        // The closing quote makes the class exact: "mark sound" does not match "mark sound group",
        // so callers add the two sums. Three single marks counting 1 each and one group counting 7
        // make 10 events. A tag without data-count adds nothing.
        if (tag.find("class=\"" + cls + "\"") != std::string::npos && std::regex_search(tag, m, count))
            sum += std::stoul(m[1]);
    }
    return sum;
}

// Each test makes a page with report() and then opens it with renderedPage(). Trace, page, browser
// profile and captured output share one temporary directory, so tests do not see each other's
// files.
class TracePageInBrowser : public ::testing::Test {
protected:
    testing::TempDir dir;

    // The page's document after its script ran, as headless Chromium serialises it.
    std::string renderedPage(const fs::path& page) {
        fs::path chromium = chromiumOnPath();
        // The ASSERT macros cannot be used in a function that returns a value, so the failure is
        // only recorded and the command below still runs, with an empty program name.
        if (chromium.empty()) ADD_FAILURE() << "chromium is not on PATH (./shiver.sh installs the Debian package)";
        // `timeout`: a browser that hangs fails the test instead of stopping the suite.
        std::string command = "timeout 120 " + shellWord(chromium) + (::geteuid() == 0 ? " --no-sandbox" : "") +
                              " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                              " --disable-component-update --disable-sync --window-size=1400,1000 --user-data-dir=" +
                              shellWord(dir.path() / "profile") + " --dump-dom " + shellWord("file://" + page.string()) + " >" +
                              shellWord(dir.path() / "dom.html") + " 2>" + shellWord(dir.path() / "chromium.log");
        EXPECT_EQ(shell(command), 0) << readFile(dir.path() / "chromium.log");
        return readFile(dir.path() / "dom.html");
    }

    // A failed ASSERT leaves only this helper; the calling test goes on and may then find no page.
    void report(const fs::path& trace, const fs::path& page) {
        std::string command = shellWord(SHIVER_CLI) + " report " + shellWord(trace) + " --html " + shellWord(page) + " >" +
                              shellWord(dir.path() / "report.txt") + " 2>&1";
        ASSERT_EQ(shell(command), 0) << readFile(dir.path() / "report.txt");
    }
};

// Needs both signs: the ready mark must be there and the errors attribute must be absent. Even an
// empty errors attribute counts as a failure, because the pattern accepts any value.
void expectScriptRan(const std::string& dom) {
    EXPECT_NE(dom.find("data-page-ready=\"yes\""), std::string::npos) << "the page script did not finish";
    std::smatch errors;
    EXPECT_FALSE(std::regex_search(dom, errors, std::regex("data-page-errors=\"[^\"]*\""))) << errors.str();
}

// Plays the demo, then takes the expected scenes and counts from the trace itself, so the page is
// compared with its source and not with numbers fixed here.
TEST_F(TracePageInBrowser, DrawsALanePerScenePlayedAndTheObjectivesMet) {
    const std::string demo = std::string(SHIVER_EXAMPLES) + "/demo";
    fs::path trace = dir.path() / "run.jsonl", page = dir.path() / "run.html";
    ASSERT_EQ(shell(shellWord(SHIVER_CLI) + " run " + shellWord(demo + "/game.json") + " --inputs " +
                    shellWord(demo + "/inputs/campaign.json") + " --seconds 48 --memory-prefs --trace " + shellWord(trace) +
                    " >/dev/null"),
              0);
    report(trace, page);

    std::vector<std::string> scenes;
    size_t objectives = 0, sounds = 0;
    std::string firstObjective;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        Json e = Json::parse(line);
        if (e["kind"] == "scene") scenes.push_back(e["name"]);
        // The increment runs only for objective events, so it counts them all, while the
        // comparison holds for the first one alone and keeps its text.
        if (e["kind"] == "objective" && objectives++ == 0)
            firstObjective = e["script"].get<std::string>() + ": " + e["what"].get<std::string>();
        sounds += e["kind"] == "sound";
    }
    // Without these floors an empty trace would pass, as no lanes would equal no scenes.
    ASSERT_GE(scenes.size(), 5u);
    ASSERT_GE(objectives, 4u);

    std::string dom = renderedPage(page);
    expectScriptRan(dom);
    std::vector<std::string> lanes;
    static const std::regex lane("class=\"lane scene-lane\" data-scene=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), lane); it != std::sregex_iterator(); ++it)
        lanes.push_back((*it)[1]);
    // Compares order and repeats as well: a scene played twice needs two lanes.
    EXPECT_EQ(lanes, scenes);
    EXPECT_EQ(markedEvents(dom, "mark objective") + markedEvents(dom, "mark objective group"), objectives);
    EXPECT_EQ(markedEvents(dom, "mark sound") + markedEvents(dom, "mark sound group"), sounds);
    EXPECT_NE(dom.find("class=\"objective-label\">" + firstObjective + "</text>"), std::string::npos) << firstObjective;
    EXPECT_NE(dom.find("class=\"lane store-lane\" data-key=\"Level\""), std::string::npos);
    EXPECT_NE(dom.find("class=\"lane warnings\""), std::string::npos);
}

// A trace written by hand: names that look like markup, and a flood of events
// far denser than the screen has pixels.
TEST_F(TracePageInBrowser, ShowsMarkupInNamesAsTextAndGroupsAFloodOfEvents) {
    // Copied raw, this would close the page's script element and run a second script that changes
    // the title. The <b> would show up as a real element.
    const std::string hostile = "</script><script>document.title='taken'</script><b>";
    std::ostringstream trace;
    // Writes one JSON object per line at 60 frames a second, so frame 90 is 1.5 seconds. The data
    // comes by value because the common keys are added to it.
    auto event = [&](int64_t frame, std::string kind, Json data) {
        data["frame"] = frame;
        data["time"] = traceNumber(frame / 60.0);
        data["kind"] = std::move(kind);
        trace << data.dump() << '\n';
    };
    event(0, "scene", {{"name", hostile}, {"index", 0}});
    event(1, "activate", {{"object", hostile}});
    event(2, "objective", {{"script", "AmmoMission"}, {"object", "Mission"}, {"what", hostile}});
    constexpr int kFrames = 6000;
    for (int f = 3; f < kFrames; ++f) {
        for (int i = 0; i < 10; ++i) event(f, "sound", {{"clip", "step"}, {"volume", 1}});
        event(f, "log", {{"level", "warning"}, {"line", "Missing reference: field \"target\" of Door"}});
    }
    // Switched on at frame 1 and off only here, so the object's lane spans nearly the whole run.
    event(kFrames, "deactivate", {{"object", hostile}});
    event(kFrames, "end", Json::object());
    fs::path file = dir.write("flood.jsonl", trace.str()), page = dir.path() / "flood.html";
    report(file, page);

    std::string html = readFile(page);
    // The hostile name holds this tag twice, so one raw copy would already raise the count to 5.
    EXPECT_EQ(occurrences(html, "</script>"), 3u) << "only the page's own script elements close";

    std::string dom = renderedPage(page);
    expectScriptRan(dom);
    EXPECT_NE(dom.find("<title>Run of flood.jsonl</title>"), std::string::npos);
    EXPECT_EQ(occurrences(dom, "<b>"), 0u);
    EXPECT_GE(occurrences(dom, "&lt;/script&gt;&lt;script&gt;document.title='taken'"), 2u);  // the lane, the object
    // The loop covers frames 3 to 5999, which is 5997 frames: 59970 sounds and 5997 warnings.
    constexpr size_t kSounds = 10 * (kFrames - 3), kWarnings = kFrames - 3;
    EXPECT_EQ(markedEvents(dom, "mark sound") + markedEvents(dom, "mark sound group"), kSounds);
    // The pattern leaves off the closing quote, so single marks and groups are counted together.
    EXPECT_LT(occurrences(dom, "class=\"mark sound"), 400u) << "sounds closer than a few pixels are one mark";
    EXPECT_EQ(markedEvents(dom, "warn-bin"), kWarnings);
    EXPECT_NE(dom.find("data-object=\"&lt;/script&gt;"), std::string::npos) << "the switched object has a lane";
}

// Feeds the page directly, without a browser, and checks which rows survive. Runs of equal events
// fold into one row with a repeat count.
TEST(TracePage, KeepsChangesOfGuiTextsAndStoredValuesAndLeavesPosesOut) {
    TracePage page;
    auto add = [&](int64_t frame, std::string kind, Json data) { page.add({frame, frame / 60.0, std::move(kind), data}); };
    auto repaint = [](const char* text) {
        return Json{{"pass", "repaint"},
                    {"draws", {{{"op", "label"}, {"text", text}}, {{"op", "texture"}, {"texture", "hand"}}}}};
    };
    add(0, "scene", {{"name", "office"}});
    // Frames 1 to 60 repaint the same text, giving a row at 1 with 59 repeats; frames 61 to 100
    // give a row at 61 with 39.
    for (int f = 1; f <= 100; ++f) add(f, "gui", repaint(f <= 60 ? "Keys 0/3" : "Keys 1/3"));
    for (int f = 1; f <= 100; ++f) add(f, "store", {{"op", "set"}, {"key", "Level"}, {"value", f <= 50 ? 2 : 3}});
    add(101, "pose", {{"object", "Player"}});
    add(102, "scene", {{"name", "yard"}});
    add(103, "gui", repaint("Keys 1/3"));  // the same texts, but in a new scene
    add(104, "store", {{"op", "deleteAll"}});
    add(105, "store", {{"op", "set"}, {"key", "Level"}, {"value", 3}});  // after a clear, a change again

    std::vector<std::string> kept;
    for (const Json& row : page.rows()) {
        const Json& f = row[3];
        // Shortens a row to kind@frame, followed by its texts, value and repeats where it has
        // them, so a failure prints readable lines.
        std::string what = row[2].get<std::string>() + "@" + row[1].dump();
        if (f.contains("texts")) what += " " + f["texts"].dump() + " " + f["textures"].dump();
        if (f.contains("value")) what += " =" + f["value"].dump();
        if (f.contains("repeats")) what += " +" + f["repeats"].dump();
        kept.push_back(what);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{
                        "scene@0", R"(gui@1 ["Keys 0/3"] ["hand"] +59)", R"(gui@61 ["Keys 1/3"] ["hand"] +39)",
                        "store@1 =2 +49", "store@51 =3 +49", "scene@102", R"(gui@103 ["Keys 1/3"] ["hand"])",
                        "store@104", "store@105 =3"}));
    // Folded and left-out events still count: 100 repaints, 100 stores and the six single events.
    EXPECT_EQ(page.eventsRead(), 206u);
    EXPECT_EQ(page.html("t", "").find("\"leftOut\":{\"pose\":1}") != std::string::npos, true);
}

TEST(TracePageCommand, ReportsAPageItCannotWrite) {
    testing::TempDir dir;
    // The newline is a separate literal because a raw string would keep the backslash and the n as
    // two characters.
    fs::path trace = dir.write("t.jsonl", R"({"frame":0,"time":0.0,"kind":"scene","name":"a"})" "\n");
    fs::path out = dir.path() / "out.txt";
    // The directory "missing" is never made, so the page cannot be opened for writing.
    int code = shell(shellWord(SHIVER_CLI) + " report " + shellWord(trace) + " --html " +
                     shellWord(dir.path() / "missing" / "page.html") + " >" + shellWord(out) + " 2>&1");
    EXPECT_EQ(code, 1);
    EXPECT_NE(readFile(out).find("missing/page.html: cannot write the page"), std::string::npos) << readFile(out);
}

}  // namespace
}  // namespace shiver
