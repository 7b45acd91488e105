/*
 * Plays a keyboard that lets an info block and an LED table be read and takes colour writes, all
 * in 64-byte reports. The constructor builds both tables and the descriptor, then routes output
 * reports to State::onReport. That checks a report, carries out its command under the mutex it
 * shares with the accessors, and replies once the lock is released. slotColors reads the stored
 * colours back by key.
 */
#include "sim/sim_mad60q.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimMad60Q::SimMad60Q(platform::SimHid& hid, SimMad60QProfile profile)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.profile = std::move(profile);
    s.info.assign(64, 0);
    s.info[2] = uint8_t(s.profile.pid & 0xFF);
    s.info[3] = uint8_t(s.profile.pid >> 8);
    // This byte holds the count capped at 255, while bytes 49 and 50 carry it in 16 bits, low byte
    // first. A count of 300 reads as 255 here and as 0x2C, 0x01 there.
    s.info[4] = uint8_t(std::min(s.profile.count, 255));
    s.info[9] = uint8_t(s.profile.type);
    s.info[10] = 0x05;
    s.info[11] = 0x01;
    s.info[49] = uint8_t(s.profile.count & 0xFF);
    s.info[50] = uint8_t(s.profile.count >> 8);
    // Position i holds LED i; the rest of the table reads "no LED".
    s.table.assign(2048, 0xFF);
    // Entries are two bytes, low byte first, so the table has room for 1024 LEDs and the second
    // test stops there.
    for (int i = 0; i < s.profile.count && 2 * i + 1 < 2048; ++i) {
        s.table[size_t(2 * i)] = uint8_t(i & 0xFF);
        s.table[size_t(2 * i + 1)] = uint8_t(i >> 8);
    }
    s.leds.assign(size_t(s.profile.count) * 3, 0);
    platform::SimDeviceProfile d;
    d.vendorId = 0x28E9;
    d.productId = s.profile.pid;
    d.product = s.profile.product;
    platform::HidDescriptorBuilder b;
    b.usagePage(0xFF87).usage(0x20).collection(1).reportSize(8).logicalMin(0).logicalMax(255);
    // The report id and 63 data bytes make the 64 bytes that onReport() insists on.
    b.reportId(6).reportCount(63).usage(1).input(0x02);
    b.reportId(6).reportCount(63).usage(1).output(0x02);
    b.endCollection();
    d.descriptor = b.bytes();
    dev_ = hid.add(d);
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimMad60Q::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    if (b.size() != 64 || b[0] != 0x06) return;
    unsigned sum = 0;
    // Bytes 5 and 6 hold the sum itself, so they are left out, as is the report id. A 0x1E command
    // with zeros elsewhere needs 0x1E, 0x00 there.
    for (size_t i = 1; i < 64; ++i) sum += (i == 5 || i == 6) ? 0 : b[i];
    if ((sum & 0xFFFF) != unsigned(b[5] | b[6] << 8)) return;
    const int par = b[2] | b[3] << 8, len = b[4];
    std::vector<uint8_t> reply(64, 0);
    reply[0] = 0x06;
    reply[1] = b[1];
    reply[2] = b[2];
    reply[3] = b[3];
    reply[7] = 0x55;
    {
        std::lock_guard lock(mu);
        switch (b[1]) {
            case 0x12:
            case 0x21: {
                const auto& src = b[1] == 0x12 ? info : table;
                // par is a byte offset. Reading past the end of the table leaves zeros in the
                // reply, which is still sent.
                for (int i = 0; i < len && par + i < int(src.size()); ++i)
                    reply[8 + size_t(i)] = src[size_t(par + i)];
                break;
            }
            case 0x1D:
                // Here too par counts bytes, so LED 20 starts at 60. Bytes past the last LED are
                // dropped.
                for (int i = 0; i < len && par + i < int(leds.size()); ++i)
                    leds[size_t(par + i)] = b[8 + size_t(i)];
                ++packets;
                if (par == 0) ++frames;
                // A colour write cancels an earlier 0x1E, so handedBack() holds only when 0x1E
                // came after the last write.
                syncOff = false;
                reply[7] = profile.status;
                break;
            case 0x1E:
                syncOff = true;
                break;
            default:
                return;
        }
        // The command has been carried out by now; only its reply is held back.
        if (!answering) return;
    }
    dev.pushInput(reply);
}

std::vector<uint8_t> SimMad60Q::ledBytes() const {
    std::lock_guard lock(state_->mu);
    return state_->leds;
}
int SimMad60Q::packets() const {
    std::lock_guard lock(state_->mu);
    return state_->packets;
}
void SimMad60Q::setStatus(uint8_t status) {
    std::lock_guard lock(state_->mu);
    state_->profile.status = status;
}
void SimMad60Q::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

std::vector<uint8_t> SimMad60Q::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    for (size_t k = 0; k < slotCount; ++k) {
        // A key may have several LEDs, and the first one stands for it: with two a key, key 3 is
        // LED 6, at bytes 18 to 20.
        const size_t led = k * size_t(state_->profile.perKey);
        if (led * 3 + 2 >= state_->leds.size()) break;
        std::copy_n(state_->leds.begin() + long(led * 3), 3, out.begin() + long(k * 3));
    }
    return out;
}

int SimMad60Q::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimMad60Q::handedBack() const {
    std::lock_guard lock(state_->mu);
    return state_->frames > 0 && state_->syncOff;
}

}  // namespace ovik::sim
