// The significance of a score: the P-value is the extreme-value tail of the null model, computed without losing
// the far tail's digits, and the E-value is the P-value times the sites searched.
#include "search/significance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavolta {
namespace {

// 1 - exp(-exp(-z)) in long double, the way the formula reads.
double straightforward_p(const NullModel& m, double score, int r, int t) {
    const long double x = 0.5L * std::log(static_cast<long double>(r) * static_cast<long double>(t));
    const long double z = (score - (m.location_intercept + m.location_slope * x)) /
                          std::exp(m.log_scale_intercept + m.log_scale_slope * x);
    return static_cast<double>(1.0L - std::exp(-std::exp(-z)));
}

TEST(Significance, PValueIsTheNullModelsTailComputedStraightforwardly) {
    const NullModel fixed{0.1, 0.08, -1.5, -0.3};
    const struct {
        double score;
        int r, t;
    } cases[] = {{0.1, 30, 30}, {0.4, 30, 30}, {0.5, 43, 28}, {0.65, 12, 61}, {0.8, 45, 45}, {0.0, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        const double p = p_value(fixed, c.score, c.r, c.t);
        EXPECT_NEAR(p, straightforward_p(fixed, c.score, c.r, c.t), 1e-12 * std::max(p, 1e-3));
        EXPECT_GT(p, 0.0);
        EXPECT_LE(p, 1.0);
    }
    // Far in the tail 1 - exp(-e) is e - e^2/2 to the last digit, where 1 - (a double near 1) is 0.
    const double z = 40.0, score = 0.1 + 0.25 * z;
    const NullModel flat{0.1, 0.0, std::log(0.25), 0.0};
    const double e = std::exp(-z);
    EXPECT_DOUBLE_EQ(p_value(flat, score, 30, 30), e - e * e / 2);
    EXPECT_EQ(1.0 - std::exp(-e), 0.0);
}

TEST(Significance, EValueIsThePValueTimesTheSitesSearched) {
    const NullModel model = null_model("default");
    const double p = p_value(model, 0.6, 40, 35);
    for (const long long sites : {1LL, 69LL, 1000LL, 250000000LL}) {
        const Significance s = significance(model, 0.6, 40, 35, sites);
        EXPECT_EQ(s.p_value, p);
        EXPECT_EQ(s.e_value, p * static_cast<double>(sites));
    }
}

// The shipped models: a better score is more significant, the score weighs d1 twice as d2, and a mode the table
// does not know is scored as the default grid.
TEST(Significance, ShippedModelsOrderScores) {
    for (const char* mode : {"default", "precise", "none"}) {
        SCOPED_TRACE(mode);
        const NullModel m = null_model(mode);
        EXPECT_LT(p_value(m, significance_score(0.3, 0.1), 30, 30), p_value(m, significance_score(0.5, 0.1), 30, 30));
        EXPECT_LT(p_value(m, significance_score(0.5, 0.1), 30, 30), p_value(m, significance_score(0.5, 0.3), 30, 30));
    }
    EXPECT_EQ(significance_score(0.45, 0.15), 1.0 - (2.0 * 0.45 + 0.15) / 3.0);
    EXPECT_EQ(p_value(null_model("some future mode"), 0.55, 30, 30), p_value(null_model("default"), 0.55, 30, 30));
}

}  // namespace
}  // namespace kavolta
