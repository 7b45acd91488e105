/*
 * Plays the keyboard's side of the RK R98 protocol. The device callback passes each feature report
 * to State::onFeature, which sorts it by size and leading bytes into request, colour report or
 * stray write. The counters and LED bytes it updates under the mutex are what the accessors read
 * back.
 */
#include "drivers/rk/sim/sim_rk_r98.h"
#include "sim/hand_back.h"

#include <algorithm>
#include <utility>

namespace ovik::sim {

namespace {

// The protocol's table, as the keyboard reads it.
constexpr uint8_t kReportId = 0x06;
constexpr uint8_t kRequest[] = {0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00};
constexpr uint8_t kColours[] = {0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
constexpr size_t kLeds = 126;
constexpr size_t kCellsAt = 8;

bool startsWith(const std::vector<uint8_t>& bytes, const uint8_t (&head)[7]) {
    // Eight bytes are the report id plus the seven of the head, so the size test must come first
    // to keep the comparison inside the report.
    return bytes.size() >= 8 && bytes[0] == kReportId && std::equal(head, head + 7, bytes.begin() + 1);
}

}  // namespace

SimRkR98::SimRkR98(platform::SimHid& hid, Options options) : state_(std::make_shared<State>()) {
    state_->options = options;
    dev_ = hid.add({.vendorId = 0x258A,
                    .productId = 0x0143,
                    .product = "RK R98",
                    .usagePage = options.usagePage,
                    .usage = options.usage,
                    .maxFeatureReportSize = options.featureSize});
    // The callback holds its own reference to the state, so a report that arrives after the board
    // object is gone still finds it alive.
    dev_->onFeature([s = state_](platform::SimDevice& d, const platform::SimReport& r) {
        s->onFeature(d, r);
    });
}

void SimRkR98::State::onFeature(platform::SimDevice& dev, const platform::SimReport& r) {
    const std::vector<uint8_t>& b = r.bytes;
    if (b.size() == options.featureSize && startsWith(b, kRequest)) {
        bool answers;
        {
            // The lock ends before the reply is queued, so no device call is made while holding
            // it.
            std::lock_guard lock(mu);
            ++requests;
            answers = options.answers;
        }
        if (!answers) return;
        std::vector<uint8_t> reply;
        if (options.replyWithId) reply.push_back(kReportId);
        reply.insert(reply.end(), std::begin(kRequest), std::end(kRequest));
        reply.insert(reply.end(), options.psd.begin(), options.psd.end());
        // Pads with zeros to the full report. At the default size of 520, the 14 bytes with the id
        // grow to 520, and the 13 without it to 519; max keeps a longer reply from being cut.
        reply.resize(std::max(reply.size(), options.featureSize - (options.replyWithId ? 0 : 1)), 0);
        dev.queueFeatureReply(kReportId, std::move(reply));
        return;
    }
    // The last test needs 8 + 126 * 3 = 386 bytes, so the loop below cannot read past a report
    // when a smaller featureSize is configured.
    if (b.size() == options.featureSize && startsWith(b, kColours) &&
        b.size() >= kCellsAt + kLeds * 3) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mu);
            // The hook is copied under the lock and run without it, so it may call leds() or
            // frames() without deadlock and still sees the state before this frame.
            fn = during;
        }
        if (fn) fn();
        std::lock_guard lock(mu);
        for (size_t i = 0; i < kLeds; ++i) {
            // The report carries green first. LED 1 takes red from byte 12, green from byte 11 and
            // blue from byte 13.
            leds[3 * i] = b[kCellsAt + 3 * i + 1];      // red
            leds[3 * i + 1] = b[kCellsAt + 3 * i];      // green
            leds[3 * i + 2] = b[kCellsAt + 3 * i + 2];  // blue
        }
        ++frames;
        return;
    }
    // A known head with the wrong report size ends up here too.
    std::lock_guard lock(mu);
    ++strange;
}

void SimRkR98::duringColourWrite(std::function<void()> fn) {
    std::lock_guard lock(state_->mu);
    state_->during = std::move(fn);
}

std::vector<uint8_t> SimRkR98::leds() const {
    std::lock_guard lock(state_->mu);
    return state_->leds;
}

int SimRkR98::requests() const {
    std::lock_guard lock(state_->mu);
    return state_->requests;
}

int SimRkR98::strangeWrites() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

std::vector<uint8_t> SimRkR98::slotColors(size_t slotCount) const {
    std::vector<uint8_t> out(slotCount * 3, 0);
    // leds() takes the mutex itself, which is not recursive, so it must not be held here. Slots
    // beyond the 126 LEDs stay black.
    const auto shown = leds();
    std::copy_n(shown.begin(), std::min(out.size(), shown.size()), out.begin());
    return out;
}

int SimRkR98::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

// A board that never took a colour report does not count as handed back, even when its interface
// was closed.
bool SimRkR98::handedBack() const {
    // Nothing is written to hand it back: the host closes the interface.
    return frames() > 0 && closedByTheProgram(*dev_);
}

}  // namespace ovik::sim
