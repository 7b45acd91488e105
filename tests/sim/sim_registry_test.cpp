// The table of simulated keyboards that OVIK_SIM and the end-to-end tests
// draw from: every family in its place with its boards, every board it lists
// making its device, and every catalogue board served but the few written
// out below.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/board_list.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

std::set<std::string> catalogueIds() {
    std::set<std::string> out;
    for (const auto& b : lightBoards()) out.insert(b->id);
    return out;
}

TEST(SimRegistry, EveryFamilyIsListedInItsFoldersPlaceWithItsBoards) {
    // In the order of their folders' names, a folder's families in the order
    // it lists them, with the number of boards each stands in for. No id is
    // known by two families (below), so the order never decides who serves.
    const std::vector<std::pair<std::string, size_t>> want = {
        {"ASUS", 6},          {"ATK raw HID", 34}, {"AULA 有线", 27},
        {"AA 35 接收器", 2},  {"F98 接收器", 1},   {"Aurora80", 2},
        {"AW510K", 1},        {"Centauri80", 3},   {"Cherry", 1},
        {"Corsair", 2},       {"EV", 7},           {"eweadn", 14},
        {"EX60", 1},          {"258A", 18},        {"0xDD", 11},
        {"Fly75", 7},         {"G5", 8},           {"GTS68", 2},
        {"HOLA87", 2},        {"HP GT06", 2},      {"ikbc", 1},
        {"IPI", 5},           {"K20 GT", 1},       {"MCHOSE", 19},
        {"Keychron", 5},      {"KZZI i98", 1},     {"logitech-g813", 1},
        {"logitech-g610", 2}, {"MAD60 HE", 9},     {"MAD60Q", 6},
        {"鼠标", 3},          {"Nuvoton", 5},      {"SignalRGB", 3},
        {"Razer", 1},         {"RK98", 3},         {"RK R98", 1},
        {"Royuan", 1},        {"RyGen2", 6},       {"SMART875 VIA", 2},
        {"Sonix", 9},         {"星闪", 1},         {"WIN 60 SE", 1},
        {"Wooting", 9},       {"ZH980", 1},
    };
    std::vector<std::pair<std::string, size_t>> have;
    for (const auto& f : sim::simFamilies()) have.emplace_back(f.name, f.boardIds.size());
    EXPECT_EQ(have, want);
}

TEST(SimRegistry, OnlyTheFamiliesWithKeyboardsPressKeys) {
    const std::set<std::string> want = {"MCHOSE", "Keychron", "Centauri80", "F98 接收器"};
    std::set<std::string> have;
    for (const auto& f : sim::simFamilies()) {
        if (f.keyboard) have.insert(f.name);
    }
    EXPECT_EQ(have, want);
}

TEST(SimRegistry, EveryCatalogueBoardIsServedButTheseAndNothingElseIsListed) {
    // Other product ids of boards whose first id is simulated.
    const std::set<std::string> unserved = {
        "wooting-60he-1301",      "wooting-60he-1302",      "wooting-60he-arm-1311",
        "wooting-60he-arm-1312",  "wooting-60heplus-1321",  "wooting-60heplus-1322",
        "wooting-60hev2-1341",    "wooting-60hev2-1342",    "wooting-80he-1401",
        "wooting-80he-1402",      "wooting-twohe-1221",     "wooting-twohe-1222",
        "wooting-twohe-arm-1231", "wooting-twohe-arm-1232", "wooting-two-1201",
        "wooting-two-1202",       "wooting-twole-1211",     "wooting-twole-1212",
        "mad60v2-3256",           "mad60v2-32ac",           "mad60v2-32b1",
        "mad60v2-32be",           "mad60v2-32bf",           "mad60v2-32c7",
        "mad60v2-32d8",           "mad68v2-32ab",           "mad68v2-32d0",
        "mad68v2-32e0",           "mad68v2-32ed",
    };
    // Devices that stand beside the keyboards (the mouse, the speaker),
    // the F98's receiver, the K99 with its side-light firmware and a
    // keyboard the model table does not know.
    const std::set<std::string> beyond = {
        "asus-keris-ap", "asus-keris-ap-omni", "asus-keris-ap-rx24", "f98",
        "k20gt",         "k99wired-sidefw",    "nuvoton-7372",
    };
    const std::set<std::string> catalogue = catalogueIds();
    std::map<std::string, int> listed;
    for (const auto& f : sim::simFamilies()) {
        for (const std::string& id : f.boardIds) ++listed[id];
    }
    for (const std::string& id : catalogue) {
        EXPECT_EQ(listed.count(id), unserved.count(id) ? 0u : 1u) << id;
    }
    for (const auto& [id, times] : listed) {
        EXPECT_EQ(times, 1) << id << " is listed by one family";
        EXPECT_TRUE(catalogue.count(id) != 0 || beyond.count(id) != 0) << id;
    }
    for (const std::string& id : beyond) {
        EXPECT_EQ(catalogue.count(id), 0u) << id;
        EXPECT_EQ(listed.count(id), 1u) << id;
    }
}

TEST(SimRegistry, EveryListedBoardMakesItsDeviceAndNoOther) {
    for (const auto& f : sim::simFamilies()) {
        for (const std::string& id : f.boardIds) {
            auto hid = platform::SimHid::create();
            const auto device = f.make(*hid, id);
            EXPECT_NE(device, nullptr) << f.name << " " << id;
            EXPECT_FALSE(hid->all().empty()) << f.name << " " << id << " attached nothing";
        }
        auto hid = platform::SimHid::create();
        EXPECT_EQ(f.make(*hid, "no-such-board"), nullptr) << f.name;
        EXPECT_TRUE(hid->all().empty()) << f.name;
    }
}

TEST(SimRegistry, TheSideFirmwareK99IsDrivenAsTheWiredK99) {
    std::map<std::string, std::string> variants;
    for (const auto& f : sim::simFamilies())
        variants.insert(f.variantOf.begin(), f.variantOf.end());
    EXPECT_EQ(variants, (std::map<std::string, std::string>{{"k99wired-sidefw", "k99wired"}}));
    EXPECT_EQ(catalogueIds().count("k99wired"), 1u);
}

}  // namespace
}  // namespace ovik
