#include "ui/key_layers.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "ui/keyboard_painter.h"

namespace ovik {

using namespace keygeo;

namespace {

// A device-pixel box around a rectangle in view units, within the image.
QRect deviceBox(const QRectF& r, qreal dpr, const QRect& bounds) {
    const QRectF d(r.left() * dpr, r.top() * dpr, r.width() * dpr, r.height() * dpr);
    return d.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(bounds);
}

// Renders `draw` (in view units) into a transparent image the size of
// `box`, placed as it would be in the whole view.
template <typename Draw>
QImage renderBox(const QRect& box, qreal dpr, Draw draw) {
    QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter ip(&img);
    ip.setRenderHint(QPainter::Antialiasing);
    ip.translate(-box.x(), -box.y());
    ip.scale(dpr, dpr);
    draw(ip);
    return img;
}

std::vector<uint8_t> alphaOf(const QImage& img) {
    const int w = img.width();
    const int h = img.height();
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = img.constScanLine(y);
        uint8_t* to = out.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) to[x] = row[4 * x + 3];
    }
    return out;
}

std::vector<uint32_t> pixelsOf(const QImage& img) {
    std::vector<uint32_t> out(size_t(img.width()) * size_t(img.height()));
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(out.data() + size_t(y) * size_t(img.width()), img.constScanLine(y),
                    size_t(img.width()) * 4);
    return out;
}

// Where each device column (or row) samples the glow: the two bitmap
// pixels, the weight of the second (0..256), and how much of the pixel the
// glow covers (0..256).
struct GlowAxis {
    std::vector<int> i0, i1, w, cover;

    void make(int n, double from, double to, int bitmap) {
        i0.assign(size_t(n), 0);
        i1.assign(size_t(n), 0);
        w.assign(size_t(n), 0);
        cover.assign(size_t(n), 0);
        const double span = to - from;
        if (span <= 0) return;
        for (int x = 0; x < n; ++x) {
            const double c =
                std::clamp(std::min(x + 1.0, to) - std::max(double(x), from), 0.0, 1.0);
            cover[size_t(x)] = int(std::lround(c * 256));
            const double u = std::clamp((x + 0.5 - from) / span * bitmap - 0.5, 0.0, bitmap - 1.0);
            const int a = std::min(int(u), bitmap - 1);
            i0[size_t(x)] = a;
            i1[size_t(x)] = std::min(a + 1, bitmap - 1);
            w[size_t(x)] = int(std::lround((u - a) * 256));
        }
    }
};

// What the layers are being built for.
struct Canvas {
    qreal dpr;
    QRectF inner;   // the key area, view units
    QRect bounds;   // the image, device pixels
    double sx, sy;  // view units per key-map unit
    int w() const { return bounds.width(); }
    int h() const { return bounds.height(); }
};

// One key's lists while the layers are made.
struct KeyParts {
    std::vector<uint8_t> faces;
    std::vector<KeyLayers::Run> runs;
    std::vector<KeyLayers::Span> capEdges;
    std::vector<KeyLayers::Ink> dark, light;
};

// The glow's share of each pixel: 55 % of the plate outline's and the glow
// rectangle's coverage.
void shareGlow(KeyLayers& l, const Canvas& c) {
    const QPainterPath outline = plateOutline(QSizeF(l.size));
    const QImage clip =
        renderBox(c.bounds, c.dpr, [&](QPainter& ip) { ip.fillPath(outline, Qt::white); });
    const std::vector<uint8_t> cover = alphaOf(clip);
    l.glowShare.resize(cover.size());
    const QRectF t = glowTarget(c.inner);
    GlowAxis ax, ay;
    ax.make(c.w(), t.left() * c.dpr, t.right() * c.dpr, glowW);
    ay.make(c.h(), t.top() * c.dpr, t.bottom() * c.dpr, glowH);
    const int w = c.w();
    for (int y = 0; y < c.h(); ++y) {
        const int rowCover = ay.cover[size_t(y)];
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            // Most of the image lies outside the plate or the glow: no share
            // there, and no rounding to pay for.
            if (cover[i] == 0 || rowCover == 0 || ax.cover[size_t(x)] == 0) {
                l.glowShare[i] = 0;
                continue;
            }
            // Adding a half and truncating rounds as std::lround does for
            // every value this product can take (checked over all of them),
            // without its call.
            l.glowShare[i] =
                uint8_t(0.55 * cover[i] * ax.cover[size_t(x)] * rowCover / 65536.0 + 0.5);
        }
    }
}

