#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_env.h"
#include "app/board_roster.h"
#include "app/hid_worker.h"
#include "app/scheduler.h"
#include "app/shell_hooks.h"
#include "boards/reading.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

class QKeyEvent;
class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ovik {

class ArrivalWatch;
class BLEReader;
class DeviceLooks;
class Lights;
class LoginItem;

// The application object of the normal start. It owns everything that lives
// as long as the process: the tray item and its menu, the battery readers and
// the readings they give, one lights controller per catalogue board. Its
// launch sequence wires these together and starts the timers.
class App final : public QObject {
    Q_OBJECT

  public:
    explicit App(QObject* parent = nullptr);
    explicit App(AppEnv env, QObject* parent = nullptr);
    ~App() override;

    // The launch sequence. Runs once, on the main thread, from the event loop.
    void startUp();
    // The program was started again while running: shows the first present
    // board's page (the first board's when none is present). Answers false.
    bool handleReopen();
    // An "ovik://" URL handed to the program; only "ovik://check-update"
    // does anything.
    void handleURL(const QString& url);

    // --- Battery readings.
    void refresh();
    void merge();
    const std::vector<Reading>& display() const { return display_; }
    bool scanning() const { return scanning_; }

    // --- Tray item and menu.
    void render();
    void rebuild();
    void menuAboutToShow();
    void menuAboutToHide();
    void toggleLogin();
    // "刚刚", "n 分钟前" or "n 小时前" for a time `seconds` ago.
    static QString ago(double seconds);
    QSystemTrayIcon* item() const { return item_; }
    // The tray menu; it exists from construction on so that it can be built
    // and looked at whether or not the desktop offers a tray.
    QMenu* menu() const { return menu_.get(); }

    // --- Lights controllers.
    const std::vector<std::shared_ptr<Lights>>& lightBoards() const { return roster_->lights(); }
    // Starts the HID arrival watch: arrivals resume the boards that came,
    // removals look at the devices again.
    void watchArrivals();
    // Looks at the devices once (which starts and stops what runs only for
    // present boards) and resumes the last effect on the present ones.
    void resumePresent();
    void resumeFound(const std::vector<std::shared_ptr<Lights>>& present);

    // --- Diagnostics.
    void writeState();
    std::string stateText();

    // The delay of the first resumption after launch: 4 s, or the value of
    // the developer override OVIK_RESUME_DELAY (seconds) when it is a number,
    // which can only bring it earlier (clamped to 0 .. 4 s). Scripted runs
    // against simulated keyboards use it so they need not wait.
    static constexpr const char* kResumeDelayVar = "OVIK_RESUME_DELAY";
    static double firstResumeDelay(const char* override);

    // The application's own icon: a ring with a dot in its centre, drawn in
    // the text colour of the desktop's palette so it reads on the tray.
    static QIcon ovikIcon();

    // --- What the launch's hook (AppEnv::afterLaunch) works with.
    // The process arguments the launch reads.
    const std::vector<std::string>& arguments() const { return env_.args; }
    // The timers of this application (the fake ones of a test).
    Scheduler& scheduler() const { return *scheduler_; }
    // The first board the kept answers have as present; null when none.
    std::shared_ptr<Lights> firstPresentBoard() const;
    // The shell's hooks (the speaker's window among them).
    const ShellHooks& hooks() const { return hooks_; }
    // Runs `then` once the device answers of the menu are in: at once when
    // they are, else when the first look's answers arrive, before the menu
    // is rebuilt with them. Main thread.
    void whenAnswered(std::function<void()> then);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The launch sequence's steps (app_launch.cpp).
    struct Launch;
    // The device answers came in (`was`: those kept before).
    void answersIn(const DeviceAnswers& was);
    // Keeps the boards a fresh presence scan found (the menu and the page
    // openers read these) and rebuilds the menu when that changed it.
    void keepPresent(const std::vector<std::shared_ptr<Lights>>& present);
    void addReadingRows();
    void addDeviceRows();
    // Triggers the item whose key equivalent `key` is; true when one was.
    bool menuKey(const QKeyEvent& key);

    AppEnv env_;
    platform::Clock& clock_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    ShellHooks hooks_;
    LoginItem* login_ = nullptr;

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* item_ = nullptr;
    std::unique_ptr<BLEReader> ble_;
    std::vector<Reading> hid_;
    std::unique_ptr<HidWorker> worker_;
    bool scanning_ = false;
    // The lights controllers, one per catalogue board, in its order.
    std::unique_ptr<BoardRoster> roster_;
    // The boards the last menu build found present; the state file lists
    // these (and those whose link is open) and only counts the rest, without
    // asking every board again.
    std::set<const Lights*> presentAtRebuild_;
    // The kept device answers besides the boards (which the roster keeps).
    std::unique_ptr<DeviceLooks> looks_;
    // What waits for the first device answers (whenAnswered), in order.
    std::vector<std::function<void()>> answeredWaiting_;
    std::map<std::string, Reading> cache_;
    std::vector<Reading> display_;
    std::set<std::string> resumeLogged_;
    double launchUptime_ = 0;
    std::unique_ptr<ArrivalWatch> arrivals_;
    bool menuOpen_ = false;
    bool launched_ = false;
};

}  // namespace ovik
