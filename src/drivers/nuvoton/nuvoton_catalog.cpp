/*
 * Turns the probed ids into catalogue boards: it searches the interfaces on each id pair for a
 * generic keyboard, looks its model id up in the table, and builds a board with the keys, extra
 * LEDs and link factory that follow from it. The links search again with the same ids when they
 * need their interface. Model ids come through the cache of FlModel, so repeated searches do not
 * query a keyboard that has already answered.
 */
#include "drivers/nuvoton/nuvoton_catalog.h"

#include <algorithm>
#include <set>

#include "boards/hid_find.h"
#include "drivers/common/text_format.h"
#include "drivers/nuvoton/cmk87_link.h"
#include "drivers/nuvoton/fl_model_link.h"
#include "drivers/nuvoton/nuvoton_table.h"
#include "log/lights_log.h"
#include "platform/session/ovik_run.h"

namespace ovik::Nuvoton {

namespace {

const char* const kFull = "Full";

}  // namespace

std::vector<platform::HidDeviceRef> ifaces(int vid, int pid) {
    return HidFind::devices({.vendorId = uint32_t(vid),
                             .productId = uint32_t(pid),
                             .primaryUsagePage = NuvotonProto::usagePage,
                             .primaryUsage = NuvotonProto::usage});
}

platform::HidDeviceRef iface(int vid, int pid) {
    const auto found = ifaces(vid, pid);
    return found.empty() ? nullptr : found.front();
}

std::optional<std::string> modelID(const platform::HidDeviceRef& device, LinkTime& time) {
    const auto text = FlModel::of(device, time);
    return text ? idOfText(*text) : std::nullopt;
}

platform::HidDeviceRef genericIface(int vid, int pid, LinkTime& time) {
    for (const auto& d : ifaces(vid, pid)) {
        // A keyboard that reports no id is passed over too, so null can also mean that none
        // answered.
        const auto id = modelID(d, time);
        if (id && !isFeiling(*id)) return d;
    }
    return nullptr;
}

std::optional<Model> other(int vid, int pid, const Table& table, LinkTime& time) {
    const auto d = genericIface(vid, pid, time);
    if (!d) return std::nullopt;
    // The search has just cached this answer, so asking for it again costs no second query.
    const auto id = modelID(d, time);
    if (!id) return std::nullopt;
    if (const auto it = table.models.find(*id); it != table.models.end())
        return Model{*id, it->second.first, it->second.second};
    return Model{*id, std::nullopt, kFull};
}

std::optional<Model> other(int vid, int pid) {
    return other(vid, pid, table(), *LinkTime::system());
}

std::vector<std::shared_ptr<const Board>> boards(const Table& table, LinkTime& time) {
    std::vector<std::shared_ptr<const Board>> out;
    // Returns before the first probe, so no keyboard is opened or queried.
    if (platform::OvikRun::snapshot()) return out;
    for (const NuvotonIds ids : Nuvoton::ids) {
        const auto m = other(ids.vid, ids.pid, table, time);
        if (!m) continue;
        LightsLog::write(format("[新唐] %04X:%04X 型号 ", unsigned(ids.vid), unsigned(ids.pid)) +
                         m->id + " → " + m->name.value_or("表里没有,用全尺寸通用键位") +
                         " / 配列 " + m->layout);
        // Built from the product id alone, so 0xB23C gives "nuvoton-b23c"; this is unique because
        // the product ids in the list all differ. It is also the link's tag, under which the owed
        // hand-back is kept in the settings.
        const std::string id = format("nuvoton-%04x", unsigned(ids.pid));
        const KeySlots k = keys(m->layout, table, KeyMap::k99());
        // The finder outlives this call, so it holds the ids by value and uses the system time,
        // not the caller's.
        CMK87Link::Options link{
            .vid = ids.vid,
            .pid = ids.pid,
            .tag = id,
            .extra = extras(k),
            .anyProduct = true,
            .iface = [ids] { return genericIface(ids.vid, ids.pid, *LinkTime::system()); }};
        auto board = std::make_shared<Board>(
            id, title(*m), k, ids.vid, ids.pid, /*nkroID=*/-1, "lights.nuvoton.",
            [link = std::move(link)] { return std::make_shared<CMK87Link>(link); },
            [ids] { return other(ids.vid, ids.pid).has_value(); });
        // 132 LEDs of three bytes make up the 396-byte buffer of fillLeds, however many keys the
        // layout has.
        board->withLeds(132);
        out.push_back(std::move(board));
    }
    return out;
}

std::vector<std::shared_ptr<const Board>> boards() {
    return boards(table(), *LinkTime::system());
}

}  // namespace ovik::Nuvoton
