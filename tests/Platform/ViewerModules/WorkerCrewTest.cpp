// The kept threads that paint a page in bands: every task of a call is done once whoever takes it,
// a call returns only when all are done (never waiting for a helper that wakes after they are
// taken), and a task's exception reaches the caller once the others have ended.
#include "OnWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(WorkerCrew, EveryTaskOfEachCallIsDoneOnceAndBeforeTheCallReturns)
{
    WorkerCrew crew(3);
    ASSERT_EQ(crew.size(), 4u);
    // Calls one after the other as paints come, of as few and as many tasks as bands, some
    // tasks slow enough for the helpers to join and some too quick for them.
    for (int call = 0; call < 2000; ++call) {
        const size_t tasks = 1 + static_cast<size_t>(call % 9);
        std::vector<std::atomic<int>> done(tasks);
        crew.run(tasks, [&](size_t t) {
            if (call % 50 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            done[t].fetch_add(1);
        });
        for (size_t t = 0; t < tasks; ++t)
            ASSERT_EQ(done[t].load(), 1) << "call " << call << " task " << t;
    }
}

TEST(WorkerCrew, TheFirstExceptionReachesTheCallerAfterTheOtherTasksAndTheCrewGoesOn)
{
    WorkerCrew crew(3);
    std::atomic<int> done{0};
    EXPECT_THROW(crew.run(8,
                          [&](size_t t) {
                              if (t == 2)
                                  throw std::runtime_error("band 2");
                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              done.fetch_add(1);
                          }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 7);
    std::atomic<int> after{0};
    crew.run(5, [&](size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 5);
}

TEST(WorkerCrew, WithoutHelpersTheCallerDoesEveryTask)
{
    WorkerCrew crew(0);
    EXPECT_EQ(crew.size(), 1u);
    std::vector<int> order;
    crew.run(4, [&](size_t t) { order.push_back(static_cast<int>(t)); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}
