#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "boards/key_slot.h"
#include "boards/transform.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik::testing_support {

// A point on the canvas as 0..1 of its width and height.
struct At {
    double x = 0, y = 0;
};

// Small keys (slot i centred on points[i], at most 128 of them), so that a
// look can be read at chosen positions in one frame.
inline KeySlots keysAt(const std::vector<At>& points) {
    KeySlots keys;
    for (size_t i = 0; i < points.size(); ++i) {
        const double cx = points[i].x * KeyMap::canvas.width;
        const double cy = points[i].y * KeyMap::canvas.height;
        keys.push_back(KeySlot{static_cast<int64_t>(i), "k", 4, Rect{cx - 2, cy - 2, 4, 4}});
    }
    return keys;
}

// The colours (bytes / 255) a look gives the keys, in slot order.
inline std::vector<Rgb> coloursOf(const ReactiveEffect& look, const KeySlots& keys, double t,
                                  Transform tr = {}, double speed = 1) {
    const Frame f = look.renderT(t, speed, keys, tr);
    std::vector<Rgb> out;
    for (const KeySlot& k : keys) {
        const size_t i = static_cast<size_t>(3 * k.slot);
        out.push_back({f[i] / 255.0, f[i + 1] / 255.0, f[i + 2] / 255.0});
    }
    return out;
}

// The colour a look gives one key centred at p (slot `slot`).
inline Rgb colourAt(const ReactiveEffect& look, At p, double t, Transform tr = {},
                    int64_t slot = 0) {
    const double cx = p.x * KeyMap::canvas.width, cy = p.y * KeyMap::canvas.height;
    const KeySlots keys = {KeySlot{slot, "k", 4, Rect{cx - 2, cy - 2, 4, 4}}};
    return coloursOf(look, keys, t, tr).front();
}

// A canvas point given in K99 key-box units (0..1 across the K99 key centres).
inline At inBox(double u, double v) {
    const Rect& box = KeyMap::keyBox();
    return {(box.x + u * box.w) / KeyMap::canvas.width,
            (box.y + v * box.h) / KeyMap::canvas.height};
}

// Frame bytes are truncated, so a drawn colour lies within one byte step of
// the computed one (clamped to 0..1).
inline void expectDrawn(const Rgb& got, const Rgb& want, const char* what) {
    auto near = [](double g, double w) {
        const double c = std::min(std::max(w, 0.0), 1.0);
        return std::abs(g - c) <= 1.0 / 255 + 1e-6;
    };
    EXPECT_TRUE(near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b))
        << what << ": got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r
        << ", " << want.g << ", " << want.b << ")";
}

inline double brightness(const Rgb& c) {
    return c.r + c.g + c.b;
}

// The look of that name in the list; fails the test when it is missing.
inline const ReactiveEffect* find(const std::vector<ReactiveEffect>& list, std::string_view name) {
    for (const ReactiveEffect& e : list) {
        if (e.name == name) return &e;
    }
    ADD_FAILURE() << "no look named " << name;
    return nullptr;
}

}  // namespace ovik::testing_support
