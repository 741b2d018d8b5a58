#include "mpi/mpi_screen.h"

#include <mpi.h>

#include <algorithm>
#include <sstream>

#include "core/null_stream.h"
#include "core/text.h"
#include "mpi/mpi_link.h"
#include "report/json_reader.h"
#include "screen/library_reference.h"
#include "screen/library_source.h"
#include "screen/target_scoring.h"

namespace kavolta {

MpiWorkers::MpiWorkers(int size)
    : link_(std::make_unique<MpiLink>(size)), workers_(*link_, std::max(64LL, 4LL * (size - 1))) {}

MpiWorkers::~MpiWorkers() { stop(); }

TargetScheduler MpiWorkers::scheduler() {
    return [this](TargetSource& source, const ReferenceSite& reference, const RunSettings& settings,
                  std::ostream& log) -> std::unique_ptr<TargetRecords> {
        if (link_->workers() == 0) return score_targets(source, reference, settings, log);
        workers_.start(reference.entry);
        return remote_records(workers_, source);
    };
}

void MpiWorkers::stop() { workers_.stop(); }

void mpi_worker(const std::optional<RunSettings>& settings) {
    NullStream silent;
    std::optional<ReferenceSite> reference;
    std::string reference_error;
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    // The sites are loaded from the files their targets name, or from the
    // library of a library screen (rank 0 has opened it: a failure here is
    // each target's).
    const TargetSites files{};
    std::optional<SiteLibrary> library;
    std::optional<LibrarySites> library_sites;
    std::string library_error;
    if (settings && !settings->library.empty()) {
        try {
            library.emplace(SiteLibrary::open(settings->library));
            library_sites.emplace(*library, settings->align_protein_files);
        } catch (const std::exception& e) {
            library_error = e.what();
        }
    }
    const TargetSites& sites = library_sites ? static_cast<const TargetSites&>(*library_sites) : files;
    for (;;) {
        int tag = 0, sender = 0;
        const std::string message = mpi_receive(0, tag, sender);
        if (tag == kMpiStop) return;
        const ScreenTarget target = target_from_message(message);
        if (!settings) continue;  // rank 0 reported the command line and sends the stop
        if (tag == kMpiReference) {
            try {
                InputListEntry entry{target.line, target.structure + " " + target.site};
                if (!library) {
                    reference = load_reference(entry, *settings, silent);
                } else {
                    // As rank 0 loads it: at the library's cutoff, or from the library itself.
                    const RunSettings screen = library_screen_settings(*settings, *library, entry.text, silent);
                    reference = screen.reference_site.empty()
                                    ? load_reference(entry, screen, silent)
                                    : load_library_reference(*library, screen.reference_site, screen, silent);
                }
            } catch (const std::exception& e) {
                reference_error = e.what();
            }
            continue;
        }
        TargetResult result;
        if (!reference) {
            result.index = target.index;
            result.line = target.line;
            result.failure = ErrorKind::General;
            result.error = format("ERROR:\tMPI rank %d could not load the reference site: ", rank) + reference_error;
        } else if (!library_error.empty()) {
            result.index = target.index;
            result.line = target.line;
            result.failure = ErrorKind::InputList;
            result.error = format("ERROR:\tMPI rank %d could not open the site library: ", rank) + library_error;
        } else {
            std::ostringstream log;
            try {
                result = score_target(target, sites, *reference, *settings, nullptr, log);
                result.log = log.str();
            } catch (const std::exception& e) {
                // What ends a one-process run (not an Error: the record carries those).
                result.index = target.index;
                result.line = target.line;
                result.failure = ErrorKind::General;
                result.error = format("ERROR:\t%s\n", e.what());
            }
        }
        mpi_send(transport_line(result), 0, kMpiRecord);
    }
}

}  // namespace kavolta
