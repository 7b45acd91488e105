/*
 * Assembles the catalogue's three QMK keyboards from their key maps, a presence test and a factory
 * for the SignalRGBLink that streams to them. Maps and boards sit in function-local statics: the
 * first call builds them, under the language's thread-safe initialisation, and later calls return
 * the same object. Building a board therefore also loads its map, and a map that fails to load
 * then stays empty until the program ends.
 */
#include "drivers/qmk/qmk_catalog.h"

#include "boards/hid_find.h"
#include "drivers/common/res_json.h"
#include "drivers/common/text_trim.h"
#include "drivers/qmk/signalrgb_link.h"
#include "drivers/qmk/signalrgb_table.h"

namespace ovik {

namespace Qmk {

bool wireless(const platform::HidDeviceRef& device) {
    // A null device or one without a product name counts as wired, so it is not slowed down.
    if (!device) return false;
    const auto& info = device->info();
    const std::string product =
        info.has(platform::HidProperty::product) ? upper(info.product) : std::string();
    return product.find("WIRELESS") != std::string::npos;
}

namespace {

// Matches on the Raw HID usage as well as the ids, the same interface the link opens, so a
// keyboard showing only its other interfaces is not reported as present.
bool rawHidPresent(int vid, int pid) {
    return !HidFind::devices({.vendorId = uint32_t(vid),
                              .productId = uint32_t(pid),
                              .primaryUsagePage = SignalRGB::usagePage,
                              .primaryUsage = SignalRGB::usage})
                .empty();
}

}  // namespace

}  // namespace Qmk

namespace Halo96 {

namespace {

// Key slots and LED count come from one read of the map; these defaults stand when the file cannot
// be loaded.
struct Raw {
    int64_t leds = 0;
    KeySlots keys;
};

const Raw& raw() {
    static const Raw r = [] {
        const auto root = ResJson::object("halo96v2_map");
        if (!root) return Raw{};
        Raw out;
        // Calls keysOf directly because QmkUnitMap::Loaded has no field for "leds". The two values
        // are independent: unusable keys still leave the LED count in place.
        out.keys = QmkUnitMap::keysOf(*root, KeyMap::k99());
        out.leds = KeyMap::integral(root->value(QStringLiteral("leds"))).value_or(0);
        return out;
    }();
    return r;
}

}  // namespace

int64_t ledCount() {
    return raw().leds;
}

const std::map<int64_t, int64_t>& macModeSwaps() {
    // Not symmetric: 231 maps to 230, but 230 has no entry of its own.
    static const std::map<int64_t, int64_t> swaps = {{226, 227}, {227, 226}, {231, 230}};
    return swaps;
}

const KeySlots& keys() {
    return raw().keys;
}

bool isPresent() {
    return !HidFind::devices({.vendorId = uint32_t(vid), .productId = uint32_t(pid)}).empty();
}

}  // namespace Halo96

namespace Nut108 {

const KeySlots& keys() {
    // Keeps only the keys; strip data in this map is dropped, and the board below passes no strip
    // start or positions.
    static const KeySlots k = QmkUnitMap::load("nut108_srgb_map").keys;
    return k;
}

bool isPresent() {
    return Qmk::rawHidPresent(vid, pid);
}

}  // namespace Nut108

namespace Nut65 {

namespace {

// Holds the whole result since three accessors share it. The references they return point into
// this static and stay valid as long as it does.
const QmkUnitMap::Loaded& map() {
    static const QmkUnitMap::Loaded m = QmkUnitMap::load("nut65_srgb_map");
    return m;
}

}  // namespace

const KeySlots& keys() {
    return map().keys;
}

int64_t stripStart() {
    // Without a usable strip in the map this gives 71, the first LED after the 71 key LEDs, and
    // stripX() is then empty.
    return map().stripStart.value_or(defaultStripStart);
}

const std::optional<std::vector<double>>& stripX() {
    return map().stripX;
}

bool isPresent() {
    return Qmk::rawHidPresent(vid, pid);
}

}  // namespace Nut65

namespace catalog {

namespace {

// `leds` is the count the board itself is given and may differ from the link's ledCount, which
// covers everything streamed. The factory keeps its own copy of the options, so each link it makes
// starts from the same settings.
std::shared_ptr<Board> qmkBoard(const std::string& id, const std::string& title, int vid, int pid,
                                const KeySlots& keys, int64_t leds, SignalRGBLink::Options link,
                                Board::Presence present) {
    auto board = std::make_shared<Board>(
        id, title, keys, vid, pid, /*nkroID=*/6, "lights." + id + ".",
        [link = std::move(link)] { return std::make_shared<SignalRGBLink>(link); },
        std::move(present));
    // Every keyboard here sends its boot report under report id 1 and its
    // bitmap after a modifier byte.
    board->withLeds(leds).sendsKeys(Board::KeyReports::bootAsReportOne);
    return board;
}

}  // namespace

const std::shared_ptr<const Board>& halo96() {
    static const std::shared_ptr<const Board> b = [] {
        // Sets no strict, slow or side option, unlike the two boards below, and gives board and
        // link the same LED count from the map.
        auto board = qmkBoard("halo96", "Halo96 V2", Halo96::vid, Halo96::pid, Halo96::keys(),
                              Halo96::ledCount(),
                              {.vid = Halo96::vid,
                               .pid = Halo96::pid,
                               .keys = Halo96::keys(),
                               .ledCount = Halo96::ledCount(),
                               .tag = "halo96"},
                              Halo96::isPresent);
        board->swapsInMacMode(Halo96::macModeSwaps());
        board->keyboardAmongUsages = true;
        return board;
    }();
    return b;
}

const std::shared_ptr<const Board>& nut108() {
    // Its strip is written over the cable only (not over 2.4G).
    static const std::shared_ptr<const Board> b = [] {
        // The board counts 115 key LEDs while the link addresses all 230, leaving 115 to 229 for
        // the strip. With `strict` the link sends no colours unless the firmware reports exactly
        // 230 LEDs; `slow` makes it prefer a wired interface and limit its frame rate on a
        // wireless one.
        auto board =
            qmkBoard("nut108", "NUT108", Nut108::vid, Nut108::pid, Nut108::keys(), Nut108::keyLeds,
                     {.vid = Nut108::vid,
                      .pid = Nut108::pid,
                      .keys = Nut108::keys(),
                      .ledCount = Nut108::ledCount,
                      .tag = "nut108",
                      .strict = true,
                      .slow = Nut108::wireless,
                      .side = true},
                     Nut108::isPresent);
        board->stripCableOnly = true;
        board->keyboardAmongUsages = true;
        board->withStripCard();
        return board;
    }();
    return b;
}

const std::shared_ptr<const Board>& nut65() {
    // Its strip is written over the cable only (not over 2.4G).
    static const std::shared_ptr<const Board> b = [] {
        // Here the strip start and positions come from the map. With the default start of 71, the
        // strip covers LEDs 71 to 150, 80 of the 151 the link streams.
        auto board =
            qmkBoard("nut65", "NUT65", Nut65::vid, Nut65::pid, Nut65::keys(), Nut65::keyLeds,
                     {.vid = Nut65::vid,
                      .pid = Nut65::pid,
                      .keys = Nut65::keys(),
                      .ledCount = Nut65::ledCount,
                      .tag = "nut65",
                      .strict = true,
                      .slow = Nut65::wireless,
                      .side = true,
                      .stripStart = Nut65::stripStart(),
                      .sideGroups = 15,
                      .sideX = Nut65::stripX()},
                     Nut65::isPresent);
        board->stripCableOnly = true;
        board->keyboardAmongUsages = true;
        board->withStripCard();
        return board;
    }();
    return b;
}

}  // namespace catalog

}  // namespace ovik
