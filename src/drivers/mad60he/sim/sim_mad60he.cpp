/*
 * Plays the keyboard at report level: the device's output hook decodes each report, changes the
 * effect or the table under the mutex, and pushes the echo once the lock is released. Tests turn
 * kinds of answers off through the setters and read the outcome through slotColors(), frames() and
 * handedBack(). The state is held by a shared pointer, because the hook can be called for as long
 * as the device lives.
 */
#include "drivers/mad60he/sim/sim_mad60he.h"

#include <algorithm>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimMad60He::SimMad60He(platform::SimHid& hid, SimMad60HeProfile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    state_->effect.assign(profile.effect.begin(), profile.effect.end());
    state_->table.resize(size_t(profile.rows) * 16 * 3);
    // The pattern runs from 0x40 to 0x7C, so a restored table can be told from one filled with
    // 0x20 by leaveTakenOver(). Rows are 16 LEDs wide whatever the profile's cols: 5 rows take 240
    // bytes.
    for (size_t i = 0; i < state_->table.size(); ++i) state_->table[i] = uint8_t(0x40 + i % 61);
    state_->own = state_->table;
    dev_ = hid.add({.vendorId = 0x373B,
                    .productId = profile.pid,
                    .product = profile.product,
                    .usagePage = 0xFF60,
                    .usage = 0x61,
                    .maxInputReportSize = 32,
                    .maxOutputReportSize = profile.maxOutput});
    // The hook captures the state and not this, so it stays valid after the SimMad60He is gone.
    dev_->onOutput([st = state_](SimDevice& d, const SimReport& r) { st->onOutput(d, r); });
}

void SimMad60He::State::onOutput(SimDevice& dev, const SimReport& r) {
    // Declared outside the locked block so that pushInput() runs without the mutex; an input
    // handler that asks this simulator something would otherwise deadlock.
    std::vector<uint8_t> answer;
    {
        std::lock_guard hold(mu);
        // The report's way there: the answer comes once it arrived.
        if (profile.clock && profile.writeDelay > 0) profile.clock->advance(profile.writeDelay);
        const auto& p = r.bytes;
        // Malformed reports are counted and get no answer. The fixed indexes below depend on this
        // length check.
        if (r.reportId != 0 || p.size() != 32) {
            ++strange;
            return;
        }
        answer.assign(32, 0);
        answer[0] = p[0];
        answer[1] = p[1];
        // The switches silence only the answer: a write still changes the effect or the table when
        // its echo is off.
        bool answered = answers;
        // Gives the byte offset of a half row: row 2, column 8 is (2 * 16 + 8) * 3 = 120. A cell
        // outside the matrix fails the branch condition, so the report ends up counted as strange.
        const auto cell = [&](size_t& at) {
            if (p[2] >= profile.rows || (p[3] != 0 && p[3] != 8) || p[4] != 8) return false;
            at = (size_t(p[2]) * 16 + p[3]) * 3;
            return true;
        };
        size_t at = 0;
        if (p[0] == 0x01 && p[1] == 0x00) {
            answer[2] = 0x00;
            answer[3] = 0x0C;
        } else if (p[0] == 0x08 && p[1] == 0x41) {
            std::copy(effect.begin(), effect.end(), answer.begin() + 2);
            // One above 39, the highest effect number fxOk() accepts.
            if (badEffect) answer[2] = 40;
            answered = answered && effectAnswers;
        } else if (p[0] == 0x07 && p[1] == 0x41) {
            effect.assign(p.begin() + 2, p.begin() + 9);
            std::copy(effect.begin(), effect.end(), answer.begin() + 2);
            answered = answered && writeEchoes;
        } else if (p[0] == 0x08 && p[1] == 0x45 && cell(at)) {
            std::copy(p.begin() + 2, p.begin() + 5, answer.begin() + 2);
            std::copy_n(table.begin() + std::ptrdiff_t(at), 24, answer.begin() + 5);
            answered = answered && readAnswers;
        } else if (p[0] == 0x07 && p[1] == 0x42 && cell(at)) {
            std::copy_n(p.begin() + 5, 24, table.begin() + std::ptrdiff_t(at));
            std::copy(p.begin() + 2, p.begin() + 5, answer.begin() + 2);
            // Writing this one cell counts as a frame whether or not the others came, so a restore
            // of the whole table adds one too.
            if (p[2] == profile.rows - 1 && p[3] == 8) ++frames;
            answered = answered && writeEchoes;
        } else {
            ++strange;
            return;
        }
        if (!answered) return;
    }
    dev.pushInput(std::move(answer));
}

