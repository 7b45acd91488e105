#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"

class QLineEdit;

namespace ovik {

// The colours the zoned-effect editor marks zones with, by zone index
// modulo 8. A zone's colour belongs to its place in the list and is not
// stored with the definition.
namespace ZoneColors {
inline constexpr std::array<uint32_t, 8> palette{0xFF4D6D, 0x00C2FF, 0xFFC93C, 0x3DDC97,
                                                 0xB06BFF, 0xFF8A3D, 0x5CE1E6, 0xF5F5F5};
QColor of(int zone);
}  // namespace ZoneColors

// The board's keys in their layout, coloured by a frame the editor hands
// over and marked by zone: keys of the zone being edited are outlined, keys
// of other zones carry a dot in their zone's colour, keys in no zone show
// their name. A click picks one key; dragging picks every key the box
// touches. Main thread.
class ZoneKeyboardView : public QWidget {
    Q_OBJECT
  public:
    explicit ZoneKeyboardView(QWidget* parent = nullptr);

    const KeySlots& keys() const { return keys_; }
    void setKeys(KeySlots keys);
    const Frame& colors() const { return colors_; }
    void setColors(Frame colors);
    // LED slot to the index of the zone that holds the key.
    const std::map<int64_t, int>& zoneOfSlot() const { return zoneOfSlot_; }
    void setZoneOfSlot(std::map<int64_t, int> map);
    int current() const { return current_; }
    void setCurrent(int zone);

    // The picked slots in key order (at least one) and the slot of the key
    // under the point where the press began (none beside every key).
    std::function<void(const std::vector<int64_t>& keySlots, std::optional<int64_t> anchor)> onPick;

    // The cap of a key that shows no colour.
    static QColor restCap();
    // A key's rectangle in the view: the key map fitted into the view with
    // 12 points of margin, aspect kept, centred.
    QRectF keyRect(const KeySlot& key) const;
    // The index of the first key whose rectangle holds the point.
    std::optional<size_t> keyAt(QPointF p) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    double scale() const;
    QPointF origin() const;

    KeySlots keys_;
    Frame colors_;
    std::map<int64_t, int> zoneOfSlot_;
    int current_ = 0;
    std::optional<QPointF> dragFrom_, dragTo_;
};

// How much of a quick zone the zone being edited holds.
struct QuickFill {
    enum class Kind { none, part, full };
    Kind kind = Kind::none;
    int n = 0;  // the keys held, for part

    static QuickFill none() { return {}; }
    static QuickFill part(int n) { return {Kind::part, n}; }
    static QuickFill full() { return {Kind::full, 0}; }
    bool operator==(const QuickFill&) const = default;
};

// The capsule button of one quick zone: its title, how many of the board's
// keys it has, and how many of them the current zone holds ("3/12"), with a
// check mark when it holds them all.
class QuickChip : public QAbstractButton {
    Q_OBJECT
  public:
    explicit QuickChip(const QString& title, QWidget* parent = nullptr);

    int count() const { return count_; }
    void setCount(int n);
    const QuickFill& fill() const { return fill_; }
    void setFill(QuickFill f);
    bool hover() const { return hover_; }
    // "3/12" while part of the zone is held, else "12".
    QString countText() const;
    // The width the chip takes in its widest state (all but one key held, or
    // all held), so a row of chips can be laid out once for every state.
    int widestWidth() const;

    static QFont titleFont();
    static QFont countFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    int count_ = 0;
    QuickFill fill_;
    bool hover_ = false;
};

// One row of the zone list: the zone's colour, its name (renamed in place
// after a double click) and a line saying what it plays on how many keys.
class ZoneRow : public QWidget {
    Q_OBJECT
  public:
    ZoneRow(const QColor& color, const QString& name, const QString& sub, bool on,
            QWidget* parent = nullptr);

    // A single click.
    std::function<void()> onSelect;
    // The name field's text when an in-place rename ends.
    std::function<void(const std::string&)> onRename;

    bool on() const { return on_; }
    QLineEdit* nameField() const { return nameF_; }
    const QString& sub() const { return sub_; }
    bool renaming() const { return renaming_; }
    // Starts the in-place rename, as a double click does.
    void beginRename();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void endRename();

    const bool on_;
    QLineEdit* nameF_ = nullptr;
    QString sub_;
    bool renaming_ = false;
};

}  // namespace ovik
