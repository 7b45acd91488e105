#include "drivers/rk/rk98_catalog.h"

#include <cstdio>
#include <string>

#include "drivers/rk/rk98_link.h"

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& rk98() {
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (int pid : RK98::pids) {
            char id[16];
            std::snprintf(id, sizeof id, "rk98-%04x", pid);
            const std::string boardId = pid == 0x00C1 ? "rk98" : id;
            auto board = std::make_shared<Board>(
                boardId, "RK98", RK98::keys(), RK98::vid, pid, -1, "lights.rk98.",
                [pid, boardId]() -> std::shared_ptr<FrameLink> {
                    return std::make_shared<RK98Link>(pid, RK98::keys(), boardId);
                },
                [pid] { return RK98::isPresent(pid); });
            board->withLeds(126);
            out.push_back(std::move(board));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
