#include "screen/target_pipeline.h"

#include <sstream>

#include "core/executor.h"

namespace kavolta {

namespace {

class ExecutorRecords : public TargetRecords {
public:
    ExecutorRecords(TargetSource& source, const ReferenceSite& reference, const RunSettings& settings,
                    std::ostream& log)
        : executor_(
              ExecutorSettings{thread_count(settings), 0, settings.stop}, [&source] { return source.next(); },
              [&source, &reference, &settings, &log](ScreenTarget& target, const JobContext& context) {
                  if (context.on_caller) return score_target(target, source, reference, settings, nullptr, log);
                  std::ostringstream messages;
                  TargetResult result = score_target(target, source, reference, settings, &context.budget, messages);
                  result.log = messages.str();
                  return result;
              }) {}

    std::optional<TargetResult> next() override { return executor_.next(); }

private:
    OrderedExecutor<ScreenTarget, TargetResult> executor_;
};

}  // namespace

std::unique_ptr<TargetRecords> score_targets(TargetSource& source, const ReferenceSite& reference,
                                             const RunSettings& settings, std::ostream& log) {
    return std::make_unique<ExecutorRecords>(source, reference, settings, log);
}

}  // namespace kavolta
