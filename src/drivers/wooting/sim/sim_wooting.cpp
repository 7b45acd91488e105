/*
 * Simulates a Wooting keyboard in two report formats, chosen by the profile's v3 flag. Feature
 * reports carry commands: onFeature counts them, switches the sdk flag and pushes an answer.
 * Output reports carry colour frames, which onOutput unwraps or reassembles before takeBody stores
 * the cells. The accessors read the same State under its mutex.
 */
#include "drivers/wooting/sim/sim_wooting.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::HidDescriptorBuilder;
using platform::SimDevice;
using platform::SimReport;

namespace {

// The v3 form numbers its reports and can leave out the output reports; the older form has no
// report ids and a single output report of legacyOut bytes.
std::vector<uint8_t> descriptor(const SimWootingProfile& s) {
    HidDescriptorBuilder d;
    if (s.v3) {
        d.usagePage(0xFF55).usage(1).collection(1).reportSize(8).logicalMin(0).logicalMax(255);
        d.reportId(1).reportCount(7).usage(1).feature(0x02);
        d.reportId(2).reportCount(63).usage(1).input(0x02);
        if (s.outputs) {
            d.reportId(4).reportCount(254).usage(1).output(0x02);
            d.reportId(5).reportCount(510).usage(1).output(0x02);
        }
        d.endCollection();
    } else {
        d.usagePage(0x1337).usage(1).collection(1).reportSize(8).logicalMin(0).logicalMax(255);
        d.reportCount(7).usage(1).feature(0x02);
        d.reportCount(64).usage(1).input(0x02);
        d.reportCount(uint32_t(s.legacyOut)).usage(1).output(0x02);
        d.endCollection();
    }
    return d.bytes();
}

}  // namespace

SimWooting::SimWooting(platform::SimHid& hid, SimWootingProfile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = std::move(profile);
    platform::SimDeviceProfile d;
    d.vendorId = 0x31E3;
    d.productId = state_->profile.pid;
    d.product = state_->profile.product;
    d.descriptor = descriptor(state_->profile);
    dev_ = hid.add(d);
    // Both callbacks share ownership of the state, so they do not depend on this object's
    // lifetime.
    dev_->onFeature([st = state_](SimDevice& dev, const SimReport& r) { st->onFeature(dev, r); });
    dev_->onOutput([st = state_](SimDevice&, const SimReport& r) { st->onOutput(r); });
}

void SimWooting::State::onFeature(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    // With numbered reports byte 0 is the report id, and the header starts one byte later.
    const size_t at = profile.v3 ? 1 : 0;
    if (b.size() < at + 3 || b[at] != (profile.v3 ? 0xD1 : 0xD0) || b[at + 1] != 0xDA) return;
    const uint8_t cmd = b[at + 2];
    std::vector<uint8_t> reply;
    {
        std::lock_guard lock(mu);
        ++counts[cmd];
        // The command takes effect before the answering check, so a silent device still changes
        // mode.
        if (cmd == 0x21) sdk = true;
        if (cmd == 0x20) sdk = false;
        if (!answering) return;
        // Header, then the command's fields at the offsets the replies use.
        reply = {uint8_t(profile.v3 ? 0xD1 : 0xD0), 0xDA, cmd, 0x88, 0x03, 0x00, 0, 0, 0, 0};
        if (cmd == 0x01) {
            reply[6] = 2;
            reply[7] = 13;
            reply[8] = 0;
        } else if (cmd == 0x13) {
            reply[9] = profile.layout;
        }
        // Added after the fields are set, so both formats use the same offsets above; in v3 the
        // layout byte ends up at index 10.
        if (profile.v3) reply.insert(reply.begin(), 0x02);
        reply.resize(profile.v3 ? 64 : 64, 0);
    }
    dev.pushInput(reply);
}

// The caller must hold mu. Three header bytes are followed by 126 cells, low byte first: 08 42
// reads as 0x4208. The last cell ends at index 254, within the 256 bytes required.
void SimWooting::State::takeBody(const uint8_t* body, size_t len) {
    if (len < 256 || body[1] != 0xDA || body[2] != 0x0B) return;
    for (size_t j = 0; j < 126; ++j) cells[j] = uint16_t(body[3 + 2 * j] | body[4 + 2 * j] << 8);
    ++frames;
}

void SimWooting::State::onOutput(const SimReport& r) {
    const auto& b = r.bytes;
    std::lock_guard lock(mu);
    if (profile.v3) {
        // 257 is the report id plus a 256-byte body.
        if (b.size() >= 257 && b[1] == 0xD1) takeBody(b.data() + 1, b.size() - 1);
        return;
    }
    if (b.size() >= 256) {
        if (b[0] == 0xD0) takeBody(b.data(), b.size());
        return;
    }
    // Small reports: the first of four carries the header.
    if (b.size() >= 3 && b[0] == 0xD0 && b[1] == 0xDA && b[2] == 0x0B) pending.clear();
    pending.insert(pending.end(), b.begin(),
                   b.begin() + std::ptrdiff_t(std::min<size_t>(64, b.size())));
    // Four parts of 64 bytes make a full body. If the buffer lacks the header, takeBody ignores it
    // and it is dropped all the same.
    if (pending.size() == 256) {
        takeBody(pending.data(), pending.size());
        pending.clear();
    }
}

bool SimWooting::sdk() const {
    std::lock_guard lock(state_->mu);
    return state_->sdk;
}

int SimWooting::features(uint8_t cmd) const {
    std::lock_guard lock(state_->mu);
    return state_->counts[cmd];
}

void SimWooting::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

std::vector<uint8_t> SimWooting::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    for (size_t i = 0; i < slotCount && i < 126; ++i) {
        // Cells hold 5 bits of red, 6 of green and 5 of blue, shifted up to 8 without filling the
        // low bits: 0xFFFF reads back as 248, 252, 248. Slots from 126 on stay black.
        const uint16_t v = state_->cells[i];
        out[i * 3] = uint8_t((v >> 11) << 3);
        out[i * 3 + 1] = uint8_t(((v >> 5) & 0x3F) << 2);
        out[i * 3 + 2] = uint8_t((v & 0x1F) << 3);
    }
    return out;
}

int SimWooting::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimWooting::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    state_->sdk = true;
    // A dim grey (0x40 in every channel) in every cell.
    std::fill(state_->cells.begin(), state_->cells.end(), uint16_t(0x4208));
    // handedBack() needs at least one frame, so without this, clearing sdk alone would not count
    // as a hand-back.
    state_->frames = std::max(state_->frames, 1);
    return true;
}

bool SimWooting::handedBack() const {
    std::lock_guard lock(state_->mu);
    // False before the first frame too, even though nothing has been taken over by then.
    return state_->frames > 0 && !state_->sdk;
}

}  // namespace ovik::sim
