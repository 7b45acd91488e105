#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/f98_panel_model.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QWidget;

namespace ovik {

class ColorWell;
class PillButton;

namespace page {
class Label;
}

// The F98 Pro's on-board lighting window: the keyboard's own mode, colour,
// brightness, speed and direction, and its clock, with an animated preview of
// the chosen mode. Every change is stored at once and reaches the keyboard
// through the receiver; what the controls do is the model's, this is the
// window around it. One panel lives for the whole run; its window is built
// the first time it is shown or pictured.
class F98Panel final : public QObject {
    Q_OBJECT

  public:
    explicit F98Panel(F98PanelModel::Env env = F98PanelModel::standardEnv(),
                      QObject* parent = nullptr);
    ~F98Panel() override;

    // Builds the window if needed, loads the stored choice into it, starts
    // the preview and brings the window to the front.
    void show();
    // The kept answer of whether the receiver is attached changed: an open
    // window says so at once (a closed one reads it when shown).
    void receiverChanged();
    // Builds the window if needed and loads the stored choice and the
    // preview's frame into it without showing it; the window, for a picture
    // of it.
    QWidget* pictured();
    // The tray menu's text for the panel: the stored mode's name.
    std::string menuStatus() const { return model_.menuStatus(); }
    // Called on the main thread after every stored change.
    std::function<void()> onChange;

    // What tests look at and click.
    QWidget* window() const { return win_.get(); }
    F98PanelModel& model() { return model_; }
    QComboBox* modeBox() const { return mode_; }
    QCheckBox* colorfulBox() const { return colorful_; }
    QCheckBox* dirBox() const { return dir_; }
    QCheckBox* autoTimeBox() const { return autoTime_; }
    QSlider* brightSlider() const { return bright_; }
    QSlider* speedSlider() const { return speed_; }
    ColorWell* colorWell() const { return color_; }
    const std::vector<QAbstractButton*>& swatchButtons() const { return swatches_; }
    PillButton* syncButton() const { return sync_; }
    QLabel* offlineLabel() const;
    QLabel* timeNoteLabel() const;
    QLabel* previewLabel() const { return preview_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Rows;
    void build();
    // The light section's lines: mode, colour, brightness, speed, direction.
    void buildLight(Rows& rows);
    // The screen section's line: the clock sync and its note.
    void buildClock(Rows& rows);
    // The controls from the model's view, without reporting back.
    void refresh();
    void changed();
    void showPreview(const Frame& frame);

    F98PanelModel model_;
    std::unique_ptr<QWidget> win_;
    page::Label* offline_ = nullptr;
    QLabel* preview_ = nullptr;
    QComboBox* mode_ = nullptr;
    QCheckBox* colorful_ = nullptr;
    ColorWell* color_ = nullptr;
    std::vector<QAbstractButton*> swatches_;
    QSlider* bright_ = nullptr;
    QSlider* speed_ = nullptr;
    page::Label* brightVal_ = nullptr;
    page::Label* speedVal_ = nullptr;
    QCheckBox* dir_ = nullptr;
    PillButton* sync_ = nullptr;
    QCheckBox* autoTime_ = nullptr;
    page::Label* timeNote_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace ovik
