#include "cli_streams.h"

#include <iostream>
#include <sstream>

#include "platform/core/json_file.h"

namespace shiver {

std::string readInputText(const std::string& path) {
    if (!isStandardStream(path)) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) throw SceneLoadError({{path, "", "is a directory, not a file"}});
    }
    std::ifstream file;
    if (!isStandardStream(path)) {
        file.open(path, std::ios::binary);
        if (!file) throw SceneLoadError({{path, "", "cannot open the file"}});
    }
    std::istream& in = isStandardStream(path) ? std::cin : file;
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw SceneLoadError({{streamName(path, false), "", "cannot read it"}});
    return text.str();
}

std::string streamName(const std::string& path, bool output) {
    if (!isStandardStream(path)) return path;
    return output ? "standard output" : "standard input";
}

bool OutputStream::open(const std::string& path) {
    toStandardOutput_ = isStandardStream(path);
    if (toStandardOutput_) return true;
    file_.open(path, std::ios::binary | std::ios::trunc);
    return file_.is_open();
}

std::ostream& OutputStream::stream() { return toStandardOutput_ ? std::cout : file_; }

bool OutputStream::finish() {
    stream().flush();
    return static_cast<bool>(stream());
}

}  // namespace shiver
