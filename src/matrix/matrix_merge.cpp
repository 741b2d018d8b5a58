#include "matrix/matrix_merge.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include "core/text.h"
#include "matrix/matrix_json.h"
#include "matrix/matrix_outputs.h"
#include "matrix/matrix_reader.h"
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
    long long line = 0;              // the number of the last line read (from 1)
    ordered_json end;

    // The next line after the site lines (the first, then those after it).
    bool next_line(std::string& text) {
        if (!first_taken_) {
            first_taken_ = true;
            text = first;
            return true;
        }
        if (!std::getline(in, text)) return false;
        ++line;
        return true;
    }
    // Back to the line after the site lines.
    void rewind() {
        in.clear();
        in.seekg(body_);
        line = first_line_;
        first_taken_ = false;
    }
    // Where the lines after the first one start (once the header is read).
    void mark_body() {
        body_ = in.tellg();
        first_line_ = line;
    }

private:
    std::streampos body_;
    long long first_line_ = 0;
    bool first_taken_ = false;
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
        share->line = 1;
        share->run = ordered_json::parse(line);
        if (record_kind(share->run) != "run" || share->run.value("program", "") != "kavolta-matrix") throw not_share;
        const auto found = share->run.find("shard");
        if (found == share->run.end())
            throw merge_error(
                format("%s is the JSON file of a whole matrix, not of one share (--shard I/N).", path.c_str()));
        if (!found->is_array() || found->size() != 2 || !found->at(0).is_number_integer() ||
            !found->at(1).is_number_integer())
            throw std::invalid_argument("no share");
        const long long index = found->at(0).get<long long>(), count = found->at(1).get<long long>();
        if (count < 1 || count > std::numeric_limits<int>::max() || index < 0 || index >= count)
            throw merge_error(format("%s names share %s, which is not a share I of N (0 <= I < N).", path.c_str(),
                                     found->dump().c_str()));
        share->shard = Shard{static_cast<int>(index), static_cast<int>(count)};
        while (std::getline(share->in, line) && ++share->line &&
               record_kind(ordered_json::parse(line, nullptr, false)) == "site")
            share->sites.push_back(line);
        share->first = line;
        share->mark_body();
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
    for (const char* count : {"pairs", "failed"})
        if (!share->end.at(count).is_number_integer() || share->end.at(count).get<long long>() < 0)
            throw merge_error(format("%s, last line: its closing line's \"%s\" is not a count.", path.c_str(), count));
    return share;
}

// The header of the whole matrix, from a share's run and site lines, each checked.
MatrixInfo merged_info(const MatrixShare& share) {
    MatrixInfo info;
    try {
        info.version = share.run.at("version").get<std::string>();
        if (!share.run.at("library").is_null()) info.library = text_from_json(share.run, "library");
        info.search = share.run.at("search").get<bool>();
        info.options = share.run.at("options");
        if (!info.options.is_object()) throw std::invalid_argument("no options");
    } catch (const std::exception&) {
        throw record_error(share.path, 1, "it is not a whole run record");
    }
    for (std::size_t k = 0; k < share.sites.size(); ++k)
        info.sites.push_back(
            read_site_record(share.sites[k], static_cast<int>(k) + 1, share.path, static_cast<long long>(k) + 2));
    return info;
}

// Why two shares' site lines differ: the first site whose content changed
// between their runs, or that is another site.
std::string sites_difference(const MatrixShare& a, const MatrixShare& b) {
    const std::size_t n = std::min(a.sites.size(), b.sites.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (a.sites[k] == b.sites[k]) continue;
        const MatrixSite x = read_site_record(a.sites[k], static_cast<int>(k) + 1, a.path, k + 2);
        const MatrixSite y = read_site_record(b.sites[k], static_cast<int>(k) + 1, b.path, k + 2);
        if (x.listing.structure == y.listing.structure && x.listing.site == y.listing.site &&
            x.listing.content != y.listing.content)
            return format(
                "%s and %s come from different inputs: site %d (%s with residue list %s) changed between "
                "their runs (%s).",
                a.path.c_str(), b.path.c_str(), x.listing.index, x.listing.structure.c_str(), x.listing.site.c_str(),
                content_change(x.listing.content, y.listing.content).c_str());
        break;
    }
    return format("%s and %s come from different runs (their sites, options or program version differ).",
                  a.path.c_str(), b.path.c_str());
}

