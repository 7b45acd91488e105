/*
 * Plays the keyboard's side of the exchange: output reports reach State::onReport, which changes
 * the working lighting or builds a reply that goes back as input. The getters and the report
 * handler share one State under its mutex, so a test may look on while a link writes. The profile
 * stays as it was at plug-in, and handedBack() compares the working values with it.
 */
#include "drivers/smart875/sim/sim_smart875.h"

#include <algorithm>
#include <cmath>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimSmart875::SimSmart875(platform::SimHid& hid, SimSmart875Profile profile)
    : state_(std::make_shared<State>()) {
    State& st = *state_;
    st.profile = profile;
    // These five have no initial value in State, so they are filled before the device is added and
    // reports can come in.
    st.effect = profile.effect;
    st.bright = profile.bright;
    st.speed = profile.speed;
    st.h = profile.h;
    st.s = profile.s;
    platform::SimDeviceProfile d;
    d.vendorId = 0x414B;
    d.productId = profile.pid;
    d.product = profile.product;
    d.usagePage = 0xFF60;
    d.usage = 0x61;
    d.maxInputReportSize = 32;
    d.maxOutputReportSize = 32;
    dev_ = hid.add(d);
    // The callback holds the shared state and not this, so a report that arrives after the board
    // object is gone still finds its state alive.
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimSmart875::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    std::vector<uint8_t> reply;
    {
        std::lock_guard lock(mu);
        // Checked first, since the branches below index up to b[4] without looking at the size
        // again.
        if (b.size() != 32) {
            ++strange;
            return;
        }
        if (b[0] == 0x01) {
            if (!profile.answerVersion) return;
            reply = {0x01, 0x00, 0x0C};
        } else if (b[0] == 0x08 && b[1] == 0x03) {
            reply = {b[0], b[1], b[2]};
            switch (b[2]) {
                case 1:
                    reply.push_back(bright);
                    break;
                case 2:
                    reply.push_back(effect);
                    break;
                case 3:
                    if (!profile.answerSpeed) return;
                    reply.push_back(speed);
                    break;
                case 4:
                    reply.push_back(h);
                    reply.push_back(s);
                    break;
                default:
                    ++strange;
                    return;
            }
            // Speed has its own switch above, so it is still answered while effect, brightness and
            // colour stay silent.
            if (!profile.answerLighting && b[2] != 3) return;
        } else if (b[0] == 0x07 && b[1] == 0x03) {
            switch (b[2]) {
                case 1:
                    bright = b[3];
                    break;
                case 2:
                    effect = b[3];
                    break;
                case 4:
                    h = b[3];
                    s = b[4];
                    break;
                default:
                    ++strange;
                    return;
            }
            // Just 1, 2 and 4 get this far, so the index stays inside the eight counters.
            ++writes[b[2]];
            // Counts colour and brightness writes on Solid, not whole pictures: a switch to effect
            // 1 followed by one colour and one brightness write gives 2.
            if (effect == 1 && b[2] != 2) ++frames;
            return;
        } else {
            ++strange;
            return;
        }
    }
    reply.resize(32, 0);
    // Pushed after the lock is released, so whatever the input sets off can call the getters
    // without blocking on mu.
    dev.pushInput(std::move(reply));
}

std::vector<uint8_t> SimSmart875::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    if (state_->effect != 1) return out;
    // The board's HSV (hue 0..255 for a full turn) as red, green, blue.
    const double hh = state_->h / 256.0 * 6, s = state_->s / 255.0, v = state_->bright / 255.0;
    // The sector picks the row of the table below. With h = 128, s = 255 and full brightness, hh
    // is 3.0 and f is 0, so row 3 gives (0, 255, 255).
    const int i = int(hh) % 6;
    const double f = hh - std::floor(hh);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (size_t k = 0; k < slotCount; ++k) {
        for (int c = 0; c < 3; ++c) out[3 * k + size_t(c)] = uint8_t(std::lround(rgb[i][c] * 255));
    }
    return out;
}

int SimSmart875::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimSmart875::handedBack() const {
    std::lock_guard lock(state_->mu);
    const auto& sp = state_->profile;
    // Without a counted frame the answer is false, so a board nobody touched does not pass as
    // handed back.
    return state_->frames > 0 && state_->effect == sp.effect && state_->bright == sp.bright &&
           state_->h == sp.h && state_->s == sp.s && state_->speed == sp.speed;
}

bool SimSmart875::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    state_->effect = 1;
    state_->bright = 0x40;
    state_->h = 0;
    state_->s = 0;
    // At least one frame, so that handedBack() turns on the lighting values alone from here on.
    state_->frames = std::max(state_->frames, 1);
    return true;
}

uint8_t SimSmart875::effect() const {
    std::lock_guard lock(state_->mu);
    return state_->effect;
}
uint8_t SimSmart875::bright() const {
    std::lock_guard lock(state_->mu);
    return state_->bright;
}
uint8_t SimSmart875::hue() const {
    std::lock_guard lock(state_->mu);
    return state_->h;
}
uint8_t SimSmart875::sat() const {
    std::lock_guard lock(state_->mu);
    return state_->s;
}
int SimSmart875::writes(uint8_t what) const {
    std::lock_guard lock(state_->mu);
    return what < 8 ? state_->writes[what] : 0;
}
int SimSmart875::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

}  // namespace ovik::sim
