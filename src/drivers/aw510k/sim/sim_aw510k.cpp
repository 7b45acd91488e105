/*
 * Plays the keyboard's side of the lighting protocol in memory. The device's output and feature
 * callbacks feed one shared State, whose step number lets ready, commit, count and data through
 * only in their order. Colours gather in a staged copy, which replaces the shown one when the last
 * announced packet has come and the number of accepted keys fits. A report out of order raises the
 * strange counter and returns the step to idle. The getters read the same State under its mutex.
 */
#include "drivers/aw510k/sim/sim_aw510k.h"

#include <algorithm>
#include <array>

#include "sim/hand_back.h"

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// The keyboard's LED codes, frame slot by frame slot.
constexpr std::array<uint8_t, 106> kCodes = {
    0xB0, 0x98, 0x90, 0x88, 0x80, 0x70, 0x68, 0x60, 0x58, 0x50, 0x48, 0x40, 0x38, 0x30, 0x28, 0x20,
    0x18, 0xB1, 0xA1, 0x99, 0x91, 0x89, 0x81, 0x79, 0x71, 0x69, 0x61, 0x59, 0x51, 0x49, 0x39, 0x31,
    0x29, 0x21, 0x19, 0x11, 0x09, 0x01, 0xB2, 0xA2, 0x9A, 0x92, 0x8A, 0x82, 0x7A, 0x72, 0x6A, 0x62,
    0x5A, 0x52, 0x4A, 0x42, 0x32, 0x2A, 0x22, 0x1A, 0x12, 0x0A, 0xB3, 0xA3, 0x9B, 0x93, 0x8B, 0x83,
    0x7B, 0x73, 0x6B, 0x63, 0x5B, 0x53, 0x43, 0x1B, 0x13, 0x0B, 0x03, 0xB4, 0xA4, 0x9C, 0x94, 0x8C,
    0x84, 0x7C, 0x74, 0x6C, 0x64, 0x5C, 0x4C, 0x2C, 0x1C, 0x14, 0x0C, 0xB5, 0xAD, 0xA5, 0x85, 0x65,
    0x5D, 0x55, 0x4D, 0x35, 0x2D, 0x25, 0x1D, 0x0D, 0x05, 0x07,
};

// Init begins with 0E 01 00 01, just as data packet 1 does, so the whole report is compared. The
// caller must have checked the length: std::equal walks all 18 head bytes without looking at the
// end of p.
bool isInit(const std::vector<uint8_t>& p) {
    static const std::vector<uint8_t> head = {0x0E, 0x01, 0x00, 0x01, 0xAD, 0x80, 0x10, 0xA5, 0x00,
                                              0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    return std::equal(head.begin(), head.end(), p.begin()) &&
           std::all_of(p.begin() + 18, p.end(), [](uint8_t b) { return b == 0; });
}

// Compares all 64 bytes, so one stray non-zero byte makes the report something other than a
// commit. It relies on the caller's length check too.
bool isCommit(const std::vector<uint8_t>& p) {
    for (size_t i = 0; i < 64; ++i) {
        uint8_t want = 0;
        if (i == 0) want = 0x05;
        if (i == 1 || i == 11 || i == 13) want = 0x01;
        if (i == 9) want = 0x10;
        if (i == 10) want = 0x0A;
        if (i == 12) want = 0x02;
        if (p[i] != want) return false;
    }
    return true;
}

}  // namespace

SimAw510k::SimAw510k(platform::SimHid& hid, SimAw510kProfile profile)
    : state_(std::make_shared<State>()) {
    dev_ = hid.add({.vendorId = 0x04F2,
                    .productId = 0x1830,
                    .product = "Alienware AW510K",
                    .usagePage = 0xFF00,
                    .usage = 1,
                    .maxInputReportSize = 64,
                    .maxOutputReportSize = profile.maxOutput,
                    .maxFeatureReportSize = profile.maxFeature});
    // The callbacks hold the State itself and not this object, so they stay valid if the device
    // outlives the board.
    dev_->onOutput([st = state_](SimDevice&, const SimReport& r) { st->onOutput(r); });
    dev_->onFeature([st = state_](SimDevice&, const SimReport& r) { st->onFeature(r); });
}

