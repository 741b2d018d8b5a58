// kavolta-merge: joins the JSON files of the shares of a screen (kavolta --shard I/N --json FILE) into the
// results text, table, JSON and views of the whole screen.
#include <iostream>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/error.h"
#include "core/version.h"
#include "screen/merge.h"

namespace {

const char* const kUsage =
    "Usage:\tkavolta-merge [--outfile F] [--table T] [--json J] [--report R] [--pymol P] [--chimerax C]\n"
    "\t              [--transfer-ligands L] [--view-top K] [--sort] [--top N] SHARE.jsonl...\n"
    "\n"
    "\tJoins the JSON files written by the N runs of a split screen (kavolta --shard I/N --json SHARE.jsonl,\n"
    "\tI from 0 to N-1) into exactly the outputs of one run over the whole input list: the results text\n"
    "\t(on the standard output, or --outfile F), the table (--table T), the JSON Lines (--json J), the HTML\n"
    "\treport (--report R) and the PyMOL and ChimeraX scripts (--pymol P, --chimerax C, the best K targets\n"
    "\twith --view-top K) and the hits' ligands moved onto the reference (--transfer-ligands L, mmCIF or\n"
    "\tSDF by its suffix). The views load the sites again from their files: run it from the folder where\n"
    "\tthe shares ran. Every share must be given once, finished, and from the same reference, options and\n"
    "\tinput list. --sort lists the targets of the table, JSON and report by d1 (failed ones last), --top N\n"
    "\tonly the best N, as kavolta --sort and --top do; a library screen's scripts load the best 20 unless\n"
    "\t--view-top says otherwise.\n";

}  // namespace

int main(int argc, char** argv) {
    kavolta::MergeSettings settings;
    bool help = false, version = false;
    kavolta::Arguments args(kUsage);
    args.flag({"--help", "-h"}, [&] { help = true; })
        .flag({"--version", "-V"}, [&] { version = true; })
        .value({"--outfile", "-o"}, [&](const std::string& v) { settings.outfile = v; })
        .value({"--table"}, [&](const std::string& v) { settings.table = v; })
        .value({"--json"}, [&](const std::string& v) { settings.json = v; })
        .value({"--report"}, [&](const std::string& v) { settings.views.report = v; })
        .value({"--pymol"}, [&](const std::string& v) { settings.views.pymol = v; })
        .value({"--chimerax"}, [&](const std::string& v) { settings.views.chimerax = v; })
        .value({"--transfer-ligands"}, [&](const std::string& v) { settings.views.transfer = v; })
        .value({"--view-top"}, [&](const std::string& v) {
            settings.view_top = static_cast<int>(args.integer("--view-top", v, 0, 1000000000));
        })
        .flag({"--sort"}, [&] { settings.sort = true; })
        .value({"--top"}, [&](const std::string& v) { settings.top = args.integer("--top", v, 1, 1000000000000LL); });
    try {
        settings.shares = args.parse(std::vector<std::string>(argv + 1, argv + argc));
        if (help) {
            std::cout << kUsage;
            return 0;
        }
        if (version) {
            std::cout << "kavolta-merge Version " << kavolta::kavolta_version << "\n";
            return 0;
        }
        kavolta::merge_shares(settings, std::cout, std::cerr);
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
