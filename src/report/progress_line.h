// A self-updating progress line on a terminal log: targets done, rate, elapsed time, time left, best d1.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "report/result_writer.h"

namespace kavolta {

// The line's text: "12/40 targets  3.1/s  elapsed 0:04  left 0:09  best d1 0.2134";
// without a known total (`total` < 0) the count stands alone and no time left is given.
std::string progress_text(long long done, long long total, double seconds, double best_d1);

// Draws the line on `log` after each target (at most ten times a second) and
// erases it at the end. While it is shown, any other text written to `log`
// first erases it, so that log messages never share its line; it is drawn
// again after the next target. Only for a log that is a terminal.
class ProgressLine : public ResultWriter {
public:
    ProgressLine(std::ostream& log, long long total);
    ~ProgressLine() override;
    void begin(const RunInfo& run) override;
    void write(const TargetResult& result) override;
    void end(const RunSummary& summary) override;

private:
    class Filter;
    void draw();
    void restore();
    std::ostream& log_;
    long long total_;
    long long done_ = 0;
    double best_d1_ = -1.0;
    std::unique_ptr<Filter> filter_;
    std::streambuf* original_ = nullptr;
    std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace kavolta
