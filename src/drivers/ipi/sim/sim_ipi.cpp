/*
 * Plays the keyboard's side of the protocol for a simulated HID device. A profile fixes identity,
 * report ids and answers; output reports arrive in one callback, which checks each packet, then
 * either queues a reply or collects colour packets until a message is complete and paints its
 * LEDs. Callback and accessors share one state object under a mutex, so the accessors can be
 * called while reports come in.
 */
#include "drivers/ipi/sim/sim_ipi.h"
#include "sim/hand_back.h"

#include <algorithm>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// The commands the keyboard takes and their parameters.
bool whitelisted(uint8_t cmd, uint8_t param) {
    // Separate from the okCmds table of the driver: a pair added there counts as a bad packet here
    // until it is added here too.
    switch (cmd) {
        case 0x82:
            return param == 0x01 || param == 0x02 || param == 0x0F || param == 0x09;
        case 0x84:
            return param == 0x01;
        case 0x08:
            return param == 0x01 || param == 0x02;
        default:
            return false;
    }
}

uint8_t checksum(const std::vector<uint8_t>& p) {
    // Covers the first 63 bytes, report id included, so p must hold at least that many.
    unsigned sum = 0;
    for (size_t i = 0; i < 63; ++i) sum += p[i];
    return uint8_t(0xFF - (sum & 0xFF));
}

}  // namespace

SimIpiProfile SimIpi::k98pro() {
    return SimIpiProfile{};
}

SimIpiProfile SimIpi::aurora65() {
    SimIpiProfile s;
    s.pid = 0x105C;
    s.product = "AURORA 65";
    return s;
}

SimIpiProfile SimIpi::hero68he() {
    SimIpiProfile s;
    s.pid = 0x103E;
    s.product = "HERO 68 HE";
    s.uuid = 0x220000000031ull;
    return s;
}

SimIpiProfile SimIpi::hero84he() {
    // Keeps the product id of the HERO 68 HE, so only the product name and the uuid tell the two
    // apart.
    SimIpiProfile s = hero68he();
    s.product = "HERO 84 HE";
    s.uuid = 0x220000000032ull;
    return s;
}

SimIpiProfile SimIpi::aurora75pp() {
    SimIpiProfile s;
    s.pid = 0x10E0;
    s.product = "AURORA75 PRO+";
    s.uuid = 0x110000000075ull;
    return s;
}

