#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_slot.h"

namespace ovik::page {

// The drawn keyboard of the page: a dark plate, a soft glow of the key
// colours, one cap per key tinted with its colour and a short legend. The
// page hands it the player's last sent frame (3 bytes per LED slot) on each
// refresh; it has no timer and knows nothing of the player.
class Preview : public QWidget {
    Q_OBJECT
  public:
    explicit Preview(QWidget* parent = nullptr);

    // Requests a redraw only when the frame differs from the one shown.
    void setColors(const std::vector<uint8_t>& frame);
    const std::vector<uint8_t>& colors() const { return colors_; }
    void setKeys(KeySlots keys);
    void setMono(bool mono);
    void setTopInset(double inset);
    double topInset() const { return topInset_; }

    // The legend printed on a key cap; empty means none.
    static QString label(const std::string& name);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor keyColor(const KeySlot& k) const;

    std::vector<uint8_t> colors_;
    KeySlots keys_;
    bool mono_ = false;
    double topInset_ = 0;
    // The glow: 66 x 24 pixels, blurred twice; allocated once.
    QImage glow_;
    std::vector<uint32_t> tmp_;
    std::optional<std::pair<QSize, QImage>> plate_;
    std::map<QString, QImage> labels_;
};

}  // namespace ovik::page