// Slots stay black outside effect 01 and beyond the matrix. The table's stride is 16, not cols:
// with 14 columns, slot 15 is row 1, column 1, at byte (16 + 1) * 3 = 51.
std::vector<uint8_t> SimMad60He::slotColors(size_t slotCount) const {
    std::lock_guard hold(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    if (state_->effect.empty() || state_->effect[0] != 0x01) return out;
    const size_t cols = size_t(state_->profile.cols);
    for (size_t s = 0; s < slotCount && s < size_t(state_->profile.rows) * cols; ++s) {
        const size_t at = ((s / cols) * 16 + s % cols) * 3;
        std::copy_n(state_->table.begin() + std::ptrdiff_t(at), 3,
                    out.begin() + std::ptrdiff_t(3 * s));
    }
    return out;
}

int SimMad60He::frames() const {
    std::lock_guard hold(state_->mu);
    return state_->frames;
}

// At least one frame is required, so a keyboard nobody wrote to does not pass as handed back.
bool SimMad60He::handedBack() const {
    std::lock_guard hold(state_->mu);
    return state_->frames > 0 &&
           std::equal(state_->effect.begin(), state_->effect.end(), state_->profile.effect.begin(),
                      state_->profile.effect.end()) &&
           state_->table == state_->own;
}

bool SimMad60He::leaveTakenOver() {
    std::lock_guard hold(state_->mu);
    State& s = *state_;
    // 01, bytes 1-5 of its own effect, its last byte or 0x7D for 0.
    const auto& own = s.profile.effect;
    s.effect = {0x01, own[1], own[2], own[3], own[4], own[5], own[6] != 0 ? own[6] : uint8_t(0x7D)};
    // A dim grey its own table never has.
    std::fill(s.table.begin(), s.table.end(), uint8_t(0x20));
    // handedBack() wants a frame, and none was streamed here; without this, writing back only part
    // of the table could never satisfy it.
    s.frames = std::max(s.frames, 1);
    return true;
}

std::vector<uint8_t> SimMad60He::effect() const {
    std::lock_guard hold(state_->mu);
    return state_->effect;
}

// The answers copy the effect in from byte 2 of a 32-byte report, so it may have 30 bytes at most;
// handedBack() compares it with the profile's 7.
void SimMad60He::setEffect(std::vector<uint8_t> e) {
    std::lock_guard hold(state_->mu);
    state_->effect = std::move(e);
}

std::vector<uint8_t> SimMad60He::table() const {
    std::lock_guard hold(state_->mu);
    return state_->table;
}

std::vector<uint8_t> SimMad60He::ownTable() const {
    std::lock_guard hold(state_->mu);
    return state_->own;
}

void SimMad60He::setAnswers(bool on) {
    std::lock_guard hold(state_->mu);
    state_->answers = on;
}
void SimMad60He::setEffectAnswers(bool on) {
    std::lock_guard hold(state_->mu);
    state_->effectAnswers = on;
}
void SimMad60He::setReadAnswers(bool on) {
    std::lock_guard hold(state_->mu);
    state_->readAnswers = on;
}
void SimMad60He::setBadEffectReply(bool on) {
    std::lock_guard hold(state_->mu);
    state_->badEffect = on;
}
void SimMad60He::setWriteEchoes(bool on) {
    std::lock_guard hold(state_->mu);
    state_->writeEchoes = on;
}

int SimMad60He::strange() const {
    std::lock_guard hold(state_->mu);
    return state_->strange;
}

}  // namespace ovik::sim
