#pragma once

// The base and the overlay layer's cards of the lights page: their
// controls, what each control does, and how the cards show the player's
// state. Main thread only; every view is owned by Qt (by its card once the
// card has its rows, before that by the page's parking view).

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QColor;
class QComboBox;
class QWidget;

namespace ovik {

class ColorWell;
class Lights;
class OptsView;
class PillButton;
class SettingsCard;
class SwitchControl;

namespace page {

struct PageContext;

class Label;
namespace rows {
class ValueSlider;
}

// The "基础" card: speed, brightness and saturation of the base layer, the
// one-look-for-all switch, the palette section and the background box.
class BaseCard {
  public:
    BaseCard(PageContext& page, Lights& owner);
    // Makes the controls, kept out of sight until compose(), and the empty card.
    void build();
    // Gives the card its rows, the palette section among them.
    void compose(QWidget* paletteSection);
    SettingsCard* card() const { return card_; }

    // Puts the player's and the stored values into the controls; the page
    // holds their handlers off meanwhile.
    void sync();
    // The value labels for the sliders' values.
    void syncLabels();
    // What a layer that follows the base says it takes.
    QString followText() const;
    // The values a layer starts following with.
    double brightness() const;
    double saturation() const;
    // The palette's word on the background box, kept while the box waits
    // with its card.
    void setBgBoxShown(bool shown);
    // A music effect follows the music's tempo, not the speed slider.
    void setSpeedEnabled(bool on);
    // The background colour as the well shows it.
    std::string bgHex() const;

    // The look controls, as a user sees and moves them.
    rows::ValueSlider* speedSlider() const { return speed_; }
    rows::ValueSlider* brightSlider() const { return bright_; }
    rows::ValueSlider* satSlider() const { return satS_; }
    Label* speedLabel() const { return speedVal_; }
    SwitchControl* unifiedSwitch() const { return fxUnifiedSw_; }
    // What moving a slider or flipping the one-look switch does.
    void speedSlid();
    void brightSlid();
    void satSlid();
    void fxUnifiedChanged();
    // The background box as a user sets it: its colour, switched on, its level.
    void setBackground(const QColor& color, double level);
    // The box in words: on or off ("开"/"关"), its colour and its level.
    std::string backgroundText() const;
    bool backgroundShown() const;

  private:
    void bgChanged();
    // What the sliders ask of the controller; the value it settled on is
    // shown without the handlers running again.
    void cmdSpeed(double v);
    void cmdBrightness(double v);
    void cmdSaturation(double v);
    void cmdBackground(bool on, const std::string& hex, double level, double sat);

    PageContext& page_;
    Lights& owner_;
    SettingsCard* card_ = nullptr;
    rows::ValueSlider *speed_ = nullptr, *bright_ = nullptr, *satS_ = nullptr, *bgLevelS_ = nullptr,
                      *bgSatS_ = nullptr;
    Label *speedVal_ = nullptr, *brightVal_ = nullptr, *satVal_ = nullptr, *bgLevelVal_ = nullptr,
          *bgSatVal_ = nullptr;
    SwitchControl *fxUnifiedSw_ = nullptr, *bgSw_ = nullptr;
    ColorWell* bgWell_ = nullptr;
    QWidget* bgBoxV_ = nullptr;
    bool bgBoxShown_ = true;
};

// The "叠加" card: the key-press overlay, its speed and own look, its
// colour, the typing switches and the key ramp.
class OverlayCard {
  public:
    OverlayCard(PageContext& page, Lights& owner);
    void build();
    void compose();
    SettingsCard* card() const { return card_; }

    void sync();
    void syncLabels();
    // Hides the own sliders while the overlay follows the base and says
    // which base values it takes.
    void updateLookBox(const QString& followText);
    // Which controls apply to what plays now.
    void updateControls();
    // The state line: the overlay's name, a green dot while it shows.
    void showState(const std::optional<std::string>& overlay, bool visible);
    void setStateTip(const QString& tip);
    // The overlay's own options for the overlay now set.
    void showOptions(const std::optional<std::string>& overlay);
    void refreshOptions();
    // Selects the overlay's item without its handler running.
    void selectItem(const std::optional<std::string>& name);
    // The custom colour as the well shows it.
    std::string colorHex() const;
    Label* stateLabel() const { return ovStateL_; }
    QComboBox* overlayPopup() const { return overlayPopup_; }
    rows::ValueSlider* speedSlider() const { return ovSpeed_; }

  private:
    // A slider's action: hands its value to the controller with `set`,
    // unless the page is setting the controls itself, and shows it.
    std::function<void()> slid(std::function<void()> set);
    void overlayPopupChanged();
    void ovFollowChanged();

    PageContext& page_;
    Lights& owner_;
    SettingsCard* card_ = nullptr;
    rows::ValueSlider *ovGain_ = nullptr, *ovSatS_ = nullptr, *ovSpeed_ = nullptr,
                      *riseS_ = nullptr, *fallS_ = nullptr;
    Label *ovGainVal_ = nullptr, *ovSatVal_ = nullptr, *ovSpeedVal_ = nullptr, *riseVal_ = nullptr,
          *fallVal_ = nullptr;
    SwitchControl *rampSw_ = nullptr, *ovColorSw_ = nullptr, *ovExclSw_ = nullptr,
                  *ovFollowSw_ = nullptr;
    ColorWell* ovColorWell_ = nullptr;
    Label *ovStateL_ = nullptr, *ovFollowL_ = nullptr, *ovTip_ = nullptr;
    QComboBox* overlayPopup_ = nullptr;
    // The row of the own sliders, and that of the custom colour.
    QWidget *ovLookRow_ = nullptr, *ovColorRow_ = nullptr;
    PillButton* ovOnlyB_ = nullptr;
    OptsView* ovOptsView_ = nullptr;  // the overlay's options
};

}  // namespace page
}  // namespace ovik