// Which device pixels read each bitmap pixel: a device pixel reads its left
// (upper) bitmap pixel, and the next one when it has weight.
template <typename First, typename Weighted>
void reach(std::vector<std::pair<int, int>>& out, int bitmap, int n, const First& first,
           const Weighted& weighted) {
    out.assign(size_t(bitmap), {n, 0});
    for (int x = 0; x < n; ++x) {
        const int a = first(x);
        const int b = weighted(x) ? std::min(a + 1, bitmap - 1) : a;
        for (int g = a; g <= b; ++g) {
            out[size_t(g)].first = std::min(out[size_t(g)].first, x);
            out[size_t(g)].second = std::max(out[size_t(g)].second, x + 1);
        }
    }
}

// Where each device column and row samples the glow bitmap.
void sampleGlow(KeyLayers& l, const Canvas& c) {
    const QRectF target = glowTarget(c.inner);
    const int w = c.w();
    GlowAxis gx;
    gx.make(w, target.left() * c.dpr, target.right() * c.dpr, glowW);
    l.glowCol.resize(size_t(w));
    for (size_t x = 0; x < size_t(w); ++x)
        l.glowCol[x] = uint32_t(gx.i0[x]) << 16 | uint32_t(gx.i1[x] > gx.i0[x] ? gx.w[x] : 0);
    l.glowWeights.resize(size_t(w) * 4);
    for (size_t x = 0; x < size_t(w); ++x)
        std::fill_n(l.glowWeights.data() + 4 * x, 4, uint16_t(l.glowCol[x] & 0x1ff));
    GlowAxis gy;
    gy.make(c.h(), target.top() * c.dpr, target.bottom() * c.dpr, glowH);
    l.glowRow0 = std::move(gy.i0);
    l.glowRow1 = std::move(gy.i1);
    l.glowRowWeight = std::move(gy.w);
    reach(
        l.glowX, glowW, w, [&](int x) { return int(l.glowCol[size_t(x)] >> 16); },
        [&](int x) { return (l.glowCol[size_t(x)] & 0x1ff) != 0; });
    reach(
        l.glowY, glowH, c.h(), [&](int y) { return l.glowRow0[size_t(y)]; },
        [&](int y) { return l.glowRowWeight[size_t(y)] != 0; });
}

// One more pixel of a cap's soft edge, joined to the last span when it
// carries on with the same coverages.
void extendEdge(std::vector<KeyLayers::Span>& spans, uint32_t at, uint8_t c, uint8_t f) {
    KeyLayers::Span* last = spans.empty() ? nullptr : &spans.back();
    if (last != nullptr && last->at + last->len == at && last->cap == c && last->face == f &&
        last->len < 60000) {
        ++last->len;
    } else {
        spans.push_back(KeyLayers::Span{at, 1, c, f});
    }
}

// The runs and soft edges of a cap and its face over `box` from their
// coverages; marks the pixels the cap covers wholly in `covered`. Returns
// every pixel either touches (empty for none).
QRect shapeRuns(const QRect& box, const std::vector<uint8_t>& capCover,
                const std::vector<uint8_t>& faceCover, int w, KeyParts& kp,
                std::vector<uint8_t>& covered) {
    std::vector<uint8_t> run;
    // The run ending before `x` on box row y, its coverages in `run`: a
    // pattern already kept when one matches.
    const auto endRun = [&](int y, int x) {
        if (run.empty()) return;
        // The first place the run's bytes appear in the key's patterns, as
        // std::search finds it; memmem does so without trying every start.
        const void* found = kp.faces.empty()
                                ? nullptr
                                : memmem(kp.faces.data(), kp.faces.size(), run.data(), run.size());
        const size_t pattern =
            found != nullptr ? size_t(static_cast<const uint8_t*>(found) - kp.faces.data())
                             : kp.faces.size();
        if (found == nullptr) kp.faces.insert(kp.faces.end(), run.begin(), run.end());
        const int from = x - int(run.size());
        kp.runs.push_back({uint32_t(box.y() + y) * uint32_t(w) + uint32_t(box.x() + from),
                           uint32_t(pattern), uint32_t(run.size())});
        run.clear();
    };
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    const int bw = box.width();
    const int bh = box.height();
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            const uint8_t c = capCover[size_t(y * bw + x)];
            const uint8_t f = faceCover[size_t(y * bw + x)];
            const bool opaque = c == 255 || f == 255;
            if (!opaque) endRun(y, x);
            if (c == 0 && f == 0) continue;
            const uint32_t at = uint32_t(box.y() + y) * uint32_t(w) + uint32_t(box.x() + x);
            if (c == 255) covered[at] = 1;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            if (opaque) {
                run.push_back(f);
            } else {
                extendEdge(kp.capEdges, at, c, f);
            }
        }
        endRun(y, bw);
    }
    if (left > right) return {};
    return QRect(box.x() + left, box.y() + top, right - left + 1, bottom - top + 1);
}

