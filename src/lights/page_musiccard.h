#pragma once

// The music card of the lights page (the music layer's look, the music
// style, the automatic switch to a music effect and the applications whose
// sound counts) and the custom music style's pop-over. Main thread only;
// the views are owned by Qt.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>

class QColor;
class QComboBox;
class QWidget;

namespace ovik {

class ColorWell;
class Lights;
class SegmentedRow;
class SettingsCard;
class SwitchControl;

namespace page {

struct PageContext;

class Label;
namespace rows {
class ValueSlider;
}

// The custom music style's editor: the style it starts from and seven
// dials. One style for all keyboards: every open page shows the same.
class StylePop {
  public:
    explicit StylePop(PageContext& page);
    ~StylePop();
    // Opens the editor over `anchor`; nothing while it is open.
    void open(QWidget* anchor);
    // The open editor shows the stored custom style.
    void sync();
    // A new editor's view, not yet shown (the snapshot draws it).
    QWidget* makeView();
    // The view the snapshot drew, kept for the page's life.
    QWidget* snapView();

    static constexpr size_t kDials = 7;
    // Where an editor of `size` stands for a button at `anchor` on a screen
    // whose free area is `screen` (global coordinates).
    static QPoint popAt(const QRect& anchor, const QSize& size, const QRect& screen);

  private:
    void customChanged();

    PageContext& page_;
    QWidget* snapView_ = nullptr;
    // The open editor (none while closed) and its controls, which live as
    // long as it does.
    QPointer<QWidget> pop_;
    SegmentedRow* baseSeg_ = nullptr;
    std::array<rows::ValueSlider*, kDials> sliders_{};
    std::array<Label*, kDials> values_{};
};

class MusicCard {
  public:
    MusicCard(PageContext& page, Lights& owner);
    void build();
    void compose();
    SettingsCard* card() const { return card_; }

    void sync();
    void syncLabels();
    void updateLookBox(const QString& followText);
    // The style row for the style now chosen, and the open editor.
    void syncStyle();
    // Every open page's style controls.
    static void syncEveryStyle();
    // The state line: whether the automatic switch is on.
    void showState(bool autoOn);
    void setStateTip(const QString& tip);
    // Whether only the ticked applications' sound counts.
    bool onlyApps() const;
    // The music background colour as the well shows it.
    std::string bgHex() const;
    Label* stateLabel() const { return musicStateL_; }
    rows::ValueSlider* easeSlider() const { return easeS_; }
    // The music background as a user sets it: its colour, switched on, its level.
    void setBackground(const QColor& color, double level);
    // The background in words: on or off ("开"/"关") and its colour.
    std::string backgroundText() const;
    // The "调整…" row of the custom style, its button, and the style
    // editor's view as the snapshot draws it.
    QWidget* styleAdjustRow() const { return styleAdjRow_; }
    QWidget* styleAdjustButton() const { return styleAdjB_; }
    QWidget* styleSnapView() { return style_.snapView(); }

  private:
    void abgChanged();
    void musFollowChanged();
    // A slider's action: the value the controller settled on for the
    // slider's, shown without the handlers running again.
    std::function<void()> slid(rows::ValueSlider* s, std::function<double(double)> set);

    PageContext& page_;
    Lights& owner_;
    StylePop style_;
    SettingsCard* card_ = nullptr;
    rows::ValueSlider *musBrightS_ = nullptr, *musSatS_ = nullptr, *abgLevelS_ = nullptr,
                      *easeS_ = nullptr;
    Label *musBrightVal_ = nullptr, *musSatVal_ = nullptr, *abgLevelVal_ = nullptr,
          *easeVal_ = nullptr;
    SwitchControl *abgSw_ = nullptr, *musFollowSw_ = nullptr, *autoSw_ = nullptr;
    ColorWell* abgWell_ = nullptr;
    Label *musicStateL_ = nullptr, *musFollowL_ = nullptr;
    QWidget* musLookRow_ = nullptr;  // the layer's own sliders
    QComboBox *autoFxPop_ = nullptr, *autoBackPop_ = nullptr;
    SegmentedRow *appsMode_ = nullptr, *styleSeg_ = nullptr;
    Label *styleNote_ = nullptr, *styleSumL_ = nullptr;
    // The "调整…" row, shown only for the custom style, and its button.
    QWidget *styleAdjRow_ = nullptr, *styleAdjB_ = nullptr;
};

}  // namespace page
}  // namespace ovik
