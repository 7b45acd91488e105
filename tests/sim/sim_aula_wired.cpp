/*
 * Plays the keyboard's end of a wired LED protocol on a simulated HID device. The constructor
 * registers the device and routes its output reports to State::onReport, which updates the LED
 * table and counters and may answer, unplug or fail a write. The query methods and the fault
 * setters take the same mutex as that handler, so a test can use them while a driver writes from
 * another thread.
 */
#include "sim/sim_aula_wired.h"

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimAulaWired::SimAulaWired(platform::SimHid& hid, SimAulaWiredSpec def)
    : state_(std::make_shared<State>()) {
    // Set before the handler is installed, because onReport reads it.
    state_->def = def;
    platform::SimDeviceSpec d;
    d.vendorId = def.vid;
    d.productId = def.pid;
    d.product = def.product;
    d.versionNumber = def.version;
    d.descriptor = platform::HidDescriptorBuilder::vendor(
        def.usagePage, AA32::usage, 0, def.maxInputReportSize, def.maxOutputReportSize, 0);
    dev_ = hid.add(d);
    // The handler holds the shared state, not this object, so it stays valid if the device
    // outlives the SimAulaWired.
    dev_->onOutput([s = state_](SimDevice& dev, const SimReport& r) { s->onReport(dev, r); });
}

void SimAulaWired::State::onReport(SimDevice& dev, const SimReport& r) {
    std::vector<uint8_t> answer;
    bool unplug = false;
    bool fail = false;
    {
        std::lock_guard lock(mu);
        const auto& b = r.bytes;
        // The length is tested first, so the indexing below stays inside the report.
        if (b.size() != AA32::len || b[0] != AA32::head) {
            ++bad;
            return;
        }
        if (b[1] == AA32::colourCmd) {
            // The count byte gives bytes, not entries.
            const size_t n = b[AA32::countAt] / AA32::entrySize;
            if (n == 0 || n > AA32::perPacket) {
                ++bad;
                return;
            }
            ++colour;
            if (b[AA32::lastAt] == 1) ++ended;
            for (size_t k = 0; k < n; ++k) {
                const uint8_t* e = &b[AA32::entriesAt + AA32::entrySize * k];
                // The LED number is one byte, so it cannot exceed the 256 slots.
                leds[e[0]] = Rgb{e[1], e[2], e[3]};
            }
            // An answer that repeats the packet's head, as the chip does.
            if (def.answersPackets) answer.assign(b.begin(), b.begin() + 8);
            // Set to 2, this fires on the second packet; at 0 or -1 it is idle.
            if (unplugIn > 0 && --unplugIn == 0) unplug = true;
            if (failIn > 0 && --failIn == 0) fail = true;
        } else if (b[1] == AA32::infoCmd) {
            ++info;
            if (def.answersInfo) {
                answer.assign(64, 0);
                answer[0] = 0x55;
                answer[1] = AA32::infoCmd;
                answer[2] = 0x38;
            }
        } else {
            ++bad;
        }
    }
    // Done after the lock is released, since std::mutex is not recursive and a callback might
    // query this object. The answer goes out before any unplug.
    if (!answer.empty()) {
        answer.resize(64, 0);
        dev.pushInput(answer);
    }
    if (unplug) dev.unplug();
    if (fail) dev.failWrites(failWith, 1);
}

SimAulaWired::Rgb SimAulaWired::led(size_t number) const {
    std::lock_guard lock(state_->mu);
    // at() throws for a number of 256 or more.
    return state_->leds.at(number);
}

int SimAulaWired::colourPackets() const {
    std::lock_guard lock(state_->mu);
    return state_->colour;
}

int SimAulaWired::framesEnded() const {
    std::lock_guard lock(state_->mu);
    return state_->ended;
}

int SimAulaWired::infoQueries() const {
    std::lock_guard lock(state_->mu);
    return state_->info;
}

int SimAulaWired::badReports() const {
    std::lock_guard lock(state_->mu);
    return state_->bad;
}

void SimAulaWired::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->def.answersPackets = on;
}

void SimAulaWired::unplugAfterColourPackets(int n) {
    std::lock_guard lock(state_->mu);
    state_->unplugIn = n;
}

void SimAulaWired::failAfterColourPackets(int n, platform::HidResult result) {
    std::lock_guard lock(state_->mu);
    state_->failIn = n;
    state_->failWith = result;
}

}  // namespace ovik::sim
