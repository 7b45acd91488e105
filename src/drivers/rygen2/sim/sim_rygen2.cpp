/*
 * Simulates the keyboard's side of the feature-report exchange. A report written to the simulated
 * device goes through State::onFeature(), which checks its layout and updates the settings, the
 * picture or the pending query; reading a feature report back returns what State::answer() builds
 * for the last query. The device's callbacks and the public methods share one State under its
 * mutex. Malformed reports are counted and otherwise dropped, so a test can read both the
 * resulting picture and the number of mistakes.
 */
#include "drivers/rygen2/sim/sim_rygen2.h"

#include <algorithm>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

namespace {

// The low 8 bits of the sum of the bytes, inverted.
uint8_t check(const std::vector<uint8_t>& b, size_t n) {
    // Has no bounds check of its own: n must not exceed b.size(). onFeature() calls it only once
    // the report is known to hold 64 bytes.
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += b[i];
    return uint8_t(~s & 0xFF);
}

}  // namespace

std::vector<std::pair<std::string, SimRyGen2Profile>> SimRyGen2::boards() {
    const auto valkyrie = [](uint32_t pid, int did, const char* name) {
        SimRyGen2Profile p;
        p.vid = 0x374A;
        p.pid = pid;
        p.did = did;
        p.product = name;
        return p;
    };
    return {
        {"fl-air108", SimRyGen2Profile{}},
        {"valkyrie-vk99v2", valkyrie(0xA280, 0x0F9D, "VK99 V2")},
        {"valkyrie-vk87v2", valkyrie(0xA267, 0x0CCC, "VK87 V2")},
        {"valkyrie-vk87maxv2", valkyrie(0xA270, 0x0DFD, "VK87 Max V2")},
        {"valkyrie-vk75max", valkyrie(0xA250, 0x0CAF, "VK75 Max")},
        {"valkyrie-vk75", valkyrie(0xA283, 0x1008, "VK75")},
    };
}

SimRyGen2::SimRyGen2(platform::SimHid& hid, SimRyGen2Profile def)
    : state_(std::make_shared<State>()) {
    state_->def = def;
    // Seven pages of 56 bytes make 392, while 126 LEDs of 3 bytes need 378, so the last 14 bytes
    // of page 6 are never shown.
    state_->building.assign(392, 0);
    state_->shown.assign(378, 0);
    state_->settings = def.settings;
    // Exactly seven bytes, because a restore writes seven into this buffer and an answer copies
    // all of it.
    state_->settings.resize(7, 0);
    dev_ = hid.add({.vendorId = def.vid,
                    .productId = def.pid,
                    .product = def.product,
                    .usagePage = 0xFFFF,
                    .usage = 2,
                    .maxInputReportSize = 0,
                    .maxOutputReportSize = 0,
                    .maxFeatureReportSize = def.maxFeature});
    // The callbacks hold the state by shared pointer, not through this object, so they stay valid
    // if it goes first. A true result makes the device fail its writes from then on.
    dev_->onFeature([st = state_](SimDevice& d, const SimReport& r) {
        if (st->onFeature(r)) d.failWrites(platform::HidResult::error, -1);
    });
    dev_->onGetFeature([st = state_](uint8_t) { return st->answer(); });
}

