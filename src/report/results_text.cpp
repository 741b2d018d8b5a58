#include "report/results_text.h"

#include "core/text.h"
#include "report/banner.h"
#include "report/details.h"

namespace kavolta {

std::string results_line(const TargetResult& r) {
    const Score& s = r.score;
    return format("%s\t%d\t%.4f\t%.4f\t%.4f\t%.4f\t%d\t%d\t%d\t%d\n", r.target.c_str(), r.residue_count, s.d1, s.d2,
                  s.d3, s.d4, s.nb_either, s.nb_both, s.nb_similar, s.nb_polar);
}

void ResultsTextWriter::check() {
    out_.flush();
    if (!out_) throw Error(format("ERROR:\tCannot write the results to %s\n", name_.c_str()), ErrorKind::Output);
}

void ResultsTextWriter::begin(const RunInfo& run) {
    run_ = &run;
    print_credentials(out_);
    out_ << "Reference:\n";
    out_ << format(" - Filename\t:\t%s\n", run.reference.c_str());
    out_ << format(" - Residue count\t:\t%d\n", run.residue_count);
    out_ << " - Site center\t:\t" << point_text(run.center);
    out_ << "\n";
    check();
}

void ResultsTextWriter::write(const TargetResult& r) {
    if (!r.ok()) return;
    out_ << "Target\tResidue_count\tDistance1\tDistance2\tDistance3\tDistance4\tN\tN2\tN3\tN4\n";
    out_ << results_line(r);
    out_ << "\n";
    if (run_ != nullptr && run_->details) {
        out_ << "Site center\t:\t" << point_text(r.center);
        transfo_print(out_, r.transfo);
        out_ << "\n";
        print_match_table(out_, r.matched);
        if (r.fingerprint) print_fingerprint_dump(out_, run_->reference_fingerprint, *r.fingerprint);
    }
    check();
}

}  // namespace kavolta
