/*
 * Runs shell commands through a pipe, collects what they print and how they end, and turns a trace
 * file into JSON events that tests can query. Each layer builds on the one below: a plain command,
 * the program with its arguments, a run that also leaves a trace, and a played level whose exit
 * status is checked. A trace is parsed only after its process has ended. Queries scan the events
 * in file order, so results keep the order of the run.
 */
#include "platform/cli_run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace shiver::testing {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

CommandResult runCommand(const std::string& command, const CommandOptions& options) {
    std::string shell = command;
    // Joined with &&, so when the folder cannot be entered the command is not started and the
    // shell's failing status comes back instead.
    if (!options.workingDir.empty()) shell = "cd " + quoted(options.workingDir.string()) + " && " + shell;
    // Without an errors file stderr shares the pipe and lands in result.output; with one, the pipe
    // carries stdout alone and stderr is read back from the file below.
    shell += options.errorsFile.empty() ? " 2>&1" : " 2>" + quoted(options.errorsFile.string());
    CommandResult result;
    FILE* pipe = popen(shell.c_str(), "r");
    if (!pipe) {
        result.output = "cannot start: " + command;
        return result;
    }
    // Reads until the command closes its end. This must come before pclose, because a command that
    // fills the pipe would otherwise block while we wait for it. The count n is passed on since
    // the buffer has no terminator.
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    int status = pclose(pipe);
    // pclose gives a wait status, not an exit code: a shell that exits with 3 is decoded to 3, and
    // one ended by a signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!options.errorsFile.empty()) {
        std::ifstream in(options.errorsFile);
        result.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return result;
}

CommandResult runShiver(const std::string& arguments, const CommandOptions& options) {
    return runCommand(quoted(SHIVER_CLI) + " " + arguments, options);
}

RunTrace::RunTrace(const std::filesystem::path& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) events_.push_back(Json::parse(line));
}

// Fields the caller did not name are ignored: {"level": "warning"} matches a log event that also
// has a line. The contains test comes first so that a missing key is a mismatch and is never
// looked up in the const event.
bool RunTrace::matches(const Json& event, const std::string& kind, const Json& fields) {
    if (event["kind"] != kind) return false;
    for (auto& [key, value] : fields.items())
        if (!event.contains(key) || event[key] != value) return false;
    return true;
}

std::vector<Json> RunTrace::all(const std::string& kind, const Json& fields) const {
    std::vector<Json> found;
    for (const Json& e : events_)
        if (matches(e, kind, fields)) found.push_back(e);
    return found;
}

size_t RunTrace::count(const std::string& kind, const Json& fields) const {
    return std::count_if(events_.begin(), events_.end(), [&](const Json& e) { return matches(e, kind, fields); });
}

const Json* RunTrace::find(const std::string& kind, const Json& fields) const {
    int index = indexOf(kind, fields);
    return index < 0 ? nullptr : &events_[index];
}

// To walk through successive matches, pass the last index plus one; a start past the end gives -1.
int RunTrace::indexOf(const std::string& kind, const Json& fields, size_t from) const {
    for (size_t i = from; i < events_.size(); ++i)
        if (matches(events_[i], kind, fields)) return static_cast<int>(i);
    return -1;
}

// The && lowers nth on matching events only. With nth = 1 the first match takes it to 0 and the
// second one is returned.
double RunTrace::timeOf(const std::string& kind, const Json& fields, size_t nth) const {
    for (const Json& e : events_)
        if (matches(e, kind, fields) && nth-- == 0) return e["time"].get<double>();
    return -1;
}

std::vector<std::string> RunTrace::scenes() const {
    std::vector<std::string> names;
    for (const Json& e : events_)
        if (e["kind"] == "scene") names.push_back(e["name"]);
    return names;
}

std::vector<std::string> RunTrace::lines(const std::string& level) const {
    std::vector<std::string> out;
    for (const Json& e : events_)
        if (matches(e, "log", {{"level", level}})) out.push_back(e["line"]);
    return out;
}

// The rectangle is compared whole, as JSON. An event that draws the same label twice adds its time
// twice.
std::vector<double> RunTrace::labelTimes(const std::string& text, const Json& rect) const {
    std::vector<double> times;
    for (const Json& e : events_)
        if (matches(e, "gui", {{"pass", "repaint"}}))
            for (auto& d : e["draws"])
                if (d["op"] == "label" && d["text"] == text && d["rect"] == rect) times.push_back(e["time"]);
    return times;
}

std::vector<std::string> RunTrace::switchesOf(const std::vector<std::string>& objects) const {
    std::vector<std::string> seen;
    for (const Json& e : events_) {
        if (e["kind"] != "activate" && e["kind"] != "deactivate") continue;
        std::string name = e["object"];
        if (std::find(objects.begin(), objects.end(), name) != objects.end())
            seen.push_back((e["kind"] == "activate" ? "+" : "-") + name);
    }
    return seen;
}

TracedRun runShiverTraced(const std::string& arguments, const std::filesystem::path& traceFile) {
    CommandResult result = runShiver(arguments + " --trace " + quoted(traceFile.string()));
    return {std::move(result), RunTrace(traceFile)};
}

RunTrace playLevel(const std::string& game, const std::string& scene, const std::string& timeline, double seconds,
                   const std::filesystem::path& traceFile) {
    TracedRun run = runShiverTraced(fmt::format("run {} --scene {} --inputs {} --seconds {} --memory-prefs",
                                                quoted(game), scene, quoted(timeline), seconds),
                                    traceFile);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
    // The trace is a member of a local, which a plain return would copy, hence the explicit move.
    return std::move(run.trace);
}

}  // namespace shiver::testing
