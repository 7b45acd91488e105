/*
 * Plays the keyboard's end of the protocol for tests. The device's feature callback feeds each
 * report to State::onReport(), which builds a block in turn order and publishes it only when the
 * seventh report arrives. The accessors read that state under the same mutex, so they see complete
 * frames and not one in progress.
 */
#include "drivers/rk/sim/sim_rk98.h"
#include "sim/hand_back.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

namespace {

// The keyboard's side of the protocol, from its report table.
constexpr uint8_t kId = 0x0A;
// These values are separate from RK98Proto's, so a change on one side alone shows up as bad
// reports.
constexpr uint8_t kCmd = 0x07;
constexpr size_t kLen = 65;
constexpr size_t kLeds = 126;

}  // namespace

SimRK98::SimRK98(platform::SimHid& hid, Options o) : state_(std::make_shared<State>()) {
    platform::SimDeviceProfile d;
    d.vendorId = 0x258A;
    d.productId = o.pid;
    d.product = o.product;
    d.locationId = o.locationId;
    if (o.hideDescriptor) {
        d.usagePage = 0xFF00;
        d.usage = 1;
        d.maxFeatureReportSize = o.maxFeatureReportSize;
        d.missing = {platform::HidProperty::reportDescriptor};
    } else {
        d.descriptor = platform::HidDescriptorBuilder::vendor(0xFF00, 1, kId, 0, 0, o.featureBytes);
    }
    dev_ = hid.add(d);
    // The callback holds the shared state rather than this object, so it stays valid if the device
    // outlives the SimRK98.
    dev_->onFeature([st = state_](platform::SimDevice& dev, const platform::SimReport& r) {
        st->onReport(dev, r);
    });
}

void SimRK98::State::onReport(platform::SimDevice& dev, const platform::SimReport& r) {
    const auto& b = r.bytes;
    bool pull = false;
    platform::HidResult fail = platform::HidResult::ok;
    {
        std::lock_guard g(mu);
        const bool shaped = r.reportId == kId && b.size() == kLen && b[0] == kId && b[1] == kCmd;
        const int n = shaped ? b[2] : 0;
        // Report 1 always starts a new frame, dropping a half-built one.
        const bool starts = n == 1 && b[3] == 0x06;
        // A malformed report has n = 0 and fails here. After reports 1 and 2, a 4 is bad and
        // resets the turn, so the 3 that follows is bad as well.
        if (!starts && (n < 2 || n != next)) {
            ++bad;
            next = 1;
            return;
        }
        if (n == 1) {
            building.fill(0xEE);  // a byte never written shows in a test
            std::copy(b.begin() + 4, b.end(), building.begin());
        } else {
            // Report 2 lands at byte 61 and report 7 at 371, filling the block to its end.
            const size_t at = 61 + size_t(n - 2) * 62;
            std::copy(b.begin() + 3, b.end(), building.begin() + std::ptrdiff_t(at));
        }
        if (n == 7) {
            shown = building;
            ++frames;
            next = 1;
        } else {
            next = n + 1;
        }
        // Counters of 0 or below are disarmed. With unplugIn = 1 the next well-formed report is
        // still taken in and then the device goes; bad reports returned earlier and do not count
        // down.
        if (unplugIn > 0 && --unplugIn == 0) pull = true;
        if (failIn > 0 && --failIn == 0) fail = failWith;
    }
    // The device is called after the mutex is released, so a callback into this state cannot
    // deadlock.
    if (fail != platform::HidResult::ok) dev.failWrites(fail, 1);
    if (pull) dev.unplug();
}

std::vector<uint8_t> SimRK98::leds() const {
    std::lock_guard g(state_->mu);
    // Byte 0 of the block is not a colour, so the LEDs are bytes 1..378.
    return std::vector<uint8_t>(state_->shown.begin() + 1, state_->shown.begin() + 1 + 3 * kLeds);
}

std::vector<uint8_t> SimRK98::block() const {
    std::lock_guard g(state_->mu);
    return std::vector<uint8_t>(state_->shown.begin(), state_->shown.end());
}

int SimRK98::badReports() const {
    std::lock_guard g(state_->mu);
    return state_->bad;
}

void SimRK98::unplugAfter(int n) {
    std::lock_guard g(state_->mu);
    state_->unplugIn = n;
}

void SimRK98::failAfter(int n, platform::HidResult result) {
    std::lock_guard g(state_->mu);
    state_->failIn = n;
    state_->failWith = result;
}

std::vector<uint8_t> SimRK98::slotColors(size_t slotCount) const {
    // LED i shows frame slot i.
    std::vector<uint8_t> out = leds();
    // Slots past the 126 LEDs read as black, and a smaller count cuts the list short.
    out.resize(3 * slotCount, 0);
    return out;
}

int SimRK98::frames() const {
    std::lock_guard g(state_->mu);
    return state_->frames;
}

bool SimRK98::handedBack() const {
    // The keyboard runs its own effect again once nobody holds the interface.
    return frames() > 0 && closedByTheProgram(*dev_);
}

}  // namespace ovik::sim
