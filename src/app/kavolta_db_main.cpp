// kavolta-db: the site library of a collection of structures.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/db_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kavolta::run_db_tool(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
