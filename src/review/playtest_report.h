#pragma once
// The results of a game's playtests, as `shiver test` gathers them, and the
// reports made of them: JUnit XML for CI servers and an HTML index page that
// links each playtest's trace page.
#include <string>
#include <string_view>
#include <vector>

namespace shiver {

struct PlaytestResult {
    enum class Outcome { Passed, Failed, TimedOut };
    /// Why a playtest did not pass. Expectations and goals are failures of the
    /// game; a timeout or a run that broke off (bad data, a crash) are errors.
    struct Problem {
        enum class Kind { Expectation, Goal, Timeout, Run };
        Kind kind;
        std::string message;
    };

    std::string name;  // the timeline as the manifest or the command line gives it
    std::vector<Problem> problems;
    double wallSeconds = 0;
    std::string account;  // the account of the run, as `shiver run` prints it
    std::string page;     // the trace page's file name beside the index, if one was written

    Outcome outcome() const;
    /// The first problem's message; empty when the playtest passed.
    std::string firstReason() const;
};

/// Text made safe inside an XML or HTML element or a quoted attribute: markup
/// characters as entities, control characters XML cannot hold as U+FFFD.
std::string markupEscaped(std::string_view text);

/// One `testsuite` element of the playtests, a `testcase` for each: a `failure` per failed
/// expectation or goal, an `error` for a timeout or a broken run, the account as `system-out`.
std::string junitXml(const std::string& suite, const std::vector<PlaytestResult>& results);

/// The index page: a row per playtest with its outcome, first reason, time and a link to its trace page.
std::string playtestIndexPage(const std::string& game, const std::vector<PlaytestResult>& results);

}  // namespace shiver
