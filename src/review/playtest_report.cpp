/*
 * Both reports are built from the same list of results, and nothing is stored between calls. A
 * result holds no verdict of its own: outcome() derives it from the problems each time, and the
 * counting helpers and the two writers go through that or through the problem kinds. Names,
 * messages, accounts and page links pass through markupEscaped before they enter the markup. The
 * two writers return whole documents as strings and leave writing them out to the caller.
 */
#include "review/playtest_report.h"

#include <fmt/format.h>

#include <algorithm>

namespace shiver {

namespace {

using Kind = PlaytestResult::Problem::Kind;
using Outcome = PlaytestResult::Outcome;

// With no default case, a compiler that checks enum switches can point out an enumerator added
// later without a word. The return after the switch serves only a value outside the enum.
const char* outcomeWord(Outcome o) {
    switch (o) {
        case Outcome::Passed: return "passed";
        case Outcome::Failed: return "failed";
        case Outcome::TimedOut: return "timed out";
    }
    return "";
}

const char* kindWord(Kind k) {
    switch (k) {
        case Kind::Expectation: return "expectation";
        case Kind::Goal: return "goal";
        case Kind::Timeout: return "timeout";
        case Kind::Run: return "run";
    }
    return "";
}

size_t countOf(const std::vector<PlaytestResult>& results, Outcome o) {
    return std::count_if(results.begin(), results.end(), [o](auto& r) { return r.outcome() == o; });
}

// Counts playtests, not problems: one that holds both a timeout and a broken run adds 1.
size_t errorsOf(const std::vector<PlaytestResult>& results) {
    return std::count_if(results.begin(), results.end(), [](auto& r) {
        return std::any_of(r.problems.begin(), r.problems.end(),
                           [](auto& p) { return p.kind == Kind::Timeout || p.kind == Kind::Run; });
    });
}

double totalSeconds(const std::vector<PlaytestResult>& results) {
    double total = 0;
    for (auto& r : results) total += r.wallSeconds;
    return total;
}

}  // namespace

// A timeout wins wherever it stands in the list, so a missed goal followed by a timeout gives
// TimedOut. A Run problem without a timeout gives Failed here, although errorsOf and the XML count
// it as an error.
Outcome PlaytestResult::outcome() const {
    if (std::any_of(problems.begin(), problems.end(), [](auto& p) { return p.kind == Kind::Timeout; }))
        return Outcome::TimedOut;
    return problems.empty() ? Outcome::Passed : Outcome::Failed;
}

std::string PlaytestResult::firstReason() const { return problems.empty() ? "" : problems.front().message; }

std::string markupEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // The cast matters where char is signed: the bytes of a UTF-8 character beyond
                // ASCII would be negative, compare below 0x20 and be replaced one by one. Tab,
                // newline and carriage return stay, since XML allows them.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out += "\xEF\xBF\xBD";
                else out += c;
        }
    }
    return out;
}

std::string junitXml(const std::string& suite, const std::vector<PlaytestResult>& results) {
    // What neither passed nor holds an error is a failure. A passed result has no problems, so the
    // two subtracted groups never overlap and the unsigned result cannot wrap: 5 results with 2
    // passed and 1 timed out leave 2.
    const size_t failures = results.size() - countOf(results, Outcome::Passed) - errorsOf(results);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string name = markupEscaped(suite);
    out += fmt::format("<testsuites name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" time=\"{:.3f}\">\n", name,
                       results.size(), failures, errorsOf(results), totalSeconds(results));
    out += fmt::format("  <testsuite name=\"{}\" tests=\"{}\" failures=\"{}\" errors=\"{}\" skipped=\"0\" time=\"{:.3f}\">\n",
                       name, results.size(), failures, errorsOf(results), totalSeconds(results));
    for (auto& r : results) {
        out += fmt::format("    <testcase classname=\"{}\" name=\"{}\" time=\"{:.3f}\">\n", name, markupEscaped(r.name),
                           r.wallSeconds);
        for (auto& p : r.problems) {
            const bool error = p.kind == Kind::Timeout || p.kind == Kind::Run;
            // The message goes in twice, as attribute and as element text, which is why the
            // escaping covers quotes too. Each problem gets its own element, while the counts
            // above take its playtest once.
            out += fmt::format("      <{0} type=\"{1}\" message=\"{2}\">{2}</{0}>\n", error ? "error" : "failure",
                               kindWord(p.kind), markupEscaped(p.message));
        }
        out += fmt::format("      <system-out>{}</system-out>\n    </testcase>\n", markupEscaped(r.account));
    }
    return out + "  </testsuite>\n</testsuites>\n";
}

std::string playtestIndexPage(const std::string& game, const std::vector<PlaytestResult>& results) {
    const std::string title = markupEscaped(fmt::format("Playtests of {}", game));
    std::string rows;
    for (auto& r : results) {
        const Outcome o = r.outcome();
        const std::string name = markupEscaped(r.name);
        std::string reasons;
        for (auto& p : r.problems) reasons += fmt::format("<div>{}</div>", markupEscaped(p.message));
        // The class for a timeout is one word because a space would make it two classes; it must
        // match the tr.timedout style below. Without a trace page the name stands as plain text.
        rows += fmt::format(
            "<tr class=\"{}\"><td>{}</td><td class=\"outcome\">{}</td><td class=\"seconds\">{:.1f} s</td><td>{}</td></tr>\n",
            o == Outcome::Passed ? "passed" : o == Outcome::Failed ? "failed" : "timedout",
            r.page.empty() ? name : fmt::format("<a href=\"{}\">{}</a>", markupEscaped(r.page), name), outcomeWord(o),
            r.wallSeconds, reasons);
    }
    const size_t passed = countOf(results, Outcome::Passed), failed = countOf(results, Outcome::Failed),
                 timedOut = countOf(results, Outcome::TimedOut);
    // Doubled braces are fmt's way to write one brace, so any CSS added here needs them too. The
    // rows come in as an argument, so braces inside a message are not read as placeholders.
    return fmt::format(R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{0}</title>
<style>
body {{ font: 14px/1.4 system-ui, sans-serif; margin: 2em; color: #222; }}
h1 {{ font-size: 1.4em; }}
table {{ border-collapse: collapse; width: 100%; }}
th, td {{ text-align: left; padding: 0.4em 0.8em; border-bottom: 1px solid #ddd; vertical-align: top; }}
.seconds {{ text-align: right; white-space: nowrap; }}
td.outcome {{ font-weight: bold; white-space: nowrap; }}
tr.passed td.outcome {{ color: #1a7f37; }}
tr.failed td.outcome {{ color: #cf222e; }}
tr.timedout td.outcome {{ color: #9a6700; }}
td div {{ font-family: monospace; font-size: 0.9em; }}
</style></head>
<body><h1>{0}</h1>
<p class="total">{1} playtests: {2} passed, {3} failed, {4} timed out</p>
<table><thead><tr><th>Playtest</th><th>Result</th><th class="seconds">Time</th><th>Why</th></tr></thead>
<tbody>
{5}</tbody></table></body></html>
)",
                       title, results.size(), passed, failed, timedOut, rows);
}

}  // namespace shiver
