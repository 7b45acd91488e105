#include "effects/showcase/ref_core.h"

#include <cmath>
#include <mutex>
#include <optional>

#include "boards/key_fit.h"
#include "effects/ambient_list.h"
#include "effects/k99fx/k99_effects.h"

namespace ovik::RefCore {

namespace {

// One grid column stands for this many reference units; column 0 sits at
// kColumn0 on a row without any matrix key.
constexpr double kColumnPitch = 32.0;
constexpr double kColumn0 = 36.5;
constexpr int64_t kSpaceUsage = 44;

// A key on its way through the mapping.
struct P {
    int64_t slot = 0;
    double X = 0;  // key centre x in reference units
    int64_t r = 0;
    std::optional<double> c;  // the column once known
    double nx = 0, ny = 0;
};

}  // namespace

const std::array<double, 6>& rowY() {
    static const std::array<double, 6> ys{36.5, 75.5, 107.5, 139.5, 171.5, 203.5};
    return ys;
}

const std::map<int64_t, std::pair<double, int64_t>>& matrix() {
    static const std::map<int64_t, std::pair<double, int64_t>> table = [] {
        std::map<int64_t, std::pair<double, int64_t>> m;
        // Rows 0 to 4: a usage's column is its position in the row's list.
        const std::vector<std::vector<int64_t>> rows = {
            {41, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72},
            {53, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 45, 46, 42, 73, 74, 75},
            {43, 20, 26, 8, 21, 23, 28, 24, 12, 18, 19, 47, 48, 49, 76, 77, 78},
            {57, 4, 22, 7, 9, 10, 11, 13, 14, 15, 51, 52, 40},
            {225, 29, 27, 6, 25, 5, 17, 16, 54, 55, 56, 229},
        };
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                m[rows[r][c]] = {static_cast<double>(c), static_cast<int64_t>(r)};
            }
        }
        // The Up arrow sits above the Down arrow, not after Right Shift.
        m[82] = {14, 4};
        const std::vector<std::pair<int64_t, double>> bottom = {
            {224, 0},  {227, 1},  {226, 2}, {44, 6},  {230, 10}, {231, 11},
            {101, 12}, {228, 13}, {80, 14}, {81, 15}, {79, 16},
        };
        for (const auto& [usage, col] : bottom) m[usage] = {col, 5};
        return m;
    }();
    return table;
}

std::map<int64_t, Cell> cells(const std::vector<Key>& keys, double ax, double bx, double ay,
                              double by) {
    std::map<int64_t, Cell> out;
    if (keys.empty()) return out;

    double minX = keys.front().x, maxX = minX, minY = keys.front().y, maxY = minY;
    for (const Key& k : keys) {
        minX = std::min(minX, k.x);
        maxX = std::max(maxX, k.x);
        minY = std::min(minY, k.y);
        maxY = std::max(maxY, k.y);
    }

    const auto& ys = rowY();
    const auto& table = matrix();
    std::vector<P> ps;
    ps.reserve(keys.size());
    for (const Key& k : keys) {
        P p;
        p.slot = k.slot;
        const double Y = k.y * ay + by;
        for (size_t i = 1; i < ys.size(); ++i) {
            if (std::abs(Y - ys[i]) < std::abs(Y - ys[static_cast<size_t>(p.r)])) {
                p.r = static_cast<int64_t>(i);
            }
        }
        p.X = k.x * ax + bx;
        const int64_t usage = (k.code == 0 && k.name == "Space") ? kSpaceUsage : k.code;
        const auto hit = table.find(usage);
        if (hit != table.end() && hit->second.second == p.r) p.c = hit->second.first;
        p.nx = maxX > minX ? (k.x - minX) / (maxX - minX) : 0.5;
        p.ny = maxY > minY ? (k.y - minY) / (maxY - minY) : 0.5;
        ps.push_back(p);
    }

    // Keys without a matrix column are placed between the matrix keys of
    // their row; columns found here never serve as references.
    const std::vector<P> anchored = ps;
    for (P& p : ps) {
        if (p.c) continue;
        const P* left = nullptr;
        const P* right = nullptr;
        for (const P& q : anchored) {
            if (q.r != p.r || !q.c) continue;
            if (q.X < p.X && (!left || q.X > left->X)) left = &q;
            if (q.X > p.X && (!right || q.X < right->X)) right = &q;
        }
        if (left && right) {
            p.c = *left->c + (p.X - left->X) * (*right->c - *left->c) / (right->X - left->X);
        } else if (left) {
            p.c = *left->c + (p.X - left->X) / kColumnPitch;
        } else if (right) {
            p.c = *right->c + (p.X - right->X) / kColumnPitch;
        } else {
            p.c = (p.X - kColumn0) / kColumnPitch;
        }
    }

    for (const P& p : ps) {
        out[p.slot] = Cell{*p.c, static_cast<double>(p.r), p.nx, p.ny};
    }
    return out;
}

}  // namespace ovik::RefCore

