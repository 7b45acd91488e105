#include "effects/vendor/ipi_sims.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ovik::IpiCore {

Sim::Sim(Stage stage) : st(std::move(stage)), out(static_cast<size_t>(st.n), Rgb{}) {}

void Sim::step(double /*t*/, const AudioFrame* /*audio*/) {}

void Sim::sample() {
    for (size_t k = 0; k < out.size(); ++k) {
        if (k >= st.idx.size() || st.idx[k].empty()) {
            out[k] = {};
            continue;
        }
        size_t best = 0;
        double bestMax = -1, bestSpread = -1;
        for (const int p : st.idx[k]) {
            const size_t i = static_cast<size_t>(p);
            const double hi = std::max({cv.r[i], cv.g[i], cv.b[i]});
            const double spread = hi - std::min({cv.r[i], cv.g[i], cv.b[i]});
            // Strictly better only: on a full tie the pixel nearer the key
            // centre, listed earlier, stays.
            if (hi > bestMax || (hi == bestMax && spread > bestSpread)) {
                best = i;
                bestMax = hi;
                bestSpread = spread;
            }
        }
        out[k] = {cv.r[best] / 255, cv.g[best] / 255, cv.b[best] / 255};
    }
}

void SideSim::step(double, const AudioFrame*) {
    if (!started) {
        const double h = 360 * rng.next();
        const double s = 100 * rng.next();
        const double l = 100 * rng.next();
        cv.fillAll(hsl(h, s, l), 1);
        started = true;
    }
    if (!panel) {
        n = 1 - n;
        const double h1 = 360 * rng.next();
        double h2 = 360 * rng.next();
        while (std::abs(h2 - h1) < 60) h2 = 360 * rng.next();
        hues = {h1, h2};
        const int edge = ri;
        ri = (ri + 1) % 4;
        panel = Panel{edge, edge == 1 || edge == 3 ? 320.0 : 180.0};
    }
    const Rgb c = hsl(hues[static_cast<size_t>(n)], 100, 50);
    const double pos = panel->pos;
    switch (panel->edge) {
        case 0:  // grows down from the top row
            cv.fillRect(0, 0, W, H - pos, c);
            break;
        case 1:  // grows in from the right column
            cv.fillRect(pos, 0, W - pos, H, c);
            break;
        case 2:  // grows up from the bottom row
            cv.fillRect(0, pos, W, H - pos, c);
            break;
        default:  // grows in from the left column
            cv.fillRect(0, 0, W - pos, H, c);
            break;
    }
    if (pos != 0) {
        panel->pos = std::max(pos - 5, 0.0);
    } else {
        panel.reset();
    }
}

BrimSim::P BrimSim::make(bool initial, bool upward) {
    const double r1 = rng.next(), r2 = rng.next(), r3 = rng.next(), r4 = rng.next();
    const double r5 = rng.next(), r6 = rng.next(), r7 = rng.next();
    P p;
    p.x = W * r1;
    p.y = initial ? H * r2 : upward ? H + 50 * r2 : -50 * r2;
    p.sx = r4 < 0.5 ? -r3 : r3;
    p.sy = r6 < 0.5 ? -r5 : r5;
    p.rad = 1;
    p.ci = static_cast<int>(std::floor(2 * r7));
    p.dir = upward ? -1 : 1;
    return p;
}

void BrimSim::step(double, const AudioFrame*) {
    constexpr double fade = 2.0 / 15;
    if (!started) {
        for (int i = 0; i < 30; ++i) {
            ps.push_back(make(true, false));
            ps.push_back(make(true, true));
        }
        cv.fillAll(bg, fade);
        started = true;
    }
    cv.fillAll(bg, fade);
    if (ps.size() <= 199) {
        ps.push_back(make(false, false));
        ps.push_back(make(false, true));
    }
    for (P& p : ps) {
        cv.fillRect(p.x, p.y, p.rad, p.rad, cs[static_cast<size_t>(p.ci)], 2.0 / 3);
        p.y += p.dir * p.sx * 10;
        p.x -= p.sy;
        if (p.rad < 20) p.rad += 0.75 * rng.next();
    }
    std::erase_if(ps, [](const P& p) { return p.x < -50 || p.x > 400 || p.y < -50 || p.y > 280; });
}

