/*
 * Plays the wired keyboard: onReport decodes colour packets into a table of 256 LED colours,
 * counts the packets that end a frame, and prepares answers as the profile tells it. The SimBoard
 * methods then read that table and the counters under the same lock. The constructor always
 * creates the state as a Kb, which the cast in kb() relies on.
 */
#include "drivers/aula/sim/sim_aula_wired.h"

#include <algorithm>
#include <vector>

#include "platform/hid/hid_descriptor_builder.h"
#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// The keyboard's side of the AA 32 protocol: 64-byte reports on usage 0x61.
// Colour packet: AA 32, n x 4, u x 56 (low, high), amp, last flag, 00, then
// n entries of LED number, red, green, blue from byte 8. Information
// query: AA 10 ...
constexpr size_t kLen = 64;
constexpr uint8_t kHead = 0xAA, kColour = 0x32, kInfo = 0x10;
constexpr size_t kCountAt = 2, kLastAt = 6, kEntriesAt = 8, kEntry = 4, kPerPacket = 14;

platform::SimDeviceProfile keyboard(const SimAulaWiredProfile& def) {
    platform::SimDeviceProfile d;
    d.vendorId = def.vid;
    d.productId = def.pid;
    d.product = def.product;
    d.versionNumber = def.version;
    d.descriptor = platform::HidDescriptorBuilder::vendor(
        def.usagePage, 0x61, 0, def.maxInputReportSize, def.maxOutputReportSize, 0);
    return d;
}

}  // namespace

SimAulaWired::SimAulaWired(platform::SimHid& hid, SimAulaWiredProfile def)
    : SimAulaDevice(hid, keyboard(def), std::make_shared<Kb>(def)) {}

void SimAulaWired::Kb::onReport(SimDevice& dev, const SimReport& r) {
    After after;
    {
        std::lock_guard lock(mu);
        const auto& b = r.bytes;
        // With exactly 64 bytes assured, the fixed offsets below stay inside the report.
        if (b.size() != kLen || b[0] != kHead) {
            ++bad;
            return;
        }
        if (b[1] == kColour) {
            // The count byte holds four times the number of entries: 56 gives 14, whose last entry
            // ends at byte 64. Values under 4 give 0 and are rejected, as is 60, which gives 15.
            const size_t n = b[kCountAt] / kEntry;
            if (n == 0 || n > kPerPacket) {
                ++bad;
                return;
            }
            // Reached only by packets with a valid count, so rejected ones do not bring a scripted
            // fault closer.
            tookColour(after);
            if (b[kLastAt] == 1) ++ended;
            for (size_t k = 0; k < n; ++k) {
                const uint8_t* e = &b[kEntriesAt + kEntry * k];
                // The LED number is one byte, so it cannot pass the end of the 256 entries. LEDs
                // not named in a packet keep their colour.
                leds[e[0]] = Rgb{e[1], e[2], e[3]};
            }
            // An answer that repeats the packet's head, as the chip does.
            if (def.answersPackets) {
                std::vector<uint8_t> a(64, 0);
                std::copy(b.begin(), b.begin() + 8, a.begin());
                after.answer = std::move(a);
            }
        } else if (b[1] == kInfo) {
            ++info;
            if (def.answersInfo) {
                std::vector<uint8_t> a(64, 0);
                a[0] = 0x55;
                a[1] = kInfo;
                a[2] = 0x38;
                after.answer = std::move(a);
            }
        } else {
            ++bad;
        }
    }
    // Runs after the lock is released, and sends the answer before any unplug.
    after.apply(dev);
}

SimAulaWired::Rgb SimAulaWired::led(size_t number) const {
    std::lock_guard lock(kb().mu);
    // Throws std::out_of_range for a number of 256 or more.
    return kb().leds.at(number);
}

std::vector<uint8_t> SimAulaWired::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out(slotCount * 3, 0);
    std::lock_guard lock(kb().mu);
    // Slots from 256 on stay black in the result.
    for (size_t n = 0; n < slotCount && n < kLeds; ++n) {
        std::copy(kb().leds[n].begin(), kb().leds[n].end(), out.begin() + std::ptrdiff_t(3 * n));
    }
    return out;
}

size_t SimAulaWired::ledSlots() const {
    constexpr size_t kStripFirst = 128, kStripLeds = 52;
    std::lock_guard lock(kb().mu);
    // The high byte of the version picks the layout: 0x4C01 gives 0x4C and so 128 + 52 = 180
    // slots.
    return (kb().def.version >> 8) == 0x4C ? kStripFirst + kStripLeds : kFrameSlots;
}

bool SimAulaWired::handedBack() const {
    // No lock is held here, because frames() takes it itself.
    return handedBackByClosing(*dev_, frames());
}

int SimAulaWired::framesEnded() const {
    return locked(kb().ended);
}

void SimAulaWired::setAnswering(bool on) {
    std::lock_guard lock(kb().mu);
    kb().def.answersPackets = on;
}

}  // namespace ovik::sim
