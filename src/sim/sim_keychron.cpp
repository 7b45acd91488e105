/*
 * Plays a keyboard whose settings and LED data are read and changed by request reports, with at
 * most one reply to each. The constructor fills a starting state, keeps copies of parts of it and
 * routes output reports to State::onReport, which picks the action by the first byte and, for
 * 0xA8, by the second. The callback, the accessors and the switches for refusing or silencing
 * requests share State under its mutex. slotColors turns stored hue, saturation and value into
 * RGB, and handedBack compares the present state with the starting one.
 */
#include "sim/sim_keychron.h"

#include <algorithm>
#include <cmath>

namespace ovik::sim {

using platform::SimDevice;
using platform::SimReport;

SimKeychron::SimKeychron(platform::SimHid& hid, SimKeychronProfile profile)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.profile = std::move(profile);
    const int n = s.profile.leds;
    s.effect = s.profile.effect;
    s.brightness = s.profile.brightness;
    s.type = s.profile.type;
    // The keyboard's own colours: a hue ramp, so a backup that came from
    // anywhere else shows.
    for (int i = 0; i < n; ++i) {
        // The hue wraps at 256: LED 37 gets 259 - 256 = 3, with saturation 237 and value 187.
        s.colours.push_back(uint8_t(i * 7));
        s.colours.push_back(uint8_t(200 + i % 50));
        s.colours.push_back(uint8_t(150 + i % 100));
    }
    s.regions.assign(size_t(n), 0);
    // LEDs 0, 5, 10 and so on start in region 1, the others in region 0, so both regions occur
    // once there are two LEDs.
    for (int i = 0; i < n; i += 5) s.regions[size_t(i)] = 1;
    for (int g = 0; g < 2; ++g) {
        // Each list is five entries of eight bytes. In list 1, entry 2 starts at byte 16 with 3 +
        // 1 + 2 = 6, then 0x41, then zeros.
        s.lists[size_t(g)].assign(40, 0);
        for (int i = 0; i < 40; i += 8) {
            s.lists[size_t(g)][size_t(i)] = uint8_t(3 + g + i / 8);
            s.lists[size_t(g)][size_t(i) + 1] = uint8_t(0x40 + g);
        }
    }
    // The copies are taken before the callback is attached, so they hold values that no report has
    // touched.
    s.colours0 = s.colours;
    s.regions0 = s.regions;
    s.lists0 = s.lists;
    platform::SimDeviceProfile d;
    d.vendorId = 0x3434;
    d.productId = s.profile.pid;
    d.product = s.profile.product;
    d.usagePage = 0xFF60;
    d.usage = 0x61;
    d.maxInputReportSize = s.profile.reportSize;
    d.maxOutputReportSize = s.profile.reportSize;
    dev_ = hid.add(d);
    dev_->onOutput([st = state_](SimDevice& dev, const SimReport& r) { st->onReport(dev, r); });
}

