#pragma once

#include <functional>
#include <memory>

#include "app/hid_worker.h"

namespace ovik {

// The device answers the tray menu shows besides the boards (access, the F98
// receiver, the G87 V2 receiver, the speaker), looked up off the main thread
// and kept until the next look. One look at a time: a look asked for while
// one runs makes one more when it is back. Main thread only; answers that
// come after the object went are dropped.
class DeviceLooks {
  public:
    // Lists or opens the devices for the answers; with `request`, a missing
    // access is also asked for. Runs wherever `Run` puts it.
    using Ask = std::function<DeviceAnswers(bool request)>;
    // Runs the first function somewhere and hands its answers to the second
    // on the main thread.
    using Run =
        std::function<void(std::function<DeviceAnswers()>, std::function<void(DeviceAnswers)>)>;
    // Told on the main thread of each look's answers, once they are kept,
    // with those kept before.
    using In = std::function<void(const DeviceAnswers& was)>;

    DeviceLooks(Ask ask, Run run, In in);
    ~DeviceLooks();
    DeviceLooks(const DeviceLooks&) = delete;
    DeviceLooks& operator=(const DeviceLooks&) = delete;

    // Looks the answers up again; `request` as for Ask.
    void look(bool request = false);
    // The kept answers (access granted and nothing found until one came).
    const DeviceAnswers& answers() const { return answers_; }
    // Whether the first answers are in.
    bool answered() const { return answered_; }

  private:
    void in(const DeviceAnswers& answers);

    Ask ask_;
    Run run_;
    In in_;
    DeviceAnswers answers_;
    bool answered_ = false;
    bool looking_ = false;
    bool lookAgain_ = false;
    bool requestAgain_ = false;
    // Looks hold it weakly: answers that come after this object went are dropped.
    std::shared_ptr<DeviceLooks*> self_;
};

}  // namespace ovik
