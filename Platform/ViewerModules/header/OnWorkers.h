#pragma once
// Channels are independent: a large block is split over a few threads, each its own share.
#include <cstddef>
#include <thread>
#include <vector>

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
