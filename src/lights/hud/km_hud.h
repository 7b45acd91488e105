#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ovik {

namespace platform {
class Clock;
}

// The content of one on-screen HUD update: a title line and, under it, a
// level bar or a symbol with a text line.
struct KMHUDInfo {
    // A level bar: `value` is the filled fraction (held to 0..1 when drawn),
    // `left` and `right` the symbols at its ends, `ticks` the equal segments
    // marked under it (none for 1 or less), `valueText` the read-out right
    // of it ("70%").
    struct Bar {
        double value = 0;
        std::string left, right;
        int ticks = 0;
        std::string valueText;
        bool operator==(const Bar&) const = default;
    };
    // A symbol (or a thumbnail instead) on the left, a large line and an
    // optional smaller note after it on the same line.
    struct Text {
        std::string symbol = "keyboard";
        std::string big;
        std::optional<std::string> small;
        QImage thumb;  // null: none
        bool operator==(const Text&) const = default;
    };
    using Body = std::variant<Bar, Text>;

    std::string title;
    Body body = Text{};

    bool operator==(const KMHUDInfo&) const = default;

    static KMHUDInfo text(std::string title, std::string symbol, std::string big,
                          std::optional<std::string> small = std::nullopt);
    static KMHUDInfo bar(std::string title, double value, std::string left, std::string right,
                         int ticks, std::string valueText);
};

// Where the HUD's parts land inside its 290 x 72 view, as it draws them.
struct KMHUDLayout {
    QRectF title;
    // Text body.
    std::optional<QRectF> icon;  // the symbol or thumbnail; none when nothing is drawn
    double column = 0;           // x of the text column
    QRectF big;
    std::optional<QRectF> small;  // none when left out
    // Bar body.
    std::optional<QRectF> leftSymbol, rightSymbol;
    QRectF valueText;
    std::optional<QRectF> track;  // none when there is no room for a bar
    std::optional<QRectF> fill;
    std::vector<QRectF> ticks;
};

// The HUD's drawing surface.
class KMHUDView : public QWidget {
  public:
    explicit KMHUDView(QWidget* parent = nullptr);

    const KMHUDInfo& info() const { return info_; }
    // Every assignment redraws the whole view.
    void setInfo(KMHUDInfo info);
    // The view's own rounded backdrop: in snapshots, and in the panel, whose
    // window has no backdrop of its own on this desktop.
    bool drawBackdrop = false;
    // How opaque the whole drawing is (the panel fades by it: window
    // opacity is not there on every desktop).
    double opacity = 1.0;
    // The appearance to draw in; none: the appearance in effect.
    std::optional<bool> darkOverride;
    bool dark() const;

    KMHUDLayout layout() const;
    void paintOn(QPainter& p) const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    KMHUDInfo info_;
};

// The small floating panel that confirms what a key press did: it shows
// near the top-right corner of the screen under the pointer, never takes
// the focus or a click, and fades out 1.4 s after its last update. One for
// the process (shared()); main thread only. Callers on other threads hop to
// the main thread first.
class KMHUD {
  public:
    static constexpr int kWidth = 290;
    static constexpr int kHeight = 72;
    static constexpr double kHoldSeconds = 1.4;
    static constexpr double kFadeInSeconds = 0.12;
    static constexpr double kFadeOutSeconds = 0.25;

    // One screen: its whole area and the part windows may use.
    struct Screen {
        QRect frame;
        QRect available;
    };
    // What the HUD runs against; the program takes the defaults.
    struct Env {
        platform::Clock* clock = nullptr;  // null: the system clock
        // Runs work on the main thread after a delay; empty:
        // platform::dispatchMainAfter.
        std::function<void(double seconds, std::function<void()>)> later;
        // The pointer's position; empty: the desktop's.
        std::function<std::optional<QPoint>()> pointer;
        // The screens, the main one first; empty: the desktop's.
        std::function<std::vector<Screen>()> screens;
        // Whether windows can place themselves (not on Wayland); empty: asks
        // the platform.
        std::function<bool()> canPlace;
    };

    KMHUD();
    explicit KMHUD(Env env);
    ~KMHUD();
    KMHUD(const KMHUD&) = delete;
    KMHUD& operator=(const KMHUD&) = delete;

    static KMHUD& shared();

    // Updates and shows the HUD; every update restarts the 1.4 s wait. It
    // moves to the screen under the pointer only when it comes back from
    // hidden or from the middle of its fade-out.
    void show(const KMHUDInfo& info);

    // State, for tests and diagnostics.
    QWidget* panel() const;
    const KMHUDInfo& info() const;
    double alpha() const { return alpha_; }
    bool fading() const { return anim_.has_value(); }

  private:
    void place();
    void setAlpha(double a);
    void animate(double to, double seconds, std::function<void()> done);
    void step(uint64_t anim);
    void hide(uint64_t hideGen);
    double now() const;
    void later(double seconds, std::function<void()> fn);

    Env env_;
    std::unique_ptr<QWidget> panel_;
    KMHUDView* view_ = nullptr;
    double alpha_ = 0;
    // The running fade: where it goes from and to, when it started, how long
    // it takes and what follows it.
    struct Anim {
        double from = 0, to = 0, start = 0, seconds = 0;
        std::function<void()> done;
    };
    std::optional<Anim> anim_;
    uint64_t animGen_ = 0;
    // The pending fade-out: only the one of the newest update goes ahead.
    uint64_t hideGen_ = 0;
    // Set while the HUD object lives; work left queued checks it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovik
