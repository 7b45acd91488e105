#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_reports.h"
#include "drivers/common/reply_queue.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The two wired keyboards of vendor 0x36B0 that take realtime colours on
// their vendor collection (0xFF60 / 0x61, output reports of 64 bytes or
// more): the Aurora 80 ("极光80") and the PMO P75. Interface tests, key maps
// and the Aurora 80's blend table for the LEDs no key lights.
struct Aurora80 {
    static constexpr int vid = 0x36B0;
    // The product id taken without looking at the name.
    static constexpr int pid = 0x3004;

    static const HidHelpers::KeyMapWithLeds& map();
    static const HidHelpers::Blend& blend();
    static bool isAurora(const platform::HidDeviceInfo& d);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    // The product id of the keyboard found at first use, else 0x3004; kept
    // for the life of the process.
    static int foundPid();
};

struct PmoP75 {
    static constexpr int vid = 0x36B0;
    static constexpr int pid = 0x302B;
    static constexpr const char* tag = "pmo-p75";
    static constexpr const char* hint =
        "只支持插线；用前先关掉 PMO 网页驱动。停止后如果灯没回原样，拔插一次 USB 线即可";

    static const HidHelpers::KeyMapWithLeds& map();
    static bool isP75(const platform::HidDeviceInfo& d);
    static platform::HidDeviceRef iface();
    static bool isPresent() { return iface() != nullptr; }
    static int foundPid();
};

// The first interface of vendor 0x36B0 on 0xFF60 / 0x61 (as primary usage,
// else as a device usage) that passes `test`.
platform::HidDeviceRef aurora80Lookup(bool (*test)(const platform::HidDeviceInfo&));

