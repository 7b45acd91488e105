#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace ovik {

// The small drawn controls of the option panel that Qt has no widget for.

// An on/off switch of the small size: a capsule track with a round knob.
class SwitchControl final : public QWidget {
    Q_OBJECT

  public:
    explicit SwitchControl(QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    // Shows a state; reports nothing.
    void setOn(bool on);
    QSize sizeHint() const override { return {32, 18}; }

  signals:
    // The user flipped the switch.
    void toggled(bool on);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool on_ = false;
};

// One row of equal-width segments of which at most one is selected.
class SegmentedRow final : public QWidget {
    Q_OBJECT

  public:
    explicit SegmentedRow(QStringList labels, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(labels_.size()); }
    const QStringList& labels() const { return labels_; }
    // -1 for none.
    int selected() const { return selected_; }
    // Shows a selection (-1 or out of range: none); reports nothing.
    void setSelected(int index);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // The user clicked a segment; it is selected by then.
    void picked(int index);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    QStringList labels_;
    int selected_ = -1;
};

}  // namespace ovik
