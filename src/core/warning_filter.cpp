#include "core/warning_filter.h"

#include <algorithm>
#include <string_view>

namespace kavolta {

namespace {
constexpr std::string_view kWarning = "WARNING:";
}  // namespace

WarningFilter::~WarningFilter() {
    if (!may_be_warning()) out_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
    out_->pubsync();
}

bool WarningFilter::may_be_warning() const {
    const std::size_t n = std::min(line_.size(), kWarning.size());
    return std::string_view(line_).substr(0, n) == kWarning.substr(0, n);
}

void WarningFilter::pass_line() {
    const bool warning = line_.size() >= kWarning.size() && may_be_warning();
    if (!warning) out_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
    line_.clear();
}

int WarningFilter::overflow(int c) {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    line_.push_back(static_cast<char>(c));
    if (c == '\n') pass_line();
    return c;
}

std::streamsize WarningFilter::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
    return n;
}

int WarningFilter::sync() {
    // A partial line that cannot become a warning is passed on now (a prompt, an error without its line end).
    if (!line_.empty() && !may_be_warning()) {
        out_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
        line_.clear();
    }
    return out_->pubsync();
}

}  // namespace kavolta
