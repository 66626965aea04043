#include "driver/worker_pool.hpp"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

// The library still names std::result_of, deprecated since C++17.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <thread_pool/thread_pool.hpp>
#pragma GCC diagnostic pop

namespace quarn {

namespace {

// Destroying a ThreadPool lets its workers drain the queues and joins them.
thread_local std::unique_ptr<thread_pool::ThreadPool> tls_pool;

// The pool the forking thread held, in the child of a fork. Its worker
// threads were not copied into the child, so joining them would block
// forever: the pool is abandoned, kept reachable here and never destroyed.
thread_pool::ThreadPool* abandoned_at_fork = nullptr;

void abandon_pool_in_child() noexcept {
    if (tls_pool) abandoned_at_fork = tls_pool.release();
}

}  // namespace

unsigned default_thread_count() noexcept {
    constexpr unsigned kMaxThreads = 8;
    const unsigned h = std::thread::hardware_concurrency();
    return h == 0 ? 4u : std::min(h, kMaxThreads);
}

void ready_worker_pool(std::size_t threads) {
    static std::once_flag fork_handler_once;
    std::call_once(fork_handler_once, [] { pthread_atfork(nullptr, nullptr, abandon_pool_in_child); });
    tls_pool.reset();
    tls_pool = std::make_unique<thread_pool::ThreadPool>(threads);
}

std::future<void> submit_to_worker_pool(std::function<void()> task) {
    if (!tls_pool) throw std::logic_error("worker pool used before it was made ready");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return tls_pool->Submit(std::move(task));
#pragma GCC diagnostic pop
}

}  // namespace quarn
