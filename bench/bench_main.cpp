// Runs every benchmark, then prints the ratios that the benchmark files declared.
#include "bench_ratios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs)
            if (!r.error_occurred) nanoseconds[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    std::map<std::string, double> nanoseconds;
};

}  // namespace

std::vector<BenchRatio>& benchRatios() {
    static std::vector<BenchRatio> ratios;
    return ratios;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (measured in this run):\n");
    for (auto& r : benchRatios()) {
        auto a = reporter.nanoseconds.find(r.numerator), b = reporter.nanoseconds.find(r.denominator);
        if (a == reporter.nanoseconds.end() || b == reporter.nanoseconds.end() || b->second <= 0) continue;
        double ratio = a->second / b->second;
        std::printf("  %-58s %6.2fx  (aim: under %.1fx) %s\n", r.label.c_str(), ratio, r.aim,
                    ratio <= r.aim ? "ok" : "ABOVE AIM");
    }
    benchmark::Shutdown();
    return 0;
}
