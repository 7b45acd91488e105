/*
 * Composes the picture of the keys into the layers' image and redraws just the changed parts when
 * that is cheaper. ensureNow() turns a frame into packed key colours and a blurred glow bitmap.
 * changes() compares two such sets and yields the rectangles to refresh and the keys to draw
 * again, either for the caller's repaint region or for composing. Background goes in first and
 * keys on top, because their edges blend with what lies below. repaintFor() needs the layers that
 * layers() builds.
 */
#include "ui/key_compositor.h"

#include <QRectF>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "ui/key_pixels.h"

namespace ovik {

using namespace keygeo;
using namespace keypix;

KeyCompositor::KeyCompositor()
    : gtmp_(std::make_unique<GlowBitmap>()),
      glowNow_(std::make_unique<GlowBitmap>()),
      glowShown_(std::make_unique<GlowBitmap>()),
      glowPrev_(std::make_unique<GlowBitmap>()) {
    gtmp_->fill(0);
    glowNow_->fill(0);
    glowShown_->fill(0);
    glowPrev_->fill(0);
}

KeyCompositor::~KeyCompositor() = default;

// The key colours and glow survive; they do not depend on the size. layers() clears shownValid_
// when it builds anew, so the next composing draws everything.
void KeyCompositor::dropLayers() {
    layers_.reset();
}

void KeyCompositor::keysChanged() {
    layers_.reset();
    // ensureNow() notices a new key set by its count alone. Clearing this forces new footprints
    // even when the new set has as many keys as the old one.
    glowFrom_.clear();
    nowValid_ = false;
    shownValid_ = false;
}

KeyLayers& KeyCompositor::layers(const KeySlots& keys, QSize size, qreal dpr, double topInset,
                                 const QImage& plate, LegendCache& legends) {
    // The keys, plate and legends are not part of this test, so after a change in one of them the
    // layers must be dropped first.
    if (layers_ && layers_->size == size && layers_->dpr == dpr && layers_->topInset == topInset)
        return *layers_;
    layers_ = KeyLayers::build(keys, size, dpr, topInset, plate, legends);
    // The new image holds no composed picture yet, so nothing in it can be kept.
    shownValid_ = false;
    return *layers_;
}

bool KeyCompositor::composedFor(QSize size, double topInset) const {
    return layers_ != nullptr && shownValid_ && layers_->size == size &&
           layers_->topInset == topInset;
}

// Gives the region to repaint when going from one frame to the next, or nothing when the whole
// picture should be repainted. Afterwards the measured state is that of `after`, ready for
// compose().
std::optional<QRegion> KeyCompositor::repaintFor(const KeyFrame& before, const KeyFrame& after) {
    ensureNow(before);
    keyPrev_.swap(keyNow_);
    glowPrev_.swap(glowNow_);
    // The swaps left older data in keyNow_ and glowNow_, which must not pass for the new frame.
    nowValid_ = false;
    ensureNow(after);
    // A moving effect changes nearly every key: the whole picture.
    if (mostChanged(keyPrev_, keyNow_)) return std::nullopt;
    changes(*layers_, keyPrev_, glowPrev_->data(), keyNow_, glowNow_->data());
    QRegion region;
    // Device pixels become widget points, rounded outwards so no changed pixel is missed: at a
    // ratio of 1.5 the pixels 10 to 20 give 6.67 to 13.33, and so the points 6 to 14.
    const qreal dpr = layers_->dpr;
    for (const QRect& r : rects_)
        region +=
            QRectF(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr).toAlignedRect();
    return region;
}

// True when more than three quarters differ: of 100 keys, 76 changed ones are enough and 75 are
// not. Lists of different length count as changed, which also keeps the loop within both.
bool KeyCompositor::mostChanged(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return true;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n * 4 > a.size() * 3;
}

void KeyCompositor::ensureNow(const KeyFrame& frame) {
    // The frame is not compared with the one measured before. The flag must therefore be cleared
    // before a different frame is passed, as repaintFor() and keysChanged() do.
    if (nowValid_) return;
    // glowFrom_ has one entry more than there are keys: the footprint of key n runs from entry n
    // up to entry n + 1.
    if (glowFrom_.size() != frame.keys.size() + 1) glowFootprints(frame.keys, glowFoot_, glowFrom_);
    keyColors(frame);
    glowOf(frame);
    nowValid_ = true;
}

void KeyCompositor::keyColors(const KeyFrame& frame) {
    const KeySlots& keys = frame.keys;
    const Frame& colors = frame.colors;
    keyNow_.resize(keys.size());
    double rgb[3];
    for (size_t n = 0; n < keys.size(); ++n) {
        const KeySlot& key = keys[n];
        // A slot that is negative or past the end of the frame, or a mono frame, goes through
        // keyColor() instead. The bytes 18, 52, 86 are packed as 0x123456.
        if (!frame.mono && key.slot >= 0 && uint64_t(key.slot) < colors.size() / 3) {
            // keyColor's channels in 0..1 and back: the frame's own bytes.
            const uint8_t* c = colors.data() + key.slot * 3;
            keyNow_[n] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
            continue;
        }
        keyColor(key, colors, frame.mono, rgb);
        keyNow_[n] = uint32_t(std::lround(rgb[0] * 255)) << 16 |
                     uint32_t(std::lround(rgb[1] * 255)) << 8 | uint32_t(std::lround(rgb[2] * 255));
    }
}

void KeyCompositor::glowOf(const KeyFrame& frame) {
    // Each key's rectangle filled on the bitmap, blended at the coverage the
    // painter gives its edges; no frame, no glow.
    GlowBitmap& buf = *glowNow_;
    buf.fill(0);
    if (frame.colors.empty()) return;
    for (size_t n = 0; n < frame.keys.size(); ++n) {
        // What QColor::fromRgbF(channel / 255).rgba() gives: the bytes, opaque.
        const QRgb c = 0xff000000u | keyNow_[n];
        // Each footprint entry holds the pixel's index above its low eight bits and the coverage
        // in them: 0x1280 is pixel 18, at byte 72, covered 128 of 255.
        for (size_t i = glowFrom_[n]; i < glowFrom_[n + 1]; ++i)
            blendCover(buf.data() + (glowFoot_[i] >> 8) * 4, c, glowFoot_[i] & 0xff);
    }
    blurGlow(buf, *gtmp_);
}

void KeyCompositor::glowChanges(const KeyLayers& l, const uint8_t* glowA, const uint8_t* glowB) {
    // Per bitmap row, each stretch of changed pixels (short gaps joined) as
    // the device rectangle that reads it.
    for (int gy = 0; gy < glowH; ++gy) {
        const auto [y0, y1] = l.glowY[size_t(gy)];
        // No device row reads this bitmap row, so a change in it cannot be seen.
        if (y0 >= y1) continue;
        const uint8_t* ra = glowA + gy * glowW * 4;
        const uint8_t* rb = glowB + gy * glowW * 4;
        if (std::memcmp(ra, rb, glowW * 4) == 0) continue;
        const auto differs = [&](int x) { return std::memcmp(ra + 4 * x, rb + 4 * x, 4) != 0; };
        for (int x = 0; x < glowW;) {
            if (!differs(x)) {
                ++x;
                continue;
            }
            const int from = x;
            int last = x;
            // Bridges up to two unchanged pixels: changes at 10 and 13 form one stretch, while
            // changes at 10 and 14 form two.
            for (++x; x < glowW && x - last <= 3; ++x) {
                if (differs(x)) last = x;
            }
            // Starting values that leave x0 above x1 if no device column reads the stretch; no
            // rectangle is added then.
            int x0 = INT_MAX, x1 = 0;
            for (int g = from; g <= last; ++g) {
                const auto [a, b] = l.glowX[size_t(g)];
                if (a >= b) continue;
                x0 = std::min(x0, a);
                x1 = std::max(x1, b);
            }
            if (x0 < x1) rects_.emplace_back(x0, y0, x1 - x0, y1 - y0);
        }
    }
}

void KeyCompositor::changes(const KeyLayers& l, const std::vector<uint32_t>& keysA,
                            const uint8_t* glowA, const std::vector<uint32_t>& keysB,
                            const uint8_t* glowB) {
    rects_.clear();
    glowChanges(l, glowA, glowB);
    // The keys whose colour changed, then every key that reaches into what
    // is redrawn (its edge pixels are blended over the background), until
    // none is left.
    redraw_.assign(l.keys.size(), 0);
    const bool sameKeys = keysA.size() == keysB.size();
    for (size_t j = 0; j < l.keys.size(); ++j) {
        const KeyLayers::Key& k = l.keys[j];
        // With different counts each key is redrawn, and the lists are not indexed, since an index
        // could lie past the end of the shorter one.
        if (!sameKeys || keysA[k.index] != keysB[k.index]) {
            redraw_[j] = 1;
            rects_.push_back(k.extent);
        }
    }
    // Each round tests the remaining keys against just the rectangles added in the round before.
    // If A changed, B touches A and C touches only B, then B joins in the first round and C in the
    // second. It ends because a key is added at most once.
    for (size_t checked = 0; checked < rects_.size();) {
        const size_t end = rects_.size();
        for (size_t j = 0; j < l.keys.size(); ++j) {
            if (redraw_[j]) continue;
            const QRect& e = l.keys[j].extent;
            for (size_t i = checked; i < end; ++i) {
                if (e.intersects(rects_[i])) {
                    redraw_[j] = 1;
                    rects_.push_back(e);
                    break;
                }
            }
        }
        checked = end;
    }
}

// Stretches a glow bitmap row to the image's width once per composing; neighbouring device rows
// that read the same bitmap row share the result.
const uint16_t* KeyCompositor::stretchedRow(KeyLayers& l, int gy) {
    uint16_t* out = l.stretched.data() + size_t(gy) * size_t(l.image.width()) * 4;
    if (!l.stretchedReady[size_t(gy)]) {
        const uint8_t* r = glowNow_->data() + gy * glowW * 4;
        uint16_t* wide = wide_.data();
        for (int i = 0; i < glowW * 4; ++i) wide[i] = r[i];
        // Repeats the last pixel, four channels of two bytes, past the end of the row, so a read
        // one pixel beyond it finds the edge colour and not old data.
        std::memcpy(wide + glowW * 4, wide + (glowW - 1) * 4, 8);
        stretchRow(wide, l.glowCol.data(), l.glowWeights.data(), out, l.image.width());
        l.stretchedReady[size_t(gy)] = true;
    }
    return out;
}

void KeyCompositor::background(KeyLayers& l, const Canvas& c, const QImage& plate, int y, int x0,
                               int x1, bool glow, bool whole) {
    uint8_t* d = c.bits + y * c.stride;
    const uint8_t* under = plate.constScanLine(y);
    const auto& pieces = l.pieces[size_t(y)];
    if (!glow) {
        // Writes just the parts of the row's pieces that fall within x0 to x1, the end excluded;
        // other pixels keep their content.
        for (const KeyLayers::Piece& p : pieces) {
            const int from = std::max(int(p.from), x0);
            const int to = std::min(int(p.to), x1);
            if (from < to) std::memcpy(d + 4 * from, under + 4 * from, size_t(to - from) * 4);
        }
        return;
    }
    glowRow(d, under, l.glowShare.data() + size_t(y) * size_t(c.w), pieces.data(), pieces.size(),
            x0, x1, stretchedRow(l, l.glowRow0[size_t(y)]), stretchedRow(l, l.glowRow1[size_t(y)]),
            unsigned(l.glowRowWeight[size_t(y)]), whole, c.w);
}

// Expects fresh background under the key: the edges blend with the pixels already there, so
// drawing twice over the same background would thicken them. Solid runs go first, then edges, then
// the legend.
void KeyCompositor::drawKey(const KeyLayers& l, const Canvas& c, const KeyLayers::Key& k) {
    double rgb[3];
    unpack(keyNow_[k.index], rgb);
    const auto [baseColour, faceColour] = capColors(rgb);
    const QRgb base = baseColour.rgba();
    const QRgb faceC = faceColour.rgba();
    auto* px = reinterpret_cast<uint32_t*>(c.bits);
    // The tints laid out as `faces` is, so each run copies from its
    // pattern's place.
    tints_.resize(l.faces.size());
    capTints(l.faces.data() + k.faces0, int(k.faces1 - k.faces0), base, faceC,
             tints_.data() + k.faces0);
    for (uint32_t i = k.runs0; i < k.runs1; ++i) {
        const KeyLayers::Run& r = l.runs[i];
        std::memcpy(px + r.at, tints_.data() + r.pattern, size_t(r.len) * 4);
    }
    // Over the background: blendCover's sums, with the cap's share of a
    // run worked out once.
    for (uint32_t i = k.edges0; i < k.edges1; ++i) {
        const KeyLayers::Span& r = l.capEdges[i];
        // Copies: the pixels written could otherwise be the run's own
        // bytes for all the compiler knows.
        const uint32_t cap = r.cap, face = r.face;
        // Worked out once per run because it is the same for each pixel. A cap of 128 takes
        // 128/255 of the base colour and leaves 127/255 of what was below.
        const uint32_t capPart = cap ? byteMul(base, cap) : 0;
        const uint32_t facePart = face ? byteMul(faceC, face) : 0;
        uint32_t* d = px + r.at;
        uint32_t* const end = d + r.len;
        if (face == 0) {
            for (; d != end; ++d) *d = capPart + byteMul(*d, 255 - cap);
        } else {
            for (; d != end; ++d) {
                // The cap goes under the face, so the face blends with the result of this step.
                if (cap) *d = capPart + byteMul(*d, 255 - cap);
                *d = facePart + byteMul(*d, 255 - face);
            }
        }
    }
    const bool dark = darkInk(rgb);
    const KeyLayers::Ink* ink = dark ? l.dark.data() + k.dark0 : l.light.data() + k.light0;
    const KeyLayers::Ink* const inkEnd = dark ? l.dark.data() + k.dark1 : l.light.data() + k.light1;
    for (; ink != inkEnd; ++ink) px[ink->first] = blendOver(px[ink->first], ink->second);
}

bool KeyCompositor::composeWhole(const KeyLayers& l) {
    // Most keys changed (a moving effect): the whole picture costs less
    // than sorting out its parts.
    if (!shownValid_ || mostChanged(keyShown_, keyNow_)) return true;
    // Fills rects_ and redraw_, which drawChanged() uses when this function returns false. After
    // the early return above they may be out of date.
    changes(l, keyShown_, glowShown_->data(), keyNow_, glowNow_->data());
    const auto n = std::count(redraw_.begin(), redraw_.end(), uint8_t(1));
    return size_t(n) * 4 > l.keys.size() * 3;
}

void KeyCompositor::drawWhole(KeyLayers& l, const Canvas& c, const QImage& plate, bool glow) {
    if (l.byBottom.empty()) {
        for (int y = 0; y < c.h; ++y) background(l, c, plate, y, 0, c.w, glow, true);
        for (const KeyLayers::Key& k : l.keys) drawKey(l, c, k);
        return;
    }
    size_t next = 0;
    for (int y = 0; y < c.h; ++y) {
        background(l, c, plate, y, 0, c.w, glow, true);
        // Relies on byBottom being ordered by lower edge. A key is drawn once the background of
        // its last row is in place; any earlier, and the following rows would paint over it.
        for (; next < l.byBottom.size() && l.keys[l.byBottom[next]].extent.bottom() <= y; ++next)
            drawKey(l, c, l.keys[l.byBottom[next]]);
    }
    // Keys that reach below the image's last row were not met in the loop.
    for (; next < l.byBottom.size(); ++next) drawKey(l, c, l.keys[l.byBottom[next]]);
}

void KeyCompositor::drawChanged(KeyLayers& l, const Canvas& c, const QImage& plate) {
    // The background of every changed rectangle, row by row (each glow row
    // sampled once), then the keys drawn over it, each once.
    spans_.resize(size_t(c.h));
    for (const QRect& r : rects_) {
        // A rectangle wholly outside the image becomes empty and adds no spans.
        const QRect in = r.intersected(QRect(0, 0, c.w, c.h));
        for (int y = in.top(); y <= in.bottom(); ++y)
            spans_[size_t(y)].emplace_back(in.left(), in.right() + 1);
    }
    for (int y = 0; y < c.h; ++y) {
        auto& s = spans_[size_t(y)];
        if (s.empty()) continue;
        // Sorting lets one pass join overlapping or touching spans: 2-5, 4-9 and 12-15 become 2-9
        // and 12-15.
        std::sort(s.begin(), s.end());
        int from = s.front().first, to = s.front().second;
        for (const auto& [a, b] : s) {
            if (a > to) {
                background(l, c, plate, y, from, to, true, false);
                from = a;
            }
            to = std::max(to, b);
        }
        background(l, c, plate, y, from, to, true, false);
        // resize() keeps existing entries, so spans left here would be drawn again by the next
        // call.
        s.clear();
    }
    for (size_t j = 0; j < l.keys.size(); ++j) {
        if (redraw_[j]) drawKey(l, c, l.keys[j]);
    }
}

void KeyCompositor::compose(KeyLayers& l, const QImage& plate, const KeyFrame& frame) {
    ensureNow(frame);
    const Canvas c{l.image.bits(), l.image.bytesPerLine(), l.image.width(), l.image.height()};
    // The glow may differ from last time, so rows stretched earlier cannot be reused.
    l.stretchedReady.fill(false);
    // When neither branch runs, nothing differs from the picture already in the image.
    if (composeWhole(l)) {
        drawWhole(l, c, plate, !frame.colors.empty());
    } else if (!rects_.empty()) {
        drawChanged(l, c, plate);
    }
    // Recorded after drawing, because composeWhole() compares with the previous picture. Copied,
    // not swapped, since the measured state stays valid for the next call.
    keyShown_ = keyNow_;
    *glowShown_ = *glowNow_;
    shownValid_ = true;
}

}  // namespace ovik
