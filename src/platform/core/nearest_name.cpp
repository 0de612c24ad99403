/*
 * Finds the candidate that a misspelt name most likely meant and words it as a hint. nearestName()
 * scores the candidates with halfEdits() and keeps the lowest score within its limit; didYouMean()
 * wraps that result, or passes on the empty string.
 */
#include "platform/core/nearest_name.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace shiver {

namespace {

// Optimal string alignment distance, in half edits so that a change of case costs 1.
int halfEdits(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j of b. Against an
    // empty prefix each letter costs a whole edit, 2.
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(2 * i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(2 * j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            int replace = a[i - 1] == b[j - 1] ? 0
                          : std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                                    std::tolower(static_cast<unsigned char>(b[j - 1]))
                              ? 1
                              : 2;
            d[i][j] = std::min({d[i - 1][j] + 2, d[i][j - 1] + 2, d[i - 1][j - 1] + replace});
            // Swapped neighbours cost 2, so "ab" to "ba" is one edit instead of two replacements.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 2);
        }
    return d[n][m];
}

}  // namespace

std::string nearestName(std::string_view name, const std::vector<std::string>& candidates) {
    // A third of the name's letters, at least one and at most three edits.
    const int allowed = 2 * std::clamp(static_cast<int>(name.size()) / 3, 1, 3);
    const std::string* best = nullptr;
    // For 7 letters the limit is 4, so the search starts at 5 and accepts 4. On a tie the earlier
    // candidate stays.
    int bestDistance = allowed + 1;
    for (auto& c : candidates) {
        if (c == name) continue;
        int distance = halfEdits(name, c);
        if (distance < bestDistance) bestDistance = distance, best = &c;
    }
    return best ? *best : std::string();
}

std::string didYouMean(std::string_view name, const std::vector<std::string>& candidates) {
    std::string nearest = nearestName(name, candidates);
    return nearest.empty() ? std::string() : fmt::format("; did you mean \"{}\"?", nearest);
}

}  // namespace shiver
