#pragma once

#include <QCoreApplication>
#include <QListWidget>
#include <QWidget>
#include <chrono>
#include <thread>

#include "lights/page.h"
#include "lights/page_list.h"

namespace ovik::testing_support {

// A page opened from the tray fills its effect list after the window's
// first picture and its cards' turns: turns the event loop until the list
// has its rows.
// False when it does not within a generous bound (a safety net against a
// hang, not a measure of anything).
inline bool waitForRows(LightsPage& page) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (page.column().table()->count() == 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::yield();
    }
    return true;
}

// The row view of the page's first key-reactive effect line, scrolled into
// sight as a user would before clicking it; nullptr when the list has none.
inline QWidget* firstReactiveRowView(LightsPage& page) {
    QListWidget* table = page.column().table();
    for (size_t i = 0; i < page.column().rows().size(); ++i) {
        if (page.column().rows()[i].kind != page::Row::Kind::reactive) continue;
        QListWidgetItem* item = table->item(static_cast<int>(i));
        table->scrollToItem(item);
        QCoreApplication::processEvents();
        return table->itemWidget(item);
    }
    return nullptr;
}

}  // namespace ovik::testing_support
