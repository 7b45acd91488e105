/*
 * Plays a keyboard that takes 64-byte output reports, checks their framing and checksum, and
 * stores the payload as LED bytes per command. Reports arrive through the callback set in the
 * constructor, which shares one mutex-guarded State with the accessors. A battery query is told
 * apart from LED data and answered with a report of its own. Answers, a write failure and an
 * unplug are decided under the lock and carried out after it is released.
 */
#include "sim/sim_k99.h"

#include <algorithm>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {
// The command byte of key frames; other values carry the side bar.
constexpr uint8_t kKeyCmd = 0xDD;

// The receiver's battery query: these five bytes, then zeros.
constexpr uint8_t kQueryHead[] = {0x55, 0x05, 0x00, 0x38, 0x38};
// Its answer: AA 05, bytes 5 and 6 zero, the battery and mode bytes here.
constexpr size_t kAnswerLen = 64;
constexpr size_t kBatteryAt = 40;
constexpr size_t kModeAt = 42;

bool isBatteryQuery(const std::vector<uint8_t>& b) {
    return b.size() == 64 && std::equal(std::begin(kQueryHead), std::end(kQueryHead), b.begin()) &&
           std::all_of(b.begin() + std::size(kQueryHead), b.end(),
                       [](uint8_t v) { return v == 0; });
}
}  // namespace

SimK99Profile SimK99::receiverProfile() {
    return SimK99Profile{};
}

SimK99Profile SimK99::cableProfile() {
    SimK99Profile s;
    s.pid = 0x2020;
    s.product = "K99 V3";
    s.usagePage = 0xFF00;
    s.usage = 1;
    s.acks = true;
    return s;
}

SimK99::SimK99(platform::SimHid& hid, SimK99Profile def) : state_(std::make_shared<State>()) {
    state_->def = std::move(def);
    const SimK99Profile& s = state_->def;
    platform::SimDeviceProfile d;
    d.vendorId = s.vid;
    d.productId = s.pid;
    d.product = s.product;
    d.usagePage = s.usagePage;
    d.usage = s.usage;
    d.maxOutputReportSize = s.maxOutputReportSize;
    d.missing = s.missing;
    dev_ = hid.add(d);
    // The callback holds its own reference to the state, so the state lives as long as the
    // callback does.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimK99::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    bool ok = b.size() == 64 && b[0] == 0x55 && b[2] == 0x00;
    size_t n = ok ? b[4] : 0;
    // Eight header bytes plus at most 56 payload bytes make 64, so the sum and the copy below stay
    // inside the report.
    ok = ok && n >= 1 && n <= 56;
    if (ok) {
        unsigned sum = 0;
        // The sum takes in length and offset as well as payload. With n = 3, offset 0, b[7] = 0
        // and payload 10, 20, 30 it is 63, so b[3] must be 0x3F.
        for (size_t i = 4; i < 8 + n; ++i) sum += b[i];
        ok = (sum & 0xFF) == b[3];
    }
    bool answer = false;
    std::optional<std::vector<uint8_t>> battery;
    bool pull = false;
    platform::HidResult fail = platform::HidResult::ok;
    {
        std::lock_guard lock(mu);
        if (!ok) {
            ++bad;
            return;
        }
        const uint8_t cmd = b[1];
        // The query is also a well-formed frame: length 0x38 is 56, and with only zeros after it
        // the sum is 0x38, which matches b[3]. Without this test it would overwrite the bytes
        // stored for command 0x05.
        if (isBatteryQuery(b)) {
            // A question, not LED bytes.
            ++queries;
            if (def.battery && answering) {
                std::vector<uint8_t> a(kAnswerLen, 0);
                a[0] = 0xAA;
                a[1] = 0x05;
                a[kBatteryAt] = *def.battery;
                a[kModeAt] = def.mode;
                battery = std::move(a);
            }
        } else {
            // The offset is low byte first: 0x38, 0x01 is 312. A write past the end grows the
            // buffer, and any gap reads as zero.
            const size_t offset = size_t(b[5]) | (size_t(b[6]) << 8);
            auto& shownBytes = leds[cmd];
            if (shownBytes.size() < offset + n) shownBytes.resize(offset + n, 0);
            std::copy(b.begin() + 8, b.begin() + 8 + std::ptrdiff_t(n),
                      shownBytes.begin() + std::ptrdiff_t(offset));
            // Only the report at offset 0 counts, so an update split over several reports is one
            // frame.
            if (cmd == kKeyCmd && offset == 0) ++frames;
        }
        ++counts[cmd];
        answer = def.acks && answering;
        // Set to 3, this fires on the third accepted report, battery queries included, then rests
        // at 0, which means off.
        if (unplugIn > 0 && --unplugIn == 0) pull = true;
        if (failIn > 0 && --failIn == 0) fail = failWith;
    }
    if (answer) dev.pushInput({0xAA, def.ackByte, 0x00, 0x00});
    if (battery) dev.pushInput(std::move(*battery));
    if (fail != platform::HidResult::ok) dev.failWrites(fail, 1);
    if (pull) dev.unplug();
}

std::vector<uint8_t> SimK99::shown(uint8_t cmd, size_t size) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out;
    if (auto it = state_->leds.find(cmd); it != state_->leds.end()) out = it->second;
    if (out.size() < size) out.resize(size, 0);
    return out;
}

int SimK99::badReports() const {
    std::lock_guard lock(state_->mu);
    return state_->bad;
}

int SimK99::reportsWith(uint8_t cmd) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->counts.find(cmd);
    return it == state_->counts.end() ? 0 : it->second;
}

int SimK99::batteryQueries() const {
    std::lock_guard lock(state_->mu);
    return state_->queries;
}

void SimK99::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

}  // namespace ovik::sim

namespace ovik::sim {

std::vector<uint8_t> SimK99::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out = shown(kKeyCmd, slotCount * 3);
    // shown() may return more than was asked for, so the result is cut to exactly three bytes a
    // slot.
    out.resize(slotCount * 3);
    return out;
}

int SimK99::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimK99::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

void SimK99::unplugAfter(int n) {
    std::lock_guard lock(state_->mu);
    state_->unplugIn = n;
}

void SimK99::failAfter(int n, platform::HidResult result) {
    // Both fields change under one lock, so a report never meets the new countdown with the old
    // result.
    std::lock_guard lock(state_->mu);
    state_->failIn = n;
    state_->failWith = result;
}

}  // namespace ovik::sim
