// --quiet's log: lines that begin with "WARNING:" are left out whole, however they are written (in pieces, with
// flushes between), and every other line passes, a partial one as soon as it cannot become a warning.

#include <gtest/gtest.h>

#include <sstream>

#include "core/warning_filter.h"

namespace {

TEST(WarningFilter, LeavesOutWarningLinesOnly) {
    std::ostringstream log;
    {
        kavolta::QuietStream quiet(log);
        log << "WARNING:\tone\n" << "ERROR:\ttwo\n";
        log << "WARN" << std::flush << "ING:\tin pieces\nWARNING without a tab is not one\n";
        log << "Reference:\n - Filename\t:\tx.pdb\n";
        log << "WARNING:\tlast, without a line end";
    }
    EXPECT_EQ(log.str(), "ERROR:\ttwo\nWARNING without a tab is not one\nReference:\n - Filename\t:\tx.pdb\n");
}

TEST(WarningFilter, PassesAPartialLineOnFlushOnceItCannotBeAWarning) {
    std::ostringstream log;
    kavolta::QuietStream quiet(log);
    log << "ERROR:\tno line end" << std::flush;
    EXPECT_EQ(log.str(), "ERROR:\tno line end");  // str() reads the stream's own buffer, behind the filter
    log << "\nWARNING:" << std::flush;
    EXPECT_EQ(log.str(), "ERROR:\tno line end\n");
}

}  // namespace
