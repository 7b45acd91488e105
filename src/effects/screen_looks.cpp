#include "effects/screen_looks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "boards/mus_geo.h"
#include "effects/color_routines.h"
#include "effects/meters.h"
#include "effects/option_store.h"
#include "effects/option_table.h"

namespace ovik {

namespace {

constexpr int64_t kSampleW = 32, kSampleH = 18;

// One board's last smoothed picture of one look.
struct ScreenHistoryEntry {
    double time = 0;  // renderer time of the stored grid
    Rect region;      // the region it was cut with: another region starts afresh
    ScreenFrame frame;
};

// Keyed by the board's option prefix followed by the look's name.
using ScreenHistory = std::map<std::string, ScreenHistoryEntry, std::less<>>;

struct ScreenStore {
    std::mutex lock;  // guards history
    ScreenHistory history;
};

ScreenStore& screenStore() {
    static ScreenStore store;
    return store;
}

// The bottom rows of the screen (the task bar, subtitles, a game's HUD) say
// most about a column, so they weigh more in the colour band.
double bandWeight(double y) {
    return 2 * y * y + 0.15;
}

// bandWeight at the centre of each row of a cut grid.
const std::array<double, kSampleH>& bandRows() {
    static const std::array<double, kSampleH> rows = [] {
        std::array<double, kSampleH> out{};
        for (int64_t r = 0; r < kSampleH; ++r) {
            out[static_cast<size_t>(r)] =
                bandWeight((static_cast<double>(r) + 0.5) / static_cast<double>(kSampleH));
        }
        return out;
    }();
    return rows;
}

// One column span's band colour, kept for the other keys over the same span
// in the same frame: keys stacked in a column share it.
struct BandMemo {
    ScreenFrame::Cells cols{-1, -1};
    Rgb colour;
};
// Indexed by the span's first column.
using BandMemos = std::array<BandMemo, kSampleW>;

struct LookPass {
    int index;
    const ScreenFrame* sample;
    Rect box;
    bool flipH, flipV;
    double vivid;
    BandMemos* band;  // this frame's band colours so far
};

Rgb lookColour(const LookPass& p, const KeySlot& key) {
    double u = (key.rect.midX() - p.box.x) / std::max(p.box.w, 0.01);
    double v = (key.rect.midY() - p.box.y) / std::max(p.box.h, 0.01);
    if (p.flipH) u = 1 - u;
    if (p.flipV) v = 1 - v;
    switch (p.index) {
        case 0:
            return screenVivid(p.sample->avg(u - 0.035, u + 0.035, v - 0.09, v + 0.09), p.vivid);
        case 1: {
            const ScreenFrame& f = *p.sample;
            if (f.gw != kSampleW || f.gh != kSampleH) {
                return screenVivid(f.avg(u - 0.05, u + 0.05, 0, 1, &bandWeight), p.vivid);
            }
            const ScreenFrame::Cells cols = ScreenFrame::cells(u - 0.05, u + 0.05, kSampleW);
            BandMemo& m = (*p.band)[static_cast<size_t>(cols.first)];
            if (m.cols.first != cols.first || m.cols.last != cols.last) {
                m.cols = cols;
                m.colour = f.mean(cols, ScreenFrame::cells(0, 1, kSampleH), bandRows().data());
            }
            return screenVivid(m.colour, p.vivid);
        }
        case 2:
            return screenVivid(p.sample->main, p.vivid);
        default:
            return screenMonet(p.sample->main, u, v);
    }
}

ReactiveEffect::RenderTFn screenEffect(std::string name, int index) {
    return [name = std::move(name), index](double t, double, const KeySlots& keys,
                                           const Transform& transform) {
        const Rect rect = screenRect();
        const double ease = optNum(oScreenEase());
        const double vivid = optNum(oScreenVivid());
        // Reused per thread so that, after the first frame, only the frame
        // itself is allocated.
        thread_local ScreenFrame picture;
        thread_local ScreenFrame sample;
        thread_local std::string key;
        ScreenMeter::shared().readCells(t, picture);
        key.assign(optPrefixView());
        key += name;
        // The mirror and the band show cells only; the other two only the
        // main colour.
        screenSampleInto(picture, rect, t, ease, key, sample, index >= 2);
        BandMemos band;
        // The reverse flag has no meaning for a mirror of the screen.
        const LookPass pass{index, &sample, MusGeo::of(keys).box, transform.flipH, transform.flipV,
                            vivid, &band};
        return ReactiveEffect::pack(keys,
                                    [&pass](const KeySlot& k) { return lookColour(pass, k); });
    };
}

}  // namespace

Rect screenRect() {
    const double region = std::trunc(optNum(oScreenRegion()));
    if (region == 1) return {0.2, 0.2, 0.6, 0.6};
    if (region == 2) return {0, 0, 1, 0.5};
    if (region == 3) return {0, 0.5, 1, 0.5};
    if (region == 4) return {0, 0, 0.5, 1};
    if (region == 5) return {0.5, 0, 0.5, 1};
    if (region == 6) {
        const double x = std::clamp(optNum(oScreenX()) / 100, 0.0, 0.95);
        const double y = std::clamp(optNum(oScreenY()) / 100, 0.0, 0.95);
        const double w = std::min(std::max(optNum(oScreenW()) / 100, 0.05), 1 - x);
        const double h = std::min(std::max(optNum(oScreenH()) / 100, 0.05), 1 - y);
        return {x, y, w, h};
    }
    return {0, 0, 1, 1};
}

ScreenFrame screenSample(const ScreenFrame& frame, const Rect& rect, double t, double ease,
                         std::string_view key) {
    ScreenFrame out;
    screenSampleInto(frame, rect, t, ease, key, out);
    return out;
}

void screenSampleInto(const ScreenFrame& frame, const Rect& rect, double t, double ease,
                      std::string_view key, ScreenFrame& out, bool withMain) {
    if (frame.gw < 1 || frame.gh < 1) {
        out = frame;
        return;
    }
    out.gw = kSampleW;
    out.gh = kSampleH;
    out.px.resize(static_cast<size_t>(kSampleW * kSampleH * 3));
    // The source cells under each grid column and row, picked once.
    std::array<ScreenFrame::Cells, kSampleW> cols;
    std::array<ScreenFrame::Cells, kSampleH> rows;
    for (int64_t i = 0; i < kSampleW; ++i) {
        const double x0 = rect.x + rect.w * static_cast<double>(i) / kSampleW;
        const double x1 = rect.x + rect.w * static_cast<double>(i + 1) / kSampleW;
        cols[static_cast<size_t>(i)] = ScreenFrame::cells(x0, x1, frame.gw);
    }
    for (int64_t j = 0; j < kSampleH; ++j) {
        const double y0 = rect.y + rect.h * static_cast<double>(j) / kSampleH;
        const double y1 = rect.y + rect.h * static_cast<double>(j + 1) / kSampleH;
        rows[static_cast<size_t>(j)] = ScreenFrame::cells(y0, y1, frame.gh);
    }
    const bool valid = frame.valid();
    float* cell = out.px.data();
    for (const ScreenFrame::Cells& r : rows) {
        for (const ScreenFrame::Cells& c : cols) {
            if (valid && c.first == c.last && r.first == r.last) {
                // The mean of one cell is that cell, exactly as mean would
                // give it (adding 0 turns -0 into 0, as mean's sum does).
                const float* from =
                    frame.px.data() + static_cast<size_t>((r.first * frame.gw + c.first) * 3);
                cell[0] = from[0] + 0.0f;
                cell[1] = from[1] + 0.0f;
                cell[2] = from[2] + 0.0f;
            } else {
                const Rgb m = frame.mean(c, r);
                cell[0] = static_cast<float>(m.r);
                cell[1] = static_cast<float>(m.g);
                cell[2] = static_cast<float>(m.b);
            }
            cell += 3;
        }
    }
    if (withMain) out.main = screenMainColor(out.px);

    ScreenStore& store = screenStore();
    std::lock_guard guard(store.lock);
    auto it = store.history.find(key);
    if (it != store.history.end()) {
        const ScreenHistoryEntry& old = it->second;
        if (old.region == rect && old.time <= t && t - old.time < 2 &&
            old.frame.px.size() == out.px.size()) {
            const double a = 1 - std::exp(-(t - old.time) / std::max(ease, 0.05));
            const auto af = static_cast<float>(a);
            for (size_t i = 0; i < out.px.size(); ++i) {
                out.px[i] = old.frame.px[i] + (out.px[i] - old.frame.px[i]) * af;
            }
            if (withMain) {
                out.main = {old.frame.main.r + (out.main.r - old.frame.main.r) * a,
                            old.frame.main.g + (out.main.g - old.frame.main.g) * a,
                            old.frame.main.b + (out.main.b - old.frame.main.b) * a};
            }
        }
    }
    // A bound on boards times looks; emptying it only restarts the easing.
    if (store.history.size() > 128) {
        store.history.clear();
        it = store.history.end();
    }
    if (it == store.history.end()) it = store.history.try_emplace(std::string(key)).first;
    it->second.time = t;
    it->second.region = rect;
    it->second.frame = out;
}

Rgb screenVivid(const Rgb& c, double k) {
    const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    auto push = [luma, k](double ch) { return std::clamp(luma + (ch - luma) * k, 0.0, 1.0); };
    return {push(c.r), push(c.g), push(c.b)};
}

Rgb screenMonet(const Rgb& c, double u, double v) {
    const double mx = std::max({c.r, c.g, c.b});
    if (mx <= 0.015) return {};
    const double mn = std::min({c.r, c.g, c.b});
    const double delta = mx - mn;
    if (delta / mx <= 0.08) return {0.55 * mx, 0.55 * mx, 0.55 * mx};
    double sixths;
    if (c.r == mx) {
        sixths = (c.g - c.b) / delta;
    } else if (c.g == mx) {
        sixths = (c.b - c.r) / delta + 2;
    } else {
        sixths = (c.r - c.g) / delta + 4;
    }
    const double base = sixths / 6 + 1;
    const double hue = (base - std::floor(base)) + 0.12 * (u - 0.5) + 0.035 * (v - 0.5);
    const double sat = std::min(0.62, std::max(0.28, 0.65 * delta / mx));
    const double val = (0.64 + 0.2 * (1 - v)) * mx;
    return hsv(hue, sat, val);
}

const std::vector<ReactiveEffect>& screenEffects() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out;
        const std::vector<std::string>& names = screenNames();
        for (size_t i = 0; i < names.size(); ++i) {
            ReactiveEffect e;
            e.name = names[i];
            e.ambient = true;
            e.screen = true;
            e.renderT = screenEffect(names[i], static_cast<int>(i));
            e.render = [renderT = e.renderT](double t, const Presses&, const HeldSlots&,
                                             double speed, const KeySlots& keys) {
                return renderT(t, speed, keys, Transform{});
            };
            out.push_back(std::move(e));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik
