#pragma once

// What the show editor's source files and its effect picker share among
// themselves. Not for use outside the editor.
#include <QFont>
#include <QString>
#include <string>

#include "ui/theme.h"

class QWidget;

namespace ovik {

class PillButton;
class ThemedLabel;

namespace showeditor {

// A label in a theme colour; `cut` lets it shrink and cut its text.
ThemedLabel* label(const QString& text, Theme::Color color, double pt,
                   QFont::Weight weight = QFont::Normal, bool cut = false);
// An empty view that takes the free width of its row.
QWidget* spacer();
PillButton* pill(const QString& title, const QString& symbol);
QString qs(const std::string& s);
// "灯光秀" or "音乐灯光秀".
std::string kindWord(bool music);

}  // namespace showeditor
}  // namespace ovik
