/*
 * Passes every output report to the shared state, which works under its lock and leaves the answer
 * and any scripted fault in an After, applied once the lock is released.
 */
#include "drivers/aula/sim/sim_aula_device.h"

namespace ovik::sim {

SimAulaDevice::SimAulaDevice(platform::SimHid& hid, const platform::SimDeviceProfile& d,
                             std::shared_ptr<State> state)
    : state_(std::move(state)), dev_(hid.add(d)) {
    // The callback owns a reference to the state, so the state outlives this object if the device
    // does.
    dev_->onOutput([s = state_](platform::SimDevice& dev, const platform::SimReport& r) {
        s->onReport(dev, r);
    });
}

void SimAulaDevice::After::apply(platform::SimDevice& dev) const {
    if (answer) dev.pushInput(*answer);
    if (unplug) dev.unplug();
    if (fail) dev.failWrites(*fail, 1);
}

void SimAulaDevice::State::tookColour(After& after) {
    ++colour;
    // With unplugIn at 2, the second colour packet fires it, once; 0 or -1 stays idle.
    if (unplugIn > 0 && --unplugIn == 0) after.unplug = true;
    if (failIn > 0 && --failIn == 0) after.fail = failWith;
}

void SimAulaDevice::unplugAfterColourPackets(int n) {
    std::lock_guard lock(state_->mu);
    state_->unplugIn = n;
}

void SimAulaDevice::failAfterColourPackets(int n, platform::HidResult result) {
    std::lock_guard lock(state_->mu);
    state_->failIn = n;
    state_->failWith = result;
}

}  // namespace ovik::sim
