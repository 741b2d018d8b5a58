// Runs one task on several threads and carries the first failure back to the caller.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kavolta {

// Runs `task` on `threads` threads (the caller's included) and waits for all.
// When a run of `task` throws, `on_failure` is called (from that thread) so
// that the others can stop early, and once every thread has ended the first
// exception is rethrown here: a failing worker never ends the process.
template <class Task, class OnFailure>
void run_workers(int threads, Task&& task, OnFailure&& on_failure) {
    std::mutex mutex;
    std::exception_ptr failure;
    auto guarded = [&] {
        try {
            task();
        } catch (...) {
            on_failure();
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(guarded);
    guarded();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace kavolta
