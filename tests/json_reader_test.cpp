// Records read back from their JSON lines write the same lines, table rows and results text.
#include "report/json_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "report/results_text.h"
#include "report/table_writer.h"

namespace kavolta {
namespace {

TargetResult scored_record() {
    TargetResult r;
    r.index = 7;
    r.line = 12;
    r.target = "dir/caf\xe9.pdb";  // Latin-1: not UTF-8
    r.site = "sites/x.txt";
    r.residue_count = 31;
    r.score = Score{0.1 / 3.0, 2.0 / 7.0, 0.5, std::numeric_limits<double>::quiet_NaN(), 25, 20, 11, 4};
    r.center = Point{-5.177123456789, 30.4861, 1e-17};
    r.transfo =
        Transfo::from(Angle{0.39269908169872414, -1.1780972450961724, 3.141592653589793}, Point{0.25, -2.0, 1.0 / 3.0});
    set_superposition(r, Point{1.5, 2.5, -3.25}, true);
    MatchedPair p;
    p.triangle = 80;
    p.reference = ResidueLabel{'K', 45, ' ', "LYS"};
    p.target = ResidueLabel{'X', -3, 'b', "M\xff"};
    p.local_distance = 0.125;
    p.side_chain_distance = std::numeric_limits<double>::quiet_NaN();
    r.matched = {p, p};
    FingerprintDump dump;
    dump[3].occupied = true;
    dump[3].residue = p.target;
    dump[3].values = {1, -1, 0, 2, 5, 3, 1, -2};
    r.fingerprint = dump;
    return r;
}

TEST(JsonReader, RecordsReadBackWriteTheSameBytes) {
    TargetResult failed;
    failed.index = 3;
    failed.line = 4;
    failed.target = "missing\xff.pdb";
    failed.site = "s.txt";
    failed.failure = ErrorKind::MissingResidue;
    failed.error = "ERROR:\tResidue A 45 is not in missing\xff.pdb\n";
    for (const TargetResult& r : {scored_record(), failed}) {
        const std::string line = json_line(target_json(r));
        const TargetResult back = target_from_json(ordered_json::parse(line));
        EXPECT_EQ(json_line(target_json(back)), line);
        EXPECT_EQ(table_row(back), table_row(r));
        EXPECT_EQ(back.message(), r.message());
        RunInfo run;
        run.details = true;
        std::ostringstream expected, got;
        ResultsTextWriter a(expected, "out"), b(got, "out");
        a.begin(run);
        b.begin(run);
        a.write(r);
        b.write(back);
        EXPECT_EQ(got.str(), expected.str());
    }
}

TEST(JsonReader, RunLineAndTransportLineComeBack) {
    RunInfo run;
    run.version = "4.0";
    run.reference = "ref\xe9.mol2";
    run.reference_site = "ref.txt";
    run.reference_line = 3;
    run.residue_count = 29;
    run.center = Point{1.0 / 3.0, -2, 7.519};
    run.details = true;
    run.reference_fingerprint[0].occupied = true;
    run.reference_fingerprint[0].residue = ResidueLabel{'A', 1, 'A', "ALA"};
    run.options["nrot"] = 16;
    run.shard = Shard{2, 5};
    const std::string line = json_line(run_json(run));
    EXPECT_EQ(json_line(run_json(run_from_json(ordered_json::parse(line)))), line);

    TargetResult r = scored_record();
    r.log = "WARNING:\tline one\nWARNING:\t\xff\n";
    const TargetResult back = transport_record(transport_line(r));
    EXPECT_EQ(back.log, r.log);
    EXPECT_EQ(json_line(target_json(back)), json_line(target_json(r)));
}

}  // namespace
}  // namespace kavolta
