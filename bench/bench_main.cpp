// Runs every benchmark, then prints the figures that the benchmark files declared,
// each measured in this run.
#include "bench_ratios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();  // without the "/iterations:3" of fixed counts
            if (auto fixed = name.find("/iterations:"); fixed != std::string::npos) name.erase(fixed);
            auto& seen = results[name];
            seen.nanoseconds = r.GetAdjustedCPUTime();
            for (auto& [name, counter] : r.counters) seen.counters[name] = counter.value;
        }
    }
    struct Result {
        double nanoseconds = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Result> results;
};

}  // namespace

std::vector<BenchRatio>& benchRatios() {
    static std::vector<BenchRatio> ratios;
    return ratios;
}

// --check: exit with 1 when a figure misses its aim.
bool takeCheckFlag(int& argc, char** argv) {
    auto end = std::remove_if(argv + 1, argv + argc, [](const char* a) { return std::string_view(a) == "--check"; });
    bool found = end != argv + argc;
    argc = static_cast<int>(end - argv);
    return found;
}

int main(int argc, char** argv) {
    const bool check = takeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Colours only on a terminal, not into a file.
    CollectingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto& ratios = benchRatios();
    std::stable_sort(ratios.begin(), ratios.end(), [](auto& a, auto& b) { return a.item < b.item; });
    std::printf("\nFigures measured in this run:\n");
    std::printf("  %-2s %-70s %10s  %-14s %s\n", "#", "measure", "figure", "aim", "");
    int missed = 0;
    for (auto& r : ratios) {
        auto a = reporter.results.find(r.numerator);
        if (a == reporter.results.end()) continue;  // filtered out of this run
        double figure;
        if (r.denominator.empty()) {
            auto c = a->second.counters.find(r.counter);
            if (c == a->second.counters.end()) continue;
            figure = c->second;
        } else {
            auto b = reporter.results.find(r.denominator);
            if (b == reporter.results.end() || b->second.nanoseconds <= 0) continue;
            figure = a->second.nanoseconds / b->second.nanoseconds;
        }
        bool met = r.aim <= 0 || (r.atMost ? figure <= r.aim : figure >= r.aim);
        missed += !met;
        std::string aim = "-";
        if (r.aim > 0) {
            aim = (r.atMost ? "at most " : "at least ") + std::to_string(r.aim);
            aim.erase(aim.find_last_not_of('0') + 1);
            if (aim.back() == '.') aim.pop_back();
        }
        std::printf("  %-2d %-70s %10.2f  %-14s %s\n", r.item, r.label.c_str(), figure, aim.c_str(),
                    r.aim <= 0 ? "" : met ? "ok" : "MISSED");
    }
    std::printf("%s\n", missed ? "Some figures missed their aim: see docs/PERFORMANCE.md." : "Every aim met.");
    benchmark::Shutdown();
    return check && missed ? 1 : 0;
}
