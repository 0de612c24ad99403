#pragma once
// Pairs of benchmarks whose time ratio the bench runner prints after a run.
#include <string>
#include <vector>

struct BenchRatio {
    std::string label;
    std::string numerator;    // benchmark names as reported, e.g. "BM_HookDispatch/10000"
    std::string denominator;
    double aim;
};

std::vector<BenchRatio>& benchRatios();

struct BenchRatioRegistration {
    BenchRatioRegistration(std::string label, std::string numerator, std::string denominator, double aim) {
        benchRatios().push_back({std::move(label), std::move(numerator), std::move(denominator), aim});
    }
};
