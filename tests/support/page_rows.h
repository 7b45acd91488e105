#pragma once

#include <QCoreApplication>
#include <QListWidget>
#include <QWidget>

#include "lights/page.h"
#include "lights/page_list.h"

namespace ovik::testing_support {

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
