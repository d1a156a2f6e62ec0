#pragma once

// What the benchmarks share: timing a piece of work and the min/median/max of repeated timings.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace quorlin::bench {

template <class Work> double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double min, median, max;
};

inline Figures figuresOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

// "  <label> min / median / max<note>" on one line, in seconds.
inline void printFigures(const char* label, const Figures& f, const char* note = "") {
    std::printf("  %-18s %.3f / %.3f / %.3f%s\n", label, f.min, f.median, f.max, note);
}

} // namespace quorlin::bench
