/*
 * Builds the battery rows from a cache keyed by name that outlives the call. Fresh readings enter
 * the cache first, then the whole cache is walked to pick the rows. Those are sorted by rowBefore
 * last.
 */
#include "app/battery/battery_merge.h"

#include <QString>
#include <algorithm>
#include <set>

namespace ovik::BatteryMerge {

namespace {

// UTF-8 compares byte by byte in code point order, so the composed form's
// bytes sort the way its scalar values do.
std::string composed(const std::string& s) {
    return QString::fromStdString(s).normalized(QString::NormalizationForm_C).toStdString();
}

}  // namespace

bool rowBefore(const Reading& a, const Reading& b) {
    if (a.isMouse != b.isMouse) return a.isMouse;
    return composed(a.name) < composed(b.name);
}

std::vector<Reading> merge(std::map<std::string, Reading>& cache, const std::vector<Reading>& hid,
                           const std::vector<Reading>& ble, double now) {
    std::set<std::string> names;
    for (const auto* list : {&hid, &ble}) {
        for (const Reading& r : *list) {
            cache[r.name] = r;
            names.insert(r.name);
        }
    }
    std::vector<Reading> rows;
    for (const auto& [name, stored] : cache) {
        Reading row = stored;
        if (names.count(name) > 0) {
            row.stale = false;
            rows.push_back(std::move(row));
            continue;
        }
        row.stale = true;
        // The row goes once its name is in neither list; the cache entry stays.
        if (row.source == Reading::Source::ble) continue;
        // A reading updated at 1000 still shows at 87400 and is left out after that.
        if (now - row.updated > kKeepStale) continue;
        rows.push_back(std::move(row));
    }
    // Names equal in composed form keep the cache's order.
    std::stable_sort(rows.begin(), rows.end(), rowBefore);
    return rows;
}

}  // namespace ovik::BatteryMerge
