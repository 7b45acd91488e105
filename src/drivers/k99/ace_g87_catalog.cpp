/*
 * Builds the catalogue boards of the ACE, G87 and GK102 keyboards, each on the first call of its
 * accessor and then shared as a const object. A board gets its identity and key layout together
 * with two callbacks, one that makes its link and one that tells whether the keyboard is present.
 * The links are either a K99Link, in places wrapped in an ExtraLink, or an F87ProLink filled in
 * through its Params. The lookups behind the callbacks live mostly in the per-model namespaces of
 * the link headers.
 */
#include "drivers/k99/ace_g87_catalog.h"

#include <string>
#include <utility>

#include "boards/extra_link.h"
#include "boards/hid_find.h"
#include "drivers/common/usage_hint.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/k99/ace_g87_link.h"
#include "drivers/k99/k99_link.h"
#include "drivers/k99/mchose_rx_link.h"

namespace ovik::catalog {

namespace {

using BoardRef = std::shared_ptr<const Board>;

// Most entries need just the ids and a tag. The receiver entry also passes yield, a test for when
// the link should keep quiet, and like, the name that picks out its device; left out, they stay
// empty.
std::shared_ptr<FrameLink> k99(int vid, int pid, std::string tag, std::function<bool()> yield = {},
                               std::optional<std::string> like = std::nullopt) {
    K99Link::Options o;
    o.vid = vid;
    o.pid = pid;
    o.tag = std::move(tag);
    o.yield = std::move(yield);
    o.like = std::move(like);
    return std::make_shared<K99Link>(std::move(o));
}

// Makes the pointer const once the setup calls are done. Calls such as withLeds change the board
// in place and need the mutable pointer, so they must come before this.
BoardRef freeze(std::shared_ptr<Board> b) {
    return std::shared_ptr<const Board>(std::move(b));
}

}  // namespace

// The function-local static is initialised once even if several threads call at the same time, and
// the returned reference stays valid until the program ends. The other accessors rely on the same
// rule.
const BoardRef& ace75() {
    static const BoardRef b = [] {
        auto board = std::make_shared<Board>(
            "ace75", "ACE 75", ACE75::keys(), ACE75::vid, ACE75::pid8k, 1, "lights.ace75.",
            []() -> std::shared_ptr<FrameLink> {
                // Always wrapped, so an extra list added to the map later takes
                // effect without touching the entry.
                return std::make_shared<ExtraLink>(k99(ACE75::vid, ACE75::pid8k, "ace75"),
                                                   ACE75::extra());
            },
            [] { return ACE75::isPresent(ACE75::pid8k); });
        // Its measured map is part of its declared one since then.
        board->calibrationFoldedAt("2026-10-29 18:02");
        return freeze(std::move(board));
    }();
    return b;
}

// The same keyboard under its other product id. Title, key layout and the lights.ace75. string
// equal those of ace75(); the board id, link tag and product id must differ to keep the two apart.
const BoardRef& ace75k16() {
    static const BoardRef b = freeze(std::make_shared<Board>(
        "ace75k16", "ACE 75", ACE75::keys(), ACE75::vid, ACE75::pid16k, 1, "lights.ace75.",
        [] { return k99(ACE75::vid, ACE75::pid16k, "ace75k16"); },
        [] { return ACE75::isPresent(ACE75::pid16k); }));
    return b;
}

const std::vector<BoardRef>& ace68() {
    static const std::vector<BoardRef> list = [] {
        std::vector<BoardRef> out;
        // One board per row of ACE68::models(), in that order. The row's id serves as board id, as
        // link tag and inside the lights string, for example lights.ace68pro., so two rows must
        // not share one.
        for (const auto& m : ACE68::models()) {
            auto loaded = UnitKeyMap::load(m.map);
            // Copied out of the loaded map because the link callback needs the pairs long after
            // this loop pass. The callbacks capture them and the model by value for that reason.
            ExtraLink::Pairs extra(loaded.extra.begin(), loaded.extra.end());
            out.push_back(freeze(std::make_shared<Board>(
                m.id, m.title, std::move(loaded.keys), m.vid, m.pid, 1, "lights." + m.id + ".",
                [m, extra]() -> std::shared_ptr<FrameLink> {
                    auto inner = k99(m.vid, m.pid, m.id);
                    // Models whose map lists no extra pairs use the plain link. The two returns
                    // have different pointer types, which is why the lambda spells out its return
                    // type.
                    if (extra.empty()) return inner;
                    return std::make_shared<ExtraLink>(std::move(inner), extra);
                },
                [m] { return ACE68::isPresent(m); })));
        }
        return out;
    }();
    return list;
}

const BoardRef& g87v1() {
    static const BoardRef b = [] {
        auto board = std::make_shared<Board>(
            "g87v1", "G87 V1", G87V1::keys(), G87V1::vid, G87V1::pid, -1, "lights.g87v1.",
            []() -> std::shared_ptr<FrameLink> {
                F87ProLink::Params p;
                // Passed as a function, so the link can look the interface up again after a replug
                // instead of being tied to one device found here.
                p.iface = [] { return G87V1::iface(); };
                p.keys = G87V1::keys();
                p.tag = G87V1::tag;
                p.keepAlive = F87Pro::k916KeepAlive;
                return std::make_shared<F87ProLink>(std::move(p));
            },
            [] { return G87V1::isPresent(); });
        // The setup is done before freeze, and these calls alter the board itself, so their return
        // value can be dropped.
        board->withLeds(126).hinted(UsageHint::stopBeforeUnplug);
        return freeze(std::move(board));
    }();
    return b;
}

// The cable entry for the 8K product id. It shares its key layout and the lights.g87v2. string
// with g87v2rx(), so a change to either belongs in both.
const BoardRef& g87v2() {
    static const BoardRef b = freeze(std::make_shared<Board>(
        "g87v2", "G87 V2 · 有线", G87V2::keys(), G87V2::vid, G87V2::pid8k, 1, "lights.g87v2.",
        []() -> std::shared_ptr<FrameLink> {
            return std::make_shared<ExtraLink>(k99(G87V2::vid, G87V2::pid8k, "g87v2"),
                                               G87V2::spaceExtra());
        },
        [] { return G87V2::isWiredPresent(); }));
    return b;
}

// The receiver is found by its own ids plus the name G87V2::rxName. Its presence test also demands
// that the cable is absent, so this entry and g87v2() are not both reported present for the same
// state of the bus.
const BoardRef& g87v2rx() {
    static const BoardRef b = [] {
        auto board = std::make_shared<Board>(
            "g87v2rx", "G87 V2 · 2.4G", G87V2::keys(), Mchose::vid, Mchose::pid, 1, "lights.g87v2.",
            []() -> std::shared_ptr<FrameLink> {
                // With the cable plugged in the wired entry owns the keyboard,
                // so the receiver link keeps quiet.
                return std::make_shared<ExtraLink>(
                    k99(Mchose::vid, Mchose::pid, "g87v2rx", [] { return G87V2::isWiredPresent(); },
                        G87V2::rxName),
                    G87V2::spaceExtra());
            },
            [] { return Mchose::isPresent(G87V2::rxName) && !G87V2::isWiredPresent(); });
        board->like(G87V2::rxName).sleepsWhenIdle().throughReceiver();
        return freeze(std::move(board));
    }();
    return b;
}

// The 1K model has its own key map and lights string, and speaks through F87ProLink instead of
// K99Link. It counts as present only if iface1k() finds a usable interface; a matching product id
// alone is not enough.
const BoardRef& g87v2k1() {
    static const BoardRef b = [] {
        auto board = std::make_shared<Board>(
            "g87v2k1", "G87 V2 · 1K 有线", G87V2::keys1k(), G87V2::vid, G87V2::pid1k, -1,
            "lights.g87v2k1.",
            []() -> std::shared_ptr<FrameLink> {
                F87ProLink::Params p;
                p.iface = [] { return G87V2::iface1k(); };
                p.keys = G87V2::keys1k();
                p.tag = G87V2::tag1k;
                // Replaces the head that Params starts with by this model's bytes, and clears
                // length on the next line. g87v1() leaves both at their defaults, so a change to
                // those defaults reaches that entry but not this one.
                p.head.assign(G87V2::head1k.begin(), G87V2::head1k.end());
                p.length = std::nullopt;
                return std::make_shared<F87ProLink>(std::move(p));
            },
            [] { return G87V2::iface1k() != nullptr; });
        board->withLeds(126).hinted(UsageHint::stopBeforeUnplug);
        return freeze(std::move(board));
    }();
    return b;
}

// Set up like the 1K G87 V2, with an own head and no length, but with the GK102's ids, key map and
// interface lookup.
const BoardRef& gk102() {
    static const BoardRef b = [] {
        auto board = std::make_shared<Board>(
            "gk102", "GK102", GK102::keys(), GK102::vid, GK102::pid, -1, "lights.gk102.",
            []() -> std::shared_ptr<FrameLink> {
                F87ProLink::Params p;
                p.iface = [] { return GK102::iface(); };
                p.keys = GK102::keys();
                p.tag = GK102::tag;
                p.head.assign(GK102::head.begin(), GK102::head.end());
                p.length = std::nullopt;
                return std::make_shared<F87ProLink>(std::move(p));
            },
            [] { return GK102::isPresent(); });
        board->withLeds(126).hinted(UsageHint::stopBeforeUnplug);
        return freeze(std::move(board));
    }();
    return b;
}

}  // namespace ovik::catalog
