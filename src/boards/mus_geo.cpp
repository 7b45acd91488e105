/*
 * Derives a board's geometry from its key rectangles and converts positions between that board's
 * box and the K99's. The constructor settles the box first, since later ratios divide by its
 * sides. Results of of() are kept in a map shared by all threads under a lock, while use() and
 * current() pass a geometry along within one thread.
 */
#include "boards/mus_geo.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "boards/key_map.h"
#include "boards/layout_key.h"

namespace ovik {

namespace {

const KeySlot* firstWithCode(const KeySlots& keys, int64_t code) {
    for (const KeySlot& k : keys) {
        if (k.code == code) return &k;
    }
    return nullptr;
}

std::mutex cacheLock;  // guards cache()
std::map<LayoutKey, MusGeo>& cache() {
    static std::map<LayoutKey, MusGeo> m;
    return m;
}

thread_local std::optional<MusGeo> published;

}  // namespace

MusGeo::MusGeo(const KeySlots& keys) {
    box = Rect{0, 0, KeyMap::canvas.width, KeyMap::canvas.height};
    if (!keys.empty()) {
        double minX = keys.front().rect.midX(), maxX = minX;
        double minY = keys.front().rect.midY(), maxY = minY;
        for (const KeySlot& k : keys) {
            minX = std::min(minX, k.rect.midX());
            maxX = std::max(maxX, k.rect.midX());
            minY = std::min(minY, k.rect.midY());
            maxY = std::max(maxY, k.rect.midY());
        }
        // A single row or column of keys has no height or width; the canvas box then stays, as the
        // divisions by box.w and box.h below need sides above zero.
        if (maxX > minX && maxY > minY) box = Rect{minX, minY, maxX - minX, maxY - minY};
    }

    double keyH = 30;
    if (!keys.empty()) {
        std::vector<double> heights;
        heights.reserve(keys.size());
        for (const KeySlot& k : keys) heights.push_back(k.rect.h);
        std::sort(heights.begin(), heights.end());
        // Upper median, so a few tall keys don't skew it: of four heights the third smallest is
        // taken.
        keyH = heights[heights.size() / 2];
    }

    const KeySlot* space = nullptr;
    for (const KeySlot& k : keys) {
        if (k.code == 44 || k.name == "Space") {
            space = &k;
            break;
        }
    }

    // F1, 1, Q, A, Z, space, left control: one key per physical row.
    std::vector<double> rowCentres;
    for (int64_t usage : {58, 30, 20, 4, 29, 44, 224}) {
        const KeySlot* probe = (usage == 44 && space) ? space : firstWithCode(keys, usage);
        if (!probe) continue;
        const double cy = probe->rect.midY();
        // With a keyH of 30, a centre less than 15 from a known row counts as that row.
        const bool known = std::any_of(rowCentres.begin(), rowCentres.end(),
                                       [&](double r) { return std::abs(r - cy) < 0.5 * keyH; });
        if (!known) rowCentres.push_back(cy);
    }
    if (rowCentres.size() >= 3) {
        rows = static_cast<int64_t>(rowCentres.size());
    } else {
        // The box spans centre to centre, hence the + 1: 120 high with keys of 30 gives 4 + 1 = 5
        // rows.
        const int64_t c = static_cast<int64_t>(std::round(box.h / std::max(keyH, 1.0))) + 1;
        rows = c >= 3 ? c : 2;
    }

    const KeySlot* g = firstWithCode(keys, 10);
    const KeySlot* h = firstWithCode(keys, 11);
    mainX = (g && h) ? ((g->rect.midX() + h->rect.midX()) * 0.5 - box.x) / box.w : 0.45;

    if (space) {
        spaceX = (space->rect.midX() - box.x) / box.w;
        spaceY = (space->rect.midY() - box.y) / box.h;
    } else {
        spaceX = 0.35;
        spaceY = 0.97;
    }
}

const MusGeo& MusGeo::k99() {
    static const MusGeo geo(KeyMap::k99());
    return geo;
}

MusGeo MusGeo::of(const KeySlots& keys) {
    if (keys.empty()) return k99();
    const LayoutKey key = LayoutKey::of(keys, true);
    {
        std::lock_guard lock(cacheLock);
        const auto it = cache().find(key);
        // The copy is made while the lock is held, since insert_or_assign may overwrite this
        // entry.
        if (it != cache().end()) return it->second;
    }
    // Computed outside the lock: two threads that miss together both compute
    // the same value and the later insert wins.
    MusGeo geo(keys);
    std::lock_guard lock(cacheLock);
    cache().insert_or_assign(key, geo);
    return geo;
}

void MusGeo::use(const MusGeo& geo) {
    published = geo;
}

const MusGeo& MusGeo::current() {
    // The reference points into this thread's slot, so a later use() here changes what it reads.
    return published ? *published : k99();
}

// Goes through key-map units and clamps nothing, so a point outside this box comes out below 0 or
// above 1. toK99() is the inverse.
Point MusGeo::fromK99(double x, double y) const {
    const Rect& kb = KeyMap::keyBox();
    return Point{((kb.x + x * kb.w) - box.x) / box.w, ((kb.y + y * kb.h) - box.y) / box.h};
}

Point MusGeo::toK99(double x, double y) const {
    const Rect& kb = KeyMap::keyBox();
    return Point{((box.x + x * box.w) - kb.x) / kb.w, ((box.y + y * box.h) - kb.y) / kb.h};
}

Point MusGeo::defaultCenter(const std::string& name, double x, double y) const {
    if (name == "冲击波" || name == "能量核心" || name == "频谱圆环") {
        // Shifts x by the distance between the two boards' main blocks: with mainX 0.40 against
        // 0.45, a default of 0.50 becomes 0.45 of this box before conversion.
        return toK99(x + mainX - k99().mainX, y);
    }
    if (name == "底部能量核心" || name == "底部频谱圆环") {
        return toK99(x + spaceX - k99().spaceX, y + spaceY - k99().spaceY);
    }
    return Point{x, y};
}

}  // namespace ovik
