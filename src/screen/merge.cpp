#include "screen/merge.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "core/text.h"
#include "report/json_reader.h"
#include "report/json_writer.h"
#include "report/results_text.h"
#include "report/sorted_writer.h"
#include "report/table_writer.h"
#include "report/transfer_file.h"
#include "screen/library_source.h"
#include "screen/output_files.h"
#include "site/site_loader.h"

namespace kavolta {

namespace {

Error merge_error(const std::string& message) { return Error("ERROR:\t" + message + "\n", ErrorKind::InputList); }

// One share's file, read line by line.
struct ShareFile {
    std::string path;
    std::ifstream in;
    ordered_json run;  // its run line, without "shard"
    Shard shard;
    RunSummary end;
};

// A share's place in its split, as its file gives it: within the split, else an Error.
Shard share_of(const ordered_json& shard, const std::string& path) {
    const ordered_json& index = shard.at(0);
    const ordered_json& count = shard.at(1);
    if (!index.is_number_integer() || !count.is_number_integer() || shard.size() != 2 || count.get<long long>() < 1 ||
        count.get<long long>() > std::numeric_limits<int>::max() || index.get<long long>() < 0 ||
        index.get<long long>() >= count.get<long long>())
        throw merge_error(
            format("%s names share %s, which is not a share I of N (0 <= I < N).", path.c_str(), shard.dump().c_str()));
    return Shard{index.get<int>(), count.get<int>()};
}

std::unique_ptr<ShareFile> open_share(const std::string& path) {
    auto share = std::make_unique<ShareFile>();
    share->path = path;
    std::error_code ec;
    // Its last line is read first, from the end: a pipe cannot be read so.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        throw merge_error(format("%s is not a regular file: give the JSON file of a share.", path.c_str()));
    share->in.open(path, std::ios::binary);
    if (!share->in.is_open()) throw merge_error(format("Cannot read %s.", path.c_str()));
    std::string line;
    try {
        if (!std::getline(share->in, line)) throw std::invalid_argument("empty");
        share->run = ordered_json::parse(line);
        if (record_kind(share->run) != "run") throw std::invalid_argument("no run line");
        const auto found = share->run.find("shard");
        if (found == share->run.end())
            throw merge_error(
                format("%s is the JSON file of a whole run, not of one share (--shard I/N).", path.c_str()));
        share->shard = share_of(*found, path);
        share->run.erase("shard");
        run_from_json(share->run);
    } catch (const Error&) {
        throw;
    } catch (const std::exception&) {
        throw merge_error(
            format("%s is not the JSON file of a share of a screen (--shard I/N --json FILE).", path.c_str()));
    }
    try {
        const ordered_json end = ordered_json::parse(last_line(path));
        if (record_kind(end) != "end") throw std::invalid_argument("no end line");
        share->end = end_from_json(end);
        if (share->end.targets < 0 || share->end.failed < 0 || share->end.failed > share->end.targets)
            throw std::invalid_argument("counts out of range");
    } catch (const std::exception&) {
        throw merge_error(
            format("%s is not finished: it has no closing line (continue its run with --resume).", path.c_str()));
    }
    return share;
}

// Every share once, from one run: else an Error naming the files.
void check_shares(const std::vector<std::unique_ptr<ShareFile>>& shares) {
    std::vector<ShareName> names;
    for (const auto& s : shares) names.push_back({s->path, s->shard});
    const ShareFile& first = *shares.front();
    check_split(names, [&](std::size_t k) {
        const ShareFile& s = *shares[k];
        if (run_identity(s.run) != run_identity(first.run))
            throw merge_error(
                format("%s and %s come from different runs (their reference, options or program "
                       "version differ).",
                       first.path.c_str(), s.path.c_str()));
        if (s.end.targets != first.end.targets || s.end.list_digest != first.end.list_digest)
            throw merge_error(format("%s and %s come from different input lists.", first.path.c_str(), s.path.c_str()));
    });
}

// A record with its site view loaded again by `sites`, when the views want it.
void add_view(TargetResult& result, const ViewOutputs& views, const TargetSites& sites,
              std::optional<double> ligand_cutoff, std::ostream& log) {
    if (!views.any() || !result.ok()) return;
    result.view = sites.view(target_of(result), ligand_cutoff);
    if (result.view) return;
    const std::string what = result.line == 0 ? result.origin() : result.target + " with residue list " + result.site;
    log << format("WARNING:\tTarget %lld (%s) cannot be loaded again: the views show it without its site.\n",
                  result.index, what.c_str());
}

}  // namespace

std::string last_line(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size < 0) return "";
    std::string tail;
    for (std::streamoff chunk = 4096;; chunk *= 4) {
        const std::streamoff from = std::max<std::streamoff>(0, size - chunk);
        in.seekg(from);
        tail.assign(static_cast<std::size_t>(size - from), '\0');
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        if (tail.empty() || tail.back() != '\n') return "";
        const std::size_t start = tail.rfind('\n', tail.size() - 2);
        if (start != std::string::npos) return tail.substr(start + 1, tail.size() - start - 2);
        if (from == 0) return tail.substr(0, tail.size() - 1);
    }
}

