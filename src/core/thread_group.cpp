#include "core/thread_group.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>

#include "core/error.h"
#include "core/text.h"

namespace kavolta {

void ThreadGroup::start(int count, int first, const std::function<void(int)>& body,
                        const std::function<void()>& on_failure) {
    threads_.reserve(threads_.size() + static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        try {
            threads_.emplace_back(body, first + i);
        } catch (const std::system_error& e) {
            if (on_failure) on_failure();
            join();
            throw Error(format("ERROR:\tCannot start thread %d of %d: %s. Ask for fewer threads (--threads).\n",
                               first + i + 1, first + count, e.what()),
                        ErrorKind::General);
        }
    }
}

void ThreadGroup::join() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void run_on_threads(int threads, const std::function<void(int)>& body, const std::function<void()>& on_failure) {
    std::mutex mutex;
    std::exception_ptr failure;
    auto guarded = [&](int worker) {
        try {
            body(worker);
        } catch (...) {
            if (on_failure) on_failure();
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
        }
    };
    ThreadGroup group;
    group.start(std::max(threads, 1) - 1, 1, guarded, on_failure);
    guarded(0);
    group.join();
    if (failure) std::rethrow_exception(failure);
}

void parallel_for(int count, int threads, const std::function<void(int)>& task) {
    const int workers = std::clamp(threads, 1, std::max(count, 1));
    if (workers == 1) {
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    auto share = [&](int w) {
        try {
            const int begin = static_cast<int>(static_cast<long long>(count) * w / workers);
            const int end = static_cast<int>(static_cast<long long>(count) * (w + 1) / workers);
            for (int i = begin; i < end; ++i) task(i);
        } catch (...) {
            failures[static_cast<std::size_t>(w)] = std::current_exception();
        }
    };
    {
        ThreadGroup group;
        group.start(workers - 1, 1, share, {});
        share(0);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace kavolta
