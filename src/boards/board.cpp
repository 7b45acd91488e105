#include "boards/board.h"

#include <memory>
#include <utility>

#include "boards/calibration.h"
#include "boards/link_sinks.h"
#include "boards/side_sampler.h"

namespace ovik {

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
      keys(Calibration::apply(id, baseKeys, calibration)),
      keyAlias(Calibration::aliases(id, baseKeys, calibration)),
      idle(IdleRule::plain(id)),
      makeLink(std::move(linkFactory)),
      isPresent(std::move(presence)) {}

Board& Board::sleepsWhenIdle() {
    idle.wireless = true;
    return *this;
}

Board& Board::throughReceiver() {
    viaReceiver = true;
    return *this;
}

Board& Board::sendsKeys(KeyReports reports) {
    keyReports = reports;
    return *this;
}

Board& Board::idleMinutesUnder(std::string key) {
    idle.minutesKey = std::move(key);
    return *this;
}

Board& Board::calibrationFoldedAt(std::string stamp) {
    calibration.foldedAt = std::move(stamp);
    keys = Calibration::apply(id, baseKeys, calibration);
    keyAlias = Calibration::aliases(id, baseKeys, calibration);
    for (const auto& pair : macSwaps_) keyAlias.insert(pair);
    return *this;
}

Board& Board::lightsItsOwnLeds(std::set<int64_t> leds) {
    calibration.ownLeds = std::move(leds);
    return *this;
}

Board& Board::calibrationStartsAt(int64_t slot) {
    calibration.firstSlot = slot;
    return *this;
}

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

Board& Board::hinted(Hint h) {
    hint = std::move(h);
    return *this;
}

Board& Board::hinted(std::string text) {
    hint = [t = std::move(text)]() -> std::optional<std::string> { return t; };
    return *this;
}

Board& Board::withNotice(NoticeSource n) {
    notice = std::move(n);
    return *this;
}

Board& Board::withStripCard(std::function<bool()> shown) {
    stripCard = std::move(shown);
    return *this;
}

Board& Board::swapsInMacMode(const Alias& swaps) {
    // insert() keeps an existing entry, so the calibration wins.
    for (const auto& pair : swaps) {
        keyAlias.insert(pair);
        macSwaps_.insert(pair);
    }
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
    return Calibration::wrap(id, std::move(link), baseKeys, calibration);
}

}  // namespace ovik
