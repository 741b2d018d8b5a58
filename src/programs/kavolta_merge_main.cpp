// kavolta-merge: joins the JSON files of the shares of a screen (kavolta --shard I/N --json FILE) into the
// results text, table and JSON of the whole screen.
#include <getopt.h>

#include <fstream>
#include <iostream>

#include "screen/merge.h"
#include "core/error.h"
#include "core/version.h"

namespace {

void usage(std::ostream& out) {
    out << "Usage:\tkavolta-merge [--outfile F] [--table T] [--json J] SHARE.jsonl...\n"
           "\n"
           "\tJoins the JSON files written by the N runs of a split screen (kavolta --shard I/N --json SHARE.jsonl,\n"
           "\tI from 0 to N-1) into exactly the outputs of one run over the whole input list: the results text\n"
           "\t(on the standard output, or --outfile F), the table (--table T) and the JSON Lines (--json J).\n"
           "\tEvery share must be given once, finished, and from the same reference, options and input list.\n";
}

}  // namespace

int main(int argc, char** argv) {
    static const option long_options[] = {
        {"outfile", required_argument, nullptr, 'o'}, {"table", required_argument, nullptr, 't'},
        {"json", required_argument, nullptr, 'j'},    {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0},
    };
    kavolta::MergeSettings settings;
    for (;;) {
        const int c = getopt_long(argc, argv, "", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'o':
                settings.outfile = optarg;
                break;
            case 't':
                settings.table = optarg;
                break;
            case 'j':
                settings.json = optarg;
                break;
            case 'h':
                usage(std::cout);
                return 0;
            case 'V':
                std::cout << "kavolta-merge Version " << kavolta::kavolta_version << "\n";
                return 0;
            default:
                usage(std::cerr);
                return 2;
        }
    }
    for (int i = optind; i < argc; ++i) settings.shares.push_back(argv[i]);
    try {
        std::ofstream file;
        if (!settings.outfile.empty()) {
            file.open(settings.outfile, std::ios::binary | std::ios::trunc);
            if (!file.is_open())
                throw kavolta::Error("ERROR:\tCannot open " + settings.outfile + " for writing (--outfile).\n",
                                     kavolta::ErrorKind::Output);
        }
        kavolta::merge_shares(settings, settings.outfile.empty() ? std::cout : file);
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "ERROR:\tCannot write the results to the standard output\n";
            return 1;
        }
        return 0;
    } catch (const kavolta::Error& e) {
        std::cout.flush();
        std::cerr << e.what();
        return e.status();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "ERROR:\t" << e.what() << "\n";
        return 1;
    }
}
