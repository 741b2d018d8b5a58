/*
 * Turns the command line into RunSettings and prints the usage text and the banner. Options take
 * effect in the order getopt_long returns them, and the stream options reopen their stream at
 * once. Help, version and unrecognised options set exit_status and return early, so a caller has
 * to look at it before using the settings. Numbers are stored here without a range check;
 * validate() in src/cli/run.cpp does that before a search.
 */
#include "cli/options.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>

#include "input/text.h"

namespace kavolta {

namespace {
// Lies above every character code, so this option, which has no short letter, cannot collide with
// another case of the switch.
constexpr int kThreadsOption = 1000;

// The last field is what getopt_long returns, so a long name and its short letter reach the same
// case: --nrot and -p both give 'p'. The row of nulls ends the table and has to stay last.
const option long_options[] = {
    {"help", no_argument, nullptr, '?'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"nb_passes", required_argument, nullptr, 'n'},
    {"nrot", required_argument, nullptr, 'p'},
    {"ntrans", required_argument, nullptr, 'q'},
    {"irot", required_argument, nullptr, 'r'},
    {"itrans", required_argument, nullptr, 't'},
    {"infile", required_argument, nullptr, 'i'},
    {"outfile", required_argument, nullptr, 'o'},
    {"errfile", required_argument, nullptr, 'e'},
    {"output_details", no_argument, nullptr, 'd'},
    {"align_protein_files", no_argument, nullptr, 'a'},
    {"threads", required_argument, nullptr, kThreadsOption},
    {nullptr, 0, nullptr, 0},
};
// A colon marks a letter that takes an argument. This has to agree with required_argument in the
// table above, or the short and long forms of an option would be parsed differently and optarg
// could be null in a case that reads it.
const char* const short_options = "?Vvn:r:t:p:q:i:o:e:ad";
}  // namespace

void print_help(std::ostream& log) {
    // Filled by the same call that parse_command_line starts from, so the four search defaults
    // printed below follow any change to explore_initialize.
    Explore defaults;
    explore_initialize(defaults);
    log << format("Kavolta Version %s\n", kavolta_version);
    log << "\n"
           "Usage:\tKavolta [options] --infile [file] --outfile [file]\n"
           "\n"
           "Description:\n"
           "\tKavolta aligns the site of the first line of the input\n"
           "\tfile (as defined by a PDB/SYBMOL2 file and a file listing\n"
           "\tthe chains and numbers of the residues constituting the site)\n"
           "\tto all the other proteins listed in the input file.\n"
           "\n"
           "Options:\n"
           "\t--infile|i  [file]      : path and name of the input file\t[DEFAULT is stdin]\n"
           "\t--outfile|o [file]      : path and name of the output file\t[DEFAULT is stdout]\n"
           "\t--errfile|e [file]      : path and name of the error/log file\t[DEFAULT is stderr]\n"
           "\n";
    // This 3 is a literal, unlike the defaults after it: it has to be changed together with
    // RunSettings::nb_passes.
    log << format("\t--nb_passes|n [int]     : Number of passes in the alignment phase\t[DEFAULT is %d]\n", 3);
    log << format("\t--nrot|p    [int]       : defines the number of rotation steps\t[DEFAULT is %d]\n", defaults.nrot);
    log << format("\t--ntrans|q  [int]       : defines the number of translation steps\t[DEFAULT is %d]\n",
                  defaults.ntrans);
    log << format("\t--irot|r    [double]    : defines the total rotation intensity\t[DEFAULT is %g]\n", defaults.irot);
    log << format("\t--itrans|t  [double]    : defines the total translation intensity\t[DEFAULT is %g]\n",
                  defaults.itrans);
    log << "\n"
           "\t--output_details|d      : print details in the output (matched residues and FP)\t[DEFAULT is 0]\n"
           "\t--align_protein_files|a : write the aligned proteins in a pdb file (in the current directory) "
           "\t[DEFAULT is 0]\n"
           "\t--verbose|v             : sets verbosity level to 1\t\t[DEFAULT is 0]\n"
           "\t--version|V             : prints this version\n"
           "\t--help|?                : prints this message\n"
           "\n"
           "File formats:\n"
           "\to Input file (Kavolta can read PDB and SYBMOL2 formats--the substructure section in the SYBMOL2 file "
           "is mandatory)\n"
           "\tquery.mol2 query_list_of_residues.txt\n"
           "\tcandidate1.pdb candidate1_list_of_residues.txt\n"
           "\tcandidate2.pdb candidate2_list_of_residues.txt ...\n"
           "\t\n"
           "\to Residue list file (blank lines and lines starting with '#' or spaces are ignored)\n"
           "\tChain Number\n"
           "\tA 45 (lists the residue # 45 of chain A)\n"
           "\t- 124 (list the residue # 124 of a unamed chain--space in the pdb file)\n"
           "\n"
           "\to Output:\n"
           "\td1 is a global measure of binding site similarity (normalised with N). Sites are considered similar "
           "if d1 < 0.6\n"
           "\td2 detects rather loacal similarity (and is normalized using N2). Sites are considered similar if d2 "
           "< 0.2\n"
           "\td3 is identical to d2, but it uses the distance to the center of the rotamer specific side chain atom "
           "rather than the CB\n"
           "\td4 is the RMSD of the distances between the rotamer specific side chain atoms of the aligned "
           "residues\n"
           "\tN  is the number of triangles, non-null for either sites\n"
           "\tN2 is the number of triangles, non-null for both sites \n"
           "\tN3 is the number of triangles, non-null for both sites and leading to local distances <= 0.2\n"
           "\tN4 is the number of triangles, non-null for both sites and polar\n"
           "\n";
}

// Besides the verbose log, run() writes this banner at the head of the results, so a change here
// also changes the output file.
void print_credentials(std::ostream& out) {
    const char* const hyphens = "-------------------------------------------------------------\n";
    out << hyphens;
    out << format("               Kavolta Version %s\n", kavolta_version);
    out << "\n";
    out << "                       Jan. 2009\n";
    out << "\n";
    out << "              Binding site superposition and\n";
    out << "                 fingerprint similarity\n";
    out << "                by the Kavolta developers\n";
    out << hyphens;
}

CommandLine parse_command_line(int argc, char** argv, std::ostream& log, StreamRedirector& redirect) {
    CommandLine result;
    RunSettings& s = result.settings;
    // Has to come before the loop, because the options overwrite single fields of these defaults.
    explore_initialize(s.explore);
    optind = 0;  // full re-initialisation of the parser
    // A nonzero opterr lets getopt_long print its own message about a bad option, which it does
    // before returning '?'.
    opterr = 1;
    for (;;) {
        int index = 0;
        int c = getopt_long(argc, argv, short_options, long_options, &index);
        // -1 means that no option is left. Words that are not options are not looked at.
        if (c == -1) break;
        switch (c) {
            // getopt_long returns '?' for --help, but also for an option it does not know or one
            // that lacks its argument. All of them print the usage text and end with status 0.
            case '?':
                log.flush();
                print_help(log);
                result.exit_status = 0;
                return result;
            case 'V':
                log << format("Kavolta Version %s\n", kavolta_version);
                result.exit_status = 0;
                return result;
            case 'v':
                s.verbose = true;
                break;
            case 'n':
                s.nb_passes = parse_int(optarg);
                break;
            case 'p':
                s.explore.nrot = parse_int(optarg);
                // Called after each change to a count or an intensity, so that what it derives
                // matches the values given so far, whichever order the options come in.
                explore_update_steps(s.explore);
                break;
            case 'q':
                s.explore.ntrans = parse_int(optarg);
                explore_update_steps(s.explore);
                break;
            case 'r':
                // atof gives 0 for text that is not a number, and it accepts "inf" and "nan";
                // validate() refuses those two when a search is made.
                s.explore.irot = std::atof(optarg);
                explore_update_steps(s.explore);
                break;
            case 't':
                s.explore.itrans = std::atof(optarg);
                explore_update_steps(s.explore);
                break;
            case 'i':
                s.infile = optarg;
                // Reopened immediately, so a file that cannot be opened throws from here and the
                // options after it are not read. When --infile is given twice, both files are
                // opened in turn and the last one stays.
                redirect.reopen_input(s.infile);
                break;
            case 'o':
                s.outfile = optarg;
                redirect.reopen_output(s.outfile);
                break;
            case 'e':
                s.errfile = optarg;
                // Messages written to the log from here on go to the new file, including those for
                // later options.
                redirect.reopen_log(s.errfile);
                break;
            case 'd':
                s.output_details = true;
                break;
            case 'a':
                s.align_protein_files = true;
                break;
            case kThreadsOption:
                // 0 is kept as it is; run() replaces it by the number of cores.
                s.threads = parse_int(optarg);
                break;
            // Reached only by a returned value that has no case above, such as a new table row
            // without one. Unknown options come back as '?' instead.
            default:
                log << format("ERROR: Unknown option %c, type --help for help.\n", c);
                print_help(log);
                result.exit_status = 0;
                return result;
        }
    }
    // Waits for the end of the loop, because --verbose may come before --errfile or --infile: with
    // "-v -e log.txt -i list.txt" the banner still goes to log.txt, and the warning about standard
    // input is not printed.
    if (s.verbose) {
        print_credentials(log);
        if (s.infile.empty()) log << "WARNING:\tReading input file from STDIN\n";
    }
    return result;
}

}  // namespace kavolta
