#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boards/reading.h"
#include "boards/receiver_query.h"

namespace ovik {

class KeyActivity;
namespace platform {
class RunLoop;
}

struct HidWorkerSources {
    KeyActivity* activity = nullptr;  // null: KeyActivity::shared()
    // The vendor receivers, in the order their readings are listed (the
    // program's: as the families register them).
    std::vector<ReceiverQuery> receivers;
    // The HID++ scan, never paused. It runs last although its readings come
    // first.
    std::function<std::vector<Reading>()> hidpp;

    // The program's sources.
    static HidWorkerSources standard();
};

// What the tray menu shows of the devices besides the boards: looked up on
// the worker (each answer lists or opens devices) and kept until the devices
// change.
struct DeviceAnswers {
    bool access = true;          // the keyboards' HID interfaces may be read
    bool f98 = false;            // the F98 receiver is attached
    bool f98Wired = false;       // ... and its keyboard's cable too (asked only with the receiver)
    bool g87Rx1kOnly = false;    // the G87 V2 1K receiver without its cable
    bool speaker = false;        // the K20 speaker is attached
};

// The note a paused query leaves in its diagnostic text.
std::string idleSkipText(double idleSeconds);

// The thread "hidpp.worker" that runs the blocking HID battery queries, one
// scan at a time, on a run loop of its own, and hands the combined readings
// to the main thread.
class HidWorker {
  public:
    using Completion = std::function<void(std::vector<Reading>)>;
    // Runs work on the main thread (the program: the main queue).
    using MainExecutor = std::function<void(std::function<void()>)>;

    // Returns once the thread can take work.
    explicit HidWorker(HidWorkerSources sources = HidWorkerSources::standard(),
                       MainExecutor toMain = {});
    // Waits for a scan in progress to end.
    ~HidWorker();
    // For the quit, once every keyboard was handed back: the worker takes no
    // more work, and whatever it is doing (an exchange a slow keyboard or
    // hub holds, say) is left to end with the process instead of being
    // waited for. The worker is kept, never destroyed, so its thread never
    // touches freed memory. Main thread.
    static void abandon(std::unique_ptr<HidWorker> worker);
    HidWorker(const HidWorker&) = delete;
    HidWorker& operator=(const HidWorker&) = delete;

    // Starts a scan; main thread only. Ignored while one runs: `done` is then
    // dropped and never called. `done` gets the HID++ readings first, then
    // those of the receivers in order, on the main thread.
    void scan(Completion done);
    // A scan is under way (main thread).
    bool busy() const;
    // Runs `ask` on the worker, after whatever it is doing, and hands its
    // answers to `done` on the main thread; main thread only. Nothing is
    // called once the worker is gone.
    void look(std::function<DeviceAnswers()> ask, std::function<void(DeviceAnswers)> done);
    // Runs `work` on the worker, after whatever it is doing (device chores
    // whose outcome the main thread does not wait for). Any thread.
    void post(std::function<void()> work);

  private:
    enum class State { starting, running, stopping };
    struct MainSide;  // what only the main thread touches
    void loop();
    std::vector<Reading> work();

    const HidWorkerSources sources_;
    const MainExecutor toMain_;
    std::shared_ptr<MainSide> main_;
    std::shared_ptr<platform::RunLoop> loop_;  // the worker's, set before it reports ready
    std::atomic<State> state_{State::starting};
    std::thread thread_;
};

}  // namespace ovik
