// Ctrl-C as a stop request: the work stops where it can keep what it did; a second Ctrl-C ends the process.
#pragma once

#include <signal.h>

#include <atomic>
#include <stop_token>
#include <thread>

namespace kavolta {

// While it lives, SIGINT is blocked on the threads started after it and waited for on a thread of its own: the
// first asks its stop (token()), a second ends the process as SIGINT does. Made before any other thread starts.
class InterruptStop {
public:
    InterruptStop();
    ~InterruptStop();
    InterruptStop(const InterruptStop&) = delete;
    InterruptStop& operator=(const InterruptStop&) = delete;

    std::stop_token token() const { return stop_.get_token(); }

private:
    sigset_t interrupt_{};
    std::stop_source stop_;
    std::atomic<bool> ending_{false};
    std::thread waiter_;
};

}  // namespace kavolta
