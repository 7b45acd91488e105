/*
 * Builds the family's boards, each joining a key map, a product id and a settings prefix to a
 * factory for its Mad60QLink. They all go through entry(), and function-local statics keep them
 * for the whole run, so callers may hold the returned references. The two V2 functions build one
 * board per product id.
 */
#include "drivers/mad60q/mad60q_catalog.h"

#include <algorithm>

#include "drivers/common/text_format.h"
#include "drivers/mad60q/mad60q_link.h"
#include "drivers/mad60q/mad60q_proto.h"

namespace ovik::catalog {

namespace {

// The pid given here must be the one in row: the presence check looks for pid, while the link
// opens the interface by its model's pid. The factory captures row by value, so it depends on
// nothing of the caller's and gives each link its own copy.
std::shared_ptr<const Board> entry(const std::string& id, const std::string& title,
                                   const HidHelpers::KeyMapWithLeds& map, int pid,
                                   const std::string& prefix, Fgg2Model row,
                                   bool blendCard = false) {
    auto b = std::make_shared<Board>(
        id, title, map.keys, Mad60Q::vid, pid, -1, prefix,
        [row]() -> std::shared_ptr<FrameLink> { return std::make_shared<Mad60QLink>(row); },
        [pid] { return Mad60Q::isPresent(pid); });
    b->withLeds(map.leds);
    if (blendCard) b->blend = Board::Switch{Mad60Q::blendOn, Mad60Q::setBlendOn};
    return b;
}

}  // namespace

const std::shared_ptr<const Board>& mad60q() {
    // The Quattro's LED blending has a card of its own.
    static const auto b = entry("mad60q", "MAD LIGHT 60 Quattro", Mad60Q::map(), 0x3213,
                                "lights.mad60q.", Fgg2Model::quattro(), true);
    return b;
}

const std::shared_ptr<const Board>& titan68() {
    static const auto b = entry("titan68", "TITAN68 Turbo", Mad60Q::titanMap(), 0x31D1,
                                "lights.titan68.", Fgg2Model::titan68());
    return b;
}

const std::shared_ptr<const Board>& mad75dual() {
    static const auto b = entry("mad75dual", "MAD 75 Dual · 测试", Mad60Q::mad75dualMap(), 0x3292,
                                "lights.mad75dual.", Fgg2Model::mad75dual());
    return b;
}

const std::vector<std::shared_ptr<const Board>>& mad60v2() {
    static const auto list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        const auto& pids = Fgg2Model::mad60v2Pids();
        for (size_t i = 0; i < pids.size(); ++i) {
            // The first product id has the bare board id and the others a lower-case hex suffix:
            // 0x0A1B would give mad60v2-0a1b. Reordering the list therefore changes ids.
            const std::string id = i == 0 ? "mad60v2" : format("mad60v2-%04x", unsigned(pids[i]));
            out.push_back(entry(id, "MAD 60 V2", Mad60Q::mad60v2Map(), pids[i], "lights.mad60v2.",
                                Fgg2Model::mad60v2(pids[i])));
        }
        return out;
    }();
    return list;
}

const std::vector<std::shared_ptr<const Board>>& mad68v2() {
    static const auto list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        // A copy, since the Dual ids are appended to it. They come after the others, so the bare
        // id goes to the first plain MAD 68 V2.
        std::vector<int> pids = Fgg2Model::mad68v2Pids();
        const auto& duals = Fgg2Model::mad68v2DualPids();
        pids.insert(pids.end(), duals.begin(), duals.end());
        for (size_t i = 0; i < pids.size(); ++i) {
            // Being a Dual changes only the title here; the key map, prefix and model factory are
            // the same for both.
            const bool dual = std::find(duals.begin(), duals.end(), pids[i]) != duals.end();
            const std::string id = i == 0 ? "mad68v2" : format("mad68v2-%04x", unsigned(pids[i]));
            out.push_back(entry(id, dual ? "MAD 68 V2 Dual · 测试" : "MAD 68 V2 · 测试",
                                Mad60Q::titanMap(), pids[i], "lights.mad68v2.",
                                Fgg2Model::mad68v2(pids[i])));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
