#include "boards/board.h"

#include <memory>
#include <utility>

#include "boards/calibration.h"
#include "boards/link_sinks.h"
#include "boards/side_sampler.h"

namespace ovik {

namespace {

// The board's key aliases: the calibration's modifier aliases, then the
// Mac-mode swaps of its model for usages the calibration leaves alone.
Board::Alias mergedAliases(const std::string& id, const KeySlots& declared) {
    Board::Alias alias = Calibration::aliases(id, declared);
    const auto& mac = Board::macModeAlias();
    if (auto it = mac.find(id); it != mac.end()) {
        // insert() keeps an existing entry, so the calibration wins.
        for (const auto& pair : it->second) alias.insert(pair);
    }
    return alias;
}

}  // namespace

Board::Board(std::string boardId, std::string boardTitle, KeySlots declared, int boardVid,
             int boardPid, int boardNkroID, std::string boardPrefix, LinkFactory linkFactory,
             Presence presence)
    : id(std::move(boardId)),
      title(std::move(boardTitle)),
      vid(boardVid),
      pid(boardPid),
      nkroID(boardNkroID),
      prefix(std::move(boardPrefix)),
      baseKeys(std::move(declared)),
      // Both read the declared keys, never the calibrated ones.
      keys(Calibration::apply(id, baseKeys)),
      keyAlias(mergedAliases(id, baseKeys)),
      makeLink(std::move(linkFactory)),
      isPresent(std::move(presence)) {}

Board& Board::named(std::string p) {
    product = std::move(p);
    return *this;
}

Board& Board::like(std::string p) {
    productLike = std::move(p);
    return *this;
}

Board& Board::withLeds(int64_t n) {
    leds = n;
    return *this;
}

Board& Board::whiteOnly() {
    mono = true;
    return *this;
}

Board& Board::withSide(SideBar s) {
    side = std::move(s);
    return *this;
}

Board& Board::withStrips(std::vector<std::shared_ptr<const HiveZone>> z) {
    strips = std::move(z);
    return *this;
}

bool Board::sameKeyboard(const Board& other) const {
    if (this == &other) return true;
    if (id == other.id) return true;
    if (prefix == other.prefix) return true;
    return vid == other.vid && pid == other.pid;
}

std::shared_ptr<FrameLink> Board::calLink() const {
    std::shared_ptr<FrameLink> link = makeLink();
    // The side sampler and the strip renderer go onto the driver's own object,
    // the one that builds the reports, so they are attached before the
    // calibration wrapper, which stays outermost. Only the driver's own class
    // decides: a link that makeLink already wrapped gets neither.
    if (side) {
        const SideBar bar = side->tuned();
        if (auto* sink = dynamic_cast<SideBarSink*>(link.get())) {
            auto sampler = std::make_shared<const SideSampler>(bar, keys, prefix);
            // Asked anew for every frame, so the user's switch needs no new link.
            sink->setSide(std::move(sampler), bar.activeCheck(prefix));
        }
    }
    if (!strips.empty()) {
        if (auto* sink = dynamic_cast<StripSink*>(link.get())) {
            sink->setStrips(strips, prefix, leds);
        }
    }
    return Calibration::wrap(id, std::move(link), baseKeys);
}

const std::map<std::string, Board::Alias>& Board::macModeAlias() {
    // The Halo96 swaps Alt and Command in Mac mode; there is deliberately no
    // row for right Alt (230).
    static const std::map<std::string, Alias> table = {
        {"halo96", {{226, 227}, {227, 226}, {231, 230}}},
    };
    return table;
}

}  // namespace ovik
