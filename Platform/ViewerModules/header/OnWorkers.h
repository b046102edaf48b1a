#pragma once
// Channels are independent: a large block is split over a few threads, each its own share.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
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

// A few threads kept for work that comes again many times a second (the painting of a page): they
// wait between two calls instead of being started for each, and what they keep per thread (their
// scratch memory) stays from call to call. One caller at a time.
class WorkerCrew
{
public:
    explicit WorkerCrew(size_t helpers)
    {
        for (size_t h = 0; h < helpers; ++h)
            threads.emplace_back([this, h]() { serve(h + 1); });
    }
    ~WorkerCrew()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread &t : threads)
            t.join();
    }
    WorkerCrew(const WorkerCrew &) = delete;
    WorkerCrew &operator=(const WorkerCrew &) = delete;

    // The caller and its helpers.
    size_t size() const { return threads.size() + 1; }

    // work(0) on the caller's thread, work(1) ... work(workers - 1) on the crew (workers is
    // bounded by size()); returns once every share is done. An exception of a share is thrown
    // here once all have ended.
    void run(size_t workers, const std::function<void(size_t)> &work)
    {
        workers = std::min(workers, size());
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = &work;
            active = workers;
            pending = workers - 1;
            failure = nullptr;
            ++round;
        }
        wake.notify_all();
        std::exception_ptr own;
        try {
            work(0);
        } catch (...) {
            own = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this]() { return pending == 0; });
        job = nullptr;
        if (own)
            std::rethrow_exception(own);
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    void serve(size_t share)
    {
        unsigned long seen = 0;
        for (;;) {
            const std::function<void(size_t)> *work = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&]() { return stopping || round != seen; });
                if (stopping)
                    return;
                seen = round;
                if (share >= active)
                    continue;
                work = job;
            }
            std::exception_ptr caught;
            try {
                (*work)(share);
            } catch (...) {
                caught = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (caught && !failure)
                    failure = caught;
                --pending;
            }
            done.notify_one();
        }
    }

    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    const std::function<void(size_t)> *job = nullptr;
    size_t active = 0;
    size_t pending = 0;
    unsigned long round = 0;
    bool stopping = false;
    std::exception_ptr failure;
};
