// A log without some lines: those that begin with a prefix ("WARNING:" for --quiet) are left out whole, and each
// is handed to a callback that may count it; every other line passes.
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace kavolta {

class WarningFilter : public std::streambuf {
public:
    using Dropped = std::function<void(std::string_view line)>;
    explicit WarningFilter(std::streambuf* out, std::string prefix = "WARNING:", Dropped dropped = {})
        : out_(out), prefix_(std::move(prefix)), dropped_(std::move(dropped)) {}
    // Writes through the stream rather than its buffer of now: whatever buffer
    // the stream is given later (a progress line's) sees the lines too.
    WarningFilter(std::ostream& out, std::string prefix, Dropped dropped)
        : stream_(&out), prefix_(std::move(prefix)), dropped_(std::move(dropped)) {}
    ~WarningFilter() override;
    WarningFilter(const WarningFilter&) = delete;
    WarningFilter& operator=(const WarningFilter&) = delete;

protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Passes on a partial line that cannot become one to leave out, then flushes.
    int sync() override;

private:
    bool may_be_dropped() const;
    void end_line();
    void pass(const std::string& text);
    std::streambuf* out_ = nullptr;
    std::ostream* stream_ = nullptr;
    std::string prefix_;
    Dropped dropped_;
    std::string line_;  // the line being written, held until it can be told apart
};

// Puts a WarningFilter in front of a stream's buffer for its lifetime.
class QuietStream {
public:
    explicit QuietStream(std::ostream& stream) : stream_(stream), original_(stream.rdbuf()), filter_(original_) {
        stream_.rdbuf(&filter_);
    }
    ~QuietStream() {
        stream_.flush();
        stream_.rdbuf(original_);
    }
    QuietStream(const QuietStream&) = delete;
    QuietStream& operator=(const QuietStream&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* original_;
    WarningFilter filter_;
};

}  // namespace kavolta
