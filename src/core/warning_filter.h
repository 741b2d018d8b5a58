// A log without warnings (--quiet): lines that begin with "WARNING:" are left out, every other line passes whole.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace kavolta {

class WarningFilter : public std::streambuf {
public:
    explicit WarningFilter(std::streambuf* out) : out_(out) {}
    ~WarningFilter() override;
    WarningFilter(const WarningFilter&) = delete;
    WarningFilter& operator=(const WarningFilter&) = delete;

protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Passes on a partial line that cannot become a warning, then flushes.
    int sync() override;

private:
    bool may_be_warning() const;
    void pass_line();
    std::streambuf* out_;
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
