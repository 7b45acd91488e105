#pragma once

#include <QPointer>
#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace ovik {

// Which rows of a long list exist: only those in sight (and a margin of rows
// around them) are made, so a list of any length costs what a screenful
// does, to open, to rebuild after a change and to scroll. A short list is
// made whole. The lists that draw this way keep their rows by index in a
// map and place them by hand in a view as tall as all of them. Pure.
struct RowWindow {
    // A list this long or shorter is made whole; a longer one gets this many
    // rows made either side of those in sight.
    static constexpr int kWhole = 40, kMargin = 8;

    // The first and last of `n` rows `pitch` pixels apart to make when the
    // list is seen from `from` (in its view) for `height` pixels.
    static std::pair<int, int> span(int n, int pitch, int from, int height) {
        if (n <= kWhole) return {0, n - 1};
        pitch = std::max(1, pitch);
        return {std::max(0, from / pitch - kMargin),
                std::min(n - 1, (from + height) / pitch + kMargin)};
    }

    // The same for rows of their own heights: row i starts at `tops[i]`, and
    // the last entry is where the last row ends (so n rows have n + 1
    // entries, ascending).
    static std::pair<int, int> span(const std::vector<int>& tops, int from, int height) {
        const int n = tops.empty() ? 0 : int(tops.size()) - 1;
        if (n <= kWhole) return {0, n - 1};
        // The row that holds a point is the last one starting at or above it.
        const auto rowAt = [&](int y) {
            const auto it = std::upper_bound(tops.begin(), tops.end() - 1, y);
            return std::clamp(int(it - tops.begin()) - 1, 0, n - 1);
        };
        return {std::max(0, rowAt(from) - kMargin),
                std::min(n - 1, rowAt(from + height) + kMargin)};
    }

    // Lets go of every made row outside `first`..`last`, except `keep`, each
    // through `drop` (which hides it and deletes it later: the row may be
    // the one whose signal runs this).
    template <class Row, class Drop>
    static void trim(std::map<int, QPointer<Row>>& live, int first, int last,
                     std::optional<int> keep, Drop&& drop) {
        for (auto it = live.begin(); it != live.end();) {
            const bool inside = it->first >= first && it->first <= last;
            if (it->second != nullptr && (inside || (keep && it->first == *keep))) {
                ++it;
                continue;
            }
            if (Row* row = it->second) drop(row);
            it = live.erase(it);
        }
    }
};

}  // namespace ovik
