/*
 * Plays a keyboard on the simulated HID bus: the constructor registers a device, and its output
 * reports are decoded into one shared State that the accessors read. Each report goes through
 * State::onReport, which checks the framing, updates LED buffer, counters and flags under the
 * mutex, then answers once the lock is released. The setters change that same State, so a new
 * setting applies from the next report handled. No order of reports is enforced.
 */
#include "drivers/nuvoton/sim/sim_nuvoton.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// Every report both ways is 64 bytes with report id 1 (the id is byte 0 of
// the data) on the vendor usage 0x91.
constexpr uint8_t kReportId = 0x01;
constexpr size_t kReportSize = 64;
constexpr uint32_t kUsage = 0x91;

}  // namespace

SimNuvoton::SimNuvoton(platform::SimHid& hid, SimNuvotonProfile profile)
    : st_(std::make_shared<State>()) {
    st_->profile = std::move(profile);
    platform::SimDeviceProfile d;
    d.vendorId = st_->profile.vid;
    d.productId = st_->profile.pid;
    d.product = st_->profile.product;
    // Both sizes come to 63, because the report id takes the first of the 64 bytes.
    d.descriptor = platform::HidDescriptorBuilder::vendor(st_->profile.usagePage, kUsage, kReportId,
                                                          kReportSize - 1, kReportSize - 1, 0);
    dev_ = hid.add(d);
    // Captures the shared State instead of `this`, so a report that arrives after the SimNuvoton
    // is destroyed still finds live data.
    dev_->onOutput([st = st_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

std::vector<uint8_t> SimNuvoton::modelReply(const std::string& text) {
    std::vector<uint8_t> r(kReportSize, 0);
    r[0] = 0x01;
    r[1] = 0x0D;
    // Leaves at least one zero after the text: at most 57 characters fill bytes 6 to 62 and byte
    // 63 stays 0. Longer text is cut.
    const size_t n = std::min(text.size(), r.size() - 7);
    r[5] = uint8_t(n);
    std::copy_n(text.begin(), n, r.begin() + 6);
    return r;
}

void SimNuvoton::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    std::vector<uint8_t> answer;
    bool pull = false;
    {
        std::lock_guard lock(mu);
        // Report id 1, command, bank, 0, index, length n, n data bytes, zeros.
        bool ok = b.size() == 64 && r.reportId == 1 && b[0] == 0x01 && b[3] == 0 && b[5] <= 58 &&
                  std::all_of(b.begin() + 6 + b[5], b.end(), [](uint8_t v) { return v == 0; });
        // A malformed report leaves all of these at 0 and falls through to the bad count, since
        // every branch below also tests `ok`.
        const uint8_t cmd = ok ? b[1] : 0, bank = ok ? b[2] : 0, idx = ok ? b[4] : 0;
        const size_t n = ok ? b[5] : 0;
        if (ok && cmd == 0x17 && bank == 0 && idx == 0 && n == 1 && b[6] <= 1) {
            realTime = b[6] == 1;
            // Entering real-time mode does not clear handedBack; only a colour block or the
            // closing black packet does that here.
            if (!realTime) handedBack = true;
        } else if (ok && cmd == 0x0F && bank == 0 && idx < 8 && n == (idx == 7 ? 18u : 54u)) {
            // The index and length checks keep this inside the 396-byte buffer: block 7 copies 18
            // bytes to offset 378.
            std::copy_n(b.begin() + 6, n, leds.begin() + std::ptrdiff_t(54 * idx));
            handedBack = false;
            ++blocks;
            // Zero or a negative count means disarmed. The block that brings it to 0 is still
            // stored, counted and, with acks on, acknowledged before the unplug below.
            if (unplugIn > 0 && --unplugIn == 0) pull = true;
        } else if (ok && cmd == 0x0F && bank == 1 &&
                   ((idx == 0 && n == 54) || (idx == 1 && n == 45))) {
            if (idx == 1) {
                // Only the second black packet counts a frame; the first is accepted without
                // changing anything.
                ++frames;
                handedBack = false;
            }
        } else if (ok && cmd == 0x0D && bank == 0 && idx == 0 && n == 0) {
            ++queries;
            if (profile.model) answer = SimNuvoton::modelReply(*profile.model);
        } else {
            ++bad;
            return;
        }
        // The query is answered with the model or not at all: its
        // acknowledgement would read as a model reply.
        if (answer.empty() && profile.acks && cmd != 0x0D) {
            answer.assign(64, 0);
            answer[0] = 0x01;
            answer[1] = cmd;
            answer[2] = bank;
            answer[4] = idx;
        }
    }
    // Runs with the mutex released: it is not recursive, so a handler called from here that used
    // an accessor would otherwise lock it twice.
    if (!answer.empty()) dev.pushInput(std::move(answer));
    if (pull) dev.unplug();
}

std::vector<uint8_t> SimNuvoton::leds() const {
    std::lock_guard lock(st_->mu);
    return st_->leds;
}

bool SimNuvoton::realTime() const {
    std::lock_guard lock(st_->mu);
    return st_->realTime;
}

int SimNuvoton::blocks() const {
    std::lock_guard lock(st_->mu);
    return st_->blocks;
}

int SimNuvoton::queries() const {
    std::lock_guard lock(st_->mu);
    return st_->queries;
}

int SimNuvoton::badReports() const {
    std::lock_guard lock(st_->mu);
    return st_->bad;
}

void SimNuvoton::setAcks(bool on) {
    std::lock_guard lock(st_->mu);
    st_->profile.acks = on;
}

void SimNuvoton::setModel(std::optional<std::string> model) {
    std::lock_guard lock(st_->mu);
    st_->profile.model = std::move(model);
}

void SimNuvoton::unplugAfterBlocks(int n) {
    std::lock_guard lock(st_->mu);
    st_->unplugIn = n;
}

// LED n shows frame slot n.
std::vector<uint8_t> SimNuvoton::slotColors(size_t slotCount) const {
    std::lock_guard lock(st_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    // Copies the shorter of the two lengths, so slots past LED 131 stay black.
    std::copy_n(st_->leds.begin(), std::min(out.size(), st_->leds.size()), out.begin());
    return out;
}

int SimNuvoton::frames() const {
    std::lock_guard lock(st_->mu);
    return st_->frames;
}

bool SimNuvoton::leaveTakenOver() {
    std::lock_guard lock(st_->mu);
    st_->realTime = true;
    st_->handedBack = false;
    // A dim grey, as a last frame of ours.
    std::fill(st_->leds.begin(), st_->leds.end(), uint8_t(0x40));
    // At least one frame must appear to have been shown, but a higher count is kept.
    st_->frames = std::max(st_->frames, 1);
    return true;
}

bool SimNuvoton::handedBack() const {
    std::lock_guard lock(st_->mu);
    return st_->handedBack;
}

}  // namespace ovik::sim
