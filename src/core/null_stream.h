// A stream that discards what is written to it: for messages that belong to an output not asked for.
#pragma once

#include <ostream>
#include <streambuf>

namespace kavolta {

class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(&buffer_) {}

private:
    class Buffer : public std::streambuf {
    protected:
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    Buffer buffer_;
};

}  // namespace kavolta
