#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovik {

// The effects a zone may run as a two-column grid of thumbnail cards, in
// titled sections when there is more than one. What a card means, whether it
// is selected and its picture are asked of the owner's callbacks. The grid
// sizes itself to its content; the scroll area around it scrolls. Main
// thread.
class FxGridView : public QWidget {
    Q_OBJECT
  public:
    struct Item {
        std::string title;  // under the card
        std::string name;   // the effect it stands for
        bool operator==(const Item&) const = default;
    };
    using Section = std::pair<std::string, std::vector<Item>>;

    static constexpr int cols = 2;
    static constexpr double thumbH = 52;
    static constexpr double cellH = 76;
    static constexpr double gap = 8;
    static constexpr double headH = 24;

    explicit FxGridView(QWidget* parent = nullptr);

    const std::vector<Section>& sections() const { return sections_; }
    void setSections(std::vector<Section> sections);
    double gridWidth() const { return width_; }
    void setGridWidth(double w);

    std::function<bool(const Item&)> isSelected = [](const Item&) { return false; };
    // The picture of a card; `live` asks for the moving one. A null image
    // draws none.
    std::function<QImage(const Item&, bool live)> thumb = [](const Item&, bool) {
        return QImage();
    };
    std::function<void(const Item&)> onPick;

    const std::vector<std::pair<QRectF, Item>>& cells() const { return cells_; }
    const std::vector<std::pair<QRectF, std::string>>& heads() const { return heads_; }
    std::optional<size_t> hoverIdx() const { return hoverIdx_; }
    double contentHeight() const { return height_; }
    // The cards whose thumbnails move: the selected ones and the hovered
    // one, each once, in card order.
    std::vector<Item> animatedItems() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void relayout();
    void setHover(std::optional<size_t> i);
    std::optional<size_t> cellAt(QPointF p) const;

    std::vector<Section> sections_;
    double width_ = 300;
    std::vector<std::pair<QRectF, Item>> cells_;
    std::vector<std::pair<QRectF, std::string>> heads_;
    std::optional<size_t> hoverIdx_;
    double height_ = 64;
};

// The colour variants of the current effect as a three-column grid of
// striped swatches with captions; the selected one is ringed.
class PaletteGridView : public QWidget {
    Q_OBJECT
  public:
    struct Item {
        std::string title;
        std::string name;
        std::vector<QColor> colors;  // the stripes, left to right
    };

    static constexpr int cols = 3;
    static constexpr double cellH = 44;
    static constexpr double gap = 8;

    explicit PaletteGridView(QWidget* parent = nullptr);

    const std::vector<Item>& items() const { return items_; }
    void setItems(std::vector<Item> items);
    const std::optional<std::string>& selected() const { return selected_; }
    void setSelected(std::optional<std::string> name);
    double gridWidth() const { return width_; }
    void setGridWidth(double w);
    std::function<void(const Item&)> onPick;

    const std::vector<QRectF>& rects() const { return rects_; }
    double contentHeight() const { return height_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void relayout();

    std::vector<Item> items_;
    std::optional<std::string> selected_;
    double width_ = 300;
    std::vector<QRectF> rects_;
    double height_ = 4;
};

// The window of the zoned-effect editor (and of the light-show editor):
// Ctrl+Z alone undoes the owner's last step, unless a text field is being
// edited, which keeps its own undo. Closing the window goes through
// `onClose` (the owner's cancel), so the title bar's button does what the
// editor's own close does.
class CfxPanel : public QWidget {
    Q_OBJECT
  public:
    explicit CfxPanel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    std::function<void()> onUndo;
    std::function<void()> onClose;

    // Whether a key press is the undo key: Z with Ctrl and nothing else.
    static bool isUndoKey(const QKeyEvent& e);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace ovik
