#pragma once

// Opening, on a simulated keyboard's lights page, the windows that answer a
// close by staying: the zoned-effect editor from the page's rail, and the
// light-show editor from a row's menu, with its name being typed into. Each
// is opened as a user opens it; each checks that the window came up.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "app_test_support.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_column.h"
#include "showui/show_editor.h"
#include "support/click.h"
#include "ui/rail_button.h"
#include "zonesui/custom_fx_editor.h"

namespace ovik::testing_support {

// Starts the program on one simulated keyboard with its lights page on the
// screen, as the tray shows it (not as a picture is taken of it, which no
// quit waits for).
inline void startWithItsPageShown(ShellRig& rig, std::unique_ptr<App>& app, const std::string& id,
                                  std::shared_ptr<Lights>& kb) {
    kb = rig.startWithOneBoard(app, id);
    ASSERT_NE(kb, nullptr);
    kb->opener.showPageInBackground(false);
    ASSERT_NE(kb->page, nullptr);
    ASSERT_TRUE(kb->page->window()->isVisible());
}

inline void flushEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The page's rail button "分区", clicked.
inline void openZonedEditor(Lights& kb) {
    RailButton* zones = nullptr;
    for (RailButton* b : kb.page->window()->findChildren<RailButton*>()) {
        if (b->title == "分区") zones = b;
    }
    ASSERT_NE(zones, nullptr);
    click(zones);
    flushEvents();
    ASSERT_EQ(CustomFxEditor::openEditors().size(), 1u);
    ASSERT_TRUE(CustomFxEditor::openEditors().front()->ui().panel->isVisible());
}

// The first row's menu, its "新建灯光秀…" chosen.
inline void openShowEditor(Lights& kb) {
    QListWidget* table = kb.page->column().table();
    ASSERT_GT(table->count(), 0);
    const QPoint at = table->visualItemRect(table->item(0)).center();
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(table->viewport(), &ev);
    flushEvents();
    ASSERT_TRUE(clickMenuEntry(QStringLiteral("新建灯光秀…")));
    flushEvents();
    LightShowEditor* ed = kb.shows.showEditor();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ed->panel()->isVisible());
}

// The editor, and a name typed into its name field, which keeps the focus.
inline void openShowEditorTyping(Lights& kb) {
    ASSERT_NO_FATAL_FAILURE(openShowEditor(kb));
    QLineEdit* name = kb.shows.showEditor()->nameField();
    click(name);
    name->setFocus();
    QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QStringLiteral("晚上"),
                        Qt::NoModifier);
    flushEvents();
    LightShowEditor* ed = kb.shows.showEditor();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ed->nameField()->hasFocus());
}

// Closes what the helpers opened, for a fixture's end.
inline void closeHeldWindows(Lights* kb) {
    for (CustomFxEditor* e : CustomFxEditor::openEditors()) delete e;
    if (LightShowEditor* e = kb ? kb->shows.showEditor() : nullptr) delete e;
}

}  // namespace ovik::testing_support
