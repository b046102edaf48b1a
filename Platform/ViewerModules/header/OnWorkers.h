#pragma once
// Channels are independent: a large block is split over a few threads, each its own share.
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

// The threads for `shares` independent shares of a large block: no more than the shares, the
// cores and four (beyond that the memory's speed, not the threads, bounds the work).
inline size_t workersFor(size_t shares)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min<size_t>({shares, cores, 4});
}

// work(0) on the caller's thread, work(1) ... work(workers - 1) on threads of their own; returns
// once every share is done.
template <class Work>
void onWorkers(size_t workers, const Work &work)
{
    std::vector<std::thread> helpers;
    for (size_t w = 1; w < workers; ++w)
        helpers.emplace_back(work, w);
    work(0);
    for (std::thread &t : helpers)
        t.join();
}