void check_shares(const std::vector<std::unique_ptr<MatrixShare>>& shares) {
    std::vector<ShareName> names;
    for (const auto& s : shares) names.push_back({s->path, s->shard});
    const MatrixShare& first = *shares.front();
    check_split(names, [&](std::size_t k) {
        const MatrixShare& s = *shares[k];
        if (s.sites != first.sites) throw merge_error(sites_difference(first, s));
        if (matrix_run_identity(s.run) != matrix_run_identity(first.run) || s.end.at("pairs") != first.end.at("pairs"))
            throw merge_error(
                format("%s and %s come from different runs (their sites, options or program version "
                       "differ).",
                       first.path.c_str(), s.path.c_str()));
    });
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

// Reads every pair of the matrix from its shares in order, each checked
// against the matrix `info` (its place among the pairs, or their order when
// prefiltered), handing it to `use`; then each share's closing line, whose
// failed pairs must add up to those of the records. Returns the failed pairs.
long long read_pairs(const std::vector<MatrixShare*>& by_index, const MatrixInfo& info, long long total,
                     const std::function<void(const PairResult&)>& use) {
    const long long count = static_cast<long long>(by_index.size());
    SitePairs all_pairs(usable_sites(info.sites), Shard{});
    PairOrder order;
    if (!info.prefiltered() && total != all_pairs.total())
        throw merge_error(format("%s: its closing line counts %lld pairs, where its sites make %lld.",
                                 by_index.front()->path.c_str(), total, all_pairs.total()));
    long long failed = 0;
    for (long long number = 1; number <= total; ++number) {
        MatrixShare& share = *by_index[static_cast<std::size_t>((number - 1) % count)];
        const PairRecordReader reader(share.path, info);
        std::optional<PairResult> pair;
        std::string line;
        if (share.next_line(line)) pair = reader.read(line, share.line);
        if (!pair)
            throw merge_error(
                format("%s holds no record for pair %lld, which is in its share.", share.path.c_str(), number));
        if (info.prefiltered())
            order.check(*pair, number, share.path, share.line);
        else
            reader.expect(*pair, *all_pairs.next(), share.line);
        if (!pair->result.ok()) ++failed;
        use(*pair);
    }
    long long failed_in_shares = 0;
    for (MatrixShare* s : by_index) {
        std::string line;
        s->next_line(line);
        if (record_kind(ordered_json::parse(line, nullptr, false)) != "end")
            throw merge_error(format("%s holds records that are not in its share.", s->path.c_str()));
        failed_in_shares += s->end.at("failed").get<long long>();
    }
    if (failed_in_shares != failed)
        throw merge_error("The shares' closing lines do not count the failed pairs their records hold.");
    return failed;
}

}  // namespace

void merge_matrix_shares(const MatrixOutputs& outputs, const std::vector<std::string>& paths, std::ostream& out,
                         std::ostream& log) {
    if (paths.empty()) throw merge_error("No share given: name the JSON file of every share.");
    std::vector<NamedFile> inputs;
    for (const std::string& path : paths) inputs.push_back({"a share", path});
    check_distinct_files(matrix_output_files(outputs), inputs);
    std::vector<std::unique_ptr<MatrixShare>> shares;
    for (const std::string& path : paths) shares.push_back(open_share(path));
    check_shares(shares);
    std::vector<MatrixShare*> by_index(shares.size());
    for (const auto& s : shares) by_index[static_cast<std::size_t>(s->shard.index)] = s.get();

    const MatrixInfo checked = merged_info(*shares.front());
    check_significance_outputs(outputs, checked, shares.front()->path);
    const long long total = shares.front()->end.at("pairs").get<long long>();
    // Every record is read and checked before any output is opened, then read again to be written.
    const long long failed = read_pairs(by_index, checked, total, [](const PairResult&) {});
    for (const auto& s : shares) s->rewind();

    MatrixInfo info = checked;
    if (!outputs.report.empty()) add_views(info, log);
    MatrixWriters writers;
    add_matrix_writers(writers, outputs);
    writers.files.open();
    for (auto& w : writers.writers) w->begin(info);
    SiteMatrix matrix(static_cast<int>(info.sites.size()), info.significance_sites());
    read_pairs(by_index, checked, total, [&](const PairResult& pair) {
        matrix.add(pair);
        for (auto& w : writers.writers) w->write(pair);
    });
    const double threshold = outputs.cluster_threshold_in_force();
    const MatrixTree tree = cluster_sites(matrix, usable_sites(info.sites), threshold, outputs.cluster_on);
    const MatrixSummary summary{total, failed, &matrix, &tree, threshold, outputs.cluster_on};
    for (auto& w : writers.writers) w->end(info, summary);
    writers.files.commit();
    out << matrix_summary_text(info, summary);
}

}  // namespace kavolta
