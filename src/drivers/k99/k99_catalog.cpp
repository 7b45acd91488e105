#include "drivers/k99/k99_catalog.h"

#include <string>
#include <utility>

#include "boards/extra_link.h"
#include "boards/hid_find.h"
#include "boards/key_map.h"
#include "boards/side_bar.h"
#include "drivers/k99/k99_dither_proto.h"
#include "drivers/k99/k99_link.h"
#include "drivers/k99/mchose_rx_link.h"
#include "platform/files/settings.h"

namespace ovik::catalog {

namespace {

// The G87 V2 answers through the same receiver ids as the K99; its receiver
// says so in its product name, and the K99 entry leaves it alone.
constexpr const char* kG87V2RxName = "G87 V2";

// Ids of the two MIX 87 versions.
constexpr int kMix87Vid = 0x3837, kMix87Pid = 0x300D;
constexpr int kMix87v1Vid = 0x41E4, kMix87v1Pid = 0x2122;

std::shared_ptr<Board> k99Board(std::string id, std::string title, int pid, Board::LinkFactory link,
                                Board::Presence present) {
    auto board = std::make_shared<Board>(std::move(id), std::move(title), KeyMap::k99(),
                                         Mchose::vid, pid, 1, "lights.", std::move(link),
                                         std::move(present));
    board->withSide(SideBar::k99Fw(KeyMap::k99()));
    // The K99 V3's stepped colours, on the receiver and on the cable: the
    // page's switch sets the firmware step the dither assumes (7) or none (1).
    board->dither = Board::Switch{
        [] { return platform::settings().integer(K99Dither::kStepKey, 0) > 1; },
        [](bool on) { platform::settings().set(K99Dither::kStepKey, int64_t{on ? 7 : 1}); }};
    return board;
}

std::shared_ptr<Board> mix87Board(const std::string& id, int vid, int pid) {
    auto link = [id, vid, pid]() -> std::shared_ptr<FrameLink> {
        K99Link::Options o;
        o.vid = vid;
        o.pid = pid;
        o.tag = id;
        auto inner = std::make_shared<K99Link>(std::move(o));
        return std::make_shared<ExtraLink>(std::move(inner), KeyMap::mix87Extra());
    };
    auto present = [vid, pid] {
        return !HidFind::devices({.vendorId = uint32_t(vid), .productId = uint32_t(pid)}).empty();
    };
    return std::make_shared<Board>(id, "MIX 87", KeyMap::mix87(), vid, pid, 1,
                                   "lights." + id + ".", std::move(link), std::move(present));
}

}  // namespace

const std::shared_ptr<const Board>& k99() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = k99Board(
            "k99", "K99 V3 · 2.4G", Mchose::pid,
            []() -> std::shared_ptr<FrameLink> {
                K99Link::Options o;
                o.vid = Mchose::vid;
                o.pid = Mchose::pid;
                o.tag = "k99";
                // The receiver falls silent while the same keyboard is on its cable.
                o.yield = [] { return Mchose::isWiredPresent(); };
                o.unlike = kG87V2RxName;
                o.dither = true;
                return std::make_shared<K99Link>(std::move(o));
            },
            [] {
                return Mchose::isPresent(std::nullopt, kG87V2RxName) && !Mchose::isWiredPresent();
            });
        // Its idle minutes live under the key without a board in it, as
        // the settings files of the first versions have them.
        board->sleepsWhenIdle().idleMinutesUnder("lights.idleMinutes").throughReceiver();
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

const std::shared_ptr<const Board>& k99wired() {
    static const std::shared_ptr<const Board> b = k99Board(
        "k99wired", "K99 V3 · 有线", Mchose::wiredPid,
        []() -> std::shared_ptr<FrameLink> {
            K99Link::Options o;
            o.vid = Mchose::vid;
            o.pid = Mchose::wiredPid;
            o.tag = "k99wired";
            o.dither = true;
            return std::make_shared<K99Link>(std::move(o));
        },
        [] { return Mchose::isWiredPresent(); });
    return b;
}

const std::shared_ptr<const Board>& mix87() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = mix87Board("mix87", kMix87Vid, kMix87Pid);
        // Its measured map is part of its declared one since then.
        board->calibrationFoldedAt("2026-10-23 12:47");
        return board;
    }();
    return b;
}

const std::shared_ptr<const Board>& mix87v1() {
    static const std::shared_ptr<const Board> b = mix87Board("mix87v1", kMix87v1Vid, kMix87v1Pid);
    return b;
}

}  // namespace ovik::catalog
