#include "mpi/mpi_matrix.h"

#include <mpi.h>

#include <algorithm>
#include <sstream>

#include "core/null_stream.h"
#include "core/text.h"
#include "matrix/matrix_json.h"
#include "mpi/mpi_link.h"

namespace kavolta {

namespace {

std::string pair_message(const SitePair& p) { return format("%lld %d %d", p.number, p.reference, p.target); }

SitePair pair_from_message(const std::string& message) {
    SitePair p;
    std::istringstream in(message);
    in >> p.number >> p.reference >> p.target;
    return p;
}

// The pair's prefilter place is rank 0's (the workers are sent the pair's number and sites only).
PairResult pair_from_worker(const SitePair& pair, const std::string& text, int worker) {
    PairResult result;
    try {
        result = pair_transport_record(text);
        // Only the pair that was sent is taken back: its numbers index the matrix.
        if (result.pair.number != pair.number || result.pair.reference != pair.reference ||
            result.pair.target != pair.target)
            throw std::invalid_argument(format("it is pair %lld (site %d against site %d), not the pair sent",
                                               result.pair.number, result.pair.target, result.pair.reference));
    } catch (const std::exception& e) {
        result = PairResult{};
        result.pair = pair;
        result.result.index = pair.target;
        result.result.failure = ErrorKind::General;
        result.result.error = format("ERROR:\tThe record of pair %lld came back from worker %d unreadable: %s\n",
                                     pair.number, worker + 1, e.what());
    }
    result.pair.prefilter = pair.prefilter;
    result.result.prefilter = pair.prefilter;
    return result;
}

class RemotePairs : public PairRecords {
public:
    RemotePairs(RemoteExecutor<SitePair, PairResult>& executor, SitePairs& pairs)
        : executor_(executor), pairs_(pairs) {}
    std::optional<PairResult> next() override {
        return executor_.next([this] { return pairs_.next(); });
    }

private:
    RemoteExecutor<SitePair, PairResult>& executor_;
    SitePairs& pairs_;
};

}  // namespace

std::string sites_message(const std::vector<MatrixSite>& sites) {
    ordered_json j = ordered_json::array();
    for (const MatrixSite& s : sites)
        j.push_back(ordered_json::array({s.listing.index, s.listing.line, s.listing.structure, s.listing.site,
                                         s.listing.label, s.listing.from_library, s.ok(),
                                         s.listing.content.structure_sha256, s.listing.content.site_sha256}));
    return j.dump();
}

std::vector<MatrixSiteListing> sites_from_message(const std::string& message) {
    std::vector<MatrixSiteListing> listings;
    for (const ordered_json& s : ordered_json::parse(message)) {
        MatrixSiteListing listing;
        listing.index = s.at(0).get<int>();
        listing.line = s.at(1).get<long long>();
        listing.structure = s.at(2).get<std::string>();
        listing.site = s.at(3).get<std::string>();
        listing.label = s.at(4).get<std::string>();
        listing.from_library = s.at(5).get<bool>();
        listing.content = SiteContent{s.at(7).get<std::string>(), s.at(8).get<std::string>()};
        // A site that rank 0 could not load is in no pair: it is not loaded here.
        if (s.at(6).get<bool>()) listings.push_back(std::move(listing));
    }
    return listings;
}

MpiMatrixWorkers::MpiMatrixWorkers(int size)
    : link_(std::make_unique<MpiLink>(size)),
      executor_(*link_, std::max(64LL, 4LL * (size - 1)), pair_message, pair_from_worker) {}

MpiMatrixWorkers::~MpiMatrixWorkers() { stop(); }

PairScheduler MpiMatrixWorkers::scheduler() {
    return [this](SitePairs& pairs, const std::vector<MatrixSite>& sites, const MatrixSettings& settings,
                  std::ostream& log) -> std::unique_ptr<PairRecords> {
        if (link_->workers() == 0) return search_pairs(pairs, sites, settings, log);
        executor_.start(sites_message(sites));
        return std::make_unique<RemotePairs>(executor_, pairs);
    };
}

void MpiMatrixWorkers::stop() { executor_.stop(); }

void mpi_matrix_worker(const std::optional<MatrixSettings>& settings) {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    std::vector<MatrixSite> sites;
    std::optional<SiteLibrary> library;
    std::string library_error;
    for (;;) {
        int tag = 0, sender = 0;
        const std::string message = mpi_receive(0, tag, sender);
        if (tag == kMpiStop) return;
        if (!settings) continue;  // rank 0 reported the command line and sends the stop
        if (tag == kMpiReference) {
            NullStream silent;
            try {
                if (!settings->library.empty()) library.emplace(SiteLibrary::open(settings->library));
            } catch (const std::exception& e) {
                library_error = e.what();
            }
            for (const MatrixSiteListing& listing : sites_from_message(message)) {
                if (sites.size() < static_cast<std::size_t>(listing.index))
                    sites.resize(static_cast<std::size_t>(listing.index));
                MatrixSite& site = sites[static_cast<std::size_t>(listing.index - 1)];
                site = load_matrix_site(listing, settings->search, library ? &*library : nullptr, false, silent);
                // A site is searched here only when it is the input rank 0 read.
                if (site.ok() && site.listing.content != listing.content) {
                    site.error = format(
                        "ERROR:\tSite %d (%s with residue list %s) is not the same input on MPI rank %d "
                        "as on rank 0: %s.\n",
                        listing.index, listing.structure.c_str(), listing.site.c_str(), rank,
                        content_change(listing.content, site.listing.content).c_str());
                    site.failure = ErrorKind::Structure;
                    site.loaded.reset();
                }
            }
            continue;
        }
        const SitePair pair = pair_from_message(message);
        PairResult result;
        const auto loaded = [&](int index) {
            return index >= 1 && static_cast<std::size_t>(index) <= sites.size() &&
                   sites[static_cast<std::size_t>(index - 1)].loaded.has_value();
        };
        if (!loaded(pair.reference) || !loaded(pair.target)) {
            const int missing = loaded(pair.reference) ? pair.target : pair.reference;
            const bool known = missing >= 1 && static_cast<std::size_t>(missing) <= sites.size();
            result.pair = pair;
            result.result.index = pair.target;
            result.result.failure = ErrorKind::General;
            result.result.error = format("ERROR:\tMPI rank %d could not load site %d: ", rank, missing) +
                                  (known ? sites[static_cast<std::size_t>(missing - 1)].error : library_error + "\n");
        } else {
            std::ostringstream log;
            result = search_pair(pair, sites, settings->search, nullptr, log);
            result.result.log = log.str();
        }
        mpi_send(pair_transport_line(result), 0, kMpiRecord);
    }
}

}  // namespace kavolta
