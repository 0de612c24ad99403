#pragma once
// The files a command reads and writes: no output may be one of its inputs,
// and every output is written beside its target under "<target>.partial",
// locked against other runs, and renamed into place once complete.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/trace_writer.h"

namespace shiver {

/// A problem with the files of a command line, for a usage error (exit 2).
struct FileClash : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// An output that cannot be started: its folder is not writable, or another
/// run is writing it.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RunFiles {
public:
    /// `role` names the file in messages: "--trace", "the game's store", ...
    void input(std::string role, std::filesystem::path file);
    void output(std::string role, std::filesystem::path file);
    /// Throws FileClash naming the first output that is an input or another
    /// output, compared by file identity with links followed.
    void check() const;

private:
    struct Named {
        std::string role;
        std::filesystem::path file;
    };
    std::vector<Named> inputs_, outputs_;
};

/// An output being written: the temporary file beside the target, locked while
/// open. Dropped without commit(), the temporary is removed. The target "-" is
/// standard output: written as it comes through descriptor(), or, for a writer
/// that opens temporary() by its name (the window's PNG), gathered in a
/// temporary file of its own that commit() copies to standard output.
class OutputFile {
public:
    enum class Writer { ByDescriptor, ByName };
    /// Throws OutputError when the temporary cannot be made or another process holds it.
    /// `what` names it in messages: "the page", "the trace file", ...
    explicit OutputFile(std::filesystem::path target, std::string_view what = "the file",
                        Writer writer = Writer::ByDescriptor);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    bool toStandardOutput() const { return target_ == "-"; }
    const std::filesystem::path& temporary() const { return temporary_; }
    int descriptor() const { return fd_; }
    /// Renames the temporary over the target (copies it to standard output);
    /// false (and a message on stderr) if that fails.
    bool commit();
    /// Leaves the temporary in place, as the partial output of a run that ended early.
    void keepPartial() { keep_ = true; }

private:
    bool copyToStandardOutput();

    std::filesystem::path target_, temporary_;
    int fd_ = -1;
    bool spooled_ = false;  // standard output, gathered in temporary_ first
    bool done_ = false, keep_ = false;
};

/// Writes the whole of `text` to the output; false if a write failed.
bool writeAll(OutputFile& out, std::string_view text);

/// A trace written as it is recorded: lines are written to the file by a
/// thread of their own (TraceWriter), at least once a second of wall time, so a
/// run that is killed leaves its trace up to a second before the kill in the
/// temporary file. Dropped without finish() by an error that nothing caught,
/// it writes out every line given and keeps the temporary.
class TraceFile {
public:
    /// Throws OutputError as OutputFile does. The file grows no larger than
    /// `limitBytes` (0: no limit): the lines that would pass it are left out.
    explicit TraceFile(const std::filesystem::path& target, uint64_t limitBytes = 0);
    ~TraceFile();

    void write(const TraceEvent& event) { writer_.write(event); }
    /// Writes out every line given, and counts them.
    const TraceWriter::Tally& lines() {
        writer_.finish();
        return writer_.tally();
    }
    /// Writes out what is left and renames the file into place; false if any write failed.
    bool finish();
    const std::filesystem::path& temporary() const { return file_.temporary(); }

private:
    OutputFile file_;
    TraceWriter writer_;
    bool finished_ = false;
    int exceptionsAtStart_ = std::uncaught_exceptions();
};

}  // namespace shiver
