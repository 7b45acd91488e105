#include "drivers/nuvoton/cmk87_catalog.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "boards/hid_find.h"
#include "drivers/common/res_json.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/nuvoton/cmk87_link.h"
#include "drivers/nuvoton/fl_model_link.h"
#include "drivers/nuvoton/nuvoton_catalog.h"
#include "drivers/nuvoton/nuvoton_proto.h"
#include "drivers/qmk/qmk_catalog.h"
#include "log/lights_log.h"

namespace ovik {

namespace CMK87 {

namespace {

const KeyTemplate::Map& raw() {
    static const KeyTemplate::Map m = KeyTemplate::load("cmk87_map");
    return m;
}

struct QuitHook {
    std::mutex lock;  // guards token, generic and owedBy
    QuitHandBack::Token token;
    std::set<std::pair<int, int>> generic;
    // Registry id of a keyboard -> the tag of the link streaming to it, which
    // owes its hand-back under "<tag>.pendingBack".
    std::map<uint64_t, std::string> owedBy;
};

QuitHook& quitHook() {
    static QuitHook h;
    return h;
}

// True once the switch back reached the keyboard; a link's debt there is
// then paid.
bool handBack(const platform::HidDeviceRef& d) {
    const platform::HidHandleRef h = d ? platform::hidOpen(d) : nullptr;
    if (!h) return false;
    const uint8_t off = NuvotonProto::realTimeOff;
    const auto r = NuvotonProto::build(NuvotonProto::realTime, 0, 0, std::span(&off, 1));
    const bool given = r && NuvotonProto::allowed(*r) &&
                       h->setReport(platform::HidReportType::output, NuvotonProto::reportId, *r) ==
                           platform::HidResult::ok;
    h->close();
    std::optional<std::string> tag;
    {
        std::lock_guard g(quitHook().lock);
        const auto it = quitHook().owedBy.find(d->info().registryId);
        if (it != quitHook().owedBy.end()) {
            tag = it->second;
            if (given) quitHook().owedBy.erase(it);
        }
    }
    if (tag && given) {
        // The debt of this keyboard alone: another of the model owes its own.
        const OwedHandBack owed(*tag + ".pendingBack");
        owed.bind(d->info());
        owed.clear();
    } else if (tag) {
        LightsLog::write("[" + *tag + "] 退出时切回键盘自带灯效没写出去,下次启动再切回");
    }
    return given;
}

}  // namespace

const KeySlots& keys() {
    return raw().keys;
}

const ExtraLeds& extra() {
    return raw().extra;
}

std::vector<platform::HidDeviceRef> vendorIfaces(int vid, int pid) {
    std::vector<platform::HidDeviceRef> out;
    for (const auto& d : HidFind::devices({.vendorId = uint32_t(vid),
                         .productId = uint32_t(pid),
                         .primaryUsagePage = NuvotonProto::usagePage,
                         .primaryUsage = NuvotonProto::usage})) {
        const auto& info = d->info();
        if (info.has(platform::HidProperty::product) && info.product == product) out.push_back(d);
    }
    return out;
}

platform::HidDeviceRef vendorIface(int vid, int pid, const Accept& accept) {
    for (const auto& d : vendorIfaces(vid, pid)) {
        if (!accept || accept(d)) return d;
    }
    return nullptr;
}

platform::HidDeviceRef iface(int vid, int pid, LinkTime& time) {
    return vendorIface(vid, pid, [&time](const platform::HidDeviceRef& d) {
        const auto model = FlModel::of(d, time);
        return !model || model->find("K217") != std::string::npos;
    });
}

bool isPresent(int vid, int pid) {
    return isPresent(vid, pid, *LinkTime::system());
}

bool isPresent(int vid, int pid, LinkTime& time) {
    return iface(vid, pid, time) != nullptr;
}

void restoreOnboard() {
    // One listing of the interfaces serves every lookup below: on a slow hub
    // each listing costs an exchange, and the quit gives this its share of a
    // fixed budget.
    const HidFind::OneListing listing;
    std::set<uint64_t> done;
    // Every keyboard on the ids, not only the first: a CMK87 and an FL980
    // in Mac mode share them.
    for (const NuvotonIds ids : {mac, win, FL980::win}) {
        for (const auto& d : vendorIfaces(ids.vid, ids.pid)) {
            if (!done.contains(d->info().registryId) && handBack(d))
                done.insert(d->info().registryId);
        }
    }
    std::set<std::pair<int, int>> generic;
    {
        std::lock_guard g(quitHook().lock);
        generic = quitHook().generic;
    }
    // Generic boards have other product names; their links found them by
    // ids and usage alone, and so does the hand-back.
    for (const auto& [vid, pid] : generic) {
        for (const auto& d : Nuvoton::ifaces(vid, pid)) {
            if (!done.contains(d->info().registryId) && handBack(d))
                done.insert(d->info().registryId);
        }
    }
}

void hookQuit(std::optional<std::pair<int, int>> genericIds) {
    auto& h = quitHook();
    std::lock_guard g(h.lock);
    if (genericIds) h.generic.insert(*genericIds);
    // One hand-back for the family: it writes to every keyboard on the ids,
    // so it waits until no Nuvoton link is writing.
    if (!h.token) h.token = QuitHandBack::enrol("cmk87", fence(), [] { restoreOnboard(); });
}

void noteOwed(uint64_t registryId, const std::string& tag) {
    auto& h = quitHook();
    std::lock_guard g(h.lock);
    h.owedBy[registryId] = tag;
}

const std::shared_ptr<WriteFence>& fence() {
    static const auto f = std::make_shared<WriteFence>();
    return f;
}

void resetQuitHookForTesting() {
    auto& h = quitHook();
    std::lock_guard g(h.lock);
    h.token.reset();
    h.generic.clear();
    h.owedBy.clear();
    fence()->reopenForTesting();
}

}  // namespace CMK87

namespace FL980 {

namespace {

struct Raw {
    KeySlots keys;
    ExtraLeds extra;
};

const Raw& raw() {
    static const Raw r = [] {
        const auto root = ResJson::object("fl980_map");
        if (!root) return Raw{};
        return Raw{QmkUnitMap::keysOf(*root, KeyMap::k99()), KeyMap::extraOf(*root)};
    }();
    return r;
}

}  // namespace

const KeySlots& keys() {
    return raw().keys;
}

const ExtraLeds& extra() {
    return raw().extra;
}

platform::HidDeviceRef iface(int vid, int pid, LinkTime& time) {
    return CMK87::vendorIface(vid, pid, [vid, &time](const platform::HidDeviceRef& d) {
        if (const auto model = FlModel::of(d, time))
            return model->find("K220") != std::string::npos;
        return vid == win.vid;
    });
}

bool isPresent(int vid, int pid) {
    return isPresent(vid, pid, *LinkTime::system());
}

bool isPresent(int vid, int pid, LinkTime& time) {
    return iface(vid, pid, time) != nullptr;
}

}  // namespace FL980

namespace catalog {

namespace {

// The board's keyboard, by its model: the presence test and the link ask the
// same, so a link never opens the keyboard of the other model on shared ids.
using Finder = platform::HidDeviceRef (*)(int vid, int pid, LinkTime& time);

std::shared_ptr<const Board> nuvotonBoard(const std::string& id, const std::string& title,
                                          NuvotonIds ids, const std::string& prefix,
                                          const KeySlots& keys, const ExtraLeds& extra,
                                          Finder find) {
    CMK87Link::Options link{
        .vid = ids.vid,
        .pid = ids.pid,
        .tag = id,
        .extra = extra,
        .anyProduct = false,
        .iface = [ids, find] { return find(ids.vid, ids.pid, *LinkTime::system()); }};
    auto board = std::make_shared<Board>(
        id, title, keys, ids.vid, ids.pid, /*nkroID=*/-1, prefix,
        [link = std::move(link)] { return std::make_shared<CMK87Link>(link); },
        [ids, find] { return find(ids.vid, ids.pid, *LinkTime::system()) != nullptr; });
    board->named(CMK87::product);
    board->withLeds(132);
    return board;
}

}  // namespace

const std::shared_ptr<const Board>& cmk87() {
    static const auto b = nuvotonBoard("cmk87", "CMK87", CMK87::mac, "lights.cmk87.", CMK87::keys(),
                                       CMK87::extra(), CMK87::iface);
    return b;
}

const std::shared_ptr<const Board>& cmk87win() {
    static const auto b = nuvotonBoard("cmk87win", "CMK87", CMK87::win, "lights.cmk87.",
                                       CMK87::keys(), CMK87::extra(), CMK87::iface);
    return b;
}

const std::shared_ptr<const Board>& fl980() {
    static const auto b = nuvotonBoard("fl980", "FL980", FL980::win, "lights.fl980.", FL980::keys(),
                                       FL980::extra(), FL980::iface);
    return b;
}

const std::shared_ptr<const Board>& fl980mac() {
    static const auto b = nuvotonBoard("fl980mac", "FL980", CMK87::mac, "lights.fl980.",
                                       FL980::keys(), FL980::extra(), FL980::iface);
    return b;
}

}  // namespace catalog

}  // namespace ovik
