/*
 * Plays the mouse's side of the protocol on a simulated HID device. The constructor registers the
 * device and routes its output reports to State::onReport(), which strips the report id, then
 * either stores a colour or pushes a padded reply. The accessors read the same State under its
 * mutex, so they may be called while reports arrive.
 */
#include "drivers/mouse/sim/sim_mouse.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimMouse::SimMouse(platform::SimHid& hid, SimMouseProfile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = std::move(profile);
    platform::SimDeviceProfile d;
    d.vendorId = 0x0B05;
    d.productId = state_->profile.pid;
    d.product = "ROG KERIS";
    d.descriptor =
        platform::HidDescriptorBuilder::vendor(0xFF01, 1, state_->profile.rid, 64, 64, 0);
    dev_ = hid.add(d);
    // The callback holds the shared state rather than `this`, so a report that arrives after the
    // SimMouse is destroyed still finds valid memory.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimMouse::State::onReport(SimDevice& dev, const SimReport& r) {
    std::vector<uint8_t> b = r.bytes;
    if (profile.rid != 0) {
        if (b.empty() || b[0] != profile.rid) return;
        b.erase(b.begin());
    }
    if (b.size() < 8) return;
    std::vector<uint8_t> reply;
    {
        // The lock ends before pushInput(): the mutex is not recursive, so a listener run from
        // there could not call color() if it were still held.
        std::lock_guard lock(mu);
        if (b[0] == 0x51 && b[1] == 0x29 && b[2] == 0x01 && b[3] == 0 && b[4] == 0) {
            color = {b[5], b[6], b[7]};
            ++writes;
            return;
        }
        if (b[0] == 0x12 && b[1] == 0x00 && b[2] == 0x02) {
            reply = {0x12, 0x00, 0x02, 0x00, uint8_t(profile.online ? 1 : 0)};
        } else if (b[0] == 0x12 && b[1] == 0x12 && b[2] == 0x01) {
            reply = {0x12, 0x12, 0x01, 0x00};
            reply.insert(reply.end(), profile.model.begin(), profile.model.end());
        } else {
            ++bad;
            return;
        }
    }
    // Either way the report is 64 bytes: with id 3 it is 03 followed by 63 bytes, without an id 64
    // bytes of payload.
    reply.resize(profile.rid != 0 ? 63 : 64, 0);
    if (profile.rid != 0) reply.insert(reply.begin(), profile.rid);
    dev.pushInput(reply);
}

std::array<uint8_t, 3> SimMouse::color() const {
    std::lock_guard lock(state_->mu);
    return state_->color;
}

std::vector<uint8_t> SimMouse::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out(3 * slotCount, 0);
    // With no slots `out` is empty, and copying the three colour bytes would write past its end.
    if (slotCount > 0) {
        const auto c = color();
        std::copy(c.begin(), c.end(), out.begin());
    }
    return out;
}

int SimMouse::colorWrites() const {
    std::lock_guard lock(state_->mu);
    return state_->writes;
}

int SimMouse::bad() const {
    std::lock_guard lock(state_->mu);
    return state_->bad;
}

void SimMouse::setOnline(bool on) {
    std::lock_guard lock(state_->mu);
    state_->profile.online = on;
}

}  // namespace ovik::sim
