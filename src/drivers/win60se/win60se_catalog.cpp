/*
 * Describes the WIN 60 SE as a Board: its key map, ids, LED count, presence check and the factory
 * for its link.
 */
#include "drivers/win60se/win60se_catalog.h"

#include "boards/extra_link.h"
#include "drivers/win60se/win60se_link.h"
#include "drivers/win60se/win60se_proto.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& aulaWin60se() {
    static const std::shared_ptr<const Board> b = [] {
        const ExtraLeds extra = AulaWin60Se::map().extra;
        auto board = std::make_shared<Board>(
            "aula-win60se", "WIN 60 SE · 测试", AulaWin60Se::map().keys, AulaWin60SeProto::vid,
            AulaWin60SeProto::pid, -1, "lights.aula-win60se.",
            [extra]() -> std::shared_ptr<FrameLink> {
                // Every call makes a fresh link, wrapped in an ExtraLink with the map's extra
                // LEDs; the captured copy of extra keeps the factory independent of this
                // initialiser's locals.
                return std::make_shared<ExtraLink>(std::make_shared<AulaWin60SeLink>(), extra);
            },
            [] { return AulaWin60Se::isPresent(); });
        board->withLeds(AulaWin60SeProto::leds);
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

}  // namespace ovik::catalog
