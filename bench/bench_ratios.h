#pragma once
// The figures the bench runner prints after a run, in the order of their item
// number: the time ratio of two benchmarks, or a counter that one benchmark reports.
#include <string>
#include <vector>

struct BenchRatio {
    int item;  // the row of the table; rows of one item are printed together
    std::string label;
    std::string numerator;    // benchmark names as reported, e.g. "BM_FrameWithEmptyHooks/10000"
    std::string denominator;  // empty: the figure is the numerator's counter
    std::string counter;      // with a denominator: the ratio of this counter in both
    double aim;  // 0: shown without an aim
    bool atMost = true;  // false: the figure should reach the aim
};

std::vector<BenchRatio>& benchRatios();

// Time of `numerator` over time of `denominator`, aimed at most at `aim`.
struct BenchRatioRegistration {
    BenchRatioRegistration(int item, std::string label, std::string numerator, std::string denominator, double aim) {
        benchRatios().push_back({item, std::move(label), std::move(numerator), std::move(denominator), {}, aim});
    }
};

// A counter of one benchmark (bytes per object, game seconds per wall second).
struct BenchFigureRegistration {
    BenchFigureRegistration(int item, std::string label, std::string benchmark, std::string counter, double aim,
                            bool atMost) {
        benchRatios().push_back({item, std::move(label), std::move(benchmark), {}, std::move(counter), aim, atMost});
    }
};

// The same counter of two benchmarks, one over the other (peak memory of a load / of a bare parse).
struct BenchCounterRatioRegistration {
    BenchCounterRatioRegistration(int item, std::string label, std::string numerator, std::string denominator,
                                  std::string counter, double aim) {
        benchRatios().push_back(
            {item, std::move(label), std::move(numerator), std::move(denominator), std::move(counter), aim});
    }
};
