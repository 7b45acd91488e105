#pragma once

// The page's own drawn views beside the UI kit's controls: rounded boxes
// (section cards, rails, overlay plates) and labels in a theme colour. Each
// paints itself from the page look while it draws, so a change of look needs
// only a repaint.

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;

namespace ovik::page {

// A rounded box with a fill and a border, drawn: the base of cards, section
// cards, inset boxes, rails and the preview's overlays.
class Box : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { section, rail, plain };
    explicit Box(Kind kind, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    // Overrides for plain boxes: fill and border colours (invalid = none).
    std::function<QColor()> fill, border;
    double radius = 0;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Kind kind_;
};

// A label whose colour and font come from the page look at every paint.
class Label : public QLabel {
    Q_OBJECT
  public:
    Label(const QString& text, std::function<QColor()> color, const QFont& font,
          QWidget* parent = nullptr);
    std::function<QColor()> color;
    bool elide = false;
    // Where an elided text is cut (a path keeps both of its ends).
    Qt::TextElideMode elideMode = Qt::ElideRight;
    // The NEW badge two blanks after the text (one-line labels).
    void setNewBadge(bool on);
    bool newBadge() const { return badge_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A card's state line: a green "● " before the text while the card's
    // layer acts, the text greyed further while it is off.
    void setCardState(const QString& text, bool live, bool muted);
    bool live() const { return live_; }
    bool muted() const { return muted_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double badgeRoom() const;  // what the badge adds to the width
    double dotRoom() const;    // what the live dot adds before the text
    bool badge_ = false;
    bool live_ = false;
    bool muted_ = false;
};

// The NEW badge on its own, drawn at whatever pixel ratio the view paints
// at: a header's accessory.
class BadgeView final : public QWidget {
    Q_OBJECT
  public:
    explicit BadgeView(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};

// Whether a feature of the version table counts as new; one missing from it
// never does.
bool featureIsNew(const std::string& feature);

}  // namespace ovik::page