void SimKeychron::State::onReport(SimDevice& dev, const SimReport& r) {
    const auto& b = r.bytes;
    // The cases below read b[0] to b[3] directly, so anything shorter is dropped here, uncounted.
    if (b.size() < 4) return;
    // Reads a missing byte as 0; the list commands use it for byte 4, which a four-byte report
    // does not have.
    const auto at = [&](size_t i) -> int { return i < b.size() ? b[i] : 0; };
    std::vector<uint8_t> reply(profile.reportSize, 0);
    reply[0] = b[0];
    reply[1] = b[1];
    bool answer = true;
    {
        std::lock_guard lock(mu);
        const std::pair<int, int> key{b[0], b[1]};
        // Counting comes before the silence test, so requests that get no reply are still counted.
        ++counts[key];
        // An entry with -1 in second place matches whatever second byte came. Leaving here skips
        // the switch, so a silenced request changes no setting or LED data either.
        if (!answering || silent.count(key) || silent.count({b[0], -1})) return;
        // A refusal shows as 0xFF in reply byte 0 for 0x04, 0x07 and 0x08, and as 1 in reply byte
        // 2 for 0xA8. The 0xA0 and 0xA1 cases do not look at it.
        const bool refuse = refused.count(key) > 0;
        const int n = profile.leds;
        switch (b[0]) {
            case 0xA0:
                reply[1] = uint8_t(profile.protocol);
                reply[2] = 0x01;
                reply[3] = 0x02;
                break;
            case 0xA1:
                // The text starts at byte 1, over the echoed second byte, and is cut to the report
                // size; what it leaves free stays zero.
                for (size_t i = 0; i < profile.version.size() && i + 1 < reply.size(); ++i)
                    reply[i + 1] = uint8_t(profile.version[i]);
                break;
            case 0x04: {
                auto it = profile.keyCodes.find({b[2], b[3]});
                if (it == profile.keyCodes.end() || refuse) {
                    reply[0] = 0xFF;
                } else {
                    reply[2] = b[2];
                    reply[3] = b[3];
                    // The code goes out high byte first: 0x1234 becomes 0x12, 0x34.
                    reply[4] = uint8_t(it->second >> 8);
                    reply[5] = uint8_t(it->second);
                }
                break;
            }
            case 0x07:
                reply[2] = b[2];
                reply[3] = b[3];
                if (refuse) {
                    reply[0] = 0xFF;
                } else if (b[1] == 3 && b[2] == 1) {
                    // Byte 2 picks the setting, 1 for brightness and 2 for effect, as in the 0x08
                    // read below. Other numbers are echoed and change nothing.
                    brightness = b[3];
                } else if (b[1] == 3 && b[2] == 2) {
                    effect = b[3];
                }
                break;
            case 0x08:
                reply[2] = b[2];
                if (refuse)
                    reply[0] = 0xFF;
                else if (b[1] == 3 && b[2] == 1)
                    reply[3] = brightness;
                else if (b[1] == 3 && b[2] == 2)
                    reply[3] = effect;
                break;
            case 0xA8: {
                // Byte 2 is the status of each 0xA8 reply: 0 for done, 1 for refused or out of
                // range. The cases below may still turn it to 1.
                reply[2] = refuse ? 1 : 0;
                if (refuse) break;
                const int s = at(2), c = at(3);
                switch (b[1]) {
                    case 0x05:
                        reply[3] = uint8_t(n);
                        break;
                    case 0x06:
                        if (!profile.table || s >= int(profile.table->size())) {
                            reply[2] = 1;
                            break;
                        }
                        // A row shorter than 20 columns is filled up with 255, which keeps an
                        // absent LED apart from LED 0.
                        for (size_t col = 0; col < 20 && 3 + col < reply.size(); ++col) {
                            const auto& row = (*profile.table)[size_t(s)];
                            reply[3 + col] = uint8_t(col < row.size() ? row[col] : 255);
                        }
                        break;
                    case 0x07:
                        reply[3] = type;
                        break;
                    case 0x08:
                        type = b[2];
                        break;
                    case 0x09:
                        // Start and count must stay within the LEDs: with 87 of them, 80 + 7
                        // passes and 80 + 8 is refused. Nine LEDs take 3 + 27 = 30 reply bytes.
                        if (s + c > n || c > 9) {
                            reply[2] = 1;
                            break;
                        }
                        std::copy_n(colours.begin() + s * 3, c * 3, reply.begin() + 3);
                        break;
                    case 0x0A:
                        // A write has a four-byte header, so nine LEDs need 31 bytes. The length
                        // is tested before the copy, so a short report changes no colour.
                        if (s + c > n || c > 9 || 4 + size_t(c) * 3 > b.size()) {
                            reply[2] = 1;
                            break;
                        }
                        std::copy_n(b.begin() + 4, c * 3, colours.begin() + s * 3);
                        // Only a write that starts at LED 0 counts, so a frame sent in several
                        // parts is counted once.
                        if (s == 0) ++frames;
                        break;
                    case 0x0B:
                        if (!profile.mixed) {
                            reply[2] = 1;
                            break;
                        }
                        reply[3] = uint8_t(profile.mixed->first);
                        reply[4] = uint8_t(profile.mixed->second);
                        break;
                    case 0x0C:
                        // Regions take one byte an LED, so 28 of them make 31 bytes in a reply and
                        // 32 in a write.
                        if (s + c > n || c > 28) {
                            reply[2] = 1;
                            break;
                        }
                        std::copy_n(regions.begin() + s, c, reply.begin() + 3);
                        break;
                    case 0x0D:
                        if (s + c > n || c > 28 || 4 + size_t(c) > b.size()) {
                            reply[2] = 1;
                            break;
                        }
                        std::copy_n(b.begin() + 4, c, regions.begin() + s);
                        break;
                    case 0x0E:
                    case 0x0F: {
                        const int g = at(2), first = at(3), k = at(4);
                        // The request names a list, a first entry and a number of entries. First 3
                        // with 2 entries ends at the fifth and passes; 3 with 3 is refused.
                        if (g > 1 || first + k > 5) {
                            reply[2] = 1;
                            break;
                        }
                        auto& list = lists[size_t(g)];
                        if (b[1] == 0x0E) {
                            // With a 32-byte reply three entries fit, at 3 + 24 = 27 bytes, while
                            // four would need 35.
                            if (3 + size_t(k) * 8 > reply.size()) {
                                reply[2] = 1;
                                break;
                            }
                            std::copy_n(list.begin() + first * 8, k * 8, reply.begin() + 3);
                        } else {
                            // The entry count sits in byte 4, so list data starts at byte 5, one
                            // later than in the colour and region writes.
                            if (5 + size_t(k) * 8 > b.size()) {
                                reply[2] = 1;
                                break;
                            }
                            std::copy_n(b.begin() + 5, k * 8, list.begin() + first * 8);
                        }
                        break;
                    }
                    default:
                        reply[2] = 1;
                }
                break;
            }
            default:
                // An unknown first byte gets no reply at all, unlike an unknown 0xA8 command,
                // which is answered with status 1.
                answer = false;
        }
    }
    // Sent after the lock is released, since delivery may run a reader in place and that reader
    // may call an accessor here.
    if (answer) dev.pushInput(reply);
}

