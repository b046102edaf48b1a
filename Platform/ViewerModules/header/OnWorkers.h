#pragma once
// Channels are independent: a large block is split over a few threads, each its own share.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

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
// sleep between two calls instead of being started for each, and what they keep per thread (their
// scratch memory) stays from call to call. One caller at a time.
//
// The tasks of a call are taken one after the other by whoever is there: the caller starts on
// them at once, and a helper joins when it is awake. Waking a sleeping thread takes a tenth of a
// millisecond and at times several on a virtual machine; a helper that wakes once every task is
// taken does nothing, and the call never waits for it.
class WorkerCrew
{
public:
    explicit WorkerCrew(size_t helpers)
    {
        for (size_t h = 0; h < helpers; ++h)
            threads.emplace_back([this]() { serve(); });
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

    // task(0) ... task(tasks - 1), each once, on the caller's thread and the helpers that join;
    // returns once every task is done. The first exception of a task is thrown here once all
    // have ended.
    void run(size_t tasks, const std::function<void(size_t)> &task)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            job = &task;
            taskCount = tasks;
            nextTask.store(0, std::memory_order_relaxed);
            failure = nullptr;
            open = true;
            ++round;
        }
        if (tasks > 1)
            wake.notify_all();
        take(task);
        std::unique_lock<std::mutex> lock(mutex);
        // No helper joins from here on; those at work finish the tasks they took.
        open = false;
        done.wait(lock, [this]() { return atWork == 0; });
        job = nullptr;
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    // Tasks taken until none is left.
    void take(const std::function<void(size_t)> &task)
    {
        for (;;) {
            const size_t t = nextTask.fetch_add(1, std::memory_order_relaxed);
            if (t >= taskCount)
                return;
            try {
                task(t);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }

    void serve()
    {
#ifdef __linux__
        // A helper woken by the caller must not take the caller's processor from it (the
        // scheduler lets a woken thread of the normal policy do that): the caller starts on the
        // tasks at once, the helper on a free processor or not at all.
        sched_param batch{};
        batch.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
#endif
        unsigned long seen = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&]() { return stopping || round != seen; });
            if (stopping)
                return;
            seen = round;
            if (!open || nextTask.load(std::memory_order_relaxed) >= taskCount)
                continue;
            const std::function<void(size_t)> *task = job;
            ++atWork;
            lock.unlock();
            take(*task);
            lock.lock();
            if (--atWork == 0)
                done.notify_one();
        }
    }

    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    // The call being worked: under the mutex but for the next task, which is taken without it.
    const std::function<void(size_t)> *job = nullptr;
    size_t taskCount = 0;
    std::atomic<size_t> nextTask{0};
    size_t atWork = 0;
    bool open = false;
    unsigned long round = 0;
    bool stopping = false;
    std::exception_ptr failure;
};
