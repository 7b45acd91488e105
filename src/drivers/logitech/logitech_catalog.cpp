/*
 * Describes the keyboards as shared Board records, each bundling identity, key list, a factory for
 * its link and a presence check. The records live in function-local statics, which C++ initialises
 * once even when threads make the first call together; later calls return the same objects.
 */
#include "drivers/logitech/logitech_catalog.h"

#include "drivers/logitech/g610_link.h"
#include "drivers/logitech/g610_proto.h"
#include "drivers/logitech/g813_link.h"
#include "drivers/logitech/g813_proto.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& g813() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "g813", "G813", G813::keys(), G813::vid, G813::pid, -1, "lights.g813.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<G813Link>(); },
            [] { return G813::isPresent(); });
        // The vendor's mice carry a keyboard collection too.
        board->miceAmongItsInterfaces = true;
        // The flag has to be set before this return, as callers get the board only as const.
        return board;
    }();
    return b;
}

const std::vector<std::shared_ptr<const Board>>& g610() {
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        // The variants differ only in id and product id; the rest of their setup is common.
        struct Row {
            const char* id;
            int pid;
        };
        const Row rows[] = {{"g610", G610Proto::pidWired}, {"g610r", G610Proto::pidOther}};
        std::vector<std::shared_ptr<const Board>> out;
        for (const Row& r : rows) {
            // Both lambdas copy this value because they outlive the loop.
            const int pid = r.pid;
            auto board = std::make_shared<Board>(
                r.id, "G610", G610::keys(), G610::vid, pid, -1, "lights.g610.",
                [pid]() -> std::shared_ptr<FrameLink> { return std::make_shared<G610Link>(pid); },
                [pid] { return G610::isPresent(pid); });
            // The key list comes from the G813's and keeps its LED numbering.
            board->withLeds(int64_t(G813::keys().size())).whiteOnly();
            board->miceAmongItsInterfaces = true;
            out.push_back(std::move(board));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
