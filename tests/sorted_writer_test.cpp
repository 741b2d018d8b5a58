// The sorted answer: the top-N heap keeps exactly the first N of the straightforward full sort, on records full of
// equal d1 and failed targets, and hands them on whole and in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "report/sorted_writer.h"

namespace {

using kavolta::RunSummary;
using kavolta::SortedWriter;
using kavolta::TargetResult;

// Records the indexes it is handed, and that begin and end come around them.
class Collect : public kavolta::ResultWriter {
public:
    explicit Collect(std::vector<long long>& seen) : seen_(seen) {}
    void write(const TargetResult& r) override { seen_.push_back(r.index); }
    void end(const RunSummary& s) override { seen_.push_back(-s.targets); }

private:
    std::vector<long long>& seen_;
};

std::vector<TargetResult> records(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::vector<TargetResult> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TargetResult& r = out[static_cast<std::size_t>(i)];
        r.index = i + 1;
        r.score.d1 = static_cast<double>(random() % 7) / 8;  // few values: many ties
        if (random() % 5 == 0) r.failure = kavolta::ErrorKind::Structure;
    }
    return out;
}

TEST(SortedWriter, TopNIsThePrefixOfTheFullSort) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::vector<TargetResult> all = records(seed, 60);
        // The straightforward order: scored before failed, by d1, then by index.
        std::vector<TargetResult> expected = all;
        std::stable_sort(expected.begin(), expected.end(), [](const TargetResult& a, const TargetResult& b) {
            if (a.ok() != b.ok()) return a.ok();
            return a.ok() && a.score.d1 < b.score.d1;
        });
        for (long long top : {0LL, 1LL, 7LL, 59LL, 60LL, 100LL}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " top " << top);
            std::vector<long long> seen;
            SortedWriter writer(std::make_unique<Collect>(seen), top);
            for (const TargetResult& r : all) writer.write(r);
            writer.end(RunSummary{60, 0, ""});
            std::vector<long long> want;
            for (std::size_t i = 0; i < expected.size() && (top == 0 || static_cast<long long>(i) < top); ++i)
                want.push_back(expected[i].index);
            want.push_back(-60);
            EXPECT_EQ(seen, want);
        }
    }
}

}  // namespace