// Leaves the staged colours alone: the next count report overwrites them before any data packet
// can be accepted.
void SimAw510k::State::reset() {
    step = 0;
    announced = seq = got = 0;
}

void SimAw510k::State::onOutput(const SimReport& r) {
    std::lock_guard hold(mu);
    const auto& p = r.bytes;
    if (r.reportId != 0 || p.size() != 64) {
        ++strange;
        reset();
        return;
    }
    // Init is accepted at every step, so a new update may cut off an unfinished one without
    // counting as strange.
    if (isInit(p)) {
        step = 1;
        return;
    }
    if (isCommit(p)) {
        if (step != 2) {
            ++strange;
            reset();
            return;
        }
        step = 3;
        return;
    }
    if (step != 4 || p[0] != 0x0E || p[1] != 0x01 || p[2] != 0x00 || p[3] != seq + 1) {
        ++strange;
        reset();
        return;
    }
    seq = p[3];
    for (const size_t at : {size_t(4), size_t(19), size_t(34), size_t(49)}) {
        const uint8_t code = p[at];
        // Empty blocks and blocks beyond the announced count are passed over, not counted as
        // strange.
        if (code == 0x00 || got >= announced) continue;
        const auto it = std::find(kCodes.begin(), kCodes.end(), code);
        // An unknown code does not raise got, so unless a spare block makes up for it the update
        // ends short and is not shown.
        if (it == kCodes.end()) {
            ++strange;
            continue;
        }
        const size_t slot = size_t(it - kCodes.begin());
        // The colour sits 6 bytes after the code: for the block at 19 it is bytes 25 to 27, and
        // code 0x90 (slot 2) puts them at 6 to 8 of the staged colours.
        std::copy_n(p.begin() + std::ptrdiff_t(at + 6), 3,
                    staged.begin() + std::ptrdiff_t(3 * slot));
        ++got;
    }
    // The packet count is rounded up: 5 keys need 2 packets, 106 need 27.
    if (seq == (announced + 3) / 4) {
        if (got == announced) {
            shown = staged;
            ++frames;
            lastKeys = got;
        } else {
            ++strange;
        }
        reset();
    }
}

void SimAw510k::State::onFeature(const SimReport& r) {
    std::lock_guard hold(mu);
    const auto& p = r.bytes;
    if (r.reportId != 0 || p.size() != 64) {
        ++strange;
        reset();
        return;
    }
    if (p[0] == 0x05 && p[1] == 0x01 && p[2] == 0x51 &&
        std::all_of(p.begin() + 3, p.end(), [](uint8_t b) { return b == 0; })) {
        if (step != 1) {
            ++strange;
            reset();
            return;
        }
        step = 2;
        return;
    }
    if (p[0] == 0x0E && p[2] == 0x00 && p[3] == 0x01 && step == 3 && p[1] >= 1 && p[1] <= 106) {
        step = 4;
        announced = p[1];
        seq = got = 0;
        // Starting from the shown colours lets an update name only some keys; the others keep
        // theirs.
        staged = shown;
        return;
    }
    ++strange;
    reset();
}

std::vector<uint8_t> SimAw510k::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    // Slots past the 106 known ones stay black, and a smaller count cuts the list short.
    std::vector<uint8_t> out(3 * slotCount, 0);
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

int SimAw510k::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

bool SimAw510k::handedBack() const {
    return handedBackByClosing(*dev_, frames());
}

int SimAw510k::strange() const {
    std::lock_guard hold(state_->mu);
    return state_->strange;
}

int SimAw510k::lastKeys() const {
    std::lock_guard hold(state_->mu);
    return state_->lastKeys;
}

}  // namespace ovik::sim