SimIpi::SimIpi(platform::SimHid& hid, SimIpiProfile def) : state_(std::make_shared<State>()) {
    state_->def = std::move(def);
    const SimIpiProfile& s = state_->def;
    platform::SimDeviceProfile d;
    d.vendorId = 0x372E;
    d.productId = s.pid;
    d.product = s.product;
    d.usagePage = s.vendorIface ? 0xFF60 : 0x01;
    d.usage = s.vendorIface ? 0x61 : 0x06;
    d.maxOutputReportSize = s.maxOutputReportSize;
    d.maxInputReportSize = s.maxInputReportSize;
    d.missing = s.missing;
    // Copies the ids now; the device info does not follow later changes to the profile in the
    // state.
    d.tweak = [ids = s.outputIds, rid = s.rid](platform::HidDeviceInfo& info) {
        info.usesReportIds = true;
        info.outputReportIds = ids;
        info.inputReportIds = {rid};
    };
    dev_ = hid.add(d);
    // The callback holds its own reference to the state, which therefore outlives this object if
    // the device does.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

// Runs with mu held by onReport(). The length byte for 0F and 09 comes from the profile,
// independent of how many data bytes it lists, so a reply of length 0 can be simulated.
std::vector<uint8_t> SimIpi::State::answer(uint8_t param) const {
    std::vector<uint8_t> data(56, 0);
    int n = 0;
    switch (param) {
        case 0x01:
            for (int i = 0; i < 6; ++i) data[size_t(i)] = uint8_t(def.uuid >> (8 * (5 - i)));
            n = 6;
            break;
        case 0x02:
            data[0] = def.firmware[0];
            data[1] = def.firmware[1];
            n = 2;
            break;
        case 0x0F:
            std::copy_n(def.cap.begin(), std::min<size_t>(56, def.cap.size()), data.begin());
            n = def.capN;
            break;
        case 0x09:
            std::copy_n(def.light.begin(), std::min<size_t>(56, def.light.size()), data.begin());
            n = def.lightN;
            break;
        default:
            break;
    }
    std::vector<uint8_t> p(64, 0);
    p[0] = def.rid;
    p[1] = 0x82;
    p[2] = param;
    p[4] = 1;
    p[5] = 0;
    p[6] = uint8_t(n);
    std::copy(data.begin(), data.end(), p.begin() + 7);
    // Computed while the report id is still in front. A reply without the id is 63 bytes long, and
    // its checksum still counts the id.
    p[63] = checksum(p);
    if (!def.replyWithId) p.erase(p.begin());
    return p;
}

void SimIpi::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    std::vector<uint8_t> reply;
    // Reply and unplug are only noted under the lock and carried out after it is released, because
    // a call from there back into this object would block on mu.
    bool pull = false;
    {
        std::lock_guard lock(mu);
        // The size test comes first, since the other tests and checksum() index up to byte 63.
        if (b.size() != 64 || r.reportId != def.rid || b[0] != def.rid || b[3] != 0 ||
            b[63] != checksum(b) || b[4] < 1 || b[5] >= b[4] || b[6] > 56 ||
            !whitelisted(b[1], b[2])) {
            ++bad;
            return;
        }
        const uint8_t cmd = b[1];
        const uint8_t param = b[2];
        if (cmd == 0x82) {
            // Counted before the answers switch is looked at, so an ignored query shows up too.
            ++queries[param];
            if (def.answers) reply = answer(param);
        } else if (cmd == 0x08 && param == 0x01) {
            // Index 0 starts afresh and drops whatever was left of an unfinished message.
            if (b[5] == 0) {
                message.clear();
                expectCount = b[4];
                nextIndex = 0;
            }
            if (b[4] != expectCount || b[5] != nextIndex) {
                ++bad;
                // A valid packet has a count of at least 1, so 0 rejects the remaining packets
                // until one with index 0 arrives.
                expectCount = 0;
                return;
            }
            message.insert(message.end(), b.begin() + 7, b.begin() + 7 + b[6]);
            ++nextIndex;
            if (nextIndex == expectCount) {
                // Records: R, G, B, count, LED ids.
                lit.clear();
                // FF 00 00 02 05 06 paints LEDs 5 and 6 red and advances by 6 bytes. A bad count
                // ends the walk, but records already read stay painted and the frame still counts.
                // LEDs that are not listed keep their earlier colour.
                for (size_t at = 0; at + 4 <= message.size();) {
                    const size_t n = message[at + 3];
                    if (n == 0 || at + 4 + n > message.size()) {
                        ++bad;
                        break;
                    }
                    for (size_t i = 0; i < n; ++i) {
                        const uint8_t id = message[at + 4 + i];
                        std::copy_n(message.begin() + std::ptrdiff_t(at), 3,
                                    leds.begin() + size_t(id) * 3);
                        lit.push_back(id);
                    }
                    at += 4 + n;
                }
                lastPayload = message;
                ++frames;
                expectCount = 0;
            }
            // Counts accepted colour packets, not messages, so the device can vanish in the middle
            // of a frame. With 1 it goes after the next packet; 0 or less leaves it plugged in.
            if (unplugIn > 0 && --unplugIn == 0) pull = true;
        }
    }
    if (!reply.empty()) dev.pushInput(std::move(reply));
    if (pull) dev.unplug();
}

std::vector<uint8_t> SimIpi::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(slotCount * 3, 0);
    // Slots beyond the 256 LED ids stay black.
    std::copy_n(state_->leds.begin(), std::min(out.size(), state_->leds.size()), out.begin());
    return out;
}

int SimIpi::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimIpi::handedBack() const {
    std::lock_guard lock(state_->mu);
    // At least one complete frame is required, so a keyboard that was never driven does not count
    // as handed back.
    return state_->frames > 0 && closedByTheProgram(*dev_);
}

int SimIpi::badPackets() const {
    std::lock_guard lock(state_->mu);
    return state_->bad;
}

int SimIpi::queries(uint8_t param) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->queries.find(param);
    return it == state_->queries.end() ? 0 : it->second;
}

std::vector<uint8_t> SimIpi::lastPayload() const {
    std::lock_guard lock(state_->mu);
    return state_->lastPayload;
}

std::vector<int> SimIpi::litIds() const {
    std::lock_guard lock(state_->mu);
    return state_->lit;
}

void SimIpi::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->def.answers = on;
}

void SimIpi::unplugAfterColour(int n) {
    std::lock_guard lock(state_->mu);
    state_->unplugIn = n;
}

}  // namespace ovik::sim
