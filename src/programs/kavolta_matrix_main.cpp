// kavolta-matrix: every site of an input list or a site library against every other, clustered.
#include "programs/matrix_command.h"

int main(int argc, char** argv) { return kavolta::matrix_main(argc, argv); }
