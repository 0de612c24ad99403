#pragma once
// Files named on the command line, where "-" is standard input or output.
#include <fstream>
#include <iosfwd>
#include <string>

namespace shiver {

inline bool isStandardStream(const std::string& path) { return path == "-"; }

// The whole text of `path`, or of standard input for "-"; throws
// SceneLoadError when it cannot be read.
std::string readInputText(const std::string& path);

// The name of `path` in messages: "standard input" or "standard output" for "-".
std::string streamName(const std::string& path, bool output);

// A file written from the start, or standard output for "-".
class OutputStream {
public:
    // False when the file cannot be opened for writing.
    bool open(const std::string& path);
    bool isOpen() const { return toStandardOutput_ || file_.is_open(); }
    bool toStandardOutput() const { return toStandardOutput_; }
    std::ostream& stream();
    // Flushes; false if anything written was lost.
    bool finish();

private:
    std::ofstream file_;
    bool toStandardOutput_ = false;
};

}  // namespace shiver
