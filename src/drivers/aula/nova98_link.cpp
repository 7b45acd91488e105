/*
 * Finds the NOVA98 on its cable and computes the colours derived from a frame: the strip's from
 * the lit keys, and brightened ones for the keys. The colour routines work on flat red, green,
 * blue triples and ignore an incomplete one at the end. Answers that need the keyboard or the
 * settings are remembered, the firmware one in the settings and the test switch per thread.
 */
#include "drivers/aula/nova98_link.h"

#include <algorithm>
#include <cmath>

#include "boards/unit_key_map.h"
#include "drivers/aula/aula_wired_link.h"
#include "platform/files/settings.h"

namespace ovik::Nova98 {

// The first call loads the map. The returned reference stays valid until the program ends.
const KeySlots& keys() {
    static const KeySlots k = UnitKeyMap::load(mapName).keys;
    return k;
}

platform::HidDeviceRef iface() {
    return AulaChip::first(vid, pid, [](const platform::HidDeviceInfo& info) {
        return AulaChip::exactName(info, product);
    });
}

bool isPresent() {
    return iface() != nullptr;
}

bool stripFw(const platform::HidDeviceInfo& info) {
    // An interface that reports no version counts as one without the strip firmware.
    const auto v = info.number("VersionNumber");
    return v && *v >= int64_t(stripFwFirst) && *v <= int64_t(stripFwLast);
}

bool stripFwSeen() {
    static const std::string key = stripFwSeenKey;
    if (const auto d = iface()) {
        const bool seen = stripFw(d->info());
        platform::settings().set(key, seen);
        return seen;
    }
    return platform::settings().boolean(key, false);
}

bool stripTest() {
    // Asked on every frame: kept per thread, read again only after a change
    // to the settings.
    thread_local uint64_t seenGen = ~uint64_t(0);
    thread_local bool on = false;
    platform::Settings& s = platform::settings();
    const uint64_t gen = s.generation();
    // The all-ones start value makes the first call on a thread read the setting, as long as the
    // store's generation is not that value.
    if (gen != seenGen) {
        seenGen = gen;
        static const std::string key = stripTestKey;
        on = s.integer(key, 0) == 1;
    }
    return on;
}

StripColors stripColors(std::span<const uint8_t> keyColours) {
    StripColors out{};
    if (stripTest()) {
        out[0] = 255;                         // strip LED 0 red
        out[25 * 3 + 1] = 255;                // strip LED 25 green
        out[(stripCount - 1) * 3 + 2] = 255;  // strip LED 51 blue
        return out;
    }
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (size_t i = 0; 3 * i + 2 < keyColours.size(); ++i) {
        const uint8_t* c = &keyColours[3 * i];
        // Dark keys are left out of the count so they do not dim the strip: a single key at 200,
        // 0, 0 gives a strip of 200, 0, 0.
        if ((c[0] | c[1] | c[2]) == 0) continue;
        r += c[0];
        g += c[1];
        b += c[2];
        ++n;
    }
    if (n == 0) return out;
    // One red key and one blue key at 255 average to 127, 0, 127. n is above 0 here, so the
    // division is valid.
    const uint8_t avg[3] = {uint8_t(r / n), uint8_t(g / n), uint8_t(b / n)};
    for (size_t i = 0; i < stripCount; ++i) std::copy_n(avg, 3, &out[3 * i]);
    return out;
}

void compensateBrightness(std::span<uint8_t> colours) {
    for (size_t i = 0; 3 * i + 2 < colours.size(); ++i) {
        uint8_t* c = &colours[3 * i];
        const int m = std::max({c[0], c[1], c[2]});
        if (m == 0) continue;
        // One gain for all three channels keeps the hue. With a maximum of 100 the limit of 1.5
        // applies, so 100, 50, 0 becomes 150, 75, 0; with 200 the gain is 1.275 and the brightest
        // channel lands on 255.
        const double gain = std::min(255.0 / m, maxGain);
        for (int k = 0; k < 3; ++k) {
            c[k] = uint8_t(std::min(std::floor(c[k] * gain + 0.5), 255.0));
        }
    }
}

}  // namespace ovik::Nova98
