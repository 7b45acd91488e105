#include "drivers/keychron/keychron_catalog.h"

#include "drivers/keychron/keychron_link.h"
#include "drivers/keychron/keychron_proto.h"

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& keychron() {
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (const KeychronModel& m : Keychron::models()) {
            if (!m.enabled) continue;
            auto board = std::make_shared<Board>(
                m.tag, m.title, Keychron::keys(m), Keychron::vid, m.pid, 4,
                "lights." + m.settingsTag.value_or(m.tag) + ".",
                [m]() -> std::shared_ptr<FrameLink> { return std::make_shared<KeychronLink>(m); },
                [m] { return Keychron::isPresent(m); });
            // One note for every Keychron board: the latest any link published.
            // Its boot report comes under report id 1, its bitmap after a
            // modifier byte.
            board->like(m.nameLike)
                .sendsKeys(Board::KeyReports::bootAsReportOne)
                .withLeds(m.boardLeds())
                .withNotice([]() -> std::optional<Notice> {
                    const Keychron::Note n = Keychron::note();
                    return Notice{n.first, n.second, Keychron::noteUntil()};
                });
            out.push_back(std::move(board));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
