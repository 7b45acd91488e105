/*
 * Plays an ASUS keyboard or receiver on the simulated HID bus and records what is written to it.
 * The constructor registers the devices and hooks their output to onColour() and onQuery(), which
 * check each report, count malformed ones as strange and update one shared State under its mutex.
 * The accessors take the same mutex, so a test can read them while another thread writes.
 */
#include "drivers/asus/sim/sim_asus.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"
#include "sim/hand_back.h"

namespace ovik::sim {

using platform::HidDescriptorBuilder;
using platform::SimDevice;
using platform::SimReport;
using Kind = SimAsusProfile::Kind;

SimAsus::SimAsus(platform::SimHid& hid, SimAsusProfile profile)
    : state_(std::make_shared<State>()) {
    // The output callbacks hold their own shared_ptr to this state, so it stays valid for a report
    // that arrives after the SimAsus is gone.
    state_->profile = profile;
    platform::SimDeviceProfile d;
    d.vendorId = 0x0B05;
    d.productId = profile.pid;
    d.product = profile.product;
    if (profile.kind == Kind::omni) {
        d.descriptor = HidDescriptorBuilder::vendor(0xFF00, 1, 2, 63, 63, 0);
        // Copied before the device is added, so the query interface carries the same vendor and
        // product id as the colour one.
        platform::SimDeviceProfile q = d;
        q.descriptor = HidDescriptorBuilder::vendor(0xFF02, 1, 1, 63, 63, 0);
        q.interfaceNumber = 2;
        query_ = hid.add(q);
        query_->onOutput(
            [st = state_](SimDevice& dev, const SimReport& r) { st->onQuery(dev, r); });
    } else {
        d.usagePage = 0xFF00;
        d.usage = 1;
        d.maxOutputReportSize = 64;
        d.interfaceNumber = 1;
    }
    dev_ = hid.add(d);
    dev_->onOutput([st = state_](SimDevice&, const SimReport& r) { st->onColour(r); });
}

void SimAsus::State::onColour(const SimReport& r) {
    std::lock_guard lock(mu);
    std::vector<uint8_t> b = r.bytes;
    if (profile.kind == Kind::omni) {
        // Report 2: the id, then 63 bytes.
        if (r.reportId != 2 || b.size() != 64 || b[0] != 0x02) {
            ++strange;
            return;
        }
        // Dropping the id leaves 63 bytes at the same offsets as a wired report, so the parsing
        // below serves all kinds.
        b.erase(b.begin());
    } else if (r.reportId != 0 || b.size() != 64) {
        ++strange;
        return;
    }
    if (profile.kind == Kind::tx75 && b[0] == 0x74) {
        if (!std::all_of(b.begin() + 5, b.end(), [](uint8_t x) { return x == 0; }) || b[1] ||
            b[2] || b[3] || b[4] > 1) {
            ++strange;
            return;
        }
        soft = b[4] == 1;
        ++(soft ? on : off);
        return;
    }
    // C0 81: count in byte 2, 0 in byte 3; the TX75's C0 83 swaps them.
    const bool tx = profile.kind == Kind::tx75;
    if (b[0] != 0xC0 || b[1] != (tx ? 0x83 : 0x81) || b[tx ? 2 : 3] != 0) {
        ++strange;
        return;
    }
    const size_t n = b[tx ? 3 : 2];
    // Entries start at byte 4 and take 4 bytes each: 15 fill a 64-byte report, while the 63 bytes
    // left of an Omni report hold only 14.
    const size_t most = profile.kind == Kind::omni ? 14 : 15;
    if (n < 1 || n > most) {
        ++strange;
        return;
    }
    if (tx && !soft) ++strange;  // colours outside software mode show nothing
    ++colours;
    const int first = b[4];
    // A first slot that does not rise starts a new frame. First slots 0, 19, 42 and then 0 count
    // as two frames; the equal case covers frames that fit in one report.
    if (first <= lastFirst || lastFirst < 0) ++frames;
    lastFirst = first;
    for (size_t j = 0; j < n; ++j) {
        // A slot is one byte, so the last possible write ends at 3 * 255 + 3 = 768, the size of
        // leds.
        const size_t slot = b[4 + 4 * j];
        std::copy_n(b.begin() + std::ptrdiff_t(5 + 4 * j), 3,
                    leds.begin() + std::ptrdiff_t(3 * slot));
    }
}

void SimAsus::State::onQuery(SimDevice& dev, const SimReport& r) {
    std::vector<uint8_t> answer;
    {
        std::lock_guard lock(mu);
        if (r.reportId != 1 || r.bytes.size() != 64 || r.bytes[1] != 0xA0) {
            ++strange;
            return;
        }
        ++queries;
        // A silent receiver still counts the query.
        if (!profile.answersQuery) return;
        // Report 1: the id, then A0 with the paired product id at bytes 4, 5.
        answer.assign(64, 0);
        answer[0] = 0x01;
        answer[1] = 0xA0;
        // A paired id of 0x1A83 goes out as 83 1A; the report id in front shifts bytes 4 and 5 to
        // 5 and 6.
        answer[5] = uint8_t(profile.paired & 0xFF);
        answer[6] = uint8_t(profile.paired >> 8);
    }
    // Sent after the lock is released, so code reached from here can take mu without a deadlock.
    dev.pushInput(std::move(answer));
}

std::vector<uint8_t> SimAsus::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    // Slots past the 256 stored ones come out black.
    std::vector<uint8_t> out(3 * slotCount, 0);
    std::copy_n(state_->leds.begin(), std::min(out.size(), state_->leds.size()), out.begin());
    return out;
}

int SimAsus::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimAsus::handedBack() const {
    std::lock_guard lock(state_->mu);
    // The TX75 needs an explicit 74 00 after at least one frame; merely never having entered
    // software mode does not count.
    if (state_->profile.kind == Kind::tx75)
        return state_->frames > 0 && !state_->soft && state_->off > 0;
    const int f = state_->frames;
    return handedBackByClosing(*dev_, f);
}

bool SimAsus::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    // The ROG boards keep nothing of a take-over.
    if (state_->profile.kind != Kind::tx75) return false;
    state_->soft = true;
    std::fill(state_->leds.begin(), state_->leds.end(), uint8_t(0x40));
    // Without a frame on record, handedBack() would stay false even after the switch back. The
    // `on` counter is left alone, since no report was received.
    state_->frames = std::max(state_->frames, 1);
    return true;
}

bool SimAsus::softwareMode() const {
    std::lock_guard lock(state_->mu);
    return state_->soft;
}

int SimAsus::modeSwitches(bool on) const {
    std::lock_guard lock(state_->mu);
    // Counts well-formed switch reports, including repeats that leave the mode as it was.
    return on ? state_->on : state_->off;
}

int SimAsus::queries() const {
    std::lock_guard lock(state_->mu);
    return state_->queries;
}

int SimAsus::colourReports() const {
    std::lock_guard lock(state_->mu);
    return state_->colours;
}

int SimAsus::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

}  // namespace ovik::sim
