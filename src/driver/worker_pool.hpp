// The worker threads of the calling thread's builds.
#pragma once

#include <cstddef>
#include <functional>
#include <future>

namespace quarn {

// Threads a build runs on: the hardware threads, at most 8 (4 when the
// hardware does not say).
[[nodiscard]] unsigned default_thread_count() noexcept;

// Makes the calling thread's pool ready with exactly `threads` threads: waits
// for queued and running work, joins the old threads and starts new ones. The
// pool lives in thread-local storage, so builds on different calling threads
// never share workers; it is shut down when the calling thread exits. In the
// child of a fork the forking thread's pool (whose workers stayed in the
// parent) is abandoned rather than joined, so the child can profile and exit.
void ready_worker_pool(std::size_t threads);

// Queues a task on the calling thread's pool (made ready before) and returns
// its completion handle, which carries any exception the task threw.
[[nodiscard]] std::future<void> submit_to_worker_pool(std::function<void()> task);

}  // namespace quarn
