#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include "ui/theme.h"

namespace ovik {

// A label of the zoned-effect editor: its text in a theme colour resolved at
// every paint (so it follows the appearance), one line cut at the tail when
// it does not fit, or wrapped.
class CfxLabel : public QLabel {
    Q_OBJECT
  public:
    CfxLabel(const QString& text, Theme::Color color, const QFont& font, QWidget* parent = nullptr);

    const Theme::Color& color() const { return color_; }
    void setColor(Theme::Color color);
    // Whether a single line that does not fit ends in "…".
    bool elide = false;

    // A single line cut at the tail, which never widens its row.
    static CfxLabel* cut(const QString& text, Theme::Color color, const QFont& font,
                         QWidget* parent = nullptr);
    // Wrapping text at most `width` points wide.
    static CfxLabel* wrap(const QString& text, Theme::Color color, const QFont& font, int width,
                          QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Theme::Color color_;
};

}  // namespace ovik