bool SimRyGen2::State::onFeature(const SimReport& r) {
    std::lock_guard hold(mu);
    const auto& p = r.bytes;
    if (r.reportId != 0 || p.size() != 64) {
        ++bad;
        return false;
    }
    switch (p[0]) {
        case 0x87:
        case 0x8F:
            // Bytes 1 to 6 must be zero; those after the check byte are ignored. A malformed query
            // also clears the pending one, so the next read gives zeros instead of an older
            // answer.
            if (std::any_of(p.begin() + 1, p.begin() + 7, [](uint8_t b) { return b != 0; }) ||
                p[7] != check(p, 7)) {
                ++bad;
                last = 0;
                return false;
            }
            last = p[0];
            ++(p[0] == 0x87 ? q87 : q8f);
            // Fires once. The query is already recorded and counted, so what fails is the writing
            // after it.
            if (p[0] == 0x87 && stallAfter87) {
                stallAfter87 = false;
                return true;
            }
            return false;
        case 0x0F: {
            const int page = p[2];
            const bool lastPage = page == 6;
            // Pages must arrive as 0 to 6 in order. A page out of turn is dropped and the count
            // restarts: after 0 and 1, a new page 0 is refused, and the one after that is taken.
            if (p[1] != 0x01 || page > 6 || p[3] != 0x38 || p[4] != (lastPage ? 1 : 0) || p[5] ||
                p[6] || p[7] != check(p, 7) || page != nextPage) {
                ++bad;
                nextPage = 0;
                return false;
            }
            std::copy_n(p.begin() + 8, 56, building.begin() + page * 56);
            nextPage = lastPage ? 0 : page + 1;
            // The picture changes only with page 6, so a frame cut short never shows.
            if (lastPage) {
                std::copy_n(building.begin(), shown.size(), shown.begin());
                ++frames;
                streaming = true;
                restored = false;
            }
            return false;
        }
        case 0x07:
            if (p[8] != check(p, 8) ||
                std::any_of(p.begin() + 9, p.end(), [](uint8_t b) { return b != 0; })) {
                ++bad;
                return false;
            }
            std::copy_n(p.begin() + 1, 7, settings.begin());
            streaming = false;
            restored = true;
            ++restores;
            return false;
        default:
            ++bad;
            return false;
    }
}

std::optional<std::vector<uint8_t>> SimRyGen2::State::answer() {
    std::lock_guard hold(mu);
    // Muting acts on the read, so a muted query still counts. The pending query is not used up:
    // reading again gives the same kind of answer.
    if (muted || last == 0 || (last == 0x87 && mute87)) return std::vector<uint8_t>(64, 0);
    std::vector<uint8_t> a(64, 0);
    a[0] = last;
    if (last == 0x8F) {
        // Low byte first: 0x0F9D goes out as 9D 0F.
        a[1] = uint8_t(def.did & 0xFF);
        a[2] = uint8_t(def.did >> 8);
        a[7] = uint8_t(def.firmware & 0xFF);
        a[8] = uint8_t(def.firmware >> 8);
        a[9] = def.bootloader ? 1 : 0;
    } else {
        std::copy(settings.begin(), settings.end(), a.begin() + 1);
        // Streamed frames put the lighting in its realtime mode.
        if (streaming) a[1] = 0xFF;
    }
    // Shifts the whole answer by one, to 65 bytes with the command at index 1.
    if (def.leadByte) a.insert(a.begin(), 0x00);
    return a;
}

std::vector<uint8_t> SimRyGen2::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    // Slots past the 126 stored ones stay black.
    std::vector<uint8_t> out(slotCount * 3, 0);
    std::copy_n(state_->shown.begin(), std::min(out.size(), state_->shown.size()), out.begin());
    return out;
}

int SimRyGen2::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

bool SimRyGen2::handedBack() const {
    std::lock_guard hold(state_->mu);
    return state_->frames > 0 && state_->restored && state_->settings == state_->def.settings;
}

bool SimRyGen2::leaveTakenOver() {
    std::lock_guard hold(state_->mu);
    State& s = *state_;
    std::fill(s.shown.begin(), s.shown.end(), uint8_t(0x40));
    s.streaming = true;
    s.restored = false;
    // handedBack() needs at least one frame, so a restore with no frame sent before it can still
    // count as a hand-back.
    s.frames = std::max(s.frames, 1);
    return true;
}

std::vector<uint8_t> SimRyGen2::settings() const {
    std::lock_guard hold(state_->mu);
    return state_->settings;
}

int SimRyGen2::restores() const {
    std::lock_guard hold(state_->mu);
    return state_->restores;
}

int SimRyGen2::queries(uint8_t cmd) const {
    std::lock_guard hold(state_->mu);
    return cmd == 0x87 ? state_->q87 : cmd == 0x8F ? state_->q8f : 0;
}

int SimRyGen2::badReports() const {
    std::lock_guard hold(state_->mu);
    return state_->bad;
}

void SimRyGen2::muteQueries(bool mute) {
    std::lock_guard hold(state_->mu);
    state_->muted = mute;
}

void SimRyGen2::failWritesAfterSettingsRead() {
    std::lock_guard hold(state_->mu);
    state_->stallAfter87 = true;
}

void SimRyGen2::mute87(bool mute) {
    std::lock_guard hold(state_->mu);
    state_->mute87 = mute;
}

}  // namespace ovik::sim
