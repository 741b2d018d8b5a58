#include "programs/program.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/null_stream.h"
#include "core/text.h"
#include "core/warning_filter.h"
#include "programs/options.h"
#include "screen/input_check.h"
#include "screen/run.h"

namespace {

// Reopens the process's standard streams on named files.
class StdStreamRedirector : public kavolta::StreamRedirector {
public:
    StdStreamRedirector() : original_stderr_(dup(STDERR_FILENO)) {}
    ~StdStreamRedirector() override {
        if (original_stderr_ >= 0) close(original_stderr_);
    }

    void reopen_input(const std::string& name) override { reopen(name, "r", stdin); }
    void reopen_output(const std::string& name) override {
        if (defer_output_) {
            deferred_output_ = name;
            return;
        }
        std::cout.flush();
        reopen(name, "w", stdout);
    }
    // The -o file is opened by open_deferred_output(), not as it is met.
    void defer_output() { defer_output_ = true; }
    void open_deferred_output() {
        if (!deferred_output_) return;
        std::cout.flush();
        reopen(*deferred_output_, "w", stdout);
        deferred_output_.reset();
    }
    void reopen_log(const std::string& name) override {
        std::cerr.flush();
        try {
            reopen(name, "w", stderr);
        } catch (...) {
            log_lost_ = true;
            throw;
        }
    }

    // Writes a message where the log stream is, or on the standard error the
    // process started with when the log file could not be opened or written.
    void report(const std::string& message) {
        if (!std::cerr) log_lost_ = true;
        if (log_lost_ && original_stderr_ >= 0) {
            ssize_t ignored = write(original_stderr_, message.data(), message.size());
            (void)ignored;
            return;
        }
        std::cerr << message;
        std::cerr.flush();
    }

private:
    static void reopen(const std::string& name, const char* mode, std::FILE* stream) {
        std::error_code ec;
        bool directory = std::filesystem::is_directory(name, ec);
        if (directory || std::freopen(name.c_str(), mode, stream) == nullptr)
            throw kavolta::Error(kavolta::format("Error : unknow file %s\n", name.c_str()), kavolta::ErrorKind::Output);
    }

    int original_stderr_;
    bool log_lost_ = false;
    bool defer_output_ = false;
    std::optional<std::string> deferred_output_;
};

// Whether the command line asks for --resume or --check, read without a word on the log.
bool defers_results(int argc, char** argv) {
    kavolta::NullStream silent;
    kavolta::NoRedirector none;
    try {
        const kavolta::CommandLine line =
            kavolta::parse_command_line(argc, argv, silent, none, kavolta::ParserMessages::Hidden);
        return !line.exit_status && (line.settings.resume || line.settings.check);
    } catch (const kavolta::Error&) {
        return false;  // the command line is read again, and its error reported
    }
}

}  // namespace

namespace kavolta {

int command_main(int argc, char** argv, const TargetScheduler& schedule) {
    StdStreamRedirector redirect;
    // A resumed run may be refused: its -o file is emptied only once it is
    // accepted. A check writes no results: its -o file is never opened.
    if (defers_results(argc, argv)) redirect.defer_output();
    try {
        kavolta::CommandLine command_line = kavolta::parse_command_line(argc, argv, std::cerr, redirect);
        if (command_line.exit_status) {
            std::cerr.flush();
            return *command_line.exit_status;
        }
        command_line.settings.input_is_terminal = command_line.settings.infile.empty() && isatty(STDIN_FILENO) &&
                                                  command_line.settings.reference_site.empty();
        command_line.settings.log_is_terminal = isatty(STDERR_FILENO);
        // --quiet: the run's warnings are left out of the log (those of the command line itself were written).
        std::optional<QuietStream> quiet;
        if (command_line.settings.quiet) quiet.emplace(std::cerr);
        const RunStreams streams{std::cin, std::cout, std::cerr, [&] { redirect.open_deferred_output(); }};
        int status = command_line.settings.check ? kavolta::check_input_list(command_line.settings, std::cin, std::cerr)
                                                 : kavolta::run(command_line.settings, streams, schedule);
        std::cout.flush();
        if (!std::cout || std::fflush(stdout) != 0) {
            redirect.report("ERROR:\tCannot write the results to the output stream\n");
            return 1;
        }
        std::cerr.flush();
        if (!std::cerr || std::fflush(stderr) != 0) {
            redirect.report(kavolta::format(
                "ERROR:\tCannot write the log to %s\n",
                command_line.settings.errfile.empty() ? "the standard error" : command_line.settings.errfile.c_str()));
            return 1;
        }
        return status;
    } catch (const kavolta::Error& e) {
        std::cout.flush();
        redirect.report(e.what());
        return e.status();
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        redirect.report("ERROR:\tOut of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        redirect.report(kavolta::format("ERROR:\t%s\n", e.what()));
        return 1;
    }
}

}  // namespace kavolta
