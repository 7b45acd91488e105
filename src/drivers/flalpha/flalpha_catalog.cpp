/*
 * Builds the board descriptions of the keyboards lit by 0xDD frames, one function per model. Each
 * description joins a name, key map and USB ids to two callables: one makes a new link from a
 * FlAlphaLinkConfig, the other checks whether the lighting interface is attached at that moment.
 * The building code does no device lookup itself; that waits until a callable runs. Results sit in
 * function-local statics, so the first call builds them, concurrent first calls are serialised by
 * the language, and the returned references stay valid until static destruction.
 */
#include "drivers/flalpha/flalpha_catalog.h"

#include "boards/extra_link.h"
#include "drivers/common/text_format.h"
#include "drivers/flalpha/flalpha_link.h"
#include "drivers/flalpha/flalpha_proto.h"

namespace ovik::catalog {

namespace {

using Boards = std::vector<std::shared_ptr<const Board>>;

// Takes the settings by value and moves them on, so each link owns its own copy of the key list
// and of the find callable.
std::shared_ptr<FrameLink> linkOf(FlAlphaLinkConfig config) {
    return std::make_shared<FlAlphaLink>(std::move(config));
}

// The keyboards of vendor 0x19F5 send their boot report under report id 1
// and their bitmap after a modifier byte, from an interface that lists the
// keyboard usage among other pairs.
Board& reportsKeysAs19F5(Board& board) {
    // Changes the board in place, so it must run while the caller still holds it as non-const; the
    // result is returned for chaining withLeds and hinted.
    board.keyboardAmongUsages = true;
    return board.sendsKeys(Board::KeyReports::bootAsReportOne);
}

}  // namespace

const Boards& flAlpha75() {
    static const Boards list = [] {
        Boards out;
        for (const int pid : FlAlpha::pids) {
            // The first product id keeps the bare name and the others get a four-digit hex suffix,
            // which keeps ids distinct: 0x1A2 would give "fl-alpha75he-01a2".
            const std::string id = pid == FlAlpha::pids[0]
                                       ? "fl-alpha75he"
                                       : format("fl-alpha75he-%04x", unsigned(pid));
            auto b = std::make_shared<Board>(
                id, "Alpha75 HE", FlAlpha::map().keys, FlAlpha::vid, pid, -1,
                "lights.fl-alpha75he.", [pid] { return linkOf(FlAlphaLinkConfig::alpha75(pid)); },
                [pid] { return FlAlpha::iface(FlAlpha::vid, pid) != nullptr; });
            // Finish the setup before the push_back: the list stores pointers to const boards.
            reportsKeysAs19F5(*b).withLeds(128).hinted(
                "只支持插线；先关掉腹灵网页驱动。停止后如果灯停住不动，按 Fn 切一下灯效或拔插 USB");
            out.push_back(std::move(b));
        }
        return out;
    }();
    return list;
}

const std::shared_ptr<const Board>& readsonHw108() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            ReadsonHw108::tag, "赤暴 HW108", ReadsonHw108::map().keys, ReadsonHw108::vid,
            ReadsonHw108::pid, -1, "lights.readson-hw108.",
            [] {
                // The link's finder and the presence check below both end in ReadsonHw108::iface,
                // so the board counts as present just when the link would find an interface.
                return linkOf(FlAlphaLinkConfig::other(ReadsonHw108::tag, ReadsonHw108::map().keys,
                                                       [] { return ReadsonHw108::iface(); }));
            },
            [] { return ReadsonHw108::isPresent(); });
        board->withLeds(128).hinted("只支持插线（拨到有线档）；先关掉赤暴官方驱动");
        return board;
    }();
    return b;
}

const Boards& rkK99() {
    static const Boards list = [] {
        Boards out;
        for (const int pid : RkK99::pids) {
            const std::string id =
                pid == RkK99::pids[0] ? "rk-k99" : format("rk-k99-%04x", unsigned(pid));
            // The callables outlive this loop pass, so they capture pid by value.
            auto b = std::make_shared<Board>(
                id, "RK K99 星刃", RkK99::map().keys, RkK99::vid, pid, -1, "lights.rk-k99.",
                [pid] { return linkOf(FlAlphaLinkConfig::rk(pid)); },
                [pid] { return RkK99::isPresent(pid); });
            reportsKeysAs19F5(*b).withLeds(112).hinted(
                "只支持插线，2.4G 接收器不支持；先关掉 RK 驱动（桌面版和网页版都关）");
            out.push_back(std::move(b));
        }
        return out;
    }();
    return list;
}

const std::shared_ptr<const Board>& rkR87ProV2() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            RkR87ProV2::tag, "RK R87 Pro V2 · 测试", RkR87ProV2::map().keys, RkR87ProV2::vid,
            RkR87ProV2::pid, -1, "lights.rk-r87prov2.",
            [] { return linkOf(FlAlphaLinkConfig::r87(RkR87ProV2::pid)); },
            [] { return RkR87ProV2::isPresent(); });
        reportsKeysAs19F5(*board).withLeds(128);
        return board;
    }();
    return b;
}

const Boards& vgnFlash68() {
    static const Boards list = [] {
        Boards out;
        for (const int pid : VgnFlash68::pids) {
            const bool plus = pid == 0x2009;
            // The bare id hangs on the value 0x2007 and not on the list order.
            // FlAlphaLinkConfig::flash68 makes the same test, so board id and log tag agree;
            // change both together. Product 0x2009 gives "vgn-flash68-2009", named "VGN Flash68+".
            const std::string id =
                pid == 0x2007 ? "vgn-flash68" : format("vgn-flash68-%04x", unsigned(pid));
            auto b = std::make_shared<Board>(
                id, plus ? "VGN Flash68+" : "VGN Flash68", VgnFlash68::map().keys, VgnFlash68::vid,
                pid, -1, plus ? "lights.vgn-flash68plus." : "lights.vgn-flash68.",
                [pid]() -> std::shared_ptr<FrameLink> {
                    // The board gets the ExtraLink wrapper, built from the frame link and the
                    // map's extra data, and not the FlAlphaLink itself.
                    return std::make_shared<ExtraLink>(linkOf(FlAlphaLinkConfig::flash68(pid)),
                                                       VgnFlash68::map().extra);
                },
                [pid] { return VgnFlash68::isPresent(pid); });
            b->withLeds(73).hinted("只支持插线；用前先关掉 VGN 驱动（V HUB）");
            out.push_back(std::move(b));
        }
        return out;
    }();
    return list;
}

const std::shared_ptr<const Board>& hacker75m() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "hacker75m", "Hacker75M", Hacker75M::map().keys, Hacker75M::vid, Hacker75M::pid, -1,
            "lights.hacker75m.", [] { return linkOf(FlAlphaLinkConfig::hacker(Hacker75M::pid)); },
            [] { return Hacker75M::isPresent(); });
        reportsKeysAs19F5(*board).withLeds(128);
        return board;
    }();
    return b;
}

const std::shared_ptr<const Board>& agx60() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "agx60", "CNCLVTT AGX60", Agx60::map().keys, Agx60::vid, Agx60::pid, -1,
            "lights.agx60.",
            [] {
                // Agx60::iface also tests the product name, so another keyboard with the same ids
                // is not picked up.
                return linkOf(FlAlphaLinkConfig::other("agx60", Agx60::map().keys,
                                                       [] { return Agx60::iface(); }));
            },
            [] { return Agx60::iface() != nullptr; });
        board->withLeds(128);
        return board;
    }();
    return b;
}

}  // namespace ovik::catalog
