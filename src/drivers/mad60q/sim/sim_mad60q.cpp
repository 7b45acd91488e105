/*
 * Simulates a keyboard of the family on the simulated HID bus. The constructor fills the
 * information block and the position table, then registers the device; from there each output
 * report goes through onReport(), which checks it, answers reads from those two blocks, stores LED
 * writes and follows take-over and hand-back. The handler and the accessors share one State and
 * take its mutex, so a test can look at the result while a link is writing.
 */
#include "drivers/mad60q/sim/sim_mad60q.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// The family's packet: report id 6, 64 bytes, the command at byte 1, par
// (little-endian) at 2-3, len at 4, the 16-bit sum of bytes 1-63 (5 and 6
// counted as 0) at 5-6, a zero at 7 and up to 56 data bytes from 8.
constexpr uint8_t kReportId = 0x06;
constexpr size_t kPacket = 64;
constexpr size_t kDataAt = 8;
constexpr int kMaxData = 56;
constexpr uint8_t kInfo = 0x12, kTable = 0x21, kLeds = 0x1D, kSyncOff = 0x1E;
constexpr uint8_t kAccepted = 0x55;
constexpr size_t kInfoBytes = 64;
constexpr size_t kTableBytes = 2048;
constexpr uint16_t kHighestLed = 1023;

}  // namespace

SimMad60Q::SimMad60Q(platform::SimHid& hid, SimMad60QProfile profile)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.profile = std::move(profile);
    const int count = s.profile.count;
    const bool wide = s.profile.type == 4 || s.profile.type == 5;
    // Information block: product id at 2-3, the count at 4 (its low byte
    // for the wide types, which read it from 49-50), type at 9, firmware
    // 1.05 at 10-11.
    s.info.assign(kInfoBytes, 0);
    s.info[2] = uint8_t(s.profile.pid & 0xFF);
    s.info[3] = uint8_t(s.profile.pid >> 8);
    // A count of 283 on a wide type gives 0x1B here and 0x1B, 0x01 at 49-50; another type shows
    // 255 here.
    s.info[4] = uint8_t(wide ? count & 0xFF : std::min(count, 255));
    s.info[9] = uint8_t(s.profile.type);
    s.info[10] = 0x05;
    s.info[11] = 0x01;
    s.info[49] = uint8_t(count & 0xFF);
    s.info[50] = uint8_t(count >> 8);
    s.positions = s.profile.positions;
    // Without a list of its own, position i drives LED i.
    if (s.positions.empty()) {
        for (int i = 0; i < count; ++i) s.positions.push_back(uint16_t(i));
    }
    // The position table, two bytes (low first) per position; past its end
    // it reads "no LED".
    s.table.assign(kTableBytes, 0xFF);
    // Starts at -1 so that a table without LEDs gives an empty buffer. Entries above kHighestLed
    // mean "no LED" and must not stretch it; a highest LED of 282 gives 849 bytes.
    int highest = -1;
    for (size_t i = 0; i < s.positions.size() && 2 * i + 1 < kTableBytes; ++i) {
        s.table[2 * i] = uint8_t(s.positions[i] & 0xFF);
        s.table[2 * i + 1] = uint8_t(s.positions[i] >> 8);
        if (s.positions[i] <= kHighestLed) highest = std::max(highest, int(s.positions[i]));
    }
    s.leds.assign(size_t(highest + 1) * 3, 0);
    platform::SimDeviceProfile d;
    d.vendorId = 0x28E9;
    d.productId = s.profile.pid;
    d.product = s.profile.product;
    platform::HidDescriptorBuilder b;
    b.usagePage(0xFF87).usage(0x20).collection(1).reportSize(8).logicalMin(0).logicalMax(255);
    // 63 bytes plus the report id make the 64-byte packet.
    b.reportId(kReportId).reportCount(63).usage(1).input(0x02);
    b.reportId(kReportId).reportCount(63).usage(1).output(0x02);
    b.endCollection();
    d.descriptor = b.bytes();
    dev_ = hid.add(d);
    // The handler holds its own reference to the state, so the state lives as long as the handler
    // does, even past this object.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

