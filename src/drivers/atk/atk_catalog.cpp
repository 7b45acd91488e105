/*
 * Describes four ATK models and turns each into a list of boards, one per product id. The catalog
 * functions call Atk::boards() once per model and keep the result. Building a board asks the model
 * for its keys, which loads the key maps on first use, so the first catalogue call also pays for
 * reading them. The models, maps and lists are function-local statics, so their first use may come
 * from any thread and references to them stay valid.
 */
#include "drivers/atk/atk_catalog.h"

#include <cstdio>
#include <map>

#include "boards/unit_key_map.h"
#include "drivers/atk/atk_table.h"
#include "drivers/atk/edge63_link.h"

namespace ovik {

namespace {

const std::map<std::string, Atk::MapEntry>& maps() {
    static const std::map<std::string, Atk::MapEntry> all = [] {
        std::map<std::string, Atk::MapEntry> m;
        // All four maps are loaded together on the first lookup of any name. A model whose map
        // name is missing from this list gets no keys and no extra LEDs.
        for (const char* name : {"edge63_map", "rs7v2_map", "fuzzy60v2_map", "hex80_map"}) {
            UnitKeyMap::Loaded l = UnitKeyMap::load(name);
            m[name] = Atk::MapEntry{std::move(l.keys), std::move(l.extra)};
        }
        return m;
    }();
    return all;
}

}  // namespace

const KeySlots& AtkModel::keys() const {
    // The shared empty list lets callers hold a reference even when the map is unknown.
    static const KeySlots none;
    const Atk::MapEntry* e = Atk::map(map);
    return e ? e->keys : none;
}

const ExtraLeds& AtkModel::extra() const {
    static const ExtraLeds none;
    const Atk::MapEntry* e = Atk::map(map);
    return e ? e->extra : none;
}

namespace Atk {

const AtkModel& edge63() {
    static const AtkModel m{
        .tag = "edge63",
        .title = "Edge 63HE",
        .cols = 14,
        .leds = 70,
        .pids = {0x113B, 0x113C, 0x113D, 0x1168, 0x1169, 0x116A, 0x12B5, 0x135F},
        .map = "edge63_map"};
    return m;
}

const AtkModel& rs7v2() {
    static const AtkModel m{.tag = "rs7v2",
                            .title = "RS7 V2",
                            .cols = 15,
                            .leds = 90,
                            .pids = {0x1174, 0x11AD, 0x11AF, 0x11DF, 0x11DA, 0x11BA, 0x11A8,
                                     0x1220, 0x1339, 0x1257, 0x1336, 0x1258, 0x1318, 0x1221,
                                     0x122B, 0x1295, 0x1335, 0x1197, 0x1198, 0x11AE, 0x11B0},
                            .map = "rs7v2_map"};
    return m;
}

const AtkModel& fuzzy60v2() {
    static const AtkModel m{.tag = "fuzzy60v2",
                            .title = "FUZZY 60 V2",
                            .cols = 14,
                            .leds = 140,
                            .pids = {0x1267, 0x125D},
                            .map = "fuzzy60v2_map",
                            .cmd = 0x20,
                            .rowLens = std::vector<int>{14, 14, 14, 14, 13, 13, 12, 12, 14, 14},
                            .boost = true};
    return m;
}

const AtkModel& hex80() {
    static const AtkModel m{.tag = "hex80",
                            .title = "ATK x QK Hex80",
                            .cols = 17,
                            .leds = 102,
                            .pids = {0x1176, 0x1177, 0x1250},
                            .map = "hex80_map",
                            .minVersion = 110};
    return m;
}

const MapEntry* map(const std::string& name) {
    const auto& all = maps();
    auto it = all.find(name);
    // The map is never changed after loading, so the pointer stays valid until the statics are
    // destroyed at exit.
    return it == all.end() ? nullptr : &it->second;
}

std::vector<std::shared_ptr<const Board>> boards(const AtkModel& m) {
    std::vector<std::shared_ptr<const Board>> out;
    for (size_t i = 0; i < m.pids.size(); ++i) {
        const int pid = m.pids[i];
        std::string id = m.tag;
        // The first product id keeps the bare tag and later ones add their hex id: edge63, then
        // edge63-113c. Reordering pids therefore changes board ids.
        if (i > 0) {
            char suffix[8];
            // The mask limits the id to four hex digits, so dash, digits and terminator take 6 of
            // the 8 bytes.
            std::snprintf(suffix, sizeof suffix, "-%04x", unsigned(pid) & 0xFFFFu);
            id += suffix;
        }
        // The settings prefix uses the tag alone, so all boards of a model share it, while the
        // presence check looks for the board's own product id.
        auto b = std::make_shared<Board>(
            id, m.title, m.keys(), vid, pid, -1, "lights." + m.tag + ".",
            [m, pid]() -> std::shared_ptr<FrameLink> {
                // The model is captured by value, so the factory does not depend on the lifetime
                // of the reference passed to boards().
                return std::make_shared<Edge63Link>(m, pid, true);
            },
            [pid] { return isPresent(pid); });
        b->withLeds(m.leds);
        // The HEX80's maker driver runs as a page in the user's browser.
        if (m.tag == "hex80") b->hinted("先关掉 ATK HUB 网页驱动（浏览器标签页），插线使用");
        // The board is finished before this point, because the list holds it as const.
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace Atk

}  // namespace ovik

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& edge63() {
    // The Atk:: qualifier matters: unqualified, edge63() would name this very function.
    static const auto list = Atk::boards(Atk::edge63());
    return list;
}

const std::vector<std::shared_ptr<const Board>>& rs7v2() {
    static const auto list = Atk::boards(Atk::rs7v2());
    return list;
}

const std::vector<std::shared_ptr<const Board>>& fuzzy60v2() {
    static const auto list = Atk::boards(Atk::fuzzy60v2());
    return list;
}

const std::vector<std::shared_ptr<const Board>>& hex80() {
    // Every call returns the same list, so callers share the same Board objects.
    static const auto list = Atk::boards(Atk::hex80());
    return list;
}

}  // namespace ovik::catalog
