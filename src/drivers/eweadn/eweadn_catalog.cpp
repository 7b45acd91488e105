#include "drivers/eweadn/eweadn_catalog.h"

#include "boards/key_fit.h"
#include "drivers/eweadn/eweadn_link.h"

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& eweadn() {
    static const auto list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (const Eweadn::Model& m : Eweadn::models()) {
            // Plain names, not a structured binding: the link's maker takes
            // them, which clang 14 (the fuzz builds) cannot do with a binding.
            auto loaded = Eweadn::load(m.map);
            auto& keys = loaded.keys;
            const auto& extra = loaded.extra;
            // Heart figures leave the key of usage 16 out on these layouts.
            if (m.id == "su66" || m.id == "ae64pro" || m.id == "ae64max") {
                KeyFit::dropHeart(keys, {16});
            }
            const int pid = m.pid;
            auto board = std::make_shared<Board>(
                m.id, m.title, keys, m.vid, pid, /*nkroID=*/-1, "lights." + m.id + ".",
                [pid, keys, extra, tag = m.id] {
                    return std::make_shared<EweadnLink>(pid, keys, extra, tag);
                },
                [pid] { return Eweadn::isPresent(pid); });
            board->withLeds(126).withNotice([id = m.id]() -> std::optional<Notice> {
                if (Eweadn::noteBoard() != id) return std::nullopt;
                const Eweadn::Hint n = Eweadn::note();
                return Notice{n.first, n.second, Eweadn::noteUntil()};
            });
            out.push_back(std::move(board));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
