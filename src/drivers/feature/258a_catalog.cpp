/*
 * Builds the catalogue's Board objects for keyboards driven through F87ProLink. Most functions
 * describe their keyboard in an Entry and let make() derive the presence test and the link factory
 * from its id and rule; f87pro() and k98() assemble their boards directly, since they find their
 * keyboards without such a rule. The boards sit in function-local statics, so the first call
 * builds them and later calls return the same objects. Links are created only when a board's
 * factory is called.
 */
#include "drivers/feature/258a_catalog.h"

#include <map>
#include <optional>
#include <string>

#include "boards/key_fit.h"
#include "drivers/common/usage_hint.h"
#include "drivers/feature/258a_link.h"
#include "drivers/feature/f87pro_link.h"

namespace ovik::catalog {

namespace {

using Rule = bool (*)(std::optional<int>);

// One keyboard of the shared vendor and product id, as make() needs it. The entries use designated
// initialisers, so the order of the fields here is also the order they must be written in.
struct Entry {
    const char* id;
    const char* title;
    // A reference, not a copy: it has to name slots that outlive the Entry, as the statics behind
    // the keys() functions do.
    const KeySlots& keys;
    // The test a keyboard's model must pass. The rules used below answer false when there is no
    // model.
    Rule rule;
    double keepAlive = F87Pro::k916KeepAlive;
    bool startPaced = false;
    // Null means that make() attaches no hint.
    const char* hint = nullptr;
};

// The entry's keyboard: the one its link holds, else one whose model is its
// own. The presence test and the link ask the same, so a link never opens a
// keyboard of another model behind the same ids.
platform::HidDeviceRef ownIface(const std::string& id, Rule rule) {
    return F87Pro::iface(id, rule);
}

std::shared_ptr<const Board> make(Entry e) {
    // The lambdas below outlive `e`, so id and rule are copied out and captured by value.
    const std::string id = e.id;
    const Rule rule = e.rule;
    auto link = [id, rule, keepAlive = e.keepAlive,
                 startPaced = e.startPaced]() -> std::shared_ptr<FrameLink> {
        F87ProLink::Params p;
        // The link gets a lookup to call, not a device found now, so each call searches again.
        // p.keys is not set here, whereas f87pro() and k98() set it.
        p.iface = [id, rule] { return ownIface(id, rule); };
        // The tag is the same id that ownIface() passes to the lookup; the two have to match for
        // the lookup to find the keyboard this link holds.
        p.tag = id;
        p.keepAlive = keepAlive;
        p.startPaced = startPaced;
        return std::make_shared<F87ProLink>(std::move(p));
    };
    // Uses the same id and rule as the link's lookup, so presence and opening can't disagree about
    // which model belongs to this entry.
    auto present = [id, rule] { return ownIface(id, rule) != nullptr; };
    // All entries made here share one vendor and product id, so the rule is what tells them apart.
    // The prefix follows from the id: "sg75" gives "lights.sg75.", and renaming an id changes its
    // prefix too.
    auto b = std::make_shared<Board>(id, e.title, e.keys, F87Pro::vid, F87Pro::pid, -1,
                                     "lights." + id + ".", link, present);
    b->withLeds(126);
    if (e.hint) b->hinted(e.hint);
    return b;
}

// Heart figures on these layouts take one key for another.
const KeySlots& heartAliased(const KeySlots& keys, std::map<int64_t, int64_t> alias) {
    // Returns the same object it was given, so the call can stand in an Entry's initialiser. There
    // it runs once, while the board's static is being built.
    KeyFit::heartAs(keys, std::move(alias));
    return keys;
}

}  // namespace

const std::shared_ptr<const Board>& f87pro() {
    static const std::shared_ptr<const Board> b = [] {
        auto board = std::make_shared<Board>(
            "f87pro", "F87 Pro", F87Pro::keys(), F87Pro::vid, F87Pro::pid, -1, "lights.f87pro.",
            []() -> std::shared_ptr<FrameLink> {
                F87ProLink::Params p;
                // Looks the keyboard up without an id or rule of its own, unlike the entries that
                // go through make().
                p.iface = [] { return F87Pro::iface(); };
                p.keys = F87Pro::keys();
                p.used = F87Pro::used("f87pro");
                return std::make_shared<F87ProLink>(std::move(p));
            },
            [] { return F87Pro::isPresent(); });
        board->withLeds(126).hinted(UsageHint::stopBeforeUnplug);
        // The LED count and hint are set while the board is still mutable; callers get it only as
        // const.
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

const std::shared_ptr<const Board>& aulaF99() {
    // Sets its own keepAlive of 3.0 in place of F87Pro::k916KeepAlive, and has no hint.
    static const std::shared_ptr<const Board> b = make({.id = "aula-f99",
                                                        .title = "F99",
                                                        .keys = AulaF99::keys(),
                                                        .rule = AulaF99::isF99,
                                                        .keepAlive = 3.0});
    return b;
}

const std::shared_ptr<const Board>& aulaF75() {
    // AulaF75::iface() repeats this id and rule for its own lookup, so a change to either must be
    // made in both places.
    static const std::shared_ptr<const Board> b = make({.id = "aula-f75",
                                                        .title = "F75 一代 RGB",
                                                        .keys = AulaF75::keys(),
                                                        .rule = AulaF75::isF75});
    return b;
}

const std::shared_ptr<const Board>& leobogHi98() {
    static const std::shared_ptr<const Board> b = make({.id = "leobog-hi98",
                                                        .title = "Hi98C Pro",
                                                        .keys = LeobogHi98::keys(),
                                                        .rule = LeobogHi98::isHi98,
                                                        .hint = UsageHint::stopBeforeUnplug});
    return b;
}

const std::shared_ptr<const Board>& leobogHi8() {
    // Keeps Entry's defaults for keepAlive, startPaced and hint.
    static const std::shared_ptr<const Board> b = make(
        {.id = "leobog-hi8", .title = "Hi8", .keys = LeobogHi8::keys(), .rule = LeobogHi8::isHi8});
    return b;
}

const std::shared_ptr<const Board>& sg75() {
    static const std::shared_ptr<const Board> b = make({.id = "sg75",
                                                        .title = "SG75",
                                                        .keys = SG75::keys(),
                                                        .rule = SG75::isSG75,
                                                        .hint = UsageHint::stopBeforeUnplug});
    return b;
}

const std::shared_ptr<const Board>& leobogHi75() {
    // The one entry that turns startPaced on; make() passes it to the link's parameters.
    static const std::shared_ptr<const Board> b = make({.id = "leobog-hi75",
                                                        .title = "Hi75 系列 · 有线",
                                                        .keys = LeobogHi75::keys(),
                                                        .rule = LeobogHi75::isHi75,
                                                        .startPaced = true,
                                                        .hint = UsageHint::stopBeforeUnplug});
    return b;
}

const std::shared_ptr<const Board>& lingbaoK98() {
    // Not one of the k98() boards below: this keyboard is recognised by its model under the shared
    // ids, those by their product id.
    static const std::shared_ptr<const Board> b =
        make({.id = "lingbao-k98",
              .title = "K98 · 101 键",
              .keys = heartAliased(LingbaoK98::keys(), {{53, 230}}),
              .rule = LingbaoK98::isK98,
              .hint = UsageHint::stopBeforeUnplug});
    return b;
}

const std::shared_ptr<const Board>& k99v2() {
    static const std::shared_ptr<const Board> b = make({.id = "k99v2",
                                                        .title = "迈从 K99 V2",
                                                        .keys = K99V2::keys(),
                                                        .rule = K99V2::isK99V2,
                                                        .hint = UsageHint::stopBeforeUnplug});
    return b;
}

const std::shared_ptr<const Board>& kx75() {
    static const std::shared_ptr<const Board> b = make({.id = "kx75",
                                                        .title = "迈从 KX75",
                                                        .keys = KX75::keys(),
                                                        .rule = KX75::isKX75,
                                                        .hint = UsageHint::stopBeforeUnplug});
    return b;
}

const std::shared_ptr<const Board>& mchoseG98() {
    // Uses the very same KeySlots object as k99v2(), so only the rule separates the two keyboards.
    // A heart alias registered for one layout would name the other's slots as well.
    static const std::shared_ptr<const Board> b = make({.id = "mchose-g98",
                                                        .title = "迈从 G98 · 测试",
                                                        .keys = MchoseG98::keys(),
                                                        .rule = MchoseG98::isG98,
                                                        .hint = UsageHint::mchoseWired});
    return b;
}

const std::shared_ptr<const Board>& ausdomH75() {
    static const std::shared_ptr<const Board> b =
        make({.id = "ausdom-h75",
              .title = "阿斯盾 H75",
              .keys = heartAliased(AusdomH75::keys(), {{53, 230}}),
              .rule = AusdomH75::isH75,
              .hint = UsageHint::stopBeforeUnplug});
    return b;
}

const std::shared_ptr<const Board>& mxrsScc100() {
    // The alias starts from 65 here, where the two other aliased layouts use 53.
    static const std::shared_ptr<const Board> b =
        make({.id = "mxrskey-scc100",
              .title = "火星之钥 SCC100",
              .keys = heartAliased(MxrsScc100::keys(), {{65, 230}}),
              .rule = MxrsScc100::isSCC100,
              .hint = UsageHint::stopBeforeUnplug});
    return b;
}

const std::vector<std::shared_ptr<const Board>>& k98() {
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        // Each product id gets its own board, but the prefix is the same fixed "lights.k98." for
        // all of them, unlike in make(), where it follows the id.
        for (int pid : K98::pids) {
            const std::string boardId = K98::tag(pid);
            // 0x0195 becomes "K98" with the id "k98"; any other product id is titled "K98 V2",
            // with the id that K98::tag() builds from its number.
            auto board = std::make_shared<Board>(
                boardId, pid == 0x0195 ? "K98" : "K98 V2", K98::keys(), K98::vid, pid, -1,
                "lights.k98.",
                [pid, boardId]() -> std::shared_ptr<FrameLink> {
                    // pid and boardId belong to one pass of the loop, so the factory holds copies
                    // of them.
                    F87ProLink::Params p;
                    p.iface = [pid] { return K98::iface(pid); };
                    p.keys = K98::keys();
                    // Equals the tag K98::iface() passes to its own lookup, since both come from
                    // K98::tag(pid).
                    p.tag = boardId;
                    return std::make_shared<F87ProLink>(std::move(p));
                },
                [pid] { return K98::isPresent(pid); });
            board->withLeds(126).hinted(UsageHint::stopBeforeUnplug);
            out.push_back(std::move(board));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