// The cap and face of the key on `cap`, drawn into `box`.
QRect shapeKey(const Canvas& c, const QRectF& cap, const QRect& box, KeyParts& kp,
               std::vector<uint8_t>& covered) {
    const double sx = c.sx, sy = c.sy;
    const std::vector<uint8_t> capCover = alphaOf(renderBox(box, c.dpr, [&](QPainter& ip) {
        ip.setPen(Qt::NoPen);
        ip.setBrush(Qt::white);
        ip.drawRoundedRect(cap, 3 * sx, 3 * sx);
    }));
    const std::vector<uint8_t> faceCover = alphaOf(renderBox(box, c.dpr, [&](QPainter& ip) {
        ip.setPen(Qt::NoPen);
        ip.setBrush(Qt::white);
        ip.drawRoundedRect(faceRect(cap, sx, sy), 2 * sx, 2 * sx);
    }));
    return shapeRuns(box, capCover, faceCover, c.w(), kp, covered);
}

// The inked pixels of a legend image drawn at `at` into `box`.
std::vector<KeyLayers::Ink> inkOf(const Canvas& c, const QRect& box, QPointF at,
                                  const QImage& legend) {
    const std::vector<uint32_t> px =
        pixelsOf(renderBox(box, c.dpr, [&](QPainter& ip) { ip.drawImage(at, legend); }));
    std::vector<KeyLayers::Ink> out;
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            const uint32_t v = px[size_t(y * box.width() + x)];
            if (v)
                out.emplace_back(uint32_t(box.y() + y) * uint32_t(c.w()) + uint32_t(box.x() + x),
                                 v);
        }
    }
    return out;
}

// The key's legend in dark and in light ink. Only the inked pixels are
// kept: a legend box is mostly blank, and each frame blends the ink alone.
void inkLegend(const Canvas& c, const std::string& name, const QRectF& cap,
               const LegendFonts& fonts, LegendCache& legends, KeyLayers::Key& k, KeyParts& kp) {
    const std::string t = legendText(name);
    if (t.empty()) return;
    const bool isShort = LegendFonts::isShort(t);
    const QFont& font = isShort ? fonts.shortFont : fonts.longFont;
    const double pt = isShort ? fonts.shortSize : fonts.longSize;
    const QPointF at = legendAt(cap, c.sx, c.sy);
    const QImage& darkImg = legends.image(t, font, pt, true, c.dpr);
    const QImage& lightImg = legends.image(t, font, pt, false, c.dpr);
    k.legendBox = deviceBox(QRectF(at, QSizeF(darkImg.size()) / c.dpr), c.dpr, c.bounds);
    if (k.legendBox.isEmpty()) return;
    kp.dark = inkOf(c, k.legendBox, at, darkImg);
    kp.light = inkOf(c, k.legendBox, at, lightImg);
    k.extent |= k.legendBox;
}

// The background pieces of each row: where no cap covers the pixel wholly.
void findPieces(KeyLayers& l, const Canvas& c, const std::vector<uint8_t>& covered,
                const QImage& plate) {
    const int w = c.w();
    l.pieces.resize(size_t(c.h()));
    // A short stretch inside a longer open run is read per pixel: a piece
    // of its own would cost more than it spares.
    constexpr int flatAtLeast = 16;
    for (int y = 0; y < c.h(); ++y) {
        const uint8_t* cov = covered.data() + size_t(y) * size_t(w);
        const auto* px = reinterpret_cast<const uint32_t*>(plate.constScanLine(y));
        const uint8_t* share = l.glowShare.data() + size_t(y) * size_t(w);
        auto& row = l.pieces[size_t(y)];
        for (int x = 0; x < w;) {
            while (x < w && cov[x]) ++x;
            const int runFrom = x;
            while (x < w && !cov[x]) {
                int e = x + 1;
                while (e < w && !cov[e] && px[e] == px[x] && share[e] == share[x]) ++e;
                const bool wholeRun = x == runFrom && (e == w || cov[e]);
                if (wholeRun || e - x >= flatAtLeast) {
                    row.push_back({px[x], uint16_t(x), uint16_t(e), share[x], true});
                } else if (!row.empty() && !row.back().flat && row.back().to == x) {
                    row.back().to = uint16_t(e);
                } else {
                    row.push_back({0, uint16_t(x), uint16_t(e), 0, false});
                }
                x = e;
            }
        }
    }
}

