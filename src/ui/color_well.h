#pragma once

#include <QColor>
#include <QWidget>

namespace ovik {

// A drawn colour well: a rounded box showing a colour. A click makes it the
// active well and opens the shared colour panel on its colour; while it is
// active every colour picked in the panel becomes its colour and is reported
// through `changed`. Only one well is active at a time.
class ColorWell : public QWidget {
    Q_OBJECT

  public:
    explicit ColorWell(QWidget* parent = nullptr);
    ~ColorWell() override;

    QColor color() const { return color_; }
    // Shows a colour; reports nothing.
    void setColor(const QColor& c);

    bool isActive() const { return active_; }
    // Becomes the active well (any other one stops) and opens the panel.
    void activate();
    void deactivate();
    // Every well stops taking colours from the panel.
    static void deactivateAll();

    // Takes a colour as if picked in the panel: shows it and reports it.
    void take(const QColor& c);

    QSize sizeHint() const override;

  signals:
    // The user gave the well a colour.
    void changed();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    QColor color_ = Qt::white;
    bool active_ = false;
    bool pressed_ = false;
};

}  // namespace ovik
