#pragma once
// Uniform random numbers from a seeded generator, so a run repeats exactly.
#include <cstdint>
#include <random>

namespace shiver {

class Random {
public:
    explicit Random(uint64_t seed = 0) : generator_(seed) {}
    void seed(uint64_t seed) { generator_.seed(seed); }
    /// A float in [min, max].
    float range(float min, float max) { return std::uniform_real_distribution<float>(min, std::nextafter(max, max + 1))(generator_); }
    /// A whole number in [min, maxExclusive); min itself when the range is empty.
    int range(int min, int maxExclusive) {
        return maxExclusive <= min ? min : std::uniform_int_distribution<int>(min, maxExclusive - 1)(generator_);
    }
    float value() { return range(0.f, 1.f); }  // in [0, 1]

private:
    std::mt19937_64 generator_;
};

}  // namespace shiver
