#pragma once

#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovik {

// The row of category tabs above an effect list. One line (the default):
// text tabs with an underline under the selected one, and the tabs that do
// not fit behind a "更多" label that opens a menu of them. Wrapped: a grid of
// 2 or 3 equal columns of small cells with title and count, as tall as it
// needs. A pick stores the tab's key as selected and calls onSelect with it.
class CatTabsView : public QWidget {
    Q_OBJECT

  public:
    struct Item {
        std::string title;
        std::optional<std::string> key;  // none is a key of its own
        int count = 0;
        bool operator==(const Item&) const = default;
    };

    // Where the tabs go for a width: the shown tabs with their rectangles,
    // the hidden ones, and the "more" label's rectangle (empty when nothing
    // is hidden).
    struct Layout {
        std::vector<std::pair<int, QRectF>> shown;
        std::vector<int> hiddenIdx;
        QRectF moreRect;
    };
    using Measure = std::function<double(const std::string&)>;

    static constexpr double gap = 16;

    explicit CatTabsView(QWidget* parent = nullptr);
    ~CatTabsView() override;

    const std::vector<Item>& items() const { return items_; }
    void setItems(std::vector<Item> items);
    const std::optional<std::string>& selected() const { return selected_; }
    void setSelected(const std::optional<std::string>& key);
    bool wrap() const { return wrap_; }
    void setWrap(bool on);

    std::function<void(const std::optional<std::string>&)> onSelect;

    const Layout& layout() const { return layout_; }
    // How often the tabs were laid out; a test of what changes run it.
    int relayouts() const { return relayouts_; }
    // The menu of hidden tabs while it is open.
    QMenu* moreMenu() const { return menu_; }

    // The bold font every tab is measured in, and the regular one.
    static const QFont& fOn();
    static const QFont& fOff();

    // The layout of `items` in a view of `size`; `width` measures a title in
    // fOn (before rounding up).
    static Layout computeLayout(const std::vector<Item>& items,
                                const std::optional<std::string>& selected, bool wrap, QSizeF size,
                                const Measure& width);
    // The "more" label's text.
    static std::string moreTitle(const std::vector<Item>& items, const std::vector<int>& hidden,
                                 const std::optional<std::string>& selected);
    // The grid's height for n items at a width.
    static double gridHeight(size_t n, double width);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int w) const override;

    // A menu item's pick, by index into items; outside indices are ignored.
    void menuPicked(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void relayout();
    void pick(const std::optional<std::string>& key);
    void openMore();

    std::vector<Item> items_;
    std::optional<std::string> selected_;
    bool wrap_ = false;
    Layout layout_;
    int relayouts_ = 0;
    QPointer<QMenu> menu_;
};

}  // namespace ovik
