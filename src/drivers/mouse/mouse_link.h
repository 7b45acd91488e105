#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boards/board.h"
#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "drivers/common/link_time.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/common/reply_queue.h"
#include "drivers/mouse/mouse_proto.h"
#include "platform/hid/hid_service.h"
#include "platform/session/sleep_watch.h"
#include "platform/session/will_terminate.h"

namespace ovik {

// What the follower reads of one keyboard's lights controller, each pass.
struct MouseSource {
    std::string id;
    std::string title;
    KeySlots keys;
    bool live = false;  // playing or overlay-only, not idle-paused, link connected
    Frame frame;        // the last frame sent to the keyboard
    double sentAt = 0;  // when, seconds since 1970
};

// Mirrors the keyboard lighting on the single LED of the gaming mouse: a
// thread of its own ("lights.mouse") samples the frame last sent to the
// keyboard in use, reduces it to one colour weighted by brightness and
// smoothed over time, and writes it with the whitelisted direct-colour
// command over the cable or either receiver. It never writes anything to
// give the mouse back; it stops writing and closes its handle.
//
// The controllers come from a fetch function (the application's copies of
// every controller, fetched on the main thread at most once a second); each
// entry is read on the follower thread every pass.
class MouseLight {
  public:
    using Reader = std::function<MouseSource()>;
    using Fetch = std::function<std::vector<Reader>()>;
    using Rgb = std::array<uint8_t, 3>;

    struct UI {
        bool present = false;
        bool on = false;
        std::optional<std::string> conn;
        std::optional<Rgb> color;
        std::optional<std::string> src;
        double fps = 0;
        std::string status;
    };

    static constexpr const char* newSince = "1.1.3";

    // Where the machine's sleep and wake are heard, and how the reopening
    // after a wake is put off.
    struct Notices {
        platform::SleepWatch* sleep = nullptr;  // null: the installed watch
        // Runs the work that many seconds later on the main thread; empty:
        // the main queue.
        std::function<void(double seconds, std::function<void()> work)> later{};
    };
    // Seconds between the machine waking and the device being reopened.
    static constexpr double kWakeDelay = 3.0;

    // `threaded` false leaves the loop to the caller (tests call pass()).
    // Sleep and wake are followed through `notices` when given, else through
    // the installed watch by a threaded follower outside the snapshot mode.
    MouseLight(Fetch fetch, std::shared_ptr<LinkTime> time = LinkTime::system(),
               bool threaded = true, std::optional<Notices> notices = std::nullopt);
    ~MouseLight();
    MouseLight(const MouseLight&) = delete;
    MouseLight& operator=(const MouseLight&) = delete;

    // The program's follower, made on first use with `fetch` (later calls
    // ignore the argument).
    static MouseLight& shared(Fetch fetch = {});

    static bool follow();
    static void setFollow(bool on);
    static double wirelessFps();
    static void log(const std::string& text);
    static std::array<double, 3> wavg(const Frame& frame, const std::vector<int64_t>& lit);
    static double smoothK(double dt);

    bool present() const { return present_.load(); }
    std::optional<MouseProto::Conn> presentConn() const;
    void probe();
    UI ui() const;
    void snapshotFake();
    void shutdown();
    // System sleep and wake: stop writing; reopen fresh afterwards. Any
    // thread; with a thread of its own the follower closes the mouse.
    void suspend(const std::string& reason);
    void woke();

    // One pass of the follower; the seconds to sleep before the next, or a
    // negative value when the follower ends.
    double pass();

  private:
    struct Found {
        platform::HidDeviceRef dev;
        MouseProto::Conn conn;
    };
    std::optional<Found> find() const;
    bool openDevice();
    void closeDevice();
    // Ends a pass's hold on the device, closing it first when a suspend or
    // the quit came during the pass.
    void endPass();
    bool write(const MouseProto::Bytes& command, std::string* error);
    std::optional<MouseProto::Bytes> query(const MouseProto::Bytes& command);
    void fail(const std::string& text);
    bool aliveNow(double now);
    void clearShown(const std::string& why, bool resetWhy = true);
    void loop();

    const Fetch fetch_;
    const std::shared_ptr<LinkTime> time_;
    const bool threaded_;

    std::atomic<bool> present_{false};
    mutable std::mutex presentMu_;  // guards presentConn_
    std::optional<MouseProto::Conn> presentConn_;

    std::mutex io_;  // guards the flags below; never held across device I/O
    bool wake_ = false;
    bool suspended_ = false;
    bool quit_ = false;
    // A pass has the device, or a suspend or the quit while no pass runs:
    // only its holder touches the device fields below, and nobody waits for
    // it. A suspend or quit that finds the device held leaves the closing
    // to the pass, which does it as it ends.
    bool held_ = false;
    std::string suspendWhy_;  // a suspend's reason while a pass still holds the device

    // The device: its holder's (see held_).
    platform::HidHandleRef dev_;
    std::optional<MouseProto::Conn> conn_;
    std::string model_;
    double aliveAt_ = 0;
    bool aliveOk_ = true;

    ReplyQueue replies_{16};

    mutable std::mutex st_;  // guards the status fields below, err_ to why_
    std::optional<std::string> err_;
    double errAt_ = 0;
    std::string lastErrLog_;
    double lastErrLogAt_ = 0;
    std::optional<Rgb> shown_;
    std::optional<std::string> src_;
    double fps_ = 0;
    std::string why_;

    // Loop state, touched only by the follower.
    std::vector<Reader> list_;
    double listAt_ = LinkTime::past;
    bool first_ = true;
    std::array<double, 3> prev_{0, 0, 0};
    double lastSample_ = 0;
    std::optional<Rgb> lastWritten_;
    double writtenAt_ = 0;
    int writes_ = 0;
    double writesAt_ = 0;
    int shownN_ = 0;
    double shownAt_ = 0;
    std::map<std::string, std::vector<int64_t>> slots_;

    // A pass for each pass of the follower; closed by the quit.
    const std::shared_ptr<WriteFence> fence_ = std::make_shared<WriteFence>();

    std::mutex threadMu_;  // guards thread_
    std::thread thread_;
    QuitHandBack::Token quitHook_;
    // Held weakly by the sleep and wake handlers, which the watch keeps for
    // its whole life: they do nothing once the follower is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The switch of the lights pages' mouse card: whether the mouse's logo LED
// follows the keyboards. Setting it stores it and logs the change.
Board::Switch mouseFollowSwitch();

}  // namespace ovik
