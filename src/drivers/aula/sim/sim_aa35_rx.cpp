/*
 * Plays the dongle's end of the AA 35 protocol so that a link can be run without hardware. A
 * SimAa35RxProfile says how the device looks and answers; the constructor turns it into a HID
 * device and copies it into the shared Rx state. onReport() decodes each incoming report into LED
 * colours, counters or an answer, and the reading methods report what arrived. State is shared
 * between the two sides, so both take the mutex.
 */
#include "drivers/aula/sim/sim_aa35_rx.h"

#include <array>

#include "platform/hid/hid_descriptor_builder.h"
#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// The receivers' side of the AA 35 protocol: 32-byte reports both ways on
// 0C45:FEFC, page 0xFF80 usage 1. Colour packet AA 35 p 00, then 14 LED
// positions of 2 bytes (RGB565, high byte first) from byte 4; p runs 0 to 7.
constexpr size_t kLen = 32;
constexpr uint8_t kHead = 0xAA;
constexpr uint8_t kColour = 0x35, kInfo = 0x10, kBattery = 0x37;
constexpr size_t kPackets = 8, kPerPacket = 14, kColourAt = 4;

// The frame slot each LED position of the AL98 PRO shows, in rows of ten.
constexpr std::array<uint8_t, 100> kAl98Order = {
    0,   1,   2,  3,   4,   5,   6,   7,  8,   9,   //
    10,  11,  12, 106, 104, 107, 102, 16, 17,  18,  //
    19,  20,  21, 22,  23,  24,  25,  26, 27,  28,  //
    92,  103, 29, 30,  31,  109, 32,  33, 34,  35,  //
    36,  37,  38, 39,  40,  41,  42,  43, 44,  60,  //
    105, 45,  46, 47,  110, 48,  49,  50, 51,  52,  //
    53,  54,  55, 56,  57,  58,  59,  76, 108, 61,  //
    62,  63,  64, 65,  66,  67,  68,  69, 70,  71,  //
    72,  73,  74, 75,  90,  77,  78,  79, 95,  80,  //
    81,  82,  83, 85,  87,  88,  89,  91, 93,  94,  //
};

// The same for the NOVA98, 99 positions.
constexpr std::array<uint8_t, 99> kNova98Order = {
    0,   1,  2,  3,   4,   5,  6,  7,   8,  9,    //
    10,  11, 12, 106, 99,  96, 16, 17,  18, 19,   //
    20,  21, 22, 23,  24,  25, 26, 27,  28, 92,   //
    104, 29, 30, 31,  109, 32, 33, 34,  35, 36,   //
    37,  38, 39, 40,  41,  42, 43, 44,  60, 105,  //
    45,  46, 47, 110, 48,  49, 50, 51,  52, 53,   //
    54,  55, 56, 57,  58,  59, 76, 108, 61, 62,   //
    63,  64, 65, 66,  67,  68, 69, 70,  71, 72,   //
    73,  74, 75, 90,  77,  78, 79, 95,  80, 81,   //
    82,  83, 85, 87,  88,  89, 91, 93,  94,       //
};

}  // namespace

// Its LED order has 100 entries, so positions 100 to 111 are decoded but show no slot.
SimAa35RxProfile SimAa35RxProfile::al98() {
    SimAa35RxProfile s;
    s.product = "YUNZII AL98 PRO 2.4G";
    s.slotOrder = kAl98Order;
    std::vector<uint8_t> info(kLen, 0);
    info[0] = 0x55;
    info[1] = 0x10;
    info[2] = 0x38;
    s.infoReply = info;
    s.battery = 80;
    return s;
}

SimAa35RxProfile SimAa35RxProfile::nova98() {
    SimAa35RxProfile s;
    s.product = "AULA NOVA98 Dongle";
    s.slotOrder = kNova98Order;
    s.infoReply = novaIdentity();
    return s;
}

// The defaults 17 and 31 give 11 00 at bytes 20-21 and 1F 00 at 22-23. Passing other numbers
// yields a well-formed answer from a different device.
std::vector<uint8_t> SimAa35RxProfile::novaIdentity(uint16_t manufacturer, uint16_t product) {
    // 55 10 18 00 00, then the manufacturer at 20-21 and the product at
    // 22-23, both 16-bit little-endian.
    std::vector<uint8_t> r(kLen, 0);
    r[0] = 0x55;
    r[1] = 0x10;
    r[2] = 0x18;
    r[20] = uint8_t(manufacturer);
    r[21] = uint8_t(manufacturer >> 8);
    r[22] = uint8_t(product);
    r[23] = uint8_t(product >> 8);
    return r;
}

