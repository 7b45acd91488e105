#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/board.h"
#include "calibrate/calib_model.h"
#include "player/light_player.h"

namespace ovik {

class EvSoftMode;

// A lights page as the calibration window sees it: the board it drives and
// that board's player.
struct CalibPage {
    std::shared_ptr<const Board> board;
    std::shared_ptr<LightPlayer> player;
};

// The calibration window of one board: lights the keyboard's LEDs one at a
// time and records which key the user presses for each (CalibModel), then
// writes the board's calibration file. While it is open it holds the players
// of every page that drives the same keyboard and drives the LEDs through a
// link of its own; closing it gives everything back. At most one window per
// board id. Main thread.
class CalibWindow final : public QWidget {
    Q_OBJECT

  public:
    // What the window asks of the user and starts outside itself.
    struct Alert {
        std::string message;
        std::string detail;
        std::vector<std::string> buttons;  // the first is the default
    };
    struct Hooks {
        // Shows an alert and answers the index of the button chosen.
        std::function<int(QWidget* parent, const Alert&)> ask;
        // Shows the written file in the file manager; `shown` is called once,
        // on the GUI thread, with whether a file manager selected it.
        std::function<void(const std::filesystem::path&, std::function<void(bool shown)>)> reveal;
        // Starts the program anew once this process has ended, and quits;
        // false (and no quitting) when the new start could not be arranged.
        std::function<bool()> restart;
        // Local time as "yyyy-MM-dd HH:mm".
        std::function<std::string()> timeText;
        const platform::Clock* clock = nullptr;
        // Runs the window's device and file work (its frames, the save of
        // its result, its hand-back) off the GUI thread, in order; in place
        // when empty (tests that step the window by hand).
        std::function<void(std::function<void()>)> device;
    };
    // The hooks of the running program; tests install their own.
    static Hooks standardHooks();
    static void setHooksForTesting(std::optional<Hooks> hooks);

    // Opens the window of the opening page's board, or brings the open one
    // forward. `pages` are every lights page of the program, in their order.
    static CalibWindow* show(const CalibPage& opener, const std::vector<CalibPage>& pages);
    // The same for a lights page type with `board`, `player` and `all()`.
    template <class Page>
    static CalibWindow* show(const Page& page) {
        std::vector<CalibPage> pages;
        for (const auto& p : Page::all()) pages.push_back({p->board, p->player});
        return show(CalibPage{page.board, page.player}, pages);
    }
    // The open window of a board, or null.
    static CalibWindow* openFor(const std::string& boardId);

    // Linux input key code to HID keyboard usage; 0 when the walk does not
    // know the key (Fn, media keys, ...).
    static int64_t hid(int keyCode);
    // The same from a key event's native scan code (X11 or Wayland key code).
    static int64_t hidOfNative(quint32 nativeScanCode);

    ~CalibWindow() override;

    CalibModel& model() { return model_; }
    const std::vector<CalibPage>& heldPages() const { return held_; }

    // The buttons.
    void skip();
    void noCode();
    void back();
    void finish();
    void fkey(int64_t usage);
    // A key event already translated to its usage: presses answer the walk,
    // releases (of modifiers too) never do.
    void key(int64_t code, bool down, bool autoRepeat);
    // One LED frame to the keyboard: handed to the device work, where the
    // newest frame not yet sent replaces an older one.
    void tick();

    // Where the button with this text is drawn; empty when there is none.
    QRectF buttonRect(const QString& text) const;

    // Renders the window into an image of its size at a device pixel ratio.
    QImage render(qreal dpr);
    // The line drawn under the progress: the walk's last note, or that the
    // keyboard takes no frame, so no key can light.
    std::string infoShown() const;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    struct Sender;
    CalibWindow(const CalibPage& opener, std::vector<CalibPage> held,
                std::shared_ptr<FrameLink> link, std::shared_ptr<EvSoftMode> ev, Hooks hooks);
    void answered(bool walkEnded);
    // The save started by finish() has ended: tells the user how.
    void saveEnded(const CalibFile::Result& written);
    // The saved walk's alert, once the file manager answered.
    void savedAlert(bool shown);
    void shutDown();

    struct Button {
        QRectF rect;
        QString text;
        std::function<void()> action;
        bool small = false;
    };
    void layoutButtons();
    int buttonAt(QPointF p) const;

    const Hooks hooks_;
    CalibPage opener_;
    std::vector<CalibPage> held_;
    std::shared_ptr<Sender> sender_;  // null without a link
    bool linkFailing_ = false;        // the last frame sent was not taken
    std::shared_ptr<EvSoftMode> ev_;
    CalibModel model_;
    QTimer timer_;
    bool closed_ = false;
    std::vector<Button> buttons_;
    int pressed_ = -1;
    // Lives with the window: work handed off the GUI thread brings its
    // outcome back only while the window is there.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ovik
