#include "programs/matrix_command.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "core/arguments.h"
#include "core/text.h"
#include "core/thread_group.h"
#include "core/version.h"
#include "programs/ranking_options.h"
#include "screen/target_source.h"
#include "search/explore.h"
#include "site/ligand_site.h"

namespace kavolta {

namespace {

const char* const kUsage =
    "Usage:\tkavolta-matrix [--infile LIST | --library LIB [--ligand NAMES] [--entry ENTRIES]] [search options]\n"
    "\t              [--table T] [--square S] [--distance D] [--json J] [--newick N] [--clusters C]\n"
    "\t              [--cluster-threshold X] [--report R] [--prefilter K] [--threads N] [--shard I/N] [--resume]\n"
    "\t              [--keep-going] [--significance] [--evalues E] [--cluster-on d1|evalue]\n"
    "\tkavolta-matrix --merge [outputs] SHARE.jsonl...\n"
    "\n"
    "\tSearches every site of an input list (or of a site library) against every other, in both directions,\n"
    "\tclusters the sites by average linkage and writes the matrix. The search options are kavolta's:\n"
    "\t-n/--nb_passes K, -p/--nrot K, -q/--ntrans K, -r/--irot X, -t/--itrans X, --precise, --ligand-cutoff R.\n"
    "\n"
    "\t-i, --infile LIST        the input list (default: the standard input); a third word on a line labels its site\n"
    "\t--library LIB            the sites of a site library (kavolta-db), all or those of:\n"
    "\t--ligand NAME[,NAME...]  ... these ligands\n"
    "\t--entry ENTRY[,...]      ... these entries\n"
    "\t--table T                one row per searched pair (reference, target, scores, superposition)\n"
    "\t--square S               d1 of every ordered pair, the reference by row (TSV with labels)\n"
    "\t--distance D             the symmetric distance, the smaller d1 of both directions (TSV with labels)\n"
    "\t--json J                 the run, its sites and pairs as JSON Lines (what --resume and --merge read)\n"
    "\t--newick N               the average-linkage tree of the distance\n"
    "\t--clusters C             the flat clusters of the tree (TSV)\n"
    "\t--cluster-threshold X    sites joined below this distance share a cluster (default 0.6; with\n"
    "\t                         --cluster-on evalue an E-value, default 0.1)\n"
    "\t--significance           every pair's P-value and E-value (table, JSON, page), the E-value counting the\n"
    "\t                         other sites as the sites searched\n"
    "\t--evalues E              the symmetric E-value, the smaller of both directions (TSV with labels)\n"
    "\t--cluster-on d1|evalue   cluster on the smaller d1 (default) or on the smaller E-value of both directions\n"
    "\t--report R               an HTML page: heat map, tree, and the superposition of any pair\n"
    "\t--prefilter K            search only the pairs of each site and its K nearest sites by descriptor (K a count,\n"
    "\t                         or a share of the other sites such as 5%), both ways; the other pairs are absent\n"
    "\t                         (empty in the squares, distance 1 in the tree); table and JSON give each pair's\n"
    "\t                         prefilter score and rank\n"
    "\t--prefilter-ranking R    how --prefilter finds each site's nearest: descriptor (the default), cascade (the\n"
    "\t                         descriptor's 4K nearest re-ranked by a coarse search; --prefilter-coarse),\n"
    "\t                         predicted (the full search's d1 predicted from site features) or triplets (the\n"
    "\t                         predicted d1 less 0.5 x the residue triplets' Tanimoto)\n"
    "\t--threads N              pairs searched at once (default 1; 0: every core)\n"
    "\t--shard I/N              search only share I (0 to N-1) of N: pair k is in share (k-1) mod N\n"
    "\t--resume                 continue an interrupted run from its --json file\n"
    "\t--merge                  join the --json files of every share into the outputs of the whole matrix\n"
    "\t--keep-going             a site or pair that fails is reported and left out (status 3)\n"
    "\t-v, --verbose            the search's messages on the log\n"
    "\t-h, --help; -V, --version\n";

// A number, strictly: the whole word, finite.
double real_number(const Arguments& args, const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v))
        throw args.usage_error(format("%s takes a number: \"%s\" is not one.", option.c_str(), text.c_str()));
    return v;
}

std::vector<std::string> names(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!name.empty()) out.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