namespace {

// The level bar's rainbow: six hue sectors blended linearly across the width.
Rgb barColour(int x) {
    const double s = (x + 0.5) / W * 6;
    const double i = std::min(std::floor(s), 5.0);
    const Rgb a = hsl(60 * i, 100, 50);
    const Rgb b = hsl(60 * (i + 1), 100, 50);
    const double f = s - i;
    return {a.r + f * (b.r - a.r), a.g + f * (b.g - a.g), a.b + f * (b.b - a.b)};
}

}  // namespace

void PartySim::step(double, const AudioFrame* audio) {
    cv.fillAll({0, 0, 0}, 1);
    if (!audio) return;

    if (beat.detect(audio->time, audio->bass, 50)) {
        if (rings.size() >= 16) rings.erase(rings.begin());
        rings.push_back({0, 50});
    }
    for (size_t k = rings.size(); k-- > 0;) {
        Ring& ring = rings[k];
        const double half = ring.size / 2;
        cv.strokeRect(W / 2.0 - half, H / 2.0 - half, ring.size, ring.size, 15,
                      hsl(std::fmod(std::floor(ring.size), 360.0), 100, 50),
                      std::max(ring.life / 50, 0.0));
        ring.size += 8;
        ring.life -= 1;
    }
    std::erase_if(rings, [](const Ring& r) { return r.life <= 0 || r.size > 400; });

    const std::vector<double>& bytes = audio->bytes;
    const size_t k = std::min<size_t>(bytes.size(), 32);
    double level = 0;
    if (k > 0) {
        double peak = 0, sq = 0;
        for (size_t i = 0; i < k; ++i) {
            peak = std::max(peak, bytes[i]);
            sq += bytes[i] * bytes[i];
        }
        level = 0.4 * peak + 0.6 * std::sqrt(sq / static_cast<double>(k));
    }
    const double target = std::min(std::pow(level / 255, 0.9) * 1.15, 1.0) * W;
    // The bar jumps up at once and sinks smoothly.
    bar = bar < target ? target : bar + 0.32 * (target - bar);
    if (bar > 0) {
        static const Canvas::ColFn rainbow = barColour;
        cv.fillRect(0, 0, bar, 30, {}, 1, false, rainbow);
    }

    if (k == 0) return;
    const double kd = static_cast<double>(k);
    const double w = std::max(std::ceil(160 / kd), 1.0);
    for (size_t i = 0; i < k; ++i) {
        const double id = static_cast<double>(i);
        const Rgb c = hsl(255 / kd * id, 100, 50);
        const double u = std::floor(160 * id / kd);
        const double h = -45 * bytes[i] / 255;
        cv.fillRect(W / 2.0 + u, H, w, h, c);
        cv.fillRect(W / 2.0 - u - w, H, w, h, c);
    }
}

void PrismSim::step(double, const AudioFrame* audio) {
    cv.fillAll({0, 0, 0}, 1);
    if (!audio) return;

    if (beat.detect(audio->time, audio->bass, 50)) flashes.push_back(1.0);
    for (double& f : flashes) {
        cv.fillAll({255, 255, 255}, std::max(f, 0.0));
        f -= 0.05;
    }
    size_t gone = 0;
    while (gone < flashes.size() && flashes[gone] <= 0) ++gone;
    flashes.erase(flashes.begin(), flashes.begin() + static_cast<std::ptrdiff_t>(gone));

    const size_t c = audio->bytes.size();
    if (c == 0) return;
    const size_t k = std::min<size_t>(c, 64);
    for (size_t d = 0; d < k; ++d) {
        const double v = audio->bytes[c * d / k];
        const double rad = v / 255 * H * 0.6 * 0.5;
        const double m = k == 1 ? 0 : static_cast<double>(d) / static_cast<double>(k - 1);
        const Rgb col = hsl(255 - 255 * m, 100, 50);
        if (rad > 0) {
            cv.fillCircle(W / 2.0 + W / 2.0 * m, H / 2.0, rad, col, true);
            cv.fillCircle(W / 2.0 - W / 2.0 * m, H / 2.0, rad, col, true);
        }
    }
}

}  // namespace ovik::IpiCore
