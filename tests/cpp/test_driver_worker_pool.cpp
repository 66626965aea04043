// The worker pool of a calling thread across a fork: the child gets only the
// forking thread, not the pool's workers, so it must neither join them nor
// queue work for them.
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "driver/worker_pool.hpp"

namespace quarn {
namespace {

// Runs `count` tasks on the calling thread's pool and returns their sum.
int run_tasks(size_t threads, int count) {
    ready_worker_pool(threads);
    std::vector<std::future<void>> handles;
    std::vector<int> values(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        handles.push_back(submit_to_worker_pool([&values, i] { values[static_cast<size_t>(i)] = i + 1; }));
    }
    int sum = 0;
    for (auto& handle : handles) handle.get();
    for (const int v : values) sum += v;
    return sum;
}

// In the child: a new pool works, and a normal exit (which destroys the
// thread's pool) ends the process. A hang becomes SIGALRM.
[[noreturn]] void use_pool_in_child() {
    alarm(30);
    const int sum = run_tasks(2, 10);
    std::exit(sum == 55 ? 0 : 1);
}

[[noreturn]] void exit_in_child() {
    alarm(30);
    std::exit(0);
}

TEST(WorkerPoolDeathTest, ForkedChildProfilesAndExitsAfterTheParentUsedItsPool) {
    GTEST_FLAG_SET(death_test_style, "fast");  // a plain fork of this thread
    ASSERT_EQ(run_tasks(2, 10), 55);
    EXPECT_EXIT(use_pool_in_child(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exit_in_child(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(run_tasks(3, 10), 55);  // the parent's pool is untouched
}

}  // namespace
}  // namespace quarn
