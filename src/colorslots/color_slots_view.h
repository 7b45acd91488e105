#pragma once

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovik {

class ColorSlotsView;

// One saved colour of the strip: a filled circle, or a dashed ring with a
// plus when empty.
class ColorSlotCell final : public QWidget {
    Q_OBJECT

  public:
    ColorSlotCell(ColorSlotsView* owner, int index);

    int index() const { return index_; }
    const std::optional<std::string>& hex() const { return hex_; }
    void setHex(std::optional<std::string> h);
    bool menuShown() const { return menuShown_; }
    // The pending long press, if any.
    QTimer* press() { return &press_; }
    // What the long press does when it fires.
    void longPress();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    QPointer<ColorSlotsView> owner_;
    int index_;
    std::optional<std::string> hex_;
    QTimer press_;
    bool menuShown_ = false;
};

// The strip "我的颜色": eight saved colours under the colour panel. A click
// on a filled slot applies its colour; on an empty slot it stores the current
// colour; a right click or a long press offers to store, overwrite or clear.
class ColorSlotsView final : public QWidget {
    Q_OBJECT

  public:
    using Current = std::function<std::optional<QColor>()>;
    using Apply = std::function<void(const QColor&)>;

    static constexpr int d = 22;
    static constexpr int gap = 6;
    static constexpr int width0 = 242;
    static constexpr int height0 = 66;

    ColorSlotsView(Current current, Apply apply, QWidget* parent = nullptr);

    Current current;
    Apply apply;

    const std::vector<ColorSlotCell*>& cells() const { return cells_; }
    std::optional<int> hoverIndex() const { return hoverIndex_; }
    void setHoverIndex(std::optional<int> i);
    // The text of the colour `current` gives, when it gives one.
    std::optional<std::string> currentHex() const;

    // Reads the slots into the cells.
    void refresh();
    // Opens the menu of slot `index` under `cell`.
    void showMenu(int index, QWidget* cell);
    QMenu* menu() const { return menu_; }
    void menuSave(int index);
    void menuClear(int index);

    QSize sizeHint() const override { return {width0, height0}; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void layoutCells();

    std::vector<ColorSlotCell*> cells_;
    std::optional<int> hoverIndex_;
    QPointer<QMenu> menu_;
};

}  // namespace ovik
