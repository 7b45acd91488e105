/*
 * Plays the keyboard's side of both protocols: output reports are decoded into lighting state that
 * the accessors read back. The device handlers share that state with the SimCorsair object through
 * one shared pointer, and decoders and accessors take the same mutex. Malformed or out-of-turn
 * reports are counted in strange, and some of them still take effect. A handler decodes first,
 * queues the answer if there is one, and only then calls the watcher.
 */
#include "drivers/corsair/sim/sim_corsair.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

#include "boards/key_map.h"
#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::HidDescriptorBuilder;
using platform::SimDevice;
using platform::SimReport;
using Kind = SimCorsairProfile::Kind;

namespace {

bool zerosFrom(const std::vector<uint8_t>& b, size_t at) {
    return std::all_of(b.begin() + std::ptrdiff_t(std::min(at, b.size())), b.end(),
                       [](uint8_t x) { return x == 0; });
}

// The keyboard's wiring as its map file states it: which LED each slot
// lights, and how many LEDs there are.
void wire(SimCorsairProfile& p, const std::string& map) {
    // Without a readable document the profile keeps its defaults, 144 LEDs and no slot pairs, and
    // slotColors then stays black.
    const auto doc = KeyMap::readDocument(map);
    if (!doc || !doc->isObject()) return;
    const QJsonObject o = doc->object();
    p.hwLeds = o.value(QStringLiteral("hwLeds")).toInt();
    for (const auto& v : o.value(QStringLiteral("keys")).toArray()) {
        const QJsonObject k = v.toObject();
        p.leds.emplace_back(k.value(QStringLiteral("slot")).toInt(),
                            k.value(QStringLiteral("led")).toInt());
    }
}

}  // namespace

SimCorsairProfile SimCorsair::k70() {
    SimCorsairProfile p;
    p.kind = Kind::k70;
    p.pid = 0x1B49;
    p.product = "Corsair K70 RGB MK.2";
    p.maxOutput = 64;
    wire(p, "corsair_k70mk2_map");
    return p;
}

SimCorsairProfile SimCorsair::k100() {
    SimCorsairProfile p;
    p.kind = Kind::k100;
    p.pid = 0x1B7C;
    p.product = "Corsair K100 RGB";
    p.maxOutput = 1024;
    p.maxInput = 64;
    wire(p, "corsair_k100_map");
    return p;
}

SimCorsair::SimCorsair(platform::SimHid& hid, SimCorsairProfile profile)
    : state_(std::make_shared<State>()) {
    state_->profile = profile;
    // Room for at least 144 LEDs whatever the profile says, because a K70 commit writes all 144.
    // The staged buffer holds a single colour plane.
    state_->shown.assign(size_t(std::max(profile.hwLeds, 144)) * 3, 0);
    state_->staged.assign(144, 0);

    platform::SimDeviceProfile k;
    k.vendorId = 0x1B1C;
    k.productId = profile.pid;
    k.product = profile.product;
    k.descriptor = HidDescriptorBuilder::bootKeyboard();
    k.interfaceNumber = 0;
    keys_ = hid.add(k);

    platform::SimDeviceProfile d;
    d.vendorId = 0x1B1C;
    d.productId = profile.pid;
    d.product = profile.product;
    const bool k70 = profile.kind == Kind::k70;
    d.usagePage = k70 ? 0xFFC2 : 0xFF42;
    d.usage = k70 ? 4 : 1;
    d.maxOutputReportSize = profile.maxOutput;
    d.maxInputReportSize = profile.maxInput;
    d.interfaceNumber = k70 ? 2 : 1;
    dev_ = hid.add(d);
    if (k70) {
        // Captures the state and not this, so the handler still works if the device outlives the
        // SimCorsair object.
        dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) {
            st->onK70(r);
            st->notify(dev, r);
        });
    } else {
        dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) {
            auto answer = st->onK100(r);
            if (!answer.empty()) dev.pushInput(std::move(answer));
            st->notify(dev, r);
        });
    }
}

