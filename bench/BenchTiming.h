#pragma once
// Timing of benchmark cases in one run: each case is repeated in rounds that alternate between
// the cases, so a slow moment of the machine touches all of them alike; within a round a case
// runs warm (one untimed run, then the timed ones). The report gives min/median/max per case and
// the ratio of medians against the case's anchor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace BenchTiming {

struct Case
{
    std::string name;
    std::function<void()> run;
    double megabytes = 0;  // processed per run, for a rate; 0 for none
    std::vector<double> seconds{};  // filled by runRounds
};

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void runRounds(std::vector<Case> &cases, int rounds, int runsPerRound)
{
    for (Case &c : cases) c.run();  // warm caches and lazy set-up
    for (int r = 0; r < rounds; ++r) {
        for (Case &c : cases) {
            // One untimed run first: the other cases of the round have reshaped the heap, and on
            // a virtual machine the first touch of returned memory costs more than the work.
            c.run();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < runsPerRound; ++i) c.run();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            c.seconds.push_back(took.count() / runsPerRound);
        }
    }
}

inline void report(const std::vector<Case> &cases)
{
    std::printf("%-52s %11s %11s %11s %10s\n", "case", "min ms", "median ms", "max ms", "MB/s");
    for (const Case &c : cases) {
        const auto mm = std::minmax_element(c.seconds.begin(), c.seconds.end());
        const double med = median(c.seconds);
        std::printf("%-52s %11.3f %11.3f %11.3f %10.0f\n", c.name.c_str(), *mm.first * 1e3, med * 1e3,
                    *mm.second * 1e3, c.megabytes > 0 ? c.megabytes / med : 0.0);
    }
}

// Speed of a case relative to its anchor (anchor median time / case median time): 1.0 is as
// fast as the anchor.
// The ratio of the minimums beside it is the steadier figure on a busy machine.
inline void ratio(const Case &ours, const Case &anchor)
{
    const double oursMin = *std::min_element(ours.seconds.begin(), ours.seconds.end());
    const double anchorMin = *std::min_element(anchor.seconds.begin(), anchor.seconds.end());
    std::printf("ratio %-46s %.2fx (minimums %.2fx) of %s\n", ours.name.c_str(),
                median(anchor.seconds) / median(ours.seconds), anchorMin / oursMin, anchor.name.c_str());
}

}  // namespace BenchTiming
