#pragma once

#include <optional>

namespace ovik {

// The "10 秒统计" lines of a streaming link: frames counted per period of
// `every` seconds, at most `maxLines` lines after each open so that a long
// session does not fill the log.
class AulaStats {
  public:
    struct Line {
        int frames;      // sent in the period
        double seconds;  // the period's length
    };

    AulaStats(double every, int maxLines, double now)
        : every_(every), maxLines_(maxLines), since_(now) {}

    // A fresh count from `now` (after an open).
    void restart(double now) {
        frames_ = 0;
        lines_ = 0;
        since_ = now;
    }
    // All lines of this open were logged.
    bool finished() const { return lines_ >= maxLines_; }
    // Counts a frame sent at `now`. At the end of a period: the line to log,
    // and the next period starts.
    std::optional<Line> count(double now) {
        if (finished()) return std::nullopt;
        ++frames_;
        const double elapsed = now - since_;
        if (elapsed < every_) return std::nullopt;
        const Line line{frames_, elapsed};
        frames_ = 0;
        since_ = now;
        ++lines_;
        return line;
    }

  private:
    const double every_;
    const int maxLines_;
    int frames_ = 0;
    int lines_ = 0;
    double since_;
};

}  // namespace ovik
