// kavolta-db: the site library of a collection of structures.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "library/db_tool.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // A build reads entry after entry into buffers of megabytes. glibc gives
    // such blocks back to the system on every free and takes them again
    // page by page: keeping them halves the build's time.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    return kavolta::run_db_tool(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