void SimCorsair::State::onK70(const SimReport& r) {
    std::lock_guard lock(mu);
    const auto& b = r.bytes;
    if (r.reportId != 0 || b.size() != 64) {
        ++strange;
        return;
    }
    if (b[0] == 0x0E && b[1] == 0x01 && zerosFrom(b, 2)) {
        armed = true;
        return;
    }
    if (b[0] == 0x07 && b[1] == 0x05 && b[3] == 0x00 && b[4] == 0x03 && zerosFrom(b, 5)) {
        if (b[2] == 0x02) {
            // Entering without arming is counted but still obeyed, so the frames that follow are
            // shown.
            if (!armed) ++strange;  // software control comes after 0E 01
            soft = true;
            stopped1 = false;
        } else if (b[2] == 0x01) {
            soft = false;
            armed = false;
            stopped1 = true;
        } else {
            ++strange;
        }
        return;
    }
    if (b[0] == 0x07 && b[1] == 0x04 && b[2] == 0x01 && zerosFrom(b, 3)) {
        if (!stopped1) ++strange;
        // Holds only if 07 05 01 00 03 came before; entering software control again clears
        // stopped1, so an older stop does not count.
        handedBack = stopped1;
        return;
    }
    if (b[0] == 0x7F && b[3] == 0x00) {
        // Part n carries byte-2 plane bytes for LEDs from 60 x (n - 1).
        const size_t count = b[2];
        // A part number of 0 wraps to a huge offset, but shape is then false and it goes unused.
        // Part 3 starts at 120, and its 24 bytes end exactly at 144.
        const size_t from = 60 * size_t(b[1] - 1);
        const bool shape = (b[1] == 1 || b[1] == 2) ? count == 60 : (b[1] == 3 && count == 24);
        if (!shape || !soft) {
            ++strange;
            return;
        }
        std::copy_n(b.begin() + 4, count, staged.begin() + std::ptrdiff_t(from));
        return;
    }
    if (b[0] == 0x07 && b[1] == 0x28 && b[3] == 0x03 && b[2] >= 1 && b[2] <= 3 &&
        (b[4] == 1 || b[4] == 2) && zerosFrom(b, 5)) {
        if (!soft) {
            ++strange;
            return;
        }
        const size_t c = size_t(b[2] - 1);
        // The staged bytes survive the commit, so a part that is not sent again shows what the
        // previous plane held there. Colour 2 gives c = 1, and LED 10 lands in shown[31].
        for (size_t q = 0; q < 144; ++q) shown[3 * q + c] = staged[q];
        if (b[4] == 2) {
            ++frames;
            handedBack = false;
        }
        return;
    }
    ++strange;
}

std::vector<uint8_t> SimCorsair::State::onK100(const SimReport& r) {
    std::lock_guard lock(mu);
    const auto& b = r.bytes;
    if (r.reportId != 0 || b.size() != profile.maxOutput || b.size() < 8 || b[0] != 0x08) {
        ++strange;
        return {};
    }
    uint8_t status = 0x00;
    std::vector<uint8_t> extra;
    switch (b[1]) {
        case 0x02:  // read a property: the mode
            // Goes into bytes 3 and 4 of the answer, which begins 00 02 00 02 00 in software mode.
            extra = {uint8_t(mode), 0x00};
            break;
        case 0x01:
            if (b[2] != 0x03 || (b[4] != 1 && b[4] != 2)) {
                ++strange;
                status = 0x05;
                break;
            }
            mode = b[4];
            if (mode == 1) {
                // The whole hand-back: handle 0 closed, then hardware mode.
                handedBack = frames > 0 && !resource;
                resource = false;
            }
            break;
        case 0x0D:
            if (b[3] != 0x22) {
                status = 0x05;
            } else if (profile.resourceRefused || (profile.resourceBusy && !resource)) {
                status = 0x03;
            } else {
                resource = true;
            }
            break;
        case 0x05:
            if (profile.resourceBusy) profile.resourceBusy = false;
            resource = false;
            break;
        case 0x06: {
            if (!resource || mode != 2) {
                ++strange;
                status = 0x03;
                break;
            }
            // Lowest byte first: 45 02 00 00 is 0x245, or 581. A new first packet replaces a
            // payload that was still incomplete.
            payloadLen = size_t(b[3]) | size_t(b[4]) << 8 | size_t(b[5]) << 16 | size_t(b[6]) << 24;
            payload.assign(b.begin() + 7, b.end());
            // Changes only the answer: the payload is collected and shown even when this status is
            // not 0.
            status = profile.frameStatus;
            break;
        }
        case 0x07:
            // The length is 0 until a first packet arrives and again once a frame is complete, so
            // a stray continuation is refused.
            if (!resource || payloadLen == 0) {
                ++strange;
                status = 0x03;
                break;
            }
            payload.insert(payload.end(), b.begin() + 3, b.end());
            status = profile.frameStatus;
            break;
        case 0x12:
            ++keepAlives;
            break;
        default:
            ++strange;
            status = 0x05;
    }
    if ((b[1] == 0x06 || b[1] == 0x07) && payloadLen > 0 && payload.size() >= payloadLen) {
        if (payload[0] != 0x12 || payload[1] != 0x00) {
            ++strange;
        } else {
            // Reports have a fixed size, so the payload can run on past the announced length with
            // filler. The LED count therefore comes from payloadLen: (581 - 2) / 3 = 193.
            const size_t n = std::min((payloadLen - 2) / 3, shown.size() / 3);
            std::copy_n(payload.begin() + 2, 3 * n, shown.begin());
            ++frames;
            handedBack = false;
        }
        payloadLen = 0;
        payload.clear();
    }
    // Mute drops only the answer, as the command has already taken effect. The empty result makes
    // the output handler queue nothing.
    if (profile.mute) return {};
    std::vector<uint8_t> answer(profile.maxInput, 0);
    answer[1] = b[1];
    answer[2] = status;
    std::copy(extra.begin(), extra.end(), answer.begin() + 3);
    return answer;
}

