#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio_capture.h"

class QVBoxLayout;

namespace ovik {

class GamePanel;
class Lights;
class PillButton;

// The audio application filter of the music card: which applications play
// sound, taken off the GUI thread and shared by every page.
namespace audioapps {

// One row of the list.
struct AudioApp {
    std::string id;
    std::string name;
    bool running = false;
    bool sounding = false;
    bool operator==(const AudioApp&) const = default;
};

// What the system plays: its audio streams and the applications (identifier,
// name) in the order the system reports them.
struct Snap {
    std::vector<platform::AudioCapture::Stream> procs;
    std::vector<std::pair<std::string, std::string>> apps;
};

// The two settings: "lights.audioOnlyApps" and "lights.audioApps".
bool onlyApps();
std::vector<std::string> chosen();
void setOnlyApps(bool on);
// Removes `id` from the chosen list and, when `on`, appends it at the end.
void toggle(const std::string& id, bool on);

// The rows for a snapshot: its applications (those without a stream of
// their own left out unless chosen, when the snapshot holds any stream),
// then the chosen ones it lacks as not running; chosen first, then by name.
// `nameOf` names a chosen application that does not run.
std::vector<AudioApp> list(const Snap& snap, const std::vector<std::string>& chosen,
                           const std::function<std::string(const std::string&)>& nameOf);

// Takes a snapshot. The program's reads the sound server's streams; tests
// set their own. Runs off the GUI thread.
using Source = std::function<Snap()>;
void setSource(Source source);

// Takes a snapshot off the GUI thread and publishes it on the main queue,
// then calls `done` there. A request while one runs is dropped (`done` is
// not called). Main thread.
// The future is ready once the snapshot is taken and its publication
// queued (invalid when the request was dropped).
std::shared_future<void> fetch(std::function<void()> done);
// The clock of the snapshot times (seconds); tests set theirs.
void setClock(std::function<double()> clock);
double now();
// The last snapshot and its time (clock seconds; 0 when none yet). Main
// thread.
const Snap& snap();
double snapAt();
bool busy();
// The list for the last snapshot and the stored choice.
std::vector<AudioApp> current();

}  // namespace audioapps

// A check box with its title, drawn; its identifier is an application's.
class AppCheck : public QAbstractButton {
    Q_OBJECT
  public:
    AppCheck(const QString& title, std::string id, QWidget* parent = nullptr);
    const std::string& id() const { return id_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string id_;
};

// The media parts of a lights page: the game panel of the "游戏联动"
// pop-over, the screen-region button of screen looks and the application
// list of the music card. Main thread.
class PageMedia final : public QObject {
    Q_OBJECT
  public:
    explicit PageMedia(Lights& owner);
    ~PageMedia() override;

    // --- Game pop-over.
    // The panel, made on first use.
    GamePanel& gamePanel();
    bool hasGamePanel() const { return game_ != nullptr; }
    // The pop-over opens: marks "lights.seenGameTab" and redraws the panel.
    void gameOpened();
    // The page refresh: whether an effect plays for the game layer, and
    // whether the game pop-over is open.
    void gameTick(bool needPlay, bool popOpen);

    // --- Screen region ("框选区域"): shown for screen looks.
    PillButton* regionButton() const { return regionB_; }
    void regionTick(bool screenLook);
    void pickRegion();

    // --- Application list.
    QWidget* appsStack() const { return appsStack_; }
    // Rebuilds the rows when the list changed; without force at most once a
    // second. `onlyApps`: the second segment is selected.
    void refreshApps(bool force, bool onlyApps);
    void appsModeChanged(bool onlyApps);
    void appToggled(AppCheck* sender);
    // --- Automatic music switch.
    // The state line under the switch's controls.
    QWidget* autoStateL() const;
    void updateAutoState();
    // A new music effect was stored: while switched, it plays at once.
    void autoFxChanged();

    // The rows' checks, in order (tests).
    std::vector<AppCheck*> appChecks() const;
    const std::string& appsKey() const { return appsKey_; }

  private:
    Lights& owner_;
    std::unique_ptr<GamePanel> game_;
    PillButton* regionB_ = nullptr;
    QWidget* appsStack_ = nullptr;
    QWidget* autoStateL_ = nullptr;
    bool autoWarn_ = false;
    QVBoxLayout* appsLayout_ = nullptr;
    std::string appsKey_;
    double appsAt_ = -1e9;
    bool onlyApps_ = false;
};

}  // namespace ovik
