// Threads started together and joined together: a failure in one, or a thread that cannot start, reaches the caller.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace kavolta {

// The most threads one command may ask for (--threads): more than any
// machine's cores, and few enough that their stacks fit in memory.
inline constexpr int kMaxThreads = 1024;

// Threads that run one body each and are joined before the group goes.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ~ThreadGroup() { join(); }
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Starts `count` threads running body(first), body(first + 1), ... When
    // one cannot be started (no memory for its stack, a process limit),
    // `on_failure` tells the ones started to end, they are joined, and an
    // Error names the thread that failed.
    void start(int count, int first, const std::function<void(int)>& body, const std::function<void()>& on_failure);
    void join();

private:
    std::vector<std::thread> threads_;
};

// Runs body(worker) for worker 0 to threads - 1, worker 0 on the caller's
// thread, and waits for all. When a body throws, `on_failure` is called on
// its thread (so that the others can stop early), and once every thread has
// ended the first failure is thrown here.
void run_on_threads(int threads, const std::function<void(int)>& body, const std::function<void()>& on_failure = {});

// Runs task(i) for every i in [0, count) on up to `threads` threads, each
// taking a contiguous share of the indices. Tasks that write only to their
// own slots give results that do not depend on the number of threads. The
// first failure in share order is thrown here once every thread has ended.
void parallel_for(int count, int threads, const std::function<void(int)>& task);

}  // namespace kavolta
