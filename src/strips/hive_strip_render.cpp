/*
 * Computes the strip LED colours for one frame and writes them straight into the caller's bytes.
 * The constructor fixes the zone list, builds one settings key per zone in the same order and
 * sizes the smoothing buffer, so index i means the same zone in `zones`, `keys` and `cfgs_`.
 * apply() rereads the settings on each call, decides whether the zones run as one loop, then
 * handles each zone by its mode. Moving modes derive colour from the time and an LED's position,
 * while follow mode reworks the bytes already in the frame. The key backlight is blanked last, so
 * it overrides whatever a zone wrote there.
 */
#include "strips/hive_strip_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "boards/round_byte.h"
#include "effects/meters.h"

namespace ovik {

namespace {

using Mode = HiveStrip::Mode;

// Drops null entries before the const member is set; the constructor and apply() dereference zones
// without a check.
HiveStripRender::Zones present(HiveStripRender::Zones zones) {
    std::erase(zones, nullptr);
    return zones;
}

// Reads the finished `zones` and `prefix` members, which works because the class declares them
// ahead of `keys`. Moving that declaration would read them before they are built.
std::vector<std::string> keysOf(const HiveStripRender::Zones& zones, const std::string& prefix) {
    std::vector<std::string> out;
    out.reserve(zones.size());
    for (const auto& z : zones) out.push_back(HiveStrip::key(prefix, z->id));
    return out;
}

double fraction(double v) {
    return v - std::floor(v);
}

// Writes one LED. A colour pushed past full brightness is scaled back as a
// whole, so that it keeps its hue.
void put(std::span<uint8_t> frame, int64_t led, double r, double g, double b) {
    r = std::max(r, 0.0);
    g = std::max(g, 0.0);
    b = std::max(b, 0.0);
    const double m = std::max({r, g, b});
    // For example (510, 255, 0) has m = 510 and s = 0.5, which gives (255, 127.5, 0) before
    // rounding.
    if (m > 255) {
        const double s = 255 / m;
        r *= s;
        g *= s;
        b *= s;
    }
    // The caller must have checked `led` against the frame: a negative number would turn into a
    // huge index here.
    const auto at = static_cast<size_t>(led) * 3;
    frame[at] = roundToByte(r);
    frame[at + 1] = roundToByte(g);
    frame[at + 2] = roundToByte(b);
}

}  // namespace

HiveStripRender::Audio HiveStripRender::systemAudio() {
    return {[] { AudioMeter::shared().touch(); },
            [](std::span<double> bands) { return AudioMeter::shared().peek(bands); }};
}

HiveStripRender::HiveStripRender(Zones z, std::string p, int64_t keyLedCount, Audio audio)
    : zones(present(std::move(z))),
      prefix(std::move(p)),
      keys(keysOf(zones, prefix)),
      keyLeds(keyLedCount),
      cfgs_(zones.size()),
      audio_(std::move(audio)) {
    size_t longest = 1;  // segments are never empty
    for (const auto& zone : zones) {
        for (const auto& seg : zone->segs) longest = std::max(longest, seg.size());
    }
    // Zones never change after construction, so this size holds for the object's life and apply()
    // needs no allocation for smoothing.
    tmp_.assign((longest + 1) * 3, 0.0);

    // Settings are read once here so that animated() has a real answer before the first frame is
    // drawn.
    bool moving = false;
    for (size_t i = 0; i < zones.size(); ++i) {
        cfgs_[i] = HiveStrip::cfg(keys[i]);
        moving = moving || HiveStrip::flows(cfgs_[i].mode);
    }
    animated_.store(moving, std::memory_order_relaxed);
}

// Splits the turn into six ramps in which one channel moves while the others hold at 0 or 1. For h
// = 0.25, hp is 1.5, so n = 1 and f = 0.5, giving (0.5, 1, 0). Any h is accepted, since whole
// turns and negatives wrap.
std::array<double, 3> HiveStripRender::hue(double h) {
    const double hp = fraction(h) * 6;
    auto n = static_cast<int>(hp);
    double f = hp - n;
    if (n > 5) {  // a hue a hair below a whole turn rounds up to 6
        n = 5;
        f = 1;
    }
    switch (n) {
        case 0:
            return {1, f, 0};
        case 1:
            return {1 - f, 1, 0};
        case 2:
            return {0, 1, f};
        case 3:
            return {0, 1 - f, 1};
        case 4:
            return {f, 0, 1};
        default:
            return {1, 0, 1 - f};
    }
}

void HiveStripRender::apply(std::span<uint8_t> frame, double t) {
    std::lock_guard lock(lk_);
    // Counts whole LEDs only; one or two odd bytes at the end of the frame stay untouched.
    const auto slots = static_cast<int64_t>(frame.size() / 3);
    auto inFrame = [slots](int64_t led) { return led >= 0 && led < slots; };

    bool anyMusic = false, moving = false;
    for (size_t i = 0; i < zones.size(); ++i) {
        // Rereading on every frame is what makes a changed setting show without any notification.
        cfgs_[i] = HiveStrip::cfg(keys[i]);
        anyMusic = anyMusic || cfgs_[i].mode == Mode::music;
        moving = moving || HiveStrip::flows(cfgs_[i].mode);
    }
    animated_.store(moving, std::memory_order_relaxed);

    // front() needs at least one zone. A board without zones still reaches the key backlight step
    // at the end.
    if (!zones.empty()) {
        const HiveStrip::Cfg& c0 = cfgs_.front();
        // Zones all in the same moving mode, with the loop switch on, run as
        // one strip around the keyboard, in the first zone's colour and speed.
        bool linked = zones.size() > 1 && HiveStrip::flows(c0.mode);
        if (linked) {
            linked = std::all_of(cfgs_.begin(), cfgs_.end(),
                                 [&c0](const HiveStrip::Cfg& c) { return c.mode == c0.mode; });
        }
        linked = linked && HiveStrip::loop(prefix);

        double level = 0;
        // The meter is touched only while some zone is in music mode. Without a `peek` function
        // the bands stay at their initial zeros and the level is 0, which leaves music zones at
        // their dim floor.
        if (anyMusic) {
            if (audio_.touch) audio_.touch();
            level = audio_.peek ? audio_.peek(bands_) * 0.5 : 0.0;
        }

        // Brightness is held to 0..2. Above 1, k can exceed 255, and put() then scales the colour
        // down without changing its hue.
        const double g = HiveStrip::globalBright(prefix);
        const double full = g < 0 ? 0.0 : std::min(g, 2.0) * 255;

        // At speed 1 this is a quarter turn per second, so one breath takes 4 seconds.
        const double phase = t * 2 * std::numbers::pi * 0.25;
        const double rainbowDrift = 0.12 * t;
        const double chaseRun = 0.3 * t;
        const double chaseHueDrift = 0.05 * t;
        const double musicHueDrift = 0.03 * t;

        for (size_t i = 0; i < zones.size(); ++i) {
            const HiveZone& z = *zones[i];
            // A linked zone takes everything from the first zone except brightness, which the next
            // line puts back to its own.
            HiveStrip::Cfg s = linked ? c0 : cfgs_[i];
            s.bright = cfgs_[i].bright;
            const std::vector<double>& p = linked ? z.loopPos : z.localPos;
            const double dir = s.reverse ? -1.0 : 1.0;
            const double k = s.bright * full;
            // Limits the loops to LEDs that have a position, should the two lists differ in
            // length.
            const size_t n = std::min(z.leds.size(), p.size());

            switch (s.mode) {
                case Mode::solid:
                    for (size_t j = 0; j < n; ++j) {
                        if (inFrame(z.leds[j])) put(frame, z.leds[j], s.r * k, s.g * k, s.b * k);
                    }
                    break;
                case Mode::breathe: {
                    // q runs from 0 to 1 and back, and squaring it lengthens the dim part. At
                    // speed 1, t = 0 gives 0.05k, t = 1 gives about 0.29k and t = 2 gives the full
                    // k, so the zone never goes quite dark.
                    const double q = 0.5 - 0.5 * std::cos(s.speed * phase);
                    const double l = (0.95 * q * q + 0.05) * k;
                    for (size_t j = 0; j < n; ++j) {
                        if (inFrame(z.leds[j])) put(frame, z.leds[j], s.r * l, s.g * l, s.b * l);
                    }
                    break;
                }
                case Mode::rainbow:
                    for (size_t j = 0; j < n; ++j) {
                        if (!inFrame(z.leds[j])) continue;
                        // Subtracting the drift moves the colours towards higher positions as time
                        // passes; `dir` turns that round.
                        const auto c = hue(p[j] - s.speed * rainbowDrift * dir);
                        put(frame, z.leds[j], c[0] * k, c[1] * k, c[2] * k);
                    }
                    break;
                case Mode::chase: {
                    const double head = fraction(s.speed * chaseRun * dir);
                    for (size_t j = 0; j < n; ++j) {
                        if (!inFrame(z.leds[j])) continue;
                        // x is how far the LED lies behind the head, against the direction of
                        // travel, and it wraps at the ends. With dir = 1, head 0.1 and position
                        // 0.95 give 0.15, so the tail crosses the seam. At x = 0.11, v is 0.5 and
                        // l is 0.28k.
                        const double x = fraction((head - p[j]) * dir);
                        const double v = x < 0.22 ? 1 - x / 0.22 : 0.0;
                        const double l = (0.96 * v * v + 0.04) * k;
                        if (s.rainbow) {
                            const auto c = hue(p[j] + chaseHueDrift);
                            put(frame, z.leds[j], c[0] * l, c[1] * l, c[2] * l);
                        } else {
                            put(frame, z.leds[j], s.r * l, s.g * l, s.b * l);
                        }
                    }
                    break;
                }
                case Mode::music:
                    for (size_t j = 0; j < n; ++j) {
                        if (!inFrame(z.leds[j])) continue;
                        // The middle of the zone shows the lowest band, both ends the highest.
                        const double c = std::fabs(2 * p[j] - 1) * 17;
                        // Capping b at 16 keeps b + 1 on the last of the 18 bands. Position 0.75
                        // gives c = 8.5, halfway between bands 8 and 9; position 1 gives c = 17,
                        // so b = 16 and f = 1 pick band 17 exactly.
                        const auto b = std::min(static_cast<size_t>(c), size_t{16});
                        const double f = c - static_cast<double>(b);
                        double v = (1 - f) * bands_[b] + f * bands_[b + 1];
                        // The overall level is a lower limit for every LED, so loud sound lights
                        // the zone even where its own band is quiet.
                        v = std::max(v, level);
                        const double l = (0.92 * std::min(v, 1.0) + 0.08) * k;
                        if (s.rainbow) {
                            // Only 0.8 of a turn is spread over the positions, so the two ends
                            // differ in colour.
                            const auto h = hue(0.8 * p[j] + musicHueDrift);
                            put(frame, z.leds[j], h[0] * l, h[1] * l, h[2] * l);
                        } else {
                            put(frame, z.leds[j], s.r * l, s.g * l, s.b * l);
                        }
                    }
                    break;
                case Mode::off:
                    for (int64_t led : z.leds) {
                        if (inFrame(led)) put(frame, led, 0, 0, 0);
                    }
                    break;
                case Mode::follow:
                    // The link's colours stay; only smoothing and the zone's
                    // brightness touch them.
                    if (s.soft) {
                        // Smoothing and dimming work on the frame in place. The caller must put
                        // fresh follow colours in before each call, or both effects would build up
                        // from frame to frame.
                        for (const auto& seg : z.segs) {
                            const size_t count = seg.size();
                            if (count < 3) continue;
                            // w is the reach to each side: a segment of 25 LEDs has w = 2 and
                            // averages up to 5 LEDs.
                            const size_t w = count < 10 ? 1 : count / 10;
                            // Means come from this unsmoothed copy.
                            for (size_t j = 0; j < count; ++j) {
                                // An LED outside the frame counts as black and still takes part in
                                // its neighbours' means.
                                const bool in = inFrame(seg[j]);
                                const auto at = static_cast<size_t>(in ? seg[j] : 0) * 3;
                                for (size_t ch = 0; ch < 3; ++ch) {
                                    tmp_[j * 3 + ch] = in ? frame[at + ch] : 0.0;
                                }
                            }
                            for (size_t j = 0; j < count; ++j) {
                                if (!inFrame(seg[j])) continue;
                                // The window is cut at the segment's ends and the divisor shrinks
                                // with it: for j = 0 and w = 2 it covers LEDs 0 to 2 and divides
                                // by 3. Testing j >= w first avoids an unsigned wrap.
                                const size_t lo = j >= w ? j - w : 0;
                                const size_t hi = std::min(j + w, count - 1);
                                const auto at = static_cast<size_t>(seg[j]) * 3;
                                for (size_t ch = 0; ch < 3; ++ch) {
                                    double sum = 0;
                                    for (size_t m = lo; m <= hi; ++m) sum += tmp_[m * 3 + ch];
                                    frame[at + ch] =
                                        roundToByte(sum / static_cast<double>(hi - lo + 1));
                                }
                            }
                        }
                    }
                    // At practically full brightness the bytes are left exactly as they are.
                    if (s.bright < 0.999) {
                        for (int64_t led : z.leds) {
                            if (!inFrame(led)) continue;
                            const auto at = static_cast<size_t>(led) * 3;
                            for (size_t ch = 0; ch < 3; ++ch) {
                                frame[at + ch] = roundToByte(frame[at + ch] * s.bright);
                            }
                        }
                    }
                    break;
            }
        }
    }

    if (keyLeds > 0 && !HiveStrip::keysOn(prefix)) {
        // The smaller count wins, so a frame shorter than the key area is cleared only up to its
        // last whole LED.
        const auto end = static_cast<size_t>(std::min(slots, keyLeds)) * 3;
        std::fill(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(end), uint8_t{0});
    }
}

}  // namespace ovik
