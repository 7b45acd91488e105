/*
 * Simulates a receiver that stores no colours: it checks each report, then answers a battery query
 * or keeps a clock sync or on-board record. The device callback and the accessors share one State
 * behind its mutex. Each sync or record replaces the one before, so clock() and onboard() give the
 * latest. A report with a valid sum but another command is ignored and not counted as bad.
 */
#include "sim/sim_aula_rx.h"

#include <numeric>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::HidDescriptorBuilder;
using platform::SimDevice;
using platform::SimReport;

namespace {

// The receiver's side: 32-byte reports, a 31-byte body and its 8-bit sum.
// Battery query 20 01; clock sync 0C 10 00 00 01 5A, then year (modulo
// 100), month, day, hour, minute, second, 00, weekday; on-board lighting
// record 05 10, 19 bytes.
constexpr size_t kPacketLen = 32, kBodyLen = 31, kOnboardLen = 19;
constexpr size_t kYearAt = 6, kWeekdayAt = 13;

}  // namespace

SimAulaRx::SimAulaRx(platform::SimHid& hid, SimAulaRxProfile def)
    : state_(std::make_shared<State>()) {
    state_->def = def;
    platform::SimDeviceProfile d;
    d.vendorId = 0x05AC;
    d.productId = 0x024F;
    d.product = def.product;
    d.descriptor = HidDescriptorBuilder::vendor(0xFF60, 0x61, 0, kPacketLen, kPacketLen, 0);
    dev_ = hid.add(d);
    // The callback holds its own reference to the state, so the state lives as long as the
    // callback does.
    dev_->onOutput([s = state_](SimDevice& dev, const SimReport& r) { s->onReport(dev, r); });
}

void SimAulaRx::State::onReport(SimDevice& dev, const SimReport& r) {
    std::optional<std::vector<uint8_t>> answer;
    {
        std::lock_guard lock(mu);
        const auto& b = r.bytes;
        // The length is tested first, so the sum never reads past a short report. A query of 20 01
        // followed by zeros needs 0x21 as its last byte.
        if (b.size() != kPacketLen ||
            uint8_t(std::accumulate(b.begin(), b.begin() + kBodyLen, 0u)) != b[kBodyLen]) {
            ++bad;
            return;
        }
        if (b[0] == 0x20 && b[1] == 0x01) {
            ++queries;
            if (queries >= def.answerFrom) {
                // A fixed reply wins over the battery level; with neither set, the query is
                // counted but gets no answer.
                if (def.reply) {
                    answer = def.reply;
                } else if (def.battery) {
                    answer = std::vector<uint8_t>{0x20, 0x01, 0x00, uint8_t(*def.battery)};
                    answer->resize(kPacketLen, 0);
                }
            }
        } else if (b[0] == 0x0C && b[1] == 0x10) {
            const size_t y = kYearAt;
            clock = SimAulaClock{2000 + b[y], b[y + 1], b[y + 2],     b[y + 3],
                                 b[y + 4],    b[y + 5], b[kWeekdayAt]};
        } else if (b[0] == 0x05 && b[1] == 0x10) {
            onboard.assign(b.begin(), b.begin() + kOnboardLen);
        }
    }
    // Pushed after the lock is released, so code that reacts to the input can call the accessors
    // without deadlock.
    if (answer) dev.pushInput(*answer);
}

int SimAulaRx::batteryQueries() const {
    std::lock_guard lock(state_->mu);
    return state_->queries;
}

int SimAulaRx::badReports() const {
    std::lock_guard lock(state_->mu);
    return state_->bad;
}

std::optional<SimAulaClock> SimAulaRx::clock() const {
    std::lock_guard lock(state_->mu);
    return state_->clock;
}

std::vector<uint8_t> SimAulaRx::onboard() const {
    std::lock_guard lock(state_->mu);
    return state_->onboard;
}

void SimAulaRx::setBattery(std::optional<int> level) {
    std::lock_guard lock(state_->mu);
    state_->def.battery = level;
}

}  // namespace ovik::sim
