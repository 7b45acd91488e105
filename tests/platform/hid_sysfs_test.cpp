/*
 * Feeds literal strings and probe lists to the helpers that turn Linux sysfs text into HID ids,
 * numbers, USB locations and an access verdict, so no device has to be attached. The tests share
 * no state and can run in any order. Only the last one touches the disk, to find the rule file.
 */
#include <filesystem>

#include "platform/hid/hid_service.h"
#include "platform/hid/hid_sysfs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovik::platform {
namespace {

TEST(HidSysfs, HidIdGivesBusVendorAndProduct) {
    struct Case {
        std::string text;
        std::optional<HidId> want;
    };
    // Field width is free, so 3837 and 00003837 read alike, and a trailing newline is accepted; a
    // missing or a fourth field fails the whole id.
    const std::vector<Case> cases = {
        {"0003:00003837:00003033", HidId{3, 0x3837, 0x3033}},
        {"0005:0000046D:0000B35B\n", HidId{5, 0x046D, 0xB35B}},
        {"0018:000004F3:00003125", HidId{0x18, 0x04F3, 0x3125}},
        {"0003:3837:3033", HidId{3, 0x3837, 0x3033}},
        {"0003:00013837:00003033", std::nullopt},  // no 17-bit vendor ids
        {"0003:00003837", std::nullopt},
        {"0003:zz:00003033", std::nullopt},
        {"", std::nullopt},
        {"0003:00003837:00003033:1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseHidId(c.text), c.want) << c.text;
}

// The digits after the dot are hexadecimal, so 01F4 is 500; a dot with nothing after it gives no
// number rather than zero.
TEST(HidSysfs, InstanceNumberComesFromTheDeviceName) {
    EXPECT_EQ(parseHidInstance("0003:3837:3033.000A"), 10u);
    EXPECT_EQ(parseHidInstance("0005:046D:B35B.01F4"), 0x1F4u);
    EXPECT_EQ(parseHidInstance("0003:3837:3033"), std::nullopt);
    EXPECT_EQ(parseHidInstance("0003:3837:3033."), std::nullopt);
}

TEST(HidSysfs, UeventLinesBecomeProperties) {
    const auto p = parseUevent(
        "DRIVER=hid-generic\nHID_ID=0003:00003837:00003033\nHID_NAME=MCHOSE K99 Receiver\n"
        "HID_PHYS=usb-0000:00:14.0-2/input1\nHID_UNIQ=\nMODALIAS=hid:b0003g0001v00003837p00003033\n"
        "garbage line\n=novalue\n");
    EXPECT_EQ(p.at("HID_ID"), "0003:00003837:00003033");
    EXPECT_EQ(p.at("HID_NAME"), "MCHOSE K99 Receiver");
    EXPECT_EQ(p.at("HID_UNIQ"), "");
    EXPECT_EQ(p.count("garbage line"), 0u);
    // Six of the eight lines count: HID_UNIQ stays with its empty value, while the line without an
    // equals sign and the one with an empty key are dropped.
    EXPECT_EQ(p.size(), 6u);
    EXPECT_EQ(parseHidId(p.at("HID_ID")), (HidId{3, 0x3837, 0x3033}));
}

TEST(HidSysfs, NumbersInSysfsAttributes) {
    EXPECT_EQ(parseHex("01\n"), 1u);
    EXPECT_EQ(parseHex("0x1A2b"), 0x1A2Bu);
    EXPECT_EQ(parseHex("0102"), 0x102u);
    EXPECT_EQ(parseHex(""), std::nullopt);
    EXPECT_EQ(parseHex("12 34"), std::nullopt);
    EXPECT_EQ(parseDec("3\n"), 3u);
    EXPECT_EQ(parseDec("-1"), std::nullopt);
}

TEST(HidSysfs, LocationIdPacksBusAndPorts) {
    EXPECT_EQ(usbLocationId(1, "2"), 0x01200000u);
    // The bus fills the top byte and each port takes the next four bits down: bus 3 with 1.4.2
    // gives 03, then 1, 4, 2, then zeros.
    EXPECT_EQ(usbLocationId(3, "1.4.2\n"), 0x03142000u);
    // The interfaces of one device share its location; a second device on
    // the next port differs.
    EXPECT_NE(usbLocationId(1, "1.4"), usbLocationId(1, "1.5"));
    EXPECT_NE(usbLocationId(1, "1"), usbLocationId(2, "1"));
    // 18 is 0x12, so only the 2 remains and the id equals that of port 2 on the same bus.
    EXPECT_EQ(usbLocationId(1, "18"), 0x01200000u);  // a port above 15 keeps its low nibble
}

TEST(HidSysfs, TransportNames) {
    EXPECT_EQ(hidTransport(3), "USB");
    EXPECT_EQ(hidTransport(5), "Bluetooth");
    EXPECT_EQ(hidTransport(0x18), "I2C");
    EXPECT_EQ(hidTransport(0x42), "");
}

// Access is denied only when keyboards were found and none of them is readable; an empty list
// passes.
TEST(HidSysfs, AccessNeedsOneReadableUsbKeyboard) {
    using P = HidAccessProbe;
    struct Case {
        const char* name;
        std::vector<P> probes;
        bool granted;
    };
    const std::vector<Case> cases = {
        {"no nodes at all", {}, true},
        {"only other devices", {{false, true}, {false, false}}, true},
        {"keyboard readable", {{true, true}}, true},
        {"one of two keyboards readable", {{true, false}, {true, true}}, true},
        {"keyboard not readable", {{true, false}}, false},
        // A security key open to the user says nothing about keyboards.
        {"other device readable, keyboard not", {{false, true}, {true, false}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(hidAccessGranted(c.probes), c.granted) << c.name;
}

TEST(HidSysfs, TheAccessHowToPointsAtTheShippedRule) {
    const std::string text = hidAccessHowTo();
    const size_t start = text.find("sudo cp '");
    // Without this stop, npos + 9 would wrap round to 8 and the path would be cut from unrelated
    // text.
    ASSERT_NE(start, std::string::npos);
    const size_t end = text.find('\'', start + 9);
    const std::string path = text.substr(start + 9, end - start - 9);
    EXPECT_TRUE(path.ends_with(kHidRuleFile));
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_NE(text.find("udevadm trigger"), std::string::npos);
}

}  // namespace
}  // namespace ovik::platform
