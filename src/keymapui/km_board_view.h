#pragma once

#include <QRectF>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "boards/key_slot.h"

namespace ovik {

// The keyboard of the keymap window: a dark plate with one key cap per key,
// each captioned by the owner's caption function, which it asks again at
// every paint, hover and click. It knows nothing of remapping: clicks on caps
// go back to the owner with the cap's rectangle. The plate and caps look the
// same in light and dark appearance. Main thread only.
class KMBoardView : public QWidget {
    Q_OBJECT
  public:
    enum class State { normal, mapped, warn, muted, off };

    // What one cap shows.
    struct Cap {
        std::string main;
        std::optional<std::string> tag;  // a smaller line at the bottom
        State state = State::normal;
        std::optional<std::string> tip;
        std::optional<std::string> corner;  // a small mark at the top right
    };
    using CapFn = std::function<Cap(const KeySlot&)>;

    // Captions that do not fit, in their short form.
    static const std::map<std::string, std::string>& shortForms();

    explicit KMBoardView(QWidget* parent = nullptr);

    const KeySlots& keys() const { return keys_; }
    // Repaints.
    void setKeys(KeySlots keys);
    // Neither repaints: the owner calls reload() afterwards.
    CapFn cap;
    std::function<void(const KeySlot&, const QRectF&)> onClick;
    void reload() { update(); }

    // The cap of a key in view coordinates at the present size.
    QRectF rect(const KeySlot& k) const;
    // The key under a point, the last drawn winning; none on the plate.
    std::optional<KeySlot> hit(const QPointF& at) const;
    std::optional<int64_t> hover() const { return hover_; }

    // The caption as fitted into a cap of `width` points: the main font
    // first, then 82 % of it, then the short form, then the first
    // character. Only captions with a corner or a short form are fitted;
    // others are cut with an ellipsis when drawn. Font sizes in points.
    struct Fit {
        std::string text;
        double fontSize = 0;
    };
    static Fit fitCaption(const Cap& cap, double width, double mainSize,
                          const std::function<double(const std::string&, double)>& measure);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    struct Box {
        double s = 1, ox = 0, oy = 0;
    };
    Box box() const;
    static Cap defaultCap(const KeySlot& k);

    KeySlots keys_;
    std::optional<int64_t> hover_;
};

}  // namespace ovik
