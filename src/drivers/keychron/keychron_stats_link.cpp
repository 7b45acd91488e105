/*
 * Turns each finished window of colour pushes into one status line of averages, until the line
 * limit is reached.
 */
#include "drivers/keychron/keychron_stats_link.h"

#include <algorithm>

#include "drivers/common/text_format.h"

namespace ovik {

std::optional<std::string> KeychronStats::pushed(double now, double ms, int miss, int nak,
                                                 bool black) {
    // The push is counted before the limit is checked, so windows go on closing after the last
    // line.
    const auto ended = windows_.sent(now, ms);
    if (!ended || lines_ >= linesMax) return std::nullopt;
    const FrameWindows::Window& w = ended->window;
    const Tally& t = ended->tally;
    // The divisors are at least 1, so a window without whole frames prints 0.0ms.
    std::string line = format(
        "10 秒统计:%.1f 帧/秒,每帧推色平均 %.1fms、最长 %.0fms,平均每帧 %.1f 包(没变的包不发),"
        "累计没回包 %d / 失败 %d;整帧(含熄灭用的区域表 / 亮度)平均 %.1fms%s",
        w.rate(), w.avgMs(), w.maxMs, double(t.packets) / std::max(w.frames, 1), miss, nak,
        t.sendMs / std::max(t.sendN, 1), black ? ",熄灭模式" : "");
    if (t.rxGroups > 0)
        line += format(";接收器每包:写 %.1fms、等回包 %.1fms", t.rxWriteMs / t.rxGroups,
                       t.rxAckMs / t.rxGroups);
    ++lines_;
    return line;
}

}  // namespace ovik