// A packet that breaks a rule is counted in bad and gets no answer, so its sender sees silence and
// not a refusal.
void SimMad60Q::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    std::lock_guard lock(mu);
    if (b.size() != kPacket || b[0] != kReportId || b[7] != 0) {
        ++bad;
        return;
    }
    unsigned sum = 0;
    for (size_t i = 1; i < kPacket; ++i) sum += (i == 5 || i == 6) ? 0 : b[i];
    const int par = b[2] | b[3] << 8, len = b[4];
    // Reads carry no data; a write carries exactly len bytes.
    const int carried = b[1] == kLeds ? len : 0;
    const bool padded =
        std::all_of(b.begin() + long(kDataAt) + carried, b.end(), [](uint8_t v) { return v == 0; });
    if ((sum & 0xFFFF) != unsigned(b[5] | b[6] << 8) || len > kMaxData || !padded) {
        ++bad;
        return;
    }
    std::vector<uint8_t> reply(kPacket, 0);
    reply[0] = kReportId;
    reply[1] = b[1];
    reply[2] = b[2];
    reply[3] = b[3];
    reply[7] = kAccepted;
    switch (b[1]) {
        case kInfo:
        case kTable: {
            const auto& src = b[1] == kInfo ? info : table;
            // A read past the end of the block is answered with zeros for the rest: 32 bytes from
            // 56 of the information block give 8 real ones.
            for (int i = 0; i < len && par + i < int(src.size()); ++i)
                reply[kDataAt + size_t(i)] = src[size_t(par + i)];
            break;
        }
        case kLeds:
            if (par + len > int(leds.size())) {
                ++bad;
                return;
            }
            std::copy_n(b.begin() + long(kDataAt), len, leds.begin() + par);
            ++packets;
            // The link always writes the packet that ends the LED frame.
            if (par + len == int(leds.size())) ++frames;
            // Any LED write takes the lighting over again and voids a half-done hand-back, which
            // then needs both its packets anew.
            synced = true;
            syncOff = false;
            offParts = 0;
            // Set after the bytes were stored and counted, so a status other than kAccepted still
            // leaves the LEDs changed.
            reply[7] = profile.status;
            break;
        case kSyncOff:
            synced = false;
            // The hand-back is complete once the packets at par 0 and par 56 have both come, in
            // either order; a repeated one sets the same bit again.
            if (par == 0) offParts |= 1;
            if (par == 56) offParts |= 2;
            syncOff = offParts == 3;
            break;
        default:
            ++bad;
            return;
    }
    // Only the answer is held back: the packet has already taken effect.
    if (!answering) return;
    dev.pushInput(reply);
}

std::vector<uint8_t> SimMad60Q::ledBytes() const {
    std::lock_guard lock(state_->mu);
    return state_->leds;
}

// While a link drives the LEDs this is what it wrote; otherwise the profile's onboard colour,
// repeated for each LED.
std::vector<uint8_t> SimMad60Q::shown() const {
    std::lock_guard lock(state_->mu);
    if (state_->synced) return state_->leds;
    std::vector<uint8_t> own(state_->leds.size());
    for (size_t i = 0; i < own.size(); ++i) own[i] = state_->profile.onboard[i % 3];
    return own;
}

bool SimMad60Q::synced() const {
    std::lock_guard lock(state_->mu);
    return state_->synced;
}

int SimMad60Q::packets() const {
    std::lock_guard lock(state_->mu);
    return state_->packets;
}

int SimMad60Q::badPackets() const {
    std::lock_guard lock(state_->mu);
    return state_->bad;
}

// Reaches the answers to LED writes only; reads and sync off are still answered with kAccepted.
void SimMad60Q::setStatus(uint8_t status) {
    std::lock_guard lock(state_->mu);
    state_->profile.status = status;
}

void SimMad60Q::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

// Follows the link's mapping backwards, from slot to position to LED to colour. Without
// keyPosition the position is slot times perKey, so with perKey 2 slot 3 reads position 6. Slots
// that lead to no colour stay black.
std::vector<uint8_t> SimMad60Q::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    const State& s = *state_;
    std::vector<uint8_t> out(slotCount * 3, 0);
    for (size_t k = 0; k < slotCount; ++k) {
        const auto& first = s.profile.keyPosition;
        if (!first.empty() && k >= first.size()) break;
        const size_t position = first.empty() ? k * size_t(s.profile.perKey) : first[k];
        if (position >= s.positions.size()) break;
        const size_t led = s.positions[position];
        // A "no LED" position fails this bound; later slots may still have an LED, so the loop
        // goes on.
        if (led * 3 + 2 >= s.leds.size()) continue;
        std::copy_n(s.leds.begin() + long(led * 3), 3, out.begin() + long(k * 3));
    }
    return out;
}

int SimMad60Q::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

// Asks for a frame first, so that sync off sent to a keyboard never taken over does not count.
bool SimMad60Q::handedBack() const {
    std::lock_guard lock(state_->mu);
    return state_->frames > 0 && state_->syncOff;
}

// Puts the keyboard in the state of a run that ended without its hand-back. frames is raised to at
// least 1 so that the two sync-off packets alone make handedBack() true.
bool SimMad60Q::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    State& s = *state_;
    std::fill(s.leds.begin(), s.leds.end(), uint8_t(0x40));
    s.synced = true;
    s.syncOff = false;
    s.offParts = 0;
    s.frames = std::max(s.frames, 1);
    return true;
}

}  // namespace ovik::sim
