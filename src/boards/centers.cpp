/*
 * Answers where a centred figure sits on a board and saves the points it is moved to. Reads go
 * through load(), which fills a per-board cache from the settings on first use; set() changes that
 * cache under the lock, then stores the board's whole map as one value. resetAll() and copy() are
 * built from repeated set() calls, so they must not hold the lock while calling it: std::mutex is
 * not recursive. Lookups match the name exactly as passed, so a name with "·" parts has to go
 * through key() first.
 */
#include "boards/centers.h"

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <mutex>
#include <set>

#include "boards/mus_geo.h"
#include "boards/render_board.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

std::mutex centersLock;  // guards memo() and every read-modify-write of the stored centres

// Board id -> that board's moved centres, as last read or written.
std::map<std::string, std::map<std::string, Point>>& memo() {
    static std::map<std::string, std::map<std::string, Point>> m;
    return m;
}

std::string settingsKey(const std::string& board) {
    return "lights." + board + ".centers";
}

std::optional<double> number(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return v.toDouble();
        default:
            return std::nullopt;
    }
}

// A NaN coordinate ends at the lower limit instead of being stored.
double clampCoord(double v) {
    // The argument order matters: std::max returns its first argument when a comparison with NaN
    // is false, so max(v, -0.1) would let NaN through. 1.3 becomes 1.1.
    return std::min(std::max(-0.1, v), 1.1);
}

}  // namespace

void Centers::forgetForTesting() {
    std::lock_guard lock(centersLock);
    memo().clear();
}

const std::map<std::string, Point>& Centers::defaults() {
    static const std::map<std::string, Point> d = {
        {"同心", {0.5, 0.5}},           {"花开", {0.5, 0.5}},           {"旋转", {0.5, 0.5}},
        {"螺旋", {0.5, 0.5}},           {"光线", {0.5, 0.5}},           {"螺旋线", {0.5, 0.5}},
        {"冲击波", {0.45, 0.5}},        {"能量核心", {0.45, 0.5}},      {"频谱圆环", {0.45, 0.5}},
        {"底部能量核心", {0.35, 0.97}}, {"底部频谱圆环", {0.35, 0.97}},
    };
    return d;
}

std::optional<std::string> Centers::key(const std::string& name) {
    static const std::string dot = "·";  // U+00B7
    std::string base;
    size_t start = 0;
    // For "·旋转" the first part is empty, so the search resumes past the two-byte separator and
    // finds "旋转". A name made only of separators falls back to itself and, having no default,
    // gives none.
    while (start <= name.size()) {
        size_t end = name.find(dot, start);
        if (end == std::string::npos) end = name.size();
        if (end > start) {
            base = name.substr(start, end - start);
            break;
        }
        start = end + dot.size();
    }
    if (base.empty()) base = name;
    if (defaults().count(base) == 0) return std::nullopt;
    return base;
}

Centers::Stored& Centers::load(const std::string& board) {
    auto& m = memo();
    const auto it = m.find(board);
    if (it != m.end()) return it->second;

    Stored stored;
    const QVariant value = platform::settings().value(settingsKey(board));
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap dict = value.toMap();
        for (auto e = dict.constBegin(); e != dict.constEnd(); ++e) {
            // A malformed entry is skipped on its own; the board's other centres still load.
            if (e.value().typeId() != QMetaType::QVariantList) continue;
            const QVariantList pair = e.value().toList();
            if (pair.size() != 2) continue;
            const auto x = number(pair[0]);
            const auto y = number(pair[1]);
            if (!x || !y) continue;
            stored[e.key().toStdString()] = Point{*x, *y};
        }
    }
    // An empty result is cached too, so a board with nothing usable stored is not read again.
    // References into a std::map survive later insertions, so the returned one stays valid when
    // other boards load.
    return m.emplace(board, std::move(stored)).first->second;
}

Point Centers::get(const std::string& name, const std::optional<std::string>& board,
                   const MusGeo* geo) {
    const auto& d = defaults();
    const auto it = d.find(name);
    Point point = it != d.end() ? it->second : Point{0.5, 0.5};
    // Only the default is adapted to the board; a stored centre found below replaces it unchanged.
    if (geo) point = geo->defaultCenter(name, point.x, point.y);

    const std::optional<std::string>& id = board ? board : RenderContext::board();
    if (!id) return point;

    std::lock_guard lock(centersLock);
    const Stored& stored = load(*id);
    const auto s = stored.find(name);
    return s != stored.end() ? s->second : point;
}

void Centers::set(const std::string& name, std::optional<Point> point, const std::string& board) {
    QVariantMap snapshot;
    {
        std::lock_guard lock(centersLock);
        Stored& cur = load(board);
        if (point) {
            cur[name] = Point{clampCoord(point->x), clampCoord(point->y)};
        } else {
            cur.erase(name);
        }
        for (const auto& [n, p] : cur) {
            snapshot.insert(QString::fromStdString(n), QVariantList{p.x, p.y});
        }
    }
    // The user defaults are written outside the lock, from the snapshot.
    platform::settings().setValue(settingsKey(board), snapshot);
}

std::vector<std::string> Centers::storedNames(const std::string& board) {
    std::lock_guard lock(centersLock);
    std::vector<std::string> names;
    for (const auto& [n, p] : load(board)) names.push_back(n);
    return names;
}

void Centers::resetAll(const std::string& board) {
    // storedNames() returns a copy, so set() can erase from the map during this loop. Three moved
    // figures mean three settings writes.
    for (const std::string& n : storedNames(board)) set(n, std::nullopt, board);
}

void Centers::copy(const std::string& from, const std::string& to) {
    Stored source;
    {
        std::lock_guard lock(centersLock);
        source = load(from);
    }
    const std::vector<std::string> target = storedNames(to);
    // The union of both boards' names is needed so that leftovers go: with A moved on the source
    // and B on the target, A is set and B is removed.
    std::set<std::string> names(target.begin(), target.end());
    for (const auto& [n, p] : source) names.insert(n);
    for (const std::string& n : names) {
        const auto s = source.find(n);
        set(n, s != source.end() ? std::optional<Point>(s->second) : std::nullopt, to);
    }
}

bool Centers::isMoved(const std::string& name, const std::string& board) {
    std::lock_guard lock(centersLock);
    return load(board).count(name) > 0;
}

bool Centers::anyMoved(const std::optional<std::string>& name, const std::string& board) {
    return name ? isMoved(*name, board) : false;
}

}  // namespace ovik
