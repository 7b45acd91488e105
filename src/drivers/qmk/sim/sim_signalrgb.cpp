/*
 * Plays the keyboard's side of the streaming protocol on a simulated HID device. Each output
 * report is checked and applied to a shared state under its mutex, and any reply or unplugging
 * follows once the mutex is released. The getters take the same mutex, so a test can read LEDs,
 * counters and flags while reports arrive.
 */
#include "drivers/qmk/sim/sim_signalrgb.h"

#include <algorithm>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// Packets of one frame go out back to back; a pause this long, or a packet
// that does not move on along the LEDs, starts the next update.
constexpr double kUpdateGap = 0.01;

// Every command and reply is 32 bytes with report id 0, on page 0xFF60
// usage 0x61 (the raw HID interface).
constexpr size_t kReportSize = 32;

}  // namespace

SimSignalRGB::SimSignalRGB(platform::SimHid& hid, SimSignalRGBProfile profile)
    : st_(std::make_shared<State>()) {
    st_->profile = std::move(profile);
    platform::SimDeviceProfile d;
    d.vendorId = st_->profile.vid;
    d.productId = st_->profile.pid;
    d.product = st_->profile.product;
    d.descriptor =
        platform::HidDescriptorBuilder::vendor(0xFF60, 0x61, 0, kReportSize, kReportSize, 0);
    dev_ = hid.add(d);
    // The callback holds its own reference to the state rather than to this object, so the state
    // lives as long as the callback does.
    dev_->onOutput([st = st_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimSignalRGB::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    std::vector<uint8_t> answer;
    bool pull = false;
    {
        std::lock_guard lock(mu);
        // Only whole reports go further, which keeps b[0] to b[2] and every tail start up to 30 in
        // range below.
        if (b.size() != kReportSize) {
            ++bad;
            return;
        }
        const auto rest = [&](size_t from) {
            return std::all_of(b.begin() + std::ptrdiff_t(from), b.end(),
                               [](uint8_t v) { return v == 0; });
        };
        // Stays false for an unknown command, which is then counted as bad like a malformed one.
        bool ok = false;
        switch (b[0]) {
            case 0x22:
                ok = rest(1);
                // A profile without a version leaves a valid request unanswered but not counted as
                // bad; the LED count works the same way.
                if (ok && profile.version)
                    answer = {0x22, (*profile.version)[0], (*profile.version)[1],
                              (*profile.version)[2]};
                break;
            case 0x27:
                ok = rest(1);
                if (ok && profile.ledCount) answer = {0x27, uint8_t(*profile.ledCount)};
                break;
            case 0x25:
                ok = rest(1);
                if (ok) {
                    streaming = true;
                    handedBack = false;
                    ++enters;
                }
                break;
            case 0x26:
                ok = rest(1);
                if (ok) {
                    streaming = false;
                    handedBack = true;
                    ++leaves;
                }
                break;
            case 0x24: {
                const size_t first = b[1], n = b[2];
                // The bound on n has to come before rest(), whose start would otherwise pass the
                // end of the report.
                ok = n >= 1 && n <= 9 && first + n <= kLeds && rest(3 + 3 * n);
                if (!ok) break;
                std::copy_n(b.begin() + 3, 3 * n, leds.begin() + std::ptrdiff_t(3 * first));
                // Starts 0, 9, 18 and then 0 count as two updates, the second from the repeated 0.
                // A pause of 0.006 between packets stays under the gap and does not split an
                // update.
                if (int(first) <= lastFirst || r.time - lastAt > kUpdateGap) ++frames;
                lastFirst = int(first);
                lastAt = r.time;
                handedBack = false;
                ++packets;
                answer = {0x24, profile.colourStatus};
                // Zero means not armed. With 2, the first accepted packet leaves 1 and the second
                // pulls the plug, after its colours are stored and its reply is queued.
                if (unplugIn > 0 && --unplugIn == 0) pull = true;
                break;
            }
            default:
                break;
        }
        if (!ok) {
            ++bad;
            return;
        }
    }
    // Done outside the lock: a handler that called a getter from here would otherwise block on the
    // mutex, which is not recursive.
    if (!answer.empty()) {
        answer.resize(kReportSize, 0);
        dev.pushInput(std::move(answer));
    }
    if (pull) dev.unplug();
}

std::vector<uint8_t> SimSignalRGB::leds(size_t n) const {
    std::lock_guard lock(st_->mu);
    std::vector<uint8_t> out(3 * n, 0);
    // Asking for more LEDs than the state holds leaves the rest black.
    std::copy_n(st_->leds.begin(), std::min(out.size(), st_->leds.size()), out.begin());
    return out;
}

bool SimSignalRGB::streaming() const {
    std::lock_guard lock(st_->mu);
    return st_->streaming;
}

int SimSignalRGB::colourPackets() const {
    std::lock_guard lock(st_->mu);
    return st_->packets;
}

int SimSignalRGB::enters() const {
    std::lock_guard lock(st_->mu);
    return st_->enters;
}

int SimSignalRGB::leaves() const {
    std::lock_guard lock(st_->mu);
    return st_->leaves;
}

int SimSignalRGB::badReports() const {
    std::lock_guard lock(st_->mu);
    return st_->bad;
}

// Applies from the next accepted colour packet on.
void SimSignalRGB::setColourStatus(uint8_t status) {
    std::lock_guard lock(st_->mu);
    st_->profile.colourStatus = status;
}

// Counts accepted colour packets from this call; 0 or less disarms it.
void SimSignalRGB::unplugAfterPackets(int n) {
    std::lock_guard lock(st_->mu);
    st_->unplugIn = n;
}

// A key's LED number is its frame slot.
std::vector<uint8_t> SimSignalRGB::slotColors(size_t slotCount) const {
    return leds(slotCount);
}

size_t SimSignalRGB::ledSlots() const {
    std::lock_guard lock(st_->mu);
    // An absent or negative count becomes 0, so kFrameSlots is the least this returns.
    const size_t told = size_t(std::clamp(st_->profile.ledCount.value_or(0), 0, int(kLeds)));
    return std::max(kFrameSlots, told);
}

int SimSignalRGB::frames() const {
    std::lock_guard lock(st_->mu);
    return st_->frames;
}

// Not simply the opposite of streaming(): an accepted colour packet clears this flag too, without
// turning streaming on.
bool SimSignalRGB::handedBack() const {
    std::lock_guard lock(st_->mu);
    return st_->handedBack;
}

}  // namespace ovik::sim
