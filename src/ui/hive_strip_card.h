#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "strips/hive_strip.h"
#include "strips/hive_strip_card_model.h"

class QLabel;

namespace ovik {

class SettingsCard;

// The small drawn controls of the strip card. Each reports a change made by
// the user through its callback; setting a value from code reports nothing.
namespace strip_ui {

class Switch final : public QWidget {
  public:
    explicit Switch(QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    // As a click does.
    void toggleByUser();
    std::function<void(bool)> onChange;
    QSize sizeHint() const override { return {34, 20}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    bool on_ = false;
};

class Slider final : public QWidget {
  public:
    Slider(double lo, double hi, double value, QWidget* parent = nullptr);
    double value() const { return value_; }
    void setValue(double v);
    // As a drag to `v` does (continuous: every move reports).
    void dragTo(double v);
    std::function<void(double)> onChange;
    QSize sizeHint() const override { return {160, 18}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

  private:
    double valueAt(double x) const;
    double lo_, hi_, value_;
};

class PopUp final : public QWidget {
  public:
    PopUp(std::vector<std::string> items, QWidget* parent = nullptr);
    int index() const { return index_; }
    void setIndex(int i);
    QString currentText() const;
    // As choosing item `i` from the menu does.
    void choose(int i);
    std::function<void(int)> onChange;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    std::vector<std::string> items_;
    int index_ = 0;
};

class ColorWell final : public QWidget {
  public:
    explicit ColorWell(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& c);
    // As picking `c` in the colour dialog does.
    void pick(const QColor& c);
    std::function<void(const QColor&)> onChange;
    QSize sizeHint() const override { return {44, 22}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    QColor color_ = Qt::white;
};

}  // namespace strip_ui

// The light-strip settings of one board: per zone its mode, colour, speed,
// brightness and the reverse, rainbow and soft switches; the key backlight;
// and joining the zones into one loop. Every change is stored at once through
// HiveStrip; changes announced from elsewhere (HiveStrip::post with this
// board's prefix) are taken back into the controls. Main thread.
class HiveStripCard final : public QWidget {
    Q_OBJECT

  public:
    struct ZoneUI {
        strip_ui::PopUp* mode = nullptr;
        strip_ui::ColorWell* well = nullptr;
        strip_ui::Slider* speed = nullptr;
        strip_ui::Slider* bright = nullptr;
        strip_ui::Switch* rev = nullptr;
        strip_ui::Switch* rainbow = nullptr;
        strip_ui::Switch* soft = nullptr;
        QLabel* speedV = nullptr;
        QLabel* brightV = nullptr;
        QWidget* colorRow = nullptr;
        QWidget* speedRow = nullptr;
        QWidget* revRow = nullptr;
        QWidget* rainbowRow = nullptr;
        QWidget* softRow = nullptr;
        QWidget* brightRow = nullptr;
    };

    HiveStripCard(std::string prefix, std::vector<std::shared_ptr<const HiveZone>> zones,
                  QWidget* parent = nullptr);
    ~HiveStripCard() override;

    const HiveStripCardModel& model() const { return model_; }
    const ZoneUI& zoneUI(size_t i) const { return ui_[i]; }
    strip_ui::Switch* keysSwitch() const { return keysSw_; }
    // Null with a single zone.
    strip_ui::Switch* loopSwitch() const { return loopSw_; }

    // Zone i's stored settings into its controls.
    void load(size_t i);
    // Rows shown for each zone's mode, value labels rewritten.
    void refresh();

  private:
    void changed(int tag, HiveStripCardModel::Control sender);
    void pull(size_t i);  // controls -> model
    QWidget* slider(const QString& title, QLabel*& value, strip_ui::Slider* s);
    QWidget* switchRow(const QString& title, strip_ui::Switch* sw);

    HiveStripCardModel model_;
    std::vector<ZoneUI> ui_;
    strip_ui::Switch* keysSw_ = nullptr;
    strip_ui::Switch* loopSw_ = nullptr;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::shared_ptr<const HiveStrip::Observer> observer_;
};

// The strip section of a board's lights page: the card "分区灯光" (with the
// NEW badge while the strip feature counts as new) holding the zone editor.
// For boards whose strip zone list is not empty.
SettingsCard* makeStripZonesCard(const std::string& prefix,
                                 std::vector<std::shared_ptr<const HiveZone>> zones, int width);

}  // namespace ovik
