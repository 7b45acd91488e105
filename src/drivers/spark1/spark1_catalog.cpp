/*
 * Builds the Board that joins the keyboard's key map and ids with a Spark1Link factory, a presence
 * test and a usage hint.
 */
#include "drivers/spark1/spark1_catalog.h"

#include "drivers/common/usage_hint.h"
#include "drivers/spark1/spark1_link.h"
#include "drivers/spark1/spark1_proto.h"

namespace ovik::catalog {

const std::shared_ptr<const Board>& aurora65sl() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            Spark1::tag, "极光65 星闪版", Spark1::keys(), Spark1::vid, Spark1::pid, -1,
            "lights.aurora65sl.",
            []() -> std::shared_ptr<FrameLink> { return std::make_shared<Spark1Link>(); },
            [] { return Spark1::isPresent(); });
        // The hint calls issue() when asked, so trouble reported later still shows on this
        // once-built board.
        board->withLeds(128).hinted(
            [] { return UsageHint::withIssue(Spark1::hint, Spark1::issue()); });
        return board;
    }();
    return b;
}

}  // namespace ovik::catalog