// The hue byte spans six sectors, and each blends two neighbouring primary or mixed colours. Hue
// 43, saturation 255, value 200 gives 1.012, so sector 1 with f = 0.012: q is 197.6 and the result
// is 198, 200, 0.
std::array<uint8_t, 3> SimKeychron::toRgb(uint8_t h, uint8_t s, uint8_t v) {
    const double hue = h / 255.0 * 6.0;
    const double sat = s / 255.0;
    const double val = v;
    // Hue 255 gives exactly 6, which the remainder takes back to sector 0, so it is the same red
    // as hue 0.
    const int sector = int(std::floor(hue)) % 6;
    const double f = hue - std::floor(hue);
    const double p = val * (1 - sat), q = val * (1 - sat * f), t = val * (1 - sat * (1 - f));
    double r = 0, g = 0, bl = 0;
    switch (sector) {
        case 0:
            r = val, g = t, bl = p;
            break;
        case 1:
            r = q, g = val, bl = p;
            break;
        case 2:
            r = p, g = val, bl = t;
            break;
        case 3:
            r = p, g = q, bl = val;
            break;
        case 4:
            r = t, g = p, bl = val;
            break;
        default:
            r = val, g = p, bl = q;
            break;
    }
    const auto byte = [](double x) { return uint8_t(std::clamp(std::lround(x), 0L, 255L)); };
    return {byte(r), byte(g), byte(bl)};
}

uint8_t SimKeychron::effect() const {
    std::lock_guard lock(state_->mu);
    return state_->effect;
}
uint8_t SimKeychron::brightness() const {
    std::lock_guard lock(state_->mu);
    return state_->brightness;
}
uint8_t SimKeychron::type() const {
    std::lock_guard lock(state_->mu);
    return state_->type;
}
std::vector<uint8_t> SimKeychron::colours() const {
    std::lock_guard lock(state_->mu);
    return state_->colours;
}
std::vector<uint8_t> SimKeychron::regions() const {
    std::lock_guard lock(state_->mu);
    return state_->regions;
}
std::array<std::vector<uint8_t>, 2> SimKeychron::lists() const {
    std::lock_guard lock(state_->mu);
    return state_->lists;
}
std::vector<uint8_t> SimKeychron::initialColours() const {
    std::lock_guard lock(state_->mu);
    return state_->colours0;
}
int SimKeychron::count(uint8_t b0, uint8_t b1) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->counts.find({b0, b1});
    return it == state_->counts.end() ? 0 : it->second;
}
void SimKeychron::refuse(uint8_t b0, uint8_t b1) {
    std::lock_guard lock(state_->mu);
    state_->refused.insert({b0, b1});
}
void SimKeychron::silence(uint8_t b0, uint8_t b1) {
    std::lock_guard lock(state_->mu);
    state_->silent.insert({b0, b1});
}
// While this is off, requests are counted but neither answered nor carried out, as if each had
// been silenced.
void SimKeychron::setAnswering(bool on) {
    std::lock_guard lock(state_->mu);
    state_->answering = on;
}

std::vector<uint8_t> SimKeychron::slotColors(size_t slotCount) const {
    std::lock_guard lock(state_->mu);
    const State& s = *state_;
    std::vector<uint8_t> out(slotCount * 3, 0);
    // Under effect 24 the LEDs of region 1 do not show their stored colour and stay black here.
    // Under other effects the region is ignored.
    const bool mixed = s.effect == 24;
    // Slots past the last LED keep the zeros they were made with.
    for (size_t i = 0; i < slotCount && i < size_t(s.profile.leds); ++i) {
        if (mixed && s.regions[i] == 1) continue;
        const auto c = toRgb(s.colours[i * 3], s.colours[i * 3 + 1], s.colours[i * 3 + 2]);
        std::copy(c.begin(), c.end(), out.begin() + std::ptrdiff_t(i * 3));
    }
    return out;
}

int SimKeychron::frames() const {
    std::lock_guard lock(state_->mu);
    return state_->frames;
}

bool SimKeychron::handedBack() const {
    std::lock_guard lock(state_->mu);
    const State& s = *state_;
    // At least one frame is required, since a keyboard that was never written to would match its
    // starting state as well.
    return s.frames > 0 && s.effect == s.profile.effect && s.brightness == s.profile.brightness &&
           s.type == s.profile.type && s.colours == s.colours0 && s.regions == s.regions0 &&
           s.lists == s.lists0;
}

}  // namespace ovik::sim
