// kavolta-site: the residue list of the binding site around a ligand.
#include <iostream>
#include <string>
#include <vector>

#include "site/site_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kavolta::run_site_tool(args, std::cout, std::cerr);
}
