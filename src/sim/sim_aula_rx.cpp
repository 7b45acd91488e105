#include "sim/sim_aula_rx.h"

#include <numeric>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::HidDescriptorBuilder;
using platform::SimDevice;
using platform::SimReport;

SimAulaRx::SimAulaRx(platform::SimHid& hid, SimAulaRxProfile def)
    : state_(std::make_shared<State>()) {
    state_->def = def;
    platform::SimDeviceProfile d;
    d.vendorId = AULA::vid;
    d.productId = AULA::pid;
    d.product = def.product;
    d.descriptor = HidDescriptorBuilder::vendor(AULA::usagePage, 0x61, 0, 32, 32, 0);
    dev_ = hid.add(d);
    dev_->onOutput([s = state_](SimDevice& dev, const SimReport& r) { s->onReport(dev, r); });
}

void SimAulaRx::State::onReport(SimDevice& dev, const SimReport& r) {
    std::optional<std::vector<uint8_t>> answer;
    {
        std::lock_guard lock(mu);
        const auto& b = r.bytes;
        if (b.size() != AULA::packetLen ||
            uint8_t(std::accumulate(b.begin(), b.begin() + AULA::bodyLen, 0u)) !=
                b[AULA::bodyLen]) {
            ++bad;
            return;
        }
        if (b[0] == AULA::batteryQuery[0] && b[1] == AULA::batteryQuery[1]) {
            ++queries;
            if (queries >= def.answerFrom) {
                if (def.reply) {
                    answer = def.reply;
                } else if (def.battery) {
                    answer = std::vector<uint8_t>{0x20, 0x01, 0x00, uint8_t(*def.battery)};
                    answer->resize(32, 0);
                }
            }
        } else if (b[0] == AULA::clockHead[0] && b[1] == AULA::clockHead[1]) {
            const size_t y = AULA::clockYearAt;
            clock = AULA::ClockFields{2000 + b[y],
                                      b[y + 1],
                                      b[y + 2],
                                      b[y + 3],
                                      b[y + 4],
                                      b[y + 5],
                                      b[AULA::clockWeekdayAt]};
        } else if (b[0] == AULA::onboardHead[0] && b[1] == AULA::onboardHead[1]) {
            onboard.assign(b.begin(), b.begin() + AULA::onboardBodyLen);
        }
    }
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

std::optional<AULA::ClockFields> SimAulaRx::clock() const {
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
