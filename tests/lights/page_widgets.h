// Finding the page's widgets where a person sees them: in the page, its
// pop-overs and its dialogs. Each call looks them up anew, so a test takes
// its pointers after the events it turns.
#pragma once

#include <QApplication>
#include <QWidget>

#include <string>
#include <vector>

#include "ui/rail_button.h"

namespace ovik::lightstest {

// Every shown widget of type T of the application.
template <typename T>
std::vector<T*> everywhere() {
    std::vector<T*> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        if (auto* t = qobject_cast<T*>(top)) out.push_back(t);
        for (T* t : top->findChildren<T*>()) out.push_back(t);
    }
    return out;
}

// The shown rail button titled `title` under `root`, or null.
inline RailButton* rail(QWidget* root, const std::string& title) {
    for (auto* b : root->findChildren<RailButton*>()) {
        if (b->title == title && b->isVisible()) return b;
    }
    return nullptr;
}

}  // namespace ovik::lightstest
