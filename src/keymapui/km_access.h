#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovik {

namespace platform {
class SerialQueue;
}

// What the keymap window knows about whether remapping can run here: the
// access to the input devices (and, when missing, which node did not open
// and the udev rule that grants it), other programs holding keyboards taken
// over, and known remapping services running. The checks open devices and
// read the process table, so they run off the GUI thread; the answer comes
// back on the main thread. Main thread, apart from the probe.
class KMAccess : public QObject {
    Q_OBJECT
  public:
    struct State {
        bool checked = false;  // an answer came back
        bool granted = false;
        std::string problem;                 // why not, for a person
        std::vector<std::string> remappers;  // services found running
        std::vector<std::string> heldNodes;  // keyboards another program holds
    };

    struct Env {
        // The check itself; any thread.
        std::function<State()> probe;
        // Runs the probe away from the GUI thread; in place when empty.
        std::function<void(std::function<void()>)> offMain;
        // Brings the answer back; in place when empty.
        std::function<void(std::function<void()>)> toMain;
    };

    explicit KMAccess(Env env);
    ~KMAccess() override;
    // The program's: the input-access check, the process table, the tap's
    // view of the keyboards, a worker thread of its own.
    static KMAccess& shared();

    const State& state() const { return state_; }
    // Known to be there (never a guess: false until an answer came back).
    bool granted() const { return state_.checked && state_.granted; }
    // Starts a check; asked while one is on its way, one more runs after
    // it, so the answer never predates the ask.
    void check();
    bool checking() const { return checking_; }
    // A fixed answer, as if checked (snapshots).
    void assume(State s);

    // Shown as missing whatever the check says (the snapshot of the notice).
    static bool fakeMissing;

  signals:
    void changed();

  private:
    Env env_;
    State state_;
    bool checking_ = false;
    bool again_ = false;  // a check was asked for while one ran
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<platform::SerialQueue> queue_;
};

// Whether remapping cannot run for want of access, as the windows show it:
// the last check said so, or the last apply was blocked (or a snapshot
// shows the notice). The reason for a person; empty when none is known.
bool kmAccessMissing();
std::string kmAccessProblem();

}  // namespace ovik
