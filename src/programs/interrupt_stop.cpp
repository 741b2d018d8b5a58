#include "programs/interrupt_stop.h"

#include <pthread.h>

#include <csignal>

namespace kavolta {

InterruptStop::InterruptStop() {
    sigemptyset(&interrupt_);
    sigaddset(&interrupt_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt_, nullptr);
    waiter_ = std::thread([this] {
        for (int count = 0;; ++count) {
            int signal = 0;
            if (sigwait(&interrupt_, &signal) != 0 || ending_) return;
            if (count == 0) {
                stop_.request_stop();
                continue;
            }
            // The user insists: end as an unhandled Ctrl-C ends a process (what is stored stays consistent).
            std::signal(SIGINT, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &interrupt_, nullptr);
            raise(SIGINT);
        }
    });
}

InterruptStop::~InterruptStop() {
    ending_ = true;
    pthread_kill(waiter_.native_handle(), SIGINT);
    waiter_.join();
    pthread_sigmask(SIG_UNBLOCK, &interrupt_, nullptr);
}

}  // namespace kavolta
