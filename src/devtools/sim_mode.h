#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state_file.h"
#include "boards/frame_link.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"
#include "sim/sim_keys.h"

class QTimer;

namespace ovik {

class Lights;

// The simulated-device mode, a developer switch: with OVIK_SIM=<board ids,
// comma-separated> the program's HID service serves simulated keyboards of
// those boards and nothing else, so the whole program runs, takes boards
// over, plays and quits without any real keyboard. Unknown ids are logged
// and skipped.
//
// What the simulated keyboards show is written as a small JSON file (the
// state file) that tests outside the process read: every two seconds while the
// program runs, and a last time at quit once every keyboard was given back.
class SimMode final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kIdsVar = "OVIK_SIM";
    static constexpr const char* kOutVar = "OVIK_SIM_OUT";
    static constexpr const char* kKeysVar = "OVIK_SIM_KEYS";
    // Served ids whose keyboards are plugged in only later (plugLater()), as
    // a cable plugged in while the program runs.
    static constexpr const char* kLaterVar = "OVIK_SIM_LATER";
    // Milliseconds every exchange with a simulated device takes, as through
    // a slow device or hub; at most kMaxDelayMs.
    static constexpr const char* kDelayVar = "OVIK_SIM_DELAY";
    // Served ids whose keyboards stop taking reports once the quit begins
    // (every write and read times out), so that their hand-back is cut
    // short, as when a hub loses them on the way.
    static constexpr const char* kCutVar = "OVIK_SIM_CUT";
    // Served ids whose keyboards start as a run whose hand-back was cut
    // short left them (SimBoard::leaveTakenOver).
    static constexpr const char* kTakenVar = "OVIK_SIM_TAKEN";
    // A named pipe the start's read of the board catalogue waits on until
    // whoever opened its other end closes it, as a read from a slow disk
    // or a network home waits: the program runs on without its boards
    // meanwhile.
    static constexpr const char* kHoldBoardsVar = "OVIK_SIM_HOLD_BOARDS";
    // Served ids whose keyboards fail one report write, the first after
    // they showed kFramesBeforeFail frames, and then cannot be opened again
    // until the quit begins (failOneWrite()): the quit finds the interface
    // that write made the link close, as when it comes between a failed
    // frame and the link's next attempt to open.
    static constexpr const char* kFailVar = "OVIK_SIM_FAIL";
    static constexpr int kFramesBeforeFail = 3;
    static constexpr int kMaxDelayMs = 10000;
    static constexpr const char* kFileName = "ovik-sim.json";
    // The longest OVIK_SIM value taken; a longer one is cut there.
    static constexpr size_t kMaxIdsText = 4096;
    static constexpr int kWriteEveryMs = 2000;
    // How often a key script looks whether a step is due.
    static constexpr int kKeyTickMs = 50;

    // What is known of a board's player for the state file.
    struct PlayerView {
        Frame lastSent;  // the last frame the player handed its link; empty before any
        std::vector<int64_t> keySlots;  // the slots the board's keys light
    };
    using PlayerLookup = std::function<std::optional<PlayerView>(const std::string& boardId)>;

    // The ids of an OVIK_SIM value: split at commas, blanks trimmed, empty
    // and repeated ids dropped, in the order given.
    static std::vector<std::string> parseIds(const std::string& text);
    // The seconds of an OVIK_SIM_DELAY value: whole milliseconds from 0 to
    // kMaxDelayMs, blanks around them allowed; none for anything else.
    static std::optional<double> parseDelay(const std::string& text);
    // The mode as the environment asks for it; null when OVIK_SIM is unset
    // or names no id at all. With OVIK_SIM_KEYS it plays that key script
    // (see playKeys) from startWriting() on.
    static std::unique_ptr<SimMode> fromEnvironment();

    // Builds the simulated devices of `ids` on a SimHid of their own, with
    // a bounded report history, and logs what it serves.
    explicit SimMode(const std::vector<std::string>& ids,
                     std::optional<std::filesystem::path> out = std::nullopt,
                     QObject* parent = nullptr);
    ~SimMode() override;

    // The HID service to install: only the simulated devices.
    std::shared_ptr<platform::SimHid> hid() const { return hid_; }
    // The ids served, in order, each with its family; unknown ids are not here.
    struct Served {
        std::string id;
        std::string family;
        std::unique_ptr<sim::SimBoard> board;
        // The catalogue board whose controller drives it: `id` itself, or
        // the board a variant id (other firmware, say) is a build of.
        std::string boardId;
        // Its keyboard interface, for the families that report keys here.
        std::unique_ptr<sim::SimKeyboard> keys;
        // Its devices: hid()->all()[devicesFrom, devicesTo).
        size_t devicesFrom = 0;
        size_t devicesTo = 0;
        // What its family's keyboards show of a frame.
        sim::ShownColours shown{};
    };
    const std::vector<Served>& served() const { return served_; }
    // The ids of the value that name no simulated keyboard, in order.
    const std::vector<std::string>& unknownIds() const { return unknown_; }
    // The words that say so for one of them (the log line and the
    // terminal's each put their own tag in front).
    static std::string unknownIdLine(const std::string& id);

