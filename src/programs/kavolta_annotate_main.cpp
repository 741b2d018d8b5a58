// kavolta-annotate: the pockets of a structure, each screened against a site library.
#include <iostream>
#include <string>
#include <vector>

#include "programs/annotate_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kavolta::run_annotate_tool(args, std::cout, std::cerr);
}
