#pragma once

#include <QCoreApplication>
#include <QListWidget>
#include <QWidget>
#include <chrono>
#include <functional>

#include "lights/page.h"
#include "lights/page_list.h"
#include "support/pump_until.h"

namespace ovik::testing_support {

// A page opened from the tray (or shown for the first time) fills its
// effect list in a turn of its own, after the window's first picture and
// its cards' turns: turns the event loop until the list has its rows and no
// fill is on its way any more. False when that does not happen within a
// generous bound (a safety net against a hang, not a measure of anything).
inline bool waitForRows(LightsPage& page) {
    return pumpUntil(
        [&] { return !page.rowsWaiting() && page.column().table()->count() > 0; });
}

// The line of the page's effect list for which `wanted` holds first, as the
// list stands now; -1 when there is none.
inline int lineWhere(const LightsPage& page, const std::function<bool(const page::Row&)>& wanted) {
    const auto& rows = page.column().rows();
    const int shown = page.column().table()->count();
    for (size_t i = 0; i < rows.size() && static_cast<int>(i) < shown; ++i) {
        if (wanted(rows[i])) return static_cast<int>(i);
    }
    return -1;
}

// The row view of the first line for which `wanted` holds, scrolled into
// sight as a user would before clicking it; nullptr when the list has no
// such line (or its view does not come within the safety net's bound).
//
// Scrolling turns the event loop, and a turn may rebuild the list (its own
// deferred fill, a store or presence change): every line, item and view is
// looked up again after the events, never kept across them. The view
// returned is good until the loop turns again.
inline QWidget* rowViewWhere(LightsPage& page,
                             const std::function<bool(const page::Row&)>& wanted) {
    if (!waitForRows(page)) return nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const int line = lineWhere(page, wanted);
        if (line < 0) return nullptr;
        page.column().table()->scrollToItem(page.column().table()->item(line));
        QCoreApplication::processEvents();
        // The list as it stands after the events.
        QListWidget* table = page.column().table();
        if (const int now = lineWhere(page, wanted); now >= 0) {
            if (QWidget* view = table->itemWidget(table->item(now))) return view;
        }
        if (std::chrono::steady_clock::now() > end) return nullptr;
    }
}

// The row view of the page's first key-reactive effect line (see
// rowViewWhere); nullptr when the list has none.
inline QWidget* firstReactiveRowView(LightsPage& page) {
    return rowViewWhere(page,
                        [](const page::Row& r) { return r.kind == page::Row::Kind::reactive; });
}

}  // namespace ovik::testing_support
