#include "core/warning_filter.h"

#include <algorithm>

namespace kavolta {

WarningFilter::~WarningFilter() {
    if (!may_be_dropped()) pass(line_);
    if (stream_)
        stream_->flush();
    else
        out_->pubsync();
}

void WarningFilter::pass(const std::string& text) {
    if (stream_)
        stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
    else
        out_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

bool WarningFilter::may_be_dropped() const {
    const std::size_t n = std::min(line_.size(), prefix_.size());
    return std::string_view(line_).substr(0, n) == std::string_view(prefix_).substr(0, n);
}

void WarningFilter::end_line() {
    if (line_.size() >= prefix_.size() && may_be_dropped()) {
        if (dropped_) dropped_(line_);
    } else {
        pass(line_);
    }
    line_.clear();
}

int WarningFilter::overflow(int c) {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    line_.push_back(static_cast<char>(c));
    if (c == '\n') end_line();
    return c;
}

std::streamsize WarningFilter::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
    return n;
}

int WarningFilter::sync() {
    // A partial line that cannot become one to leave out is passed on now (an error without its line end).
    if (!line_.empty() && !may_be_dropped()) {
        pass(line_);
        line_.clear();
    }
    if (stream_) return stream_->flush() ? 0 : -1;
    return out_->pubsync();
}

}  // namespace kavolta
