#include "drivers/keychron/keychron_stats_link.h"

#include <algorithm>

#include "drivers/common/text_format.h"

namespace ovik {

std::optional<std::string> KeychronStats::pushed(double now, double ms, int miss, int nak,
                                                 bool black) {
    const auto w = windows_.sent(now, ms);
    if (!w) return std::nullopt;
    std::optional<std::string> out;
    if (lines_ < linesMax) {
        std::string line = format(
            "10 秒统计:%.1f 帧/秒,每帧推色平均 %.1fms、最长 %.0fms,平均每帧 %.1f 包(没变的包不发),"
            "累计没回包 %d / 失败 %d;整帧(含熄灭用的区域表 / 亮度)平均 %.1fms%s",
            w->rate(), w->avgMs(), w->maxMs, double(packets_) / std::max(w->frames, 1), miss, nak,
            sendMs_ / std::max(sendN_, 1), black ? ",熄灭模式" : "");
        if (rxGroups_ > 0)
            line += format(";接收器每包:写 %.1fms、等回包 %.1fms", rxWriteMs_ / rxGroups_,
                           rxAckMs_ / rxGroups_);
        out = std::move(line);
        ++lines_;
    }
    rxWriteMs_ = rxAckMs_ = 0;
    rxGroups_ = 0;
    packets_ = 0;
    sendMs_ = 0;
    sendN_ = 0;
    return out;
}

}  // namespace ovik
