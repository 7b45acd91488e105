/*
 * Drives widgets through QTest and looks buttons up by their exact text. A click that cannot be
 * made is recorded as a non-fatal gtest failure, so the calling test runs on. The lookup records
 * nothing and returns null, which click() reports when handed it.
 */
#include "support/click.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QtTest/QTest>

namespace ovik::testing_support {

void click(QWidget* w, QPoint at) {
    if (w == nullptr) {
        ADD_FAILURE() << "no widget to click";
        return;
    }
    // QPoint(0, 0) counts as null too, so a click asked for at the top left corner lands in the
    // middle.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.isNull() ? w->rect().center() : at);
}

bool clickMenuEntry(const QString& title) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) {
        ADD_FAILURE() << "no menu";
        return false;
    }
    QAction* entry = nullptr;
    for (QAction* a : menu->actions()) {
        // The loop runs on after a match, so the last of several entries with this text is taken.
        if (a->text() == title) entry = a;
    }
    if (entry == nullptr) {
        ADD_FAILURE() << "no entry " << title.toStdString();
        return false;
    }
    if (!entry->isEnabled()) {
        ADD_FAILURE() << "the entry " << title.toStdString() << " is disabled";
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
    return true;
}

QAbstractButton* visibleButton(const QString& text, QWidget* root) {
    const auto find = [&text](QWidget* top) -> QAbstractButton* {
        // findChildren() returns descendants only, so the starting widget is checked by itself.
        if (auto* b = qobject_cast<QAbstractButton*>(top); b && b->isVisible() && b->text() == text) {
            return b;
        }
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->text() == text) return b;
        }
        return nullptr;
    };
    if (root != nullptr) return find(root);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (QAbstractButton* b = find(top)) return b;
    }
    return nullptr;
}

}  // namespace ovik::testing_support