MatrixCommand parse_matrix_command(const std::vector<std::string>& words, std::ostream& out) {
    MatrixCommand c;
    MatrixSettings& s = c.settings;
    RunSettings& search = s.search;
    bool help = false, version = false;
    Arguments args(kUsage);
    auto whole = [&](const char* option, const std::string& v, long long min, long long max) {
        return static_cast<int>(args.integer(option, v, min, max));
    };
    args.flag({"--help", "-h"}, [&] { help = true; })
        .flag({"--version", "-V"}, [&] { version = true; })
        .value({"--infile", "-i"}, [&](const std::string& v) { s.infile = v; })
        .value({"--library"}, [&](const std::string& v) { s.library = v; })
        .value({"--ligand"}, [&](const std::string& v) { s.filter.ligands = names(v); })
        .value({"--entry"}, [&](const std::string& v) { s.filter.entries = names(v); })
        .value({"--nb_passes", "-n"},
               [&](const std::string& v) { search.nb_passes = whole("--nb_passes", v, 1, 1000000); })
        .value({"--nrot", "-p"}, [&](const std::string& v) { search.explore.nrot = whole("--nrot", v, 0, 1000000); })
        .value({"--ntrans", "-q"},
               [&](const std::string& v) { search.explore.ntrans = whole("--ntrans", v, 0, 1000000); })
        .value({"--irot", "-r"}, [&](const std::string& v) { search.explore.irot = real_number(args, "--irot", v); })
        .value({"--itrans", "-t"},
               [&](const std::string& v) { search.explore.itrans = real_number(args, "--itrans", v); })
        .flag({"--precise"}, [&] { search.precise = true; })
        .value({"--ligand-cutoff"},
               [&](const std::string& v) { search.ligand_cutoff = parse_cutoff(v, ErrorKind::Usage); })
        .value({"--threads"}, [&](const std::string& v) { search.threads = whole("--threads", v, 0, kMaxThreads); })
        .flag({"--keep-going"}, [&] { search.keep_going = true; })
        .flag({"--verbose", "-v"}, [&] { search.verbose = true; })
        .value({"--table"}, [&](const std::string& v) { s.outputs.table = v; })
        .value({"--square"}, [&](const std::string& v) { s.outputs.square = v; })
        .value({"--distance"}, [&](const std::string& v) { s.outputs.distance = v; })
        .value({"--json"}, [&](const std::string& v) { s.outputs.json = v; })
        .value({"--newick"}, [&](const std::string& v) { s.outputs.newick = v; })
        .value({"--clusters"}, [&](const std::string& v) { s.outputs.clusters = v; })
        .value({"--cluster-threshold"},
               [&](const std::string& v) { s.outputs.cluster_threshold = real_number(args, "--cluster-threshold", v); })
        .value({"--report"}, [&](const std::string& v) { s.outputs.report = v; })
        .flag({"--significance"}, [&] { s.significance = true; })
        .value({"--evalues"}, [&](const std::string& v) { s.outputs.evalues = v; })
        .value({"--cluster-on"},
               [&](const std::string& v) {
                   const std::optional<ClusterDistance> on = parse_cluster_distance(v);
                   if (!on)
                       throw args.usage_error(format(
                           "--cluster-on takes d1 or evalue (what the tree clusters): \"%s\" is neither.", v.c_str()));
                   s.outputs.cluster_on = *on;
               })
        .value({"--prefilter"},
               [&](const std::string& v) {
                   const std::optional<KeepCount> keep = parse_keep_count(v);
                   if (!keep) throw args.usage_error(prefilter_refusal(v));
                   s.prefilter = PrefilterKeep{v, *keep};
               })
        .value({"--shard"}, [&](const std::string& v) { s.shard = parse_shard(v); })
        .flag({"--resume"}, [&] { s.resume = true; })
        .flag({"--merge"}, [&] { c.merge = true; });
    add_prefilter_ranking_options(args, s.prefilter_ranking);
    const std::vector<std::string> others = args.parse(words);
    explore_update_steps(search.explore);
    if (help) {
        out << kUsage;
        c.exit_status = 0;
        return c;
    }
    if (version) {
        out << "kavolta-matrix Version " << kavolta_version << "\n";
        c.exit_status = 0;
        return c;
    }
    if (c.merge) {
        c.shares = others;
    } else if (!others.empty()) {
        throw args.usage_error("\"" + others.front() +
                               "\" is not an option: name the input list with --infile, or give the shares' files "
                               "with --merge.");
    }
    return c;
}

int matrix_main(int argc, char** argv, const PairScheduler& schedule) {
    try {
        MatrixCommand command = parse_matrix_command(std::vector<std::string>(argv + 1, argv + argc), std::cout);
        if (command.exit_status) return *command.exit_status;
        int status = 0;
        if (command.merge) {
            merge_matrix_shares(command.settings.outputs, command.shares, std::cout, std::cerr);
        } else {
            command.settings.input_is_terminal =
                command.settings.infile.empty() && command.settings.library.empty() && isatty(STDIN_FILENO);
            status = run_matrix(command.settings, MatrixStreams{std::cin, std::cout, std::cerr}, schedule);
        }
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "ERROR:\tCannot write the summary to the standard output\n";
            return 1;
        }
        return status;
    } catch (const Error& e) {
        std::cout.flush();
        std::cerr << e.what();
        return e.status();
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "ERROR:\tOut of memory\n";
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "ERROR:\t" << e.what() << "\n";
        return 1;
    }
}

}  // namespace kavolta
