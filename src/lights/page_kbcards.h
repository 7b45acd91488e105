#pragma once

// The lights page's cards for hardware only some keyboards have (on-board
// lighting, side light bars and light strips, stepped colours, strip zones,
// LED blending), each as the board declares it, and the gaming mouse's logo
// LED; and the notices drawn over the keyboard preview: the centred
// banner, the key-layer hint at its bottom and the guide pill of the info
// column. Main thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "boards/notice.h"
#include "boards/onboard_lights.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

namespace ovik {

class KeyboardView;
class Lights;
class SwitchControl;

namespace page {

class Label;
namespace rows {
class ValueSlider;
}

// What the keyboard cards ask of the world beyond the page. Empty members
// fall back to the program's own facility; the application fills in the
// mouse (only it knows where the follower reads its keyboards), tests put in
// their own.
struct KbHooks {
    struct Mouse {
        bool present = false;
        std::optional<std::string> conn;
        std::string status;
    };
    // The mouse follower's state; empty: no mouse.
    std::function<Mouse()> mouse;
    // Looks for the mouse and starts its follower.
    std::function<void()> mouseProbe;
    // The mouse card's switch: whether the mouse follows the keyboards; the
    // application puts in the follower's. Empty: the switch reads off and
    // changes nothing.
    std::optional<Board::Switch> mouseFollow;
    // Whether the K99 V3 side-light firmware was seen; empty: asks the
    // attached devices.
    std::function<bool()> k99FwSeen;
    // Hands an on-board choice to the keyboard; empty: the board's own
    // lighting sends it (off the main thread).
    std::function<void(const OnboardLights::Setting&)> sendOnboard;
    // Developer snapshots show the mouse card without a mouse ("SNAP_MOUSE"
    // is "1"); read once per process.
    bool snapMouse = false;
};
KbHooks& kbHooks();

// The keyboard-specific setting cards of one page. build() makes the cards
// the board has, in their fixed order; the set never changes afterwards.
class KeyboardCards final : public QObject {
  public:
    KeyboardCards(Lights& owner, KeyboardView* kb, QObject* parent = nullptr);
    ~KeyboardCards() override;

    // The cards, in order, for the page's list of more-settings cards.
    std::vector<QWidget*> build();
    // Titles of the cards built, in order ("板载灯效", "侧灯条", ...).
    const std::vector<std::string>& titles() const { return titles_; }
    // The card of a title, or null.
    QWidget* card(const std::string& title) const;

    // The side-bar part of the keyboard preview from the board's settings.
    void refreshSidePreview();
    // The mouse card's state line and visibility, from the follower.
    void updateMouseRow();

    // Handlers: each writes its setting and hands the value on at once.
    void onboardChanged();
    void sideChanged();
    void stripBrightChanged();
    void ditherChanged();
    void mouseFollowChanged();
    void ledBlendChanged();

    // The strip brightness as its value label shows it ("123%").
    static QString stripText(double v);
    // obColor's selection for a choice: 0 ("多彩") when colourful or when the
    // colour is none of the table's, else 1 + the table row.
    static int colorIndex(const OnboardLights& lights, const OnboardLights::Setting& rec);

    // Controls (null when the board has no such card).
    QComboBox *obMode = nullptr, *obColor = nullptr, *obBright = nullptr, *obSpeed = nullptr;
    QCheckBox* obDir = nullptr;
    SwitchControl *sideSw = nullptr, *ditherSw = nullptr, *mouseSw = nullptr, *ledBlendSw = nullptr;
    rows::ValueSlider* stripS = nullptr;
    Label* stripVal = nullptr;
    Label* mouseStateL = nullptr;
    QWidget* mouseSec = nullptr;
    // The mark last put on mouseSec for the pop-over page (-1: none yet).
    int mouseHiddenMark = -1;