    // The state file: OVIK_SIM_OUT when given, else "ovik-sim.json" in the
    // user's runtime folder.
    std::filesystem::path outPath() const;
    // The JSON text of the state file.
    std::string stateJson(const PlayerLookup& players, bool final) const;
    // Hands the state as it is now to the state file's queue, where it is
    // written atomically: the newest text of a burst once. A text the file
    // already holds, in the very file written last, leaves it as it is.
    // `outcome` hears, on the queue's thread, whether its write went
    // through. Main thread.
    void postState(bool final = false, StateFile::Writer::Outcome outcome = {});
    // Waits until what was handed to the queue is written; false when the
    // last write did not get through. For the quit and for tests: the event
    // loop never waits on the queue.
    bool flushState();
    // postState(final), then flushState(): false when the state file could
    // not be written.
    bool writeState(bool final = false);
    // Writes the state file every two seconds from the event loop of this
    // thread. With no board served the file never changes: it is written
    // once, and no timer is kept unless that write did not get through.
    // Starts the key script of OVIK_SIM_KEYS.
    void startWriting();

    // The end of the process: stops every player so nothing more is written,
    // lets each link give its keyboard back the way it does when the player
    // lets go, closes what the links still hold open (as the system does at
    // the process's end), then writes the final state. The players get
    // `letGoWait` seconds (all at once) to let go; one still busy then is
    // logged and left. Main thread, after the will-terminate observers ran.
    static constexpr double kLetGoWait = 1.5;
    void finish(double letGoWait = kLetGoWait);

    // Unplugs the devices of the served boards among `ids` until
    // plugLater(); the ids it held back, in served order.
    std::vector<std::string> holdBack(const std::vector<std::string>& ids);
    // Plugs in what holdBack() held back; false when nothing was. Under
    // OVIK_SIM_LATER the program calls it when it gets SIGUSR2.
    bool plugLater();
    bool holdsBack() const { return !later_.empty(); }

    // The quit begins: the keyboards OVIK_SIM_CUT names stop answering, and
    // those failOneWrite() armed can be opened again (one whose write did
    // not fail yet fails none any more). Main thread, before the quit's
    // hand-backs.
    void quitBegins();
    // Stops the keyboards of the served boards among `ids` answering (every
    // write and read times out); the ids it stopped, in served order.
    std::vector<std::string> stopAnswering(const std::vector<std::string>& ids);
    // Leaves the keyboards of the served boards among `ids` as a cut
    // hand-back leaves them; the ids whose family keeps such a state.
    std::vector<std::string> leaveTakenOver(const std::vector<std::string>& ids);
    // Arms the keyboards of the served boards among `ids` to fail one write
    // as OVIK_SIM_FAIL says, logging when it does; the ids it armed, in
    // served order.
    std::vector<std::string> failOneWrite(const std::vector<std::string>& ids);

    // Waits as OVIK_SIM_HOLD_BOARDS asks, at once without it. On the queue
    // that reads the catalogue, never the main thread.
    void holdBoardsRead() const;

    // Where the players are looked up; default: the lights controllers.
    void setPlayerLookup(PlayerLookup lookup) { players_ = std::move(lookup); }

    // Presses keys on every served keyboard that has a keyboard interface,
    // through that interface's input report: each keyboard plays `steps`
    // once its interface is open in the program and its board has taken a
    // frame (or at once for a board without frames), one step every
    // sim::SimKeyPlayer::kGap seconds by `clock`, looked at every
    // kKeyTickMs from this thread's event loop. A script given before ends
    // where it stands. The test hook of OVIK_SIM_KEYS.
    void playKeys(std::vector<sim::SimKeyStep> steps,
                  platform::Clock& clock = platform::Clock::system());

  private:
    // The served boards' lights controllers, by board id, in served order.
    std::vector<std::pair<std::string, std::shared_ptr<Lights>>> servedLights();

    std::shared_ptr<platform::SimHid> hid_;
    std::vector<Served> served_;
    std::vector<std::string> unknown_;
    std::optional<std::filesystem::path> out_;
    PlayerLookup players_;
    // The lights controller of each board served, in served_'s order (none
    // for a board without one), found once rather than among every
    // controller of the catalogue at each write.
    struct Found {
        uint64_t made = 0;  // Lights::madeCount() when they were looked up
        bool looked = false;
        std::vector<std::weak_ptr<Lights>> lights;
        std::vector<bool> had;  // whether lights[i] was found at all
    };
    Found found_;
    QTimer* timer_ = nullptr;
    // The key script being played and its timer, while steps are left.
    std::unique_ptr<sim::SimKeyPlayer> keyPlayer_;
    std::vector<sim::SimKeyStep> pendingKeys_;  // OVIK_SIM_KEYS, until startWriting()
    // The devices holdBack() unplugged, with their board ids; main thread.
    std::vector<std::pair<std::string, std::shared_ptr<platform::SimDevice>>> later_;
    QTimer* keyTimer_ = nullptr;
    std::vector<std::string> cutAtQuit_;  // OVIK_SIM_CUT; main thread
    std::string holdBoards_;              // OVIK_SIM_HOLD_BOARDS; set before any thread reads it
    // What failOneWrite() armed, one for each board (FailOnce in the source).
    struct FailOnce;
    std::vector<std::shared_ptr<FailOnce>> failOnce_;
    // Disarms what failOneWrite() armed: no write fails any more, and the
    // keyboards open again.
    void disarmFailures();
    // Writes the state file off the main thread.
    std::unique_ptr<StateFile::Writer> writer_;
    // Starts the two-second timer (once).
    void startTimer();
};

}  // namespace ovik
