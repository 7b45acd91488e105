#pragma once

#include <QPointer>
#include <map>

#include "ui/row_window.h"

class QWidget;

namespace ovik {

class PresetRow;

// The rows of the presets list that exist, windowed as every long list is
// (RowWindow): their view (as tall as all of them; null while the list
// shows none), the rows made by index, the height of a row and of the row
// being renamed, the store's generation they show, and where the list was
// scrolled until the fill reaches it. A value: the pop-over keeps one, on
// the main thread.
struct PresetRowWindow : RowWindow {
    // The gap between two rows.
    static constexpr int kGap = 6;

    QWidget* view = nullptr;
    std::map<int, QPointer<PresetRow>> live;
    int rowH = 0;
    int editH = 0;
    int fillAt = 0;
    int keepScroll = 0;
};

}  // namespace ovik