void check_split(const std::vector<ShareName>& shares, const std::function<void(std::size_t)>& same_run) {
    const ShareName& first = shares.front();
    std::map<int, const ShareName*> by_index;
    for (std::size_t k = 0; k < shares.size(); ++k) {
        const ShareName& s = shares[k];
        if (s.shard.count != first.shard.count)
            throw merge_error(format("%s is share %d of %d, but %s is share %d of %d: they are not one split.",
                                     s.path.c_str(), s.shard.index, s.shard.count, first.path.c_str(),
                                     first.shard.index, first.shard.count));
        same_run(k);
        const auto [at, added] = by_index.emplace(s.shard.index, &s);
        if (!added)
            throw merge_error(format("Share %d of %d is given twice: %s and %s.", s.shard.index, s.shard.count,
                                     at->second->path.c_str(), s.path.c_str()));
    }
    std::string missing;
    for (int i = 0; i < first.shard.count; ++i)
        if (!by_index.count(i)) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
    if (!missing.empty())
        throw merge_error(format("Share(s) %s of %d missing: give the JSON file of every share.", missing.c_str(),
                                 first.shard.count));
}

void merge_shares(const MergeSettings& settings, std::ostream& standard_output, std::ostream& log) {
    if (settings.shares.empty()) throw merge_error("No share given: name the JSON file of every share.");
    if (!settings.views.transfer.empty()) transfer_format_of(settings.views.transfer, "--transfer-ligands");
    std::vector<NamedFile> inputs;
    for (const std::string& path : settings.shares) inputs.push_back({"a share", path});
    check_distinct_files({{"--outfile", settings.outfile},
                          {"--table", settings.table},
                          {"--json", settings.json},
                          {"--report", settings.views.report},
                          {"--pymol", settings.views.pymol},
                          {"--chimerax", settings.views.chimerax},
                          {"--transfer-ligands", settings.views.transfer}},
                         inputs);
    std::vector<std::unique_ptr<ShareFile>> shares;
    for (const std::string& path : settings.shares) shares.push_back(open_share(path));
    check_shares(shares);
    std::vector<ShareFile*> by_index(shares.size());
    for (const auto& s : shares) by_index[static_cast<std::size_t>(s->shard.index)] = s.get();

    RunInfo info = run_from_json(shares.front()->run);
    std::optional<double> ligand_cutoff;
    if (const auto cutoff = info.options.find("ligand_cutoff"); cutoff != info.options.end() && cutoff->is_number())
        ligand_cutoff = cutoff->get<double>();
    // The targets' sites come from their files, or from the library of a library screen.
    const TargetSites entry_files{};
    std::optional<SiteLibrary> library;
    std::optional<LibrarySites> library_sites;
    if (const auto name = info.options.find("library"); settings.views.any() && name != info.options.end()) {
        try {
            library.emplace(SiteLibrary::open(text_from_json(info.options, "library")));
            library_sites.emplace(*library, false);
        } catch (const Error& e) {
            log << e.what();
        }
    }
    const TargetSites& sites = library_sites ? static_cast<const TargetSites&>(*library_sites) : entry_files;
    if (settings.views.any()) {
        info.reference_view = read_site_view(SiteLine{info.reference, info.reference_site}, ligand_cutoff);
        if (!info.reference_view)
            log << format(
                "WARNING:\tThe reference %s with residue list %s cannot be loaded again: the views show it "
                "without its site.\n",
                info.reference.c_str(), info.reference_site.c_str());
    }

    // The outputs, once the shares are known to make one screen. The files
    // are declared before the writers, so that they outlive them.
    OutputFiles files;
    std::vector<std::unique_ptr<ResultWriter>> writers;
    std::ostream& out = settings.outfile.empty() ? standard_output : files.add(settings.outfile, "outfile");
    writers.push_back(
        std::make_unique<ResultsTextWriter>(out, settings.outfile.empty() ? "the standard output" : settings.outfile));
    // As kavolta --sort and --top: the answer's outputs best first.
    auto answer = [&](std::unique_ptr<ResultWriter> writer) {
        return answer_writer(std::move(writer), settings.sort, settings.top);
    };
    if (!settings.table.empty())
        writers.push_back(answer(std::make_unique<TableWriter>(files.add(settings.table, "table"), settings.table)));
    if (!settings.json.empty())
        writers.push_back(answer(std::make_unique<JsonWriter>(files.add(settings.json, "json"), settings.json)));
    ViewOutputs views = settings.views;
    views.view_top = settings.view_top.value_or(info.options.contains("library") ? kLibraryViewTop : 0);
    add_view_writers(writers, files, views, answer);
    files.open();
    for (auto& w : writers) w->begin(info);

    RunSummary summary = shares.front()->end;
    summary.failed = 0;
    const long long count = static_cast<long long>(by_index.size());
    std::string line;
    for (long long index = 1; index <= summary.targets; ++index) {
        ShareFile& share = *by_index[static_cast<std::size_t>((index - 1) % count)];
        TargetResult result;
        try {
            if (!std::getline(share.in, line)) throw std::invalid_argument("short");
            const ordered_json j = ordered_json::parse(line);
            if (record_kind(j) != "target") throw std::invalid_argument("not a target");
            result = target_from_json(j);
        } catch (const std::exception&) {
            throw merge_error(
                format("%s holds no record for target %lld, which is in its share.", share.path.c_str(), index));
        }
        if (result.index != index)
            throw merge_error(format("%s holds target %lld where target %lld of its share should come.",
                                     share.path.c_str(), result.index, index));
        if (!result.ok()) ++summary.failed;
        add_view(result, settings.views, sites, ligand_cutoff, log);
        for (auto& w : writers) w->write(result);
    }
    long long failed = 0;
    for (const auto& s : shares) {
        if (!std::getline(s->in, line) || record_kind(ordered_json::parse(line, nullptr, false)) != "end")
            throw merge_error(format("%s holds records that are not in its share.", s->path.c_str()));
        failed += s->end.failed;
    }
    if (failed != summary.failed)
        throw merge_error("The shares' closing lines do not count the failed targets their records hold.");
    for (auto& w : writers) w->end(summary);
    files.commit();
}

}  // namespace kavolta