namespace {

// Input reports are fixed at 32 bytes, while the output size follows the profile, so a receiver
// with an unsuitable size can be simulated too.
platform::SimDeviceProfile receiver(const SimAa35RxProfile& def) {
    platform::SimDeviceProfile d;
    d.vendorId = 0x0C45;
    d.productId = 0xFEFC;
    d.product = def.product;
    d.descriptor =
        platform::HidDescriptorBuilder::vendor(0xFF80, 1, 0, kLen, def.maxOutputReportSize, 0);
    return d;
}

}  // namespace

// The state handed to the base must be an Rx, because rx() casts it back without a check.
SimAa35Rx::SimAa35Rx(platform::SimHid& hid, SimAa35RxProfile def)
    : SimAulaDevice(hid, receiver(def), std::make_shared<Rx>(def)) {}

// Red and blue keep 5 bits and green 6, moved to the top of each byte with zeros below. Full
// white, FF FF, therefore reads back as 248, 252, 248 and not as three times 255; comparisons with
// sent colours must allow for that.
SimAa35Rx::Rgb SimAa35Rx::widen(uint8_t hi, uint8_t lo) {
    return Rgb{uint8_t(hi & 0xF8), uint8_t(((hi & 0x07) << 5) | ((lo >> 5) << 2)),
               uint8_t((lo & 0x1F) << 3)};
}

// What has to follow is collected in after while the mutex is held and applied once it is
// released, so the device's reaction does not run under the lock.
void SimAa35Rx::Rx::onReport(SimDevice& dev, const SimReport& r) {
    After after;
    {
        std::lock_guard lock(mu);
        const auto& b = r.bytes;
        if (b.size() != kLen || b[0] != kHead) {
            ++bad;
            return;
        }
        // A colour packet numbered 8 or higher fails this test, matches no other command and ends
        // up counted as bad. The limit also keeps the LED index inside the array.
        if (b[1] == kColour && b[2] < kPackets) {
            for (size_t k = 0; k < kPerPacket; ++k) {
                const size_t at = kColourAt + 2 * k;
                // Packet 2, entry 3 is position 31, read from bytes 10 and 11. The last one,
                // packet 7, entry 13, is position 111 from bytes 30 and 31, which uses up the
                // report exactly.
                leds[b[2] * kPerPacket + k] = widen(b[at], b[at + 1]);
            }
            tookColour(after);
            // Only the last packet number is looked at: a frame counts even if earlier packets did
            // not arrive, and their LEDs keep their previous colours.
            if (b[2] == kPackets - 1) ++frames;
        } else if (b[1] == kInfo) {
            ++info;
            // With no reply in the profile the answer stays empty, yet the query is still counted.
            after.answer = def.infoReply;
        } else if (b[1] == kBattery) {
            ++battery;
            // The counter has already gone up, so it is the number of this query: with batteryFrom
            // at 3, the first two are counted but stay unanswered.
            if (def.battery && battery >= def.batteryFrom) {
                // 55 37 00 level.
                std::vector<uint8_t> a(kLen, 0);
                a[0] = 0x55;
                a[1] = kBattery;
                a[3] = uint8_t(*def.battery);
                after.answer = a;
            }
        } else {
            ++bad;
        }
    }
    after.apply(dev);
}

SimAa35Rx::Rgb SimAa35Rx::led(size_t position) const {
    std::lock_guard lock(rx().mu);
    // at() throws for a position of 112 or more.
    return rx().leds.at(position);
}

std::vector<uint8_t> SimAa35Rx::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out(slotCount * 3, 0);
    std::lock_guard lock(rx().mu);
    const auto& order = rx().def.slotOrder;
    for (size_t i = 0; i < order.size() && i < kPositions; ++i) {
        const size_t slot = order[i];
        // Slots beyond the caller's count are skipped, which keeps the copy inside out. On the
        // AL98 order position 13 shows slot 106, so a count of 100 drops it. Slots that no
        // position shows stay black.
        if (slot >= slotCount) continue;
        std::copy(rx().leds[i].begin(), rx().leds[i].end(), out.begin() + std::ptrdiff_t(3 * slot));
    }
    return out;
}

int SimAa35Rx::frames() const {
    return locked(rx().frames);
}

bool SimAa35Rx::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

int SimAa35Rx::batteryQueries() const {
    return locked(rx().battery);
}

// Takes effect from the next query; nullopt makes the receiver silent. The query counter is not
// reset, so batteryFrom keeps counting from the first query.
void SimAa35Rx::setBattery(std::optional<int> level) {
    std::lock_guard lock(rx().mu);
    rx().def.battery = level;
}

}  // namespace ovik::sim
