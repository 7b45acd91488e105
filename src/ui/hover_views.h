#pragma once

#include <QBoxLayout>
#include <QWidget>
#include <functional>

namespace ovik {

// A row that reports the mouse entering (true) and leaving (false) it; each
// effect row is one, and hands the report to its favourite star.
class HoverRowView : public QWidget {
    Q_OBJECT

  public:
    explicit HoverRowView(QBoxLayout::Direction direction = QBoxLayout::LeftToRight,
                          QWidget* parent = nullptr);

    std::function<void(bool)> onHover;
    // The row's stack of views.
    QBoxLayout* stack() const { return stack_; }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QBoxLayout* stack_;
};

// A stack that acts as one clickable header: a click anywhere on it calls
// onClick when the mouse comes up inside, except on a button inside it,
// which keeps its own click.
class GroupHeaderView : public QWidget {
    Q_OBJECT

  public:
    explicit GroupHeaderView(QBoxLayout::Direction direction = QBoxLayout::LeftToRight,
                             QWidget* parent = nullptr);

    std::function<void()> onClick;
    QBoxLayout* stack() const { return stack_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Routes the presses of every view inside the header that is not a
    // button to the header.
    void adopt(QObject* child);

    QBoxLayout* stack_;
};

// A plain background that reports every press on its empty space, then lets
// the press go on as usual.
class BlankClickView : public QWidget {
    Q_OBJECT

  public:
    explicit BlankClickView(QWidget* parent = nullptr);

    std::function<void()> onBlankClick;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace ovik
