// The interface of every output of a run: it is given the run's header, then each target's record in input order.
#pragma once

#include <string>

#include "report/target_result.h"

namespace kavolta {

// What a finished run adds to its header.
struct RunSummary {
    long long targets = 0;    // target lines of the input list
    long long failed = 0;     // targets that could not be loaded or scored
    std::string list_digest;  // of every site line of the input list with its line number (see TargetSource)
};

class ResultWriter {
public:
    virtual ~ResultWriter() = default;
    virtual void begin(const RunInfo&) {}
    // Called for every target, failed ones included, in input-list order.
    virtual void write(const TargetResult& result) = 0;
    virtual void end(const RunSummary&) {}
};

}  // namespace kavolta
