// kavolta: superposes protein binding sites and scores their similarity.
#include "programs/program.h"

int main(int argc, char** argv) { return kavolta::command_main(argc, argv, kavolta::score_targets); }
