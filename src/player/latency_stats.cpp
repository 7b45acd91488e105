/*
 * Collects press-to-send delays and frame gaps as frames ship, then logs their quantiles and
 * empties both lists after a minute. Time is checked only when a frame is tracked, so a period can
 * run longer.
 */
#include "player/latency_stats.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "log/lights_log.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/thread_check.h"

namespace ovik {

namespace {

// The entry at index min(n - 1, n x p) of the list sorted ascending; 0 for an
// empty list.
double quantile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t n = sorted.size();
    // With 10 entries, p = 0.95 gives index 9, the largest.
    return sorted[std::min(n - 1, size_t(double(n) * p))];
}

}  // namespace

LatencyStats::LatencyStats(std::string boardId, bool enabled)
    : boardId_(std::move(boardId)), enabled_(enabled) {}

OVIK_FRAME_PATH void LatencyStats::track(const Presses& presses, double now) {
    platform::assertPlayerThread();
    // Gaps of a second or more are left out, and the first frame has none to measure.
    if (outAt_ > 0 && now - outAt_ < 1) outGap_.push_back((now - outAt_) * 1000);
    outAt_ = now;
    for (const Press& p : presses) {
        // Presses up to the newest time already measured are skipped, so one still listed in later
        // frames counts once.
        if (p.t <= lastPressT_) continue;
        lat_.push_back((now - p.t) * 1000);
        lastPressT_ = p.t;
    }
    if (periodAt_ == 0) periodAt_ = now;
    if (now - periodAt_ < 60) return;
    // log() reads lat_.back(), so it must not run on an empty list.
    if (!lat_.empty()) log();
    lat_.clear();
    outGap_.clear();
    periodAt_ = now;
}

void LatencyStats::log() {
    std::sort(lat_.begin(), lat_.end());
    std::sort(outGap_.begin(), outGap_.end());
    const double gapMax = outGap_.empty() ? 0 : outGap_.back();
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "[卡顿] %s 按键到发出 1 分钟 %d 次:p50 %.0fms、p95 %.0fms、最长 %.0fms;"
                  "出画面间隔 p50 %.0fms、p95 %.0fms、最长 %.0fms",
                  boardId_.c_str(), int(lat_.size()), quantile(lat_, 0.5), quantile(lat_, 0.95),
                  lat_.back(), quantile(outGap_, 0.5), quantile(outGap_, 0.95), gapMax);
    LightsLog::write(buf);
    ++lines_;
}

}  // namespace ovik
