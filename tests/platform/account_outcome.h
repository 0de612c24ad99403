// What a run's account says happened, without the times.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace shiver::testing {

// The scenes played and the objectives met, in order, without their times.
inline std::vector<std::string> outcome(const std::string& account) {
    std::vector<std::string> lines;
    static const std::regex kLine(R"(^(Scene "[^"]+")|^\s+[0-9.]+ s  (.*)$)");
    std::istringstream in(account);
    for (std::string line; std::getline(in, line);)
        if (std::smatch m; std::regex_search(line, m, kLine)) lines.push_back(m[1].matched ? m[1].str() : m[2].str());
    return lines;
}

}  // namespace shiver::testing
