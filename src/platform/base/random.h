#pragma once

#include <cstdint>
#include <random>

namespace tavrosk {

// Seedable source of the random floats that scenes use; a fixed seed makes a scripted run repeatable.
class Random {
public:
    explicit Random(std::uint64_t seed = std::random_device {}())
        : m_engine(seed)
    {
    }
    void seed(std::uint64_t s) { m_engine.seed(s); }
    // A float in [min, max], like the engine's inclusive float range.
    float range(float min, float max)
    {
        if (max < min)
            std::swap(min, max);
        std::uniform_real_distribution<float> dist(min, std::nextafter(max, max + 1.0f));
        return dist(m_engine);
    }
    // An int in [min, max).
    int range_int(int min, int max)
    {
        if (max <= min)
            return min;
        std::uniform_int_distribution<int> dist(min, max - 1);
        return dist(m_engine);
    }

private:
    std::mt19937_64 m_engine;
};

} // namespace tavrosk
