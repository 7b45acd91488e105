/*
 * Simulates a receiver that takes colour packets and answers identity and battery queries. A
 * profile fixes the product name, slot order and replies; the constructor turns it into a HID
 * device and an Rx that keeps what arrived. Reports change the Rx under its lock and the accessors
 * read under the same lock. Colours are kept by packet position and mapped to frame slots only
 * when slotColors() is called.
 */
#include "sim/sim_aa35_rx.h"

#include "platform/hid/hid_descriptor_builder.h"
#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimAa35RxProfile SimAa35RxProfile::al98() {
    SimAa35RxProfile s;
    s.product = AL98Rx::product;
    s.slotOrder = AL98Rx::order;
    std::vector<uint8_t> info(32, 0);
    info[0] = 0x55;
    info[1] = 0x10;
    info[2] = 0x38;
    s.infoReply = info;
    s.battery = 80;
    return s;
}

SimAa35RxProfile SimAa35RxProfile::nova98() {
    SimAa35RxProfile s;
    s.product = Nova98Rx::product;
    s.slotOrder = Nova98Rx::order;
    s.infoReply = novaIdentity();
    return s;
}

// Both ids are stored low byte first: 0x1234 becomes 0x34, then 0x12. Bytes that neither the head
// nor the ids fill stay 0.
std::vector<uint8_t> SimAa35RxProfile::novaIdentity(uint16_t manufacturer, uint16_t product) {
    std::vector<uint8_t> r(32, 0);
    std::copy(Nova98Rx::infoReplyHead.begin(), Nova98Rx::infoReplyHead.end(), r.begin());
    r[Nova98Rx::manufacturerAt] = uint8_t(manufacturer);
    r[Nova98Rx::manufacturerAt + 1] = uint8_t(manufacturer >> 8);
    r[Nova98Rx::productAt] = uint8_t(product);
    r[Nova98Rx::productAt + 1] = uint8_t(product >> 8);
    return r;
}

namespace {

platform::SimDeviceProfile receiver(const SimAa35RxProfile& def) {
    platform::SimDeviceProfile d;
    d.vendorId = AL98Rx::vid;
    d.productId = AL98Rx::pid;
    d.product = def.product;
    d.descriptor = platform::HidDescriptorBuilder::vendor(AL98Rx::usagePage, AL98Rx::usage, 0, 32,
                                                          def.maxOutputReportSize, 0);
    return d;
}

}  // namespace

SimAa35Rx::SimAa35Rx(platform::SimHid& hid, SimAa35RxProfile def)
    : SimAulaDevice(hid, receiver(def), std::make_shared<Rx>(def)) {}

// Takes RGB565 with the high byte first and leaves the freed low bits 0, so FF FF gives 248, 252,
// 248 and not full white.
SimAa35Rx::Rgb SimAa35Rx::widen(uint8_t hi, uint8_t lo) {
    return Rgb{uint8_t(hi & 0xF8), uint8_t(((hi & 0x07) << 5) | ((lo >> 5) << 2)),
               uint8_t((lo & 0x1F) << 3)};
}

void SimAa35Rx::Rx::onReport(SimDevice& dev, const SimReport& r) {
    // Collects the reaction under the lock and applies it after the lock is released, so that
    // whatever it sets off can call the locking accessors. A malformed report returns early and
    // gets no reaction.
    After after;
    {
        std::lock_guard lock(mu);
        const auto& b = r.bytes;
        if (b.size() != AA35::len || b[0] != AA35::head) {
            ++bad;
            return;
        }
        if (b[1] == AA35::colourCmd && b[2] < AA35::packets) {
            for (size_t k = 0; k < AA35::perPacket; ++k) {
                const size_t at = AA35::colourAt + 2 * k;
                leds[b[2] * AA35::perPacket + k] = widen(b[at], b[at + 1]);
            }
            tookColour(after);
            // The highest packet index closes a frame; the packets before it change LEDs but not
            // the count.
            if (b[2] == AA35::packets - 1) ++frames;
        } else if (b[1] == AA35::infoCmd) {
            ++info;
            after.answer = def.infoReply;
        } else if (b[1] == AA35::batteryCmd) {
            ++battery;
            // The query was counted just above, so with batteryFrom at 3 the first two go
            // unanswered and the third gets the level.
            if (def.battery && battery >= def.batteryFrom) {
                std::vector<uint8_t> a(32, 0);
                a[0] = AL98Rx::batteryReply[0];
                a[1] = AL98Rx::batteryReply[1];
                a[2] = AL98Rx::batteryReply[2];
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
    return rx().leds.at(position);
}

std::vector<uint8_t> SimAa35Rx::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out(slotCount * 3, 0);
    std::lock_guard lock(rx().mu);
    const auto& order = rx().def.slotOrder;
    for (size_t i = 0; i < order.size() && i < AA35::positions; ++i) {
        const size_t slot = order[i];
        // Skipping slots beyond the caller's frame keeps the copy inside `out`. Slots that no
        // position maps to stay black.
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

void SimAa35Rx::setBattery(std::optional<int> level) {
    std::lock_guard lock(rx().mu);
    rx().def.battery = level;
}

}  // namespace ovik::sim
