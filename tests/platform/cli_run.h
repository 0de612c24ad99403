#pragma once
// Helpers for tests that run the `shiver` command line as a user would and read
// back the trace of a run, one JSON event per line.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/json_file.h"

namespace shiver::testing {

// A path or argument in single quotes for the shell.
std::string quoted(const std::string& s);

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout, and stderr as well unless it was sent to a file
    std::string errors;  // stderr, when it was sent to a file
};

struct CommandOptions {
    std::filesystem::path workingDir;  // the folder the command runs in, if set
    std::filesystem::path errorsFile;  // where stderr goes, if kept apart from the output
};

// Runs a shell command; returns its exit status (-1 if it did not exit) and what it printed.
CommandResult runCommand(const std::string& command, const CommandOptions& options = {});

// Runs `shiver <arguments>`.
CommandResult runShiver(const std::string& arguments, const CommandOptions& options = {});

// A trace written by `shiver run --trace`; a missing file reads as no events.
class RunTrace {
public:
    explicit RunTrace(const std::filesystem::path& file);

    const std::vector<Json>& events() const { return events_; }

    // Every event of `kind` that has each field of `fields`, in order.
    std::vector<Json> all(const std::string& kind, const Json& fields = Json::object()) const;
    // How many there are.
    size_t count(const std::string& kind, const Json& fields = Json::object()) const;
    // The first such event, or null.
    const Json* find(const std::string& kind, const Json& fields = Json::object()) const;
    bool has(const std::string& kind, const Json& fields = Json::object()) const { return find(kind, fields); }
    // The index of the first such event at or after event `from`; -1 if none.
    int indexOf(const std::string& kind, const Json& fields, size_t from = 0) const;
    // The time of the `nth` such event (from 0); -1 if there are fewer.
    double timeOf(const std::string& kind, const Json& fields, size_t nth = 0) const;

    // The names of the scenes loaded, in order.
    std::vector<std::string> scenes() const;
    // The lines of the debug log at this level, in order.
    std::vector<std::string> lines(const std::string& level) const;
    // The times of the GUI repaints that drew a label with this text and rectangle.
    std::vector<double> labelTimes(const std::string& text, const Json& rect) const;
    // The switches of these objects, in order: "+Name" on, "-Name" off.
    std::vector<std::string> switchesOf(const std::vector<std::string>& objects) const;

private:
    static bool matches(const Json& event, const std::string& kind, const Json& fields);
    std::vector<Json> events_;
};

// `shiver <arguments> --trace <file>`: how it ended and the trace it wrote.
struct TracedRun {
    CommandResult result;
    RunTrace trace;
};
TracedRun runShiverTraced(const std::string& arguments, const std::filesystem::path& traceFile);

// Plays a scene of a game with a timeline and the store in memory, and reads back
// the trace; a run that fails fails the test.
RunTrace playLevel(const std::string& game, const std::string& scene, const std::string& timeline, double seconds,
                   const std::filesystem::path& traceFile);

}  // namespace shiver::testing
