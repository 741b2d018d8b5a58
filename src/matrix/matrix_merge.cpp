#include "matrix/matrix_merge.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>

#include "core/text.h"
#include "matrix/matrix_json.h"
#include "matrix/matrix_outputs.h"
#include "report/json_reader.h"
#include "screen/merge.h"
#include "site/site_loader.h"

namespace kavolta {

namespace {

Error merge_error(const std::string& message) { return Error("ERROR:\t" + message + "\n", ErrorKind::InputList); }

// One share's file, read line by line after its header.
struct MatrixShare {
    std::string path;
    std::ifstream in;
    ordered_json run;  // its run line
    Shard shard;
    std::vector<std::string> sites;  // its site lines
    std::string first;               // the line after them
    ordered_json end;
};

std::unique_ptr<MatrixShare> open_share(const std::string& path) {
    auto share = std::make_unique<MatrixShare>();
    share->path = path;
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        throw merge_error(format("%s is not a regular file: give the JSON file of a share.", path.c_str()));
    share->in.open(path, std::ios::binary);
    if (!share->in.is_open()) throw merge_error(format("Cannot read %s.", path.c_str()));
    const Error not_share = merge_error(format(
        "%s is not the JSON file of a share of a matrix (kavolta-matrix --shard I/N --json FILE).", path.c_str()));
    std::string line;
    try {
        if (!std::getline(share->in, line)) throw not_share;
        share->run = ordered_json::parse(line);
        if (record_kind(share->run) != "run" || share->run.value("program", "") != "kavolta-matrix") throw not_share;
        const auto found = share->run.find("shard");
        if (found == share->run.end())
            throw merge_error(
                format("%s is the JSON file of a whole matrix, not of one share (--shard I/N).", path.c_str()));
        const long long index = found->at(0).get<long long>(), count = found->at(1).get<long long>();
        if (found->size() != 2 || count < 1 || count > std::numeric_limits<int>::max() || index < 0 || index >= count)
            throw merge_error(format("%s names share %s, which is not a share I of N (0 <= I < N).", path.c_str(),
                                     found->dump().c_str()));
        share->shard = Shard{static_cast<int>(index), static_cast<int>(count)};
        while (std::getline(share->in, line) && record_kind(ordered_json::parse(line)) == "site")
            share->sites.push_back(line);
        share->first = line;
    } catch (const Error&) {
        throw;
    } catch (const std::exception&) {
        throw not_share;
    }
    try {
        share->end = ordered_json::parse(last_line(path));
        if (record_kind(share->end) != "end") throw std::invalid_argument("no end line");
        share->end.at("pairs").get<long long>();
        share->end.at("failed").get<long long>();
    } catch (const std::exception&) {
        throw merge_error(
            format("%s is not finished: it has no closing line (continue its run with --resume).", path.c_str()));
    }
    return share;
}

void check_shares(const std::vector<std::unique_ptr<MatrixShare>>& shares) {
    std::vector<ShareName> names;
    for (const auto& s : shares) names.push_back({s->path, s->shard});
    const MatrixShare& first = *shares.front();
    check_split(names, [&](std::size_t k) {
        const MatrixShare& s = *shares[k];
        if (matrix_run_identity(s.run) != matrix_run_identity(first.run) || s.sites != first.sites ||
            s.end.at("pairs") != first.end.at("pairs"))
            throw merge_error(
                format("%s and %s come from different runs (their sites, options or program version "
                       "differ).",
                       first.path.c_str(), s.path.c_str()));
    });
}

// The header of the whole matrix, from a share's run and site lines.
MatrixInfo merged_info(const MatrixShare& share) {
    MatrixInfo info;
    info.version = share.run.at("version").get<std::string>();
    if (!share.run.at("library").is_null()) info.library = text_from_json(share.run, "library");
    info.search = share.run.at("search").get<bool>();
    info.options = share.run.at("options");
    for (const std::string& line : share.sites) info.sites.push_back(matrix_site_from_json(ordered_json::parse(line)));
    return info;
}

// The sites as the page shows them, loaded again.
void add_views(MatrixInfo& info, std::ostream& log) {
    std::optional<SiteLibrary> library;
    if (!info.library.empty()) library.emplace(SiteLibrary::open(info.library));
    std::optional<double> cutoff;
    if (const auto c = info.options.find("ligand_cutoff"); c != info.options.end() && c->is_number())
        cutoff = c->get<double>();
    for (MatrixSite& site : info.sites) {
        if (!site.ok()) continue;
        if (library) {
            try {
                site.view = std::make_shared<const SiteView>(library->load(site.listing.site).view());
            } catch (const Error&) {
                site.view.reset();
            }
        } else {
            site.view = read_site_view(SiteLine{site.listing.structure, site.listing.site}, cutoff);
        }
        if (!site.view)
            log << format(
                "WARNING:\tSite %d (%s with residue list %s) cannot be loaded again: the page shows it "
                "without its atoms.\n",
                site.listing.index, site.listing.structure.c_str(), site.listing.site.c_str());
    }
}

}  // namespace

void merge_matrix_shares(const MatrixOutputs& outputs, const std::vector<std::string>& paths, std::ostream& out,
                         std::ostream& log) {
    if (paths.empty()) throw merge_error("No share given: name the JSON file of every share.");
    std::vector<std::unique_ptr<MatrixShare>> shares;
    for (const std::string& path : paths) shares.push_back(open_share(path));
    check_shares(shares);
    std::vector<MatrixShare*> by_index(shares.size());
    for (const auto& s : shares) by_index[static_cast<std::size_t>(s->shard.index)] = s.get();

    MatrixInfo info = merged_info(*shares.front());
    if (!outputs.report.empty()) add_views(info, log);
    MatrixWriters writers;
    add_matrix_writers(writers, outputs);
    writers.files.open();
    for (auto& w : writers.writers) w->begin(info);

    SiteMatrix matrix(static_cast<int>(info.sites.size()));
    const long long total = shares.front()->end.at("pairs").get<long long>();
    const long long count = static_cast<long long>(by_index.size());
    long long failed = 0;
    for (long long number = 1; number <= total; ++number) {
        MatrixShare& share = *by_index[static_cast<std::size_t>((number - 1) % count)];
        PairResult pair;
        try {
            std::string line = std::move(share.first);
            share.first.clear();
            if (line.empty() && !std::getline(share.in, line)) throw std::invalid_argument("short");
            pair = pair_from_json(ordered_json::parse(line));
        } catch (const std::exception&) {
            throw merge_error(
                format("%s holds no record for pair %lld, which is in its share.", share.path.c_str(), number));
        }
        if (pair.pair.number != number)
            throw merge_error(format("%s holds pair %lld where pair %lld of its share should come.", share.path.c_str(),
                                     pair.pair.number, number));
        if (!pair.result.ok()) ++failed;
        matrix.add(pair);
        for (auto& w : writers.writers) w->write(pair);
    }
    long long failed_in_shares = 0;
    for (const auto& s : shares) {
        std::string line = std::move(s->first);
        if (line.empty()) std::getline(s->in, line);
        if (record_kind(ordered_json::parse(line, nullptr, false)) != "end")
            throw merge_error(format("%s holds records that are not in its share.", s->path.c_str()));
        failed_in_shares += s->end.at("failed").get<long long>();
    }
    if (failed_in_shares != failed)
        throw merge_error("The shares' closing lines do not count the failed pairs their records hold.");
    const MatrixTree tree = cluster_sites(matrix, usable_sites(info.sites), outputs.cluster_threshold);
    const MatrixSummary summary{total, failed, &matrix, &tree, outputs.cluster_threshold};
    for (auto& w : writers.writers) w->end(info, summary);
    writers.files.commit();
    out << matrix_summary_text(info, summary);
}

}  // namespace kavolta
