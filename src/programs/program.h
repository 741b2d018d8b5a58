// The whole process of a run: the command line, the standard streams, the run and its exit status.
#pragma once

#include "screen/target_pipeline.h"

namespace kavolta {

// Parses the options (reopening the standard streams on -i, -o, -e; with
// --resume the -o file only once the run is accepted), runs the screen with
// its targets scored as `schedule` arranges, reports an error on the log, and
// returns the process's exit status.
int command_main(int argc, char** argv, const TargetScheduler& schedule);

}  // namespace kavolta
