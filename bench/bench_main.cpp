// Runs every benchmark, then prints the figures that the benchmark files declared,
// each measured in this run.
#include "bench_ratios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// Keeps the time and counters of every repetition of every benchmark.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.run_name.str();  // without "/iterations:3", "/repeats:5" or "/real_time"
            // A benchmark whose work runs on threads of its own is timed by the wall clock.
            const bool wallClock = name.find("/real_time") != std::string::npos;
            for (const char* fixed : {"/iterations:", "/repeats:", "/real_time"})
                if (auto at = name.find(fixed); at != std::string::npos) name.erase(at);
            Result seen;
            seen.nanoseconds = wallClock ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
            for (auto& [counter, value] : r.counters) seen.counters[counter] = value.value;
            results[name].push_back(std::move(seen));
        }
    }
    struct Result {
        double nanoseconds = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, std::vector<Result>> results;
};

// The figure of each repetition: the numerator's time over the denominator's in
// the same repetition, or the numerator's counter.
std::vector<double> figuresOf(const BenchRatio& r, const CollectingReporter& reporter) {
    std::vector<double> figures;
    auto a = reporter.results.find(r.numerator);
    if (a == reporter.results.end()) return figures;  // filtered out of this run
    if (r.denominator.empty()) {
        for (auto& run : a->second)
            if (auto c = run.counters.find(r.counter); c != run.counters.end()) figures.push_back(c->second);
        return figures;
    }
    auto b = reporter.results.find(r.denominator);
    if (b == reporter.results.end()) return figures;
    auto measure = [&](const CollectingReporter::Result& run) {
        if (r.counter.empty()) return run.nanoseconds;
        auto c = run.counters.find(r.counter);
        return c == run.counters.end() ? 0.0 : c->second;
    };
    for (size_t i = 0; i < std::min(a->second.size(), b->second.size()); ++i)
        if (double below = measure(b->second[i]); below > 0) figures.push_back(measure(a->second[i]) / below);
    return figures;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

std::vector<BenchRatio>& benchRatios() {
    static std::vector<BenchRatio> ratios;
    return ratios;
}

// Every benchmark runs five times unless --benchmark_repetitions says otherwise;
// each row shows the best figure of those runs and their median, and the aim
// is judged on the median. With --check the program exits with 1 on a miss.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool check = std::erase_if(args, [](char* a) { return std::string_view(a) == "--check"; }) > 0;
    bool repetitionsGiven = std::any_of(args.begin(), args.end(), [](char* a) {
        return std::string_view(a).starts_with("--benchmark_repetitions");
    });
    std::string repetitions = "--benchmark_repetitions=5";
    if (!repetitionsGiven) args.insert(args.begin() + 1, repetitions.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    // Colours only on a terminal, not into a file.
    CollectingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto& ratios = benchRatios();
    std::stable_sort(ratios.begin(), ratios.end(), [](auto& a, auto& b) { return a.item < b.item; });
    std::printf("\nFigures measured in this run (best and median of the repetitions):\n");
    std::printf("  %-2s %-70s %10s %10s  %-14s %s\n", "#", "measure", "best", "median", "aim", "");
    int missed = 0;
    for (auto& r : ratios) {
        std::vector<double> figures = figuresOf(r, reporter);
        if (figures.empty()) continue;
        double best = r.atMost ? *std::min_element(figures.begin(), figures.end())
                               : *std::max_element(figures.begin(), figures.end());
        double median = medianOf(figures);
        bool met = r.aim <= 0 || (r.atMost ? median <= r.aim : median >= r.aim);
        missed += !met;
        std::string aim = "-";
        if (r.aim > 0) {
            aim = (r.atMost ? "at most " : "at least ") + std::to_string(r.aim);
            aim.erase(aim.find_last_not_of('0') + 1);
            if (aim.back() == '.') aim.pop_back();
        }
        std::printf("  %-2d %-70s %10.2f %10.2f  %-14s %s\n", r.item, r.label.c_str(), best, median, aim.c_str(),
                    r.aim <= 0 ? "" : met ? "ok" : "MISSED");
    }
    std::printf("%s\n", missed ? "Some figures missed their aim: see docs/PERFORMANCE.md." : "Every aim met.");
    benchmark::Shutdown();
    return check && missed ? 1 : 0;
}