// Runs the key map backwards, copying the colour of a pair's LED to its slot. Slots without a
// valid pair stay black, and LEDs that no pair names show up only in ledColors.
std::vector<uint8_t> SimCorsair::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    std::vector<uint8_t> out(3 * slotCount, 0);
    for (const auto& [slot, led] : state_->profile.leds) {
        if (slot < 0 || size_t(slot) >= slotCount || led < 0 ||
            3 * size_t(led) + 2 >= state_->shown.size())
            continue;
        std::copy_n(state_->shown.begin() + 3 * led, 3, out.begin() + 3 * slot);
    }
    return out;
}

std::vector<uint8_t> SimCorsair::ledColors() const {
    std::lock_guard lock(state_->mu);
    return state_->shown;
}

int SimCorsair::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimCorsair::handedBack() const {
    std::lock_guard lock(state_->mu);
    return state_->handedBack;
}

bool SimCorsair::leaveTakenOver() {
    std::lock_guard lock(state_->mu);
    State& s = *state_;
    if (s.profile.kind == Kind::k70) {
        s.armed = s.soft = true;
        // Cleared so that 07 04 01 on its own does not count as a hand-back.
        s.stopped1 = false;
    } else {
        s.mode = 2;
        s.resource = true;
    }
    // A dim grey on every LED, as a last frame of ours.
    std::fill(s.shown.begin(), s.shown.end(), uint8_t(0x40));
    // The K100 reports a hand-back only if a frame was shown before, so at least one has to be on
    // record.
    s.frames = std::max(s.frames, 1);
    s.handedBack = false;
    return true;
}

bool SimCorsair::softwareMode() const {
    std::lock_guard lock(state_->mu);
    return state_->profile.kind == Kind::k70 ? state_->soft : state_->mode == 2;
}

bool SimCorsair::resourceOpen() const {
    std::lock_guard lock(state_->mu);
    return state_->resource;
}

int SimCorsair::keepAlives() const {
    std::lock_guard lock(state_->mu);
    return state_->keepAlives;
}

int SimCorsair::strange() const {
    std::lock_guard lock(state_->mu);
    return state_->strange;
}

void SimCorsair::setFrameStatus(uint8_t status) {
    std::lock_guard lock(state_->mu);
    state_->profile.frameStatus = status;
}

void SimCorsair::State::notify(SimDevice& dev, const SimReport& r) {
    std::function<void(SimDevice&, const SimReport&)> fn;
    {
        std::lock_guard lock(mu);
        // Copied under the lock but called without it: the mutex is not recursive, and a watcher
        // that calls setMute or an accessor locks it again.
        fn = watch;
    }
    if (fn) fn(dev, r);
}

// Replaces the watcher set before; an empty function turns watching off.
void SimCorsair::onEachOutput(std::function<void(SimDevice&, const SimReport&)> fn) {
    std::lock_guard lock(state_->mu);
    state_->watch = std::move(fn);
}

void SimCorsair::setMute(bool mute) {
    std::lock_guard lock(state_->mu);
    state_->profile.mute = mute;
}

}  // namespace ovik::sim
