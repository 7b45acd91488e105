/*
 * Builds one catalogue board for each GTS68 model on the first call and returns that same list
 * afterwards. A board makes its link and looks for its keyboard only when its callbacks are run.
 */
#include "drivers/gts68/gts68_catalog.h"

#include "drivers/gts68/gts68_link.h"

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& gts68() {
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (const GTS68::Model& m : GTS68::models) {
            // Copied out because the callbacks capture them by value and run long after this loop
            // has ended.
            const int pid = m.pid;
            const std::string id = m.id;
            auto b = std::make_shared<Board>(
                id, m.title, GTS68::map().keys, GTS68::vid, pid, -1, "lights." + id + ".",
                [pid, id]() -> std::shared_ptr<FrameLink> {
                    return std::make_shared<GTS68Link>(pid, id);
                },
                [pid] { return GTS68::iface(pid) != nullptr; });
            b->withLeds(GTS68::leds)
                .hinted(
                    "只支持插线；两侧侧灯不归 Ovik 控制；停止或退出 Ovik 后键盘自动恢复原来的灯效");
            out.push_back(std::move(b));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