// The link of the Aurora 80 and the PMO P75. It holds the keyboard in its
// realtime sync mode (0x10; left with 0x2F then 0x11) and writes each frame
// as RGB565 in acknowledged blocks of 56 bytes (0x2E). A block is tried up
// to six times; one that still fails makes the link leave and re-enter sync
// mode and write the frame again, once per frame. LEDs no key lights take a
// blend of nearby keys or the average key colour.
//
// On release it leaves sync mode. On stop and at quit a link built with
// `rewrite` also writes the keyboard's own function-info record back as it
// reads it, which makes the PMO P75 take up its own lighting again.
//
// What a hand-back cut short still owes ("<tag>.pendingBack") is kept from
// the first entry into sync mode until the keyboard was let go in full: the
// two requests that leave sync mode, and for a link built with `rewrite`
// the record's rewrite after them. The next start writes them at launch
// (finishOwedAtLaunch), or the next entry into sync mode writes the two
// requests first.
//
// Opening and the quit are the link core's. send(), release() and stopped()
// run on the board's player thread, and so do the device's callbacks (it is
// scheduled on that thread's run loop); each writes under the core's fence.
// The quit closes the fence and, once the player's last write is done, hands
// the keyboard back on a thread of its own, on the open interface (or one it
// opens for that when a failed write closed it), so no frame follows it.
class Aurora80Link final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;
    using Finder = std::function<platform::HidDeviceRef()>;

    struct Options {
        std::string tag = "aurora80";
        Finder find;
        int64_t leds = 0;
        HidHelpers::Blend blend{};
        // LEDs [first, second) show the average colour of `keyLeds`.
        std::optional<std::pair<int64_t, int64_t>> sideAvg{};
        std::vector<int64_t> keyLeds{};
        bool rewrite = false;
        std::shared_ptr<LinkTime> time = LinkTime::system();
        // Registers the quit hand-back; tests call quit() themselves.
        bool quitHook = true;
    };

    // The Aurora 80's link with its own defaults (tag, interface, LED count,
    // blend table).
    static Options aurora80Defaults();

    explicit Aurora80Link(Options o);
    ~Aurora80Link() override;
    Aurora80Link(const Aurora80Link&) = delete;
    Aurora80Link& operator=(const Aurora80Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    void stopped() override;
    double frameInterval() const override { return 0.033; }

    // The quit hand-back as the quit runs it, with the fence closed first
    // (tests; the program's quit goes through QuitHandBack).
    void quit();

    bool started() const { return started_.load(); }
    int restarts() const { return fails_; }

    // Reads the keyboard's function-info record twice and, when both reads
    // agree and it looks sane, writes the same bytes back inside a sync
    // bracket and reads it once more. At most once in 20 s over every link.
    // `handle` is open; the caller closes it. Runs the calling thread's run
    // loop while it waits.
    // True once nothing is left to do for the record: written back, or one
    // that may not be written; false when the keyboard did not read or take
    // it. A call skipped within the 20 s answers as the call before it, and
    // false once a link of a `rewrite` board entered sync mode since: the
    // record was written back before that session, not after it.
    static bool rewriteCfg(platform::HidHandle& handle, const std::string& tag,
                           const std::string& why, LinkTime& time);
    // Tests: forget the last rewrite.
    static void resetRewriteForTesting();

    // What a hand-back cut short owes, as it is kept: the requests 2F and 11.
    static std::vector<OwedReport> owedReports();
    // Whether a kept report is one of those: nothing else is ever written.
    static bool owedAllowed(const OwedReport& r);
    // Whether a kept list is those two, in their order: the only debt the
    // link ever keeps.
    static bool owedList(const std::vector<OwedReport>& reports);
    // The launch's finishing of the debt of board `tag`, found by `find`; a
    // `rewrite` board gets its record rewritten after the two requests, all
    // of it under the launch's turn, and owes until that is done too.
    static void finishOwedAtLaunch(const std::string& tag, const Finder& find, bool rewrite,
                                   LinkTime& time);

  private:
    // rewriteCfg(); `gated` false for the launch's finishing of a debt,
    // which neither waits for the 20 s nor starts them: the record it
    // writes back is the last run's, and the quit of this run still owes
    // its own.
    static bool rewriteRecord(platform::HidHandle& handle, const std::string& tag,
                              const std::string& why, LinkTime& time, bool gated);
    // A `rewrite` board's link entered sync mode: a rewrite done before no
    // longer answers for a skipped one.
    static void sessionEntered();

    struct RealtimeFail {
        std::string why;
    };

    Bytes q(uint8_t cmd, int arg, const Bytes* payload, double wait);
    void w(int off, const Bytes& bytes);
    void restart(const std::string& why, bool end);
    // A keyboard just opened: the next frame enters sync mode first.
    bool opened();
    bool sendLocked(const Frame& frame);
    // Writes what a hand-back cut short left owed, before sync mode is
    // entered again; false when it is not written (yet).
    bool payOwed();
    // Leaves sync mode and closes the keyboard; true when both requests went
    // out (or there was nothing to leave).
    bool releaseBody();
    void handBackAtQuit(platform::HidHandle& dev);
    // The line for the window that just ended.
    void statLine(const FrameWindows::Window& window);
    void log(const std::string& m) const;

    const Options o_;
    const std::shared_ptr<LinkTime> time_;
    const OwedHandBack owed_{o_.tag + ".pendingBack"};
    // Everything below: the player thread under the core's fence, or the
    // quit once it is idle.
    double lastSent_ = LinkTime::past;
    // In sync mode, even when a failed write closed the interface since.
    std::atomic<bool> started_{false};
    bool failing_ = false;    // a failed write drops: the keyboard is still in sync mode
    bool reopening_ = false;  // stopped() opens only to rewrite the record
    std::optional<Bytes> prev_;
    int fails_ = 0;
    bool missed_ = false;
    // The statistics line's window (frames written and the time each took)
    // and what else it counts.
    FrameWindows stats_;
    int stSlow_ = 0, stFail0F_ = 0, stRebuild_ = 0, stGap100_ = 0, stSkip_ = 0, stRetry_ = 0,
        stNoReply_ = 0, stBad_ = 0;
    double stReplyMax_ = 0, stGapMax_ = 0;
    double frameAt_ = LinkTime::past;
    ReplyQueue replies_{32};  // filled on the owner's run loop
    Bytes out_, data_;           // per-frame buffers, reused
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
