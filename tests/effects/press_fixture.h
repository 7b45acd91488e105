#pragma once

// Small layouts and helpers for the key-press effect tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "boards/key_map.h"
#include "effects/reactive_effect.h"

namespace ovik::presstest {

using Bytes = std::array<uint8_t, 3>;

inline Bytes at(const Frame& f, int64_t slot) {
    const size_t i = static_cast<size_t>(slot) * 3;
    return {f[i], f[i + 1], f[i + 2]};
}

inline int brightness(const Frame& f, int64_t slot) {
    const Bytes b = at(f, slot);
    return *std::max_element(b.begin(), b.end());
}

inline Bytes bytesOf(const Rgb& c) {
    auto byte = [](double v) {
        return static_cast<uint8_t>(std::clamp(std::trunc(v * 255), 0.0, 255.0));
    };
    return {byte(c.r), byte(c.g), byte(c.b)};
}

inline Press pressAt(double x, double y, double t, double hue = 0, int64_t slot = 0,
                     std::optional<double> up = {}) {
    return Press{slot, x, y, t, hue, up};
}

inline Press pressOn(const KeySlot& key, double t, double hue = 0, std::optional<double> up = {}) {
    return Press{key.slot, key.rect.midX(), key.rect.midY(), t, hue, up};
}

// A key of 10 x 10 units centred on (x, y), with no usage, so that its layout
// fits the reference map one to one (spread 1).
inline KeySlot keyAt(int64_t slot, double x, double y) {
    return KeySlot{slot, "k" + std::to_string(slot), 0, Rect{x - 5, y - 5, 10, 10}};
}

// One line of keys along x, 10 units apart, slot i centred at (10 i, 100).
inline KeySlots lineOfKeys(int count) {
    KeySlots keys;
    for (int i = 0; i < count; ++i) keys.push_back(keyAt(i, 10.0 * i, 100));
    return keys;
}

// A grid of keys `step` units apart, slot r * cols + c centred at
// (x0 + step c, y0 + step r).
inline KeySlots gridOfKeys(int rows, int cols, double step, double x0 = 20, double y0 = 20) {
    KeySlots keys;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            keys.push_back(keyAt(r * cols + c, x0 + step * c, y0 + step * r));
        }
    }
    return keys;
}

inline Frame render(const ReactiveEffect& e, double t, const Presses& presses, const KeySlots& keys,
                    double speed = 1) {
    return e.render(t, presses, {}, speed, keys);
}

inline const KeySlot& k99Key(int64_t code) {
    const KeySlots& keys = KeyMap::k99();
    const auto it =
        std::find_if(keys.begin(), keys.end(), [code](const KeySlot& k) { return k.code == code; });
    if (it == keys.end()) {
        ADD_FAILURE() << "no K99 key with usage " << code;
        return keys.front();
    }
    return *it;
}

// The slot of the brightest key (the first of equals); -1 when all are dark.
inline int64_t brightestSlot(const Frame& f, const KeySlots& keys) {
    int64_t best = -1;
    int level = 0;
    for (const KeySlot& k : keys) {
        if (brightness(f, k.slot) > level) {
            level = brightness(f, k.slot);
            best = k.slot;
        }
    }
    return best;
}

inline bool allDark(const Frame& f) {
    return std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace ovik::presstest