namespace ovik {

namespace {

// Layout signature -> its cells. Entries are only ever added.
struct RefCellCache {
    std::vector<std::pair<K99Sig, std::shared_ptr<const RefCells>>> entries;
};

std::mutex refLock;  // guards refCellCache(); held only to look up or store
RefCellCache& refCellCache() {
    static RefCellCache cache;
    return cache;
}

std::shared_ptr<const RefCells> computeCells(const KeySlots& keys) {
    const KeyFit fit = KeyFit::of(keys);
    std::vector<RefCore::Key> list;
    list.reserve(keys.size());
    for (const KeySlot& k : keys) {
        list.push_back({k.slot, k.code, k.name, k.rect.midX(), k.rect.midY()});
    }
    auto out = std::make_shared<RefCells>();
    for (const auto& [slot, cell] : RefCore::cells(list, fit.ax, fit.bx, fit.ay, fit.by)) {
        if (slot < 0 || slot >= static_cast<int64_t>(out->bySlot.size())) continue;
        out->bySlot[static_cast<size_t>(slot)] = {true, cell};
    }
    return out;
}

// What one frame's key colour function reads; passed by one pointer so the
// packer's function object needs no allocation.
struct RefFrameIn {
    const RefColorFn* colour;
    const RefCells* grid;
    double T;
    bool flipH, flipV;
};

Rgb refKey(const RefFrameIn& in, const KeySlot& key) {
    if (key.slot < 0 || key.slot >= static_cast<int64_t>(in.grid->bySlot.size())) return {};
    const RefCells::Entry& e = in.grid->bySlot[static_cast<size_t>(key.slot)];
    if (!e.has) return {};
    RefCore::Cell cell = e.cell;
    if (in.flipH) {
        cell.c = 16 - cell.c;
        cell.nx = 1 - cell.nx;
    }
    if (in.flipV) {
        cell.r = 5 - cell.r;
        cell.ny = 1 - cell.ny;
    }
    return (*in.colour)(in.T, key, cell);
}

// The frame of a reference look.
Frame refFrame(const RefColorFn& colour, double t, double speed, const KeySlots& keys,
               const Transform& transform) {
    static const RefCells kNone{};
    const std::shared_ptr<const RefCells> held = keys.empty() ? nullptr : refCells(keys);
    const RefFrameIn in{&colour, held ? held.get() : &kNone,
                        ambientPhase(t, speed, transform.reverse), transform.flipH,
                        transform.flipV};
    return ReactiveEffect::pack(keys, [&in](const KeySlot& key) { return refKey(in, key); });
}

}  // namespace

std::shared_ptr<const RefCells> refCells(const KeySlots& keys) {
    const K99Sig sig = K99Sig::of(keys);
    {
        std::lock_guard lock(refLock);
        for (const auto& [s, value] : refCellCache().entries) {
            if (s == sig) return value;
        }
    }
    // Computed outside the lock; two threads that miss together store equal
    // maps, and the later store wins.
    std::shared_ptr<const RefCells> made = computeCells(keys);
    std::lock_guard lock(refLock);
    auto& entries = refCellCache().entries;
    for (auto& [s, value] : entries) {
        if (s == sig) {
            value = made;
            return made;
        }
    }
    entries.emplace_back(sig, made);
    return made;
}

ReactiveEffect refAmb(std::string name, RefColorFn colour) {
    auto fn = std::make_shared<const RefColorFn>(std::move(colour));
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.music = false;
    e.screen = false;
    e.renderT = [fn](double t, double speed, const KeySlots& keys, const Transform& transform) {
        return refFrame(*fn, t, speed, keys, transform);
    };
    e.render = [fn](double t, const Presses&, const HeldSlots&, double speed,
                    const KeySlots& keys) { return refFrame(*fn, t, speed, keys, Transform{}); };
    return e;
}

}  // namespace ovik
