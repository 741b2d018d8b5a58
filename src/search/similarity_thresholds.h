// The distances under which two sites count as similar, for each search mode: one place for the report, help and
// docs/precise.md.
#pragma once

#include <array>
#include <string_view>

namespace kavolta {

// Two sites are similar when both distances lie below their thresholds.
struct SimilarityThresholds {
    double d1 = 0.6;
    double d2 = 0.2;

    bool similar(double d1_value, double d2_value) const { return d1_value < d1 && d2_value < d2; }
};

// The thresholds of a search mode, as the records name the mode.
struct ModeThresholds {
    std::string_view mode;
    SimilarityThresholds thresholds;
};

// "default" (the grid search) and "none" (sites scored where they stand): d1 < 0.6 and d2 < 0.2, the rule
// the usage text states. "precise": the precise search finds closer poses for unrelated sites as well as for
// related ones, so d1 needs a lower cut. On 13 labelled sites (148 ordered pairs of different pockets, 36 of
// them of one family), d1 < 0.55 and d2 < 0.2 keeps the sensitivity of d1 < 0.6 (0.86) and lifts the
// specificity from 0.98 to 1.00; d1 < 0.5 would lose sensitivity (0.81). See bench/precise_bench.cpp.
inline constexpr std::array<ModeThresholds, 3> kThresholdsByMode{{
    {"default", {0.6, 0.2}},
    {"precise", {0.55, 0.2}},
    {"none", {0.6, 0.2}},
}};

// The thresholds of a mode; those of "default" for a mode not in the table.
constexpr SimilarityThresholds similarity_thresholds(std::string_view mode) {
    for (const ModeThresholds& m : kThresholdsByMode)
        if (m.mode == mode) return m.thresholds;
    return kThresholdsByMode[0].thresholds;
}

}  // namespace kavolta