// byBottom, when no two keys draw on one pixel.
void orderByBottom(KeyLayers& l) {
    for (size_t a = 0; a < l.keys.size(); ++a) {
        for (size_t b = a + 1; b < l.keys.size(); ++b) {
            if (l.keys[a].extent.intersects(l.keys[b].extent)) return;
        }
    }
    l.byBottom.resize(l.keys.size());
    for (size_t j = 0; j < l.keys.size(); ++j) l.byBottom[j] = uint32_t(j);
    std::stable_sort(l.byBottom.begin(), l.byBottom.end(), [&](uint32_t a, uint32_t b) {
        return l.keys[a].extent.bottom() < l.keys[b].extent.bottom();
    });
}

// Every key's lists laid end to end in the order the keys are drawn.
void pack(KeyLayers& l, std::vector<KeyParts>& parts) {
    const auto append = [](auto& all, const auto& part, uint32_t& from, uint32_t& to) {
        from = uint32_t(all.size());
        all.insert(all.end(), part.begin(), part.end());
        to = uint32_t(all.size());
    };
    for (size_t n = 0; n < l.keys.size(); ++n) {
        const size_t j = l.byBottom.empty() ? n : l.byBottom[n];
        KeyLayers::Key& k = l.keys[j];
        KeyParts& kp = parts[j];
        for (KeyLayers::Run& r : kp.runs) r.pattern += uint32_t(l.faces.size());
        append(l.faces, kp.faces, k.faces0, k.faces1);
        append(l.runs, kp.runs, k.runs0, k.runs1);
        append(l.capEdges, kp.capEdges, k.edges0, k.edges1);
        append(l.dark, kp.dark, k.dark0, k.dark1);
        append(l.light, kp.light, k.light0, k.light1);
    }
}

}  // namespace

std::unique_ptr<KeyLayers> KeyLayers::build(const KeySlots& keys, QSize size, qreal dpr,
                                            double topInset, const QImage& plate,
                                            LegendCache& legends) {
    auto l = std::make_unique<KeyLayers>();
    l->size = size;
    l->dpr = dpr;
    l->topInset = topInset;
    const QSize dev = size * dpr;
    const QRectF inner = innerRect(QSizeF(size), topInset);
    const Canvas c{dpr, inner, QRect(QPoint(0, 0), dev), inner.width() / mapW,
                   inner.height() / mapH};
    l->image = QImage(dev, QImage::Format_ARGB32_Premultiplied);
    l->image.fill(Qt::transparent);
    shareGlow(*l, c);
    sampleGlow(*l, c);

    std::vector<uint8_t> covered(size_t(c.w()) * size_t(c.h()), 0);
    const LegendFonts fonts(c.sx);
    l->keys.reserve(keys.size());
    std::vector<KeyParts> parts;
    parts.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const QRectF cap = capRect(inner, keys[i].rect, c.sx, c.sy);
        const QRect box = deviceBox(cap, dpr, c.bounds);
        if (box.isEmpty()) continue;
        KeyLayers::Key k;
        KeyParts kp;
        k.index = i;
        k.extent = shapeKey(c, cap, box, kp, covered);
        inkLegend(c, keys[i].name, cap, fonts, legends, k, kp);
        l->keys.push_back(k);
        parts.push_back(std::move(kp));
    }
    findPieces(*l, c, covered, plate);
    l->stretched.assign(size_t(glowH) * size_t(c.w()) * 4, 0);
    orderByBottom(*l);
    pack(*l, parts);
    return l;
}

void glowFootprints(const KeySlots& keys, std::vector<uint32_t>& foot, std::vector<size_t>& from) {
    foot.clear();
    from.assign(1, 0);
    for (const KeySlot& k : keys) {
        QImage bitmap(glowW, glowH, QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(Qt::transparent);
        {
            QPainter g(&bitmap);
            g.setRenderHint(QPainter::Antialiasing);
            g.fillRect(glowRect(k.rect), Qt::white);
        }
        const std::vector<uint8_t> cover = alphaOf(bitmap);
        for (size_t i = 0; i < cover.size(); ++i)
            if (cover[i]) foot.push_back(uint32_t(i) << 8 | cover[i]);
        from.push_back(foot.size());
    }
}

}  // namespace ovik
