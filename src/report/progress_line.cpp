#include "report/progress_line.h"

#include <cmath>

#include "core/text.h"

namespace kavolta {

namespace {
const char* const kErase = "\r\033[K";  // to the start of the line, then clear it
constexpr std::size_t kWidth = 79;

std::string duration_text(double seconds) {
    const long long s = std::llround(seconds);
    if (s >= 3600) return format("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return format("%lld:%02lld", s / 60, s % 60);
}
}  // namespace

std::string progress_text(long long done, long long total, double seconds, double best_d1) {
    std::string text = total >= 0 ? format("%lld/%lld targets", done, total) : format("%lld targets", done);
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    text += rate >= 10 ? format("  %.0f/s", rate) : format("  %.2f/s", rate);
    text += "  elapsed " + duration_text(seconds);
    if (total >= 0 && rate > 0) text += "  left " + duration_text(static_cast<double>(total - done) / rate);
    if (best_d1 >= 0) text += format("  best d1 %.4f", best_d1);
    return text.substr(0, kWidth);
}

// Passes text on to the log's own buffer, erasing the progress line first.
class ProgressLine::Filter : public std::streambuf {
public:
    explicit Filter(std::streambuf* target) : target_(target) {}
    bool shown = false;
    std::streambuf* target() { return target_; }
    void put_line(const std::string& text) {
        target_->sputn(kErase, 4);
        target_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
        target_->pubsync();
        shown = !text.empty();
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        hide();
        return target_->sputc(static_cast<char>(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        hide();
        return target_->sputn(s, n);
    }
    int sync() override { return target_->pubsync(); }

private:
    void hide() {
        if (!shown) return;
        target_->sputn(kErase, 4);
        shown = false;
    }
    std::streambuf* target_;
};

ProgressLine::ProgressLine(std::ostream& log, long long total) : log_(log), total_(total) {}

ProgressLine::~ProgressLine() { restore(); }

void ProgressLine::begin(const RunInfo&) {
    log_.flush();
    filter_ = std::make_unique<Filter>(log_.rdbuf());
    original_ = log_.rdbuf(filter_.get());
    start_ = last_draw_ = std::chrono::steady_clock::now();
}

void ProgressLine::draw() {
    const auto now = std::chrono::steady_clock::now();
    last_draw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    log_.flush();
    filter_->put_line(progress_text(done_, total_, seconds, best_d1_));
}

void ProgressLine::write(const TargetResult& result) {
    if (!filter_) return;
    ++done_;
    if (result.ok() && std::isfinite(result.score.d1) && (best_d1_ < 0 || result.score.d1 < best_d1_))
        best_d1_ = result.score.d1;
    // Redrawn at most ten times a second, and whenever log text erased it.
    if (!filter_->shown || done_ == 1 ||
        std::chrono::steady_clock::now() - last_draw_ >= std::chrono::milliseconds(100))
        draw();
}

void ProgressLine::end(const RunSummary&) { restore(); }

void ProgressLine::restore() {
    if (!filter_) return;
    log_.flush();
    if (filter_->shown) filter_->put_line("");
    log_.rdbuf(original_);
    filter_.reset();
}

}  // namespace kavolta
