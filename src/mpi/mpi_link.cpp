#include "mpi/mpi_link.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kavolta {

void mpi_send(const std::string& text, int to, MpiTag tag) {
    MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, to, tag, MPI_COMM_WORLD);
}

std::string mpi_receive(int from, int& tag, int& sender) {
    MPI_Status status;
    int arrived = 0;
    for (auto pause = std::chrono::microseconds(50);;) {
        MPI_Iprobe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
        if (arrived) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    int size = 0;
    MPI_Get_count(&status, MPI_CHAR, &size);
    std::string text(static_cast<std::size_t>(size), '\0');
    MPI_Recv(text.data(), size, MPI_CHAR, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    tag = status.MPI_TAG;
    sender = status.MPI_SOURCE;
    return text;
}

void MpiLink::send_reference(int worker, const std::string& message) { mpi_send(message, worker + 1, kMpiReference); }
void MpiLink::send_target(int worker, const std::string& message) { mpi_send(message, worker + 1, kMpiTarget); }
void MpiLink::send_stop(int worker) { mpi_send("", worker + 1, kMpiStop); }

std::pair<int, std::string> MpiLink::receive_record() {
    int tag = 0, sender = 0;
    std::string text = mpi_receive(MPI_ANY_SOURCE, tag, sender);
    return {sender - 1, std::move(text)};
}

}  // namespace kavolta
