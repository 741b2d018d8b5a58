// The results text: banner, reference report, and per target its results line and, on request, its details.
#pragma once

#include <ostream>
#include <string>

#include "report/result_writer.h"

namespace kavolta {

class ResultsTextWriter : public ResultWriter {
public:
    // `name` names the stream in the error raised when a write fails.
    ResultsTextWriter(std::ostream& out, std::string name) : out_(out), name_(std::move(name)) {}

    void begin(const RunInfo& run) override;
    // A failed target writes nothing here.
    void write(const TargetResult& result) override;

private:
    void check();

    std::ostream& out_;
    std::string name_;
    const RunInfo* run_ = nullptr;
};

// "Target\tResidue_count\tDistance1..." and the results line of one target.
std::string results_line(const TargetResult& result);

}  // namespace kavolta
