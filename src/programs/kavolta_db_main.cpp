// kavolta-db: the site library of a collection of structures.
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "library/db_tool.h"
#include "programs/interrupt_stop.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // A build reads entry after entry into buffers of megabytes. glibc gives
    // such blocks back to the system on every free and takes them again
    // page by page: keeping them halves the build's time.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    // Ctrl-C stops a build once the entries being read are stored: it says so, and the same command resumes it.
    std::optional<kavolta::InterruptStop> interrupt;
    if (!args.empty() && args[0] == "build") interrupt.emplace();
    return kavolta::run_db_tool(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0,
                                interrupt ? interrupt->token() : std::stop_token{});
}
