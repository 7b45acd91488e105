#pragma once

#include <QPointer>
#include <algorithm>
#include <map>
#include <utility>

class QWidget;

namespace ovik {

class PresetRow;

// The rows of the presets list that exist: only those in sight (and a
// margin around them) are made, so a list of any length costs what a
// screenful does. Their view (as tall as all of them; null while the list
// shows none), the rows made by index, the height of a row and of the row
// being renamed, the store's generation they show, and where the list was
// scrolled until the fill reaches it. A value: the pop-over keeps one, on
// the main thread.
struct PresetRowWindow {
    // A list this long or shorter is made whole; a longer one gets this many
    // rows made either side of those in sight; the gap between two rows.
    static constexpr int kWhole = 40, kMargin = 8, kGap = 6;

    QWidget* view = nullptr;
    std::map<int, QPointer<PresetRow>> live;
    int rowH = 0;
    int editH = 0;
    int fillAt = 0;
    int keepScroll = 0;

    // The first and last of `n` rows `pitch` pixels apart to make when the
    // list is seen from `from` (in the view) for `height` pixels. Pure.
    static std::pair<int, int> span(int n, int pitch, int from, int height) {
        if (n <= kWhole) return {0, n - 1};
        return {std::max(0, from / pitch - kMargin),
                std::min(n - 1, (from + height) / pitch + kMargin)};
    }
};

}  // namespace ovik
