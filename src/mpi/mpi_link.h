// Rank 0's link to the worker ranks over MPI, and the messages both sides send.
#pragma once

#include <string>
#include <utility>

#include "screen/remote_executor.h"

namespace kavolta {

enum MpiTag : int { kMpiReference = 1, kMpiTarget = 2, kMpiStop = 3, kMpiRecord = 4 };

void mpi_send(const std::string& text, int to, MpiTag tag);
// Waits for a message from `from` (or MPI_ANY_SOURCE), polling gently: a
// blocking receive spins, and would take a core from the ranks that work.
std::string mpi_receive(int from, int& tag, int& sender);

// Worker w of the link is rank w + 1.
class MpiLink : public WorkerLink {
public:
    explicit MpiLink(int size) : workers_(size - 1) {}
    int workers() const override { return workers_; }
    void send_reference(int worker, const std::string& message) override;
    void send_target(int worker, const std::string& message) override;
    void send_stop(int worker) override;
    std::pair<int, std::string> receive_record() override;

private:
    int workers_;
};

}  // namespace kavolta