  private:
    QWidget* onboardCard();
    QWidget* sideCard();
    QWidget* stripCard();
    QWidget* ditherCard();
    QWidget* zonesCard();
    QWidget* mouseCard();
    QWidget* blendCard();
    QWidget* stripRow();

    Lights& owner_;
    QPointer<KeyboardView> kb_;
    std::vector<std::string> titles_;
    std::vector<QWidget*> cards_;
};

// The banner over the preview: (title, subtitle), none for no banner.
struct BannerState {
    bool overlayOnly = false;
    bool playing = false;
    // An effect is remembered, so the stop button offers to resume it.
    bool canResume = true;
    // The driver's latest notice for the board, shown while it is valid.
    std::optional<Notice> notice;
    double now = 0;  // seconds since 1970
    // The automatic music switch: whether it holds the everyday effect now,
    // when it last switched to music and back, the everyday effect's title,
    // the music effect's title and the switch-back delay as text.
    bool switched = false;
    double switchedAt = 0;
    double backAt = 0;
    std::string dailyTitle;
    std::string musicTitle;
    std::string backText;
};
std::optional<std::pair<std::string, std::string>> bannerText(const BannerState& s);

// The key-layer hint under the preview; empty for none.
struct KeyHintState {
    bool typing = false;       // the search field is being edited
    bool keyReactive = false;  // a key-press effect plays as the base
    bool overlayOnly = false;  // only the overlay runs
    bool overlayVisible = false;
    bool playing = false;
};
std::string keyHintText(const KeyHintState& s);

// The guide's suggestions for a row just played.
struct GuideRow {
    bool gif = false;     // a GIF clip row; otherwise a key-reactive effect
    bool colors = false;  // the effect has a family or its own colour key
    bool music = false;
    bool ambient = false;
    bool centre = false;  // it has a movable centre
};
std::string guideText(const GuideRow& row);

// The banner, the key-layer hint and the guide pill of one page; their views
// are made here and placed by the page.
class PreviewNotices final : public QObject {
  public:
    // The key-layer hint goes into `root`; the guide waits for its place.
    explicit PreviewNotices(QWidget* root, QObject* parent = nullptr);
    // Fills the page's banner box with its two labels.
    void attachBanner(QWidget* banner);

    // Sets the banner's texts and shows or hides it.
    void setBanner(const std::optional<std::pair<std::string, std::string>>& text);
    // Sets the hint's text and shows or hides it.
    void setKeyHint(const std::string& text);
    // Shows a guide for the row just played; it fades after 8 s unless a
    // newer guide came. `later` runs work on the main thread after a delay.
    void showGuide(const std::string& text,
                   const std::function<void(double, std::function<void()>)>& later);

    QWidget* banner() const { return banner_; }
    QLabel* bannerT() const { return bannerT_; }
    QLabel* bannerS() const { return bannerS_; }
    QWidget* keyHint() const { return keyHint_; }
    QLabel* keyHintL() const { return keyHintL_; }
    QWidget* guide() const { return guide_; }
    QLabel* guideL() const { return guideL_; }
    // Fades a view's opacity from one value to another over some seconds,
    // then runs `done`. Animated by default; empty, the change is instant
    // (the snapshot mode and tests).
    using Fade = std::function<void(QWidget* view, double from, double to, double seconds,
                                    std::function<void()> done)>;
    Fade fade;
    // Called when the guide is clicked.
    std::function<void()> onGuide;
    // Called when the guide appears or goes: the header's height changed.
    std::function<void()> onGuideShown;

  private:
    void runFade(QWidget* view, double from, double to, double seconds, std::function<void()> done);

    QWidget* banner_ = nullptr;
    QLabel* bannerT_ = nullptr;
    QLabel* bannerS_ = nullptr;
    QWidget* keyHint_;
    QLabel* keyHintL_;
    QWidget* guide_;
    QLabel* guideHand_;  // the drawn pointing hand before the text
    QLabel* guideL_;
    int guideGen_ = 0;
};

}  // namespace page
}  // namespace ovik
