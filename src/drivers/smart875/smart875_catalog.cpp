/*
 * Builds one Board per product id on the first call and returns the same list afterwards. Each
 * board carries what is needed to open it later: a factory for its link and a check that its
 * interface is present.
 */
#include "drivers/smart875/smart875_catalog.h"

#include "drivers/smart875/smart875_link.h"

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& smart875via() {
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (const int pid : Smart875Via::pids) {
            // The id is also the link's tag, and the key for owed reports is derived from it, so a
            // renamed board would no longer find a hand-back kept under its old id.
            const std::string id = pid == 0x6390 ? "smart875via" : "smart875via-b";
            auto b = std::make_shared<Board>(
                id, "SMART875 VIA（单色）", Smart875Via::keys(), Smart875Via::vid, pid, -1,
                "lights.smart875via.",
                [pid, id]() -> std::shared_ptr<FrameLink> {
                    return std::make_shared<Smart875ViaLink>(pid, Smart875Via::keys(), id);
                },
                [pid] { return Smart875Via::iface(pid) != nullptr; });
            b->withLeds(int64_t(Smart875Via::keys().size()))
                .hinted(Smart875Via::hint)
                .withNotice([] {
                    // Read anew at each call, because the link moves the time: 8 seconds ahead on
                    // the switch to Solid, 0 on release.
                    return std::optional<Notice>(Notice{
                        Smart875Via::noteTitle, Smart875Via::noteDetail, Smart875Via::noteUntil()});
                });
            out.push_back(std::move(b));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
