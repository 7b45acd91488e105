/*
 * Turns a key frame into side-bar colours in two stages. The constructor does the geometry once
 * and keeps, for each bar LED, a list of key slots with weights. colors() then sums the frame's
 * bytes by those weights and rounds them. With a settings prefix, the strip brightness is applied
 * last, to the finished bytes.
 */
#include "boards/side_sampler.h"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "boards/round_byte.h"
#include "boards/strip_bright.h"

namespace ovik {

namespace {

constexpr size_t kNearest = 4;

std::vector<SideSampler::Weights> weigh(const SideBar& bar, const KeySlots& keys) {
    std::vector<const KeySlot*> kept;
    for (const KeySlot& k : keys) {
        if (k.rect.w > 0 && k.rect.h > 0) kept.push_back(&k);
    }
    // Used for the first avgFirst LEDs: with 80 usable keys each weighs 1/80. Without usable keys
    // the list stays empty and those LEDs stay black.
    SideSampler::Weights even;
    even.reserve(kept.size());
    for (const KeySlot* k : kept)
        even.emplace_back(k->slot, 1.0 / static_cast<double>(kept.size()));

    std::vector<SideSampler::Weights> out;
    if (bar.count <= 0) return out;
    out.reserve(static_cast<size_t>(bar.count));

    struct Near {
        double d;
        size_t order;  // place in the key list: equal distances keep it
    };
    std::vector<Near> near(kept.size());
    for (int64_t i = 0; i < bar.count; ++i) {
        if (i < bar.avgFirst) {
            out.push_back(even);
            continue;
        }
        const Point p = bar.point(i);
        for (size_t k = 0; k < kept.size(); ++k) {
            near[k] = {std::hypot(p.x - kept[k]->rect.midX(), p.y - kept[k]->rect.midY()), k};
        }
        // With fewer than four usable keys all of them count. Only the first n entries need
        // sorting, and near is refilled in full for the next LED.
        const size_t n = std::min(kNearest, near.size());
        std::partial_sort(near.begin(), near.begin() + static_cast<ptrdiff_t>(n), near.end(),
                          [](const Near& a, const Near& b) {
                              return a.d < b.d || (a.d == b.d && a.order < b.order);
                          });
        SideSampler::Weights led;
        led.reserve(n);
        double sum = 0;
        for (size_t k = 0; k < n; ++k) {
            // The 8 keeps the weight finite when an LED sits on a key's centre. Distances 0 and 8
            // give 1/64 and 1/256, which normalise to 0.8 and 0.2.
            const double wt = 1.0 / ((near[k].d + 8) * (near[k].d + 8));
            led.emplace_back(kept[near[k].order]->slot, wt);
            sum += wt;
        }
        for (auto& [slot, wt] : led) wt = sum > 0 ? wt / sum : 0.0;
        out.push_back(std::move(led));
    }
    return out;
}

}  // namespace

// bar is declared before w, so it is initialised first and weigh() must read the member: b has
// been moved from by then.
SideSampler::SideSampler(SideBar b, const KeySlots& keys, std::optional<std::string> p)
    : bar(std::move(b)), w(weigh(bar, keys)), prefix(std::move(p)) {}

Frame SideSampler::colors(std::span<const uint8_t> frame) const {
    Frame out;
    colors(frame, out);
    return out;
}

void SideSampler::colors(std::span<const uint8_t> frame, Frame& out) const {
    // Clears the buffer before the frame is read, so `frame` must not view `out`.
    out.assign(w.size() * 3, 0);
    const auto slots = static_cast<int64_t>(frame.size() / 3);
    for (size_t i = 0; i < w.size(); ++i) {
        double r = 0, g = 0, b = 0;
        for (const auto& [slot, wt] : w[i]) {
            if (slot < 0 || slot >= slots) continue;
            const size_t at = static_cast<size_t>(slot) * 3;
            r += wt * frame[at];
            g += wt * frame[at + 1];
            b += wt * frame[at + 2];
        }
        out[i * 3] = roundToByte(r);
        out[i * 3 + 1] = roundToByte(g);
        out[i * 3 + 2] = roundToByte(b);
    }
    if (prefix) {
        StripBright::apply(out, 0, static_cast<int64_t>(w.size()), *prefix);
    }
}

}  // namespace ovik
