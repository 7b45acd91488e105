#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_reports.h"
#include "drivers/common/reply_queue.h"
#include "drivers/spark1/spark1_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

namespace Spark1 {

// The keyboard's lighting interface (unopened), or null.
platform::HidDeviceRef iface();
bool isPresent();

// The problem shown to the user now, or nothing. Written by the link on its
// player thread, read by the unplug hint on the main thread.
std::optional<std::string> issue();
void setIssue(std::optional<std::string> text);

// What the keyboard is owed across runs once a frame changed its colours:
// its backed-up colours as the colour writes of the write-back, kept in the
// settings under this key until a write-back wrote them all.
inline constexpr const char* owedKey = "aurora65sl.pendingBack";
// The colour writes that give `keys` (in order) their colours in `backup`,
// 14 keys to a packet.
std::vector<OwedReport> owedReports(std::span<const uint8_t> keys,
                                    const std::map<uint8_t, Rgb>& backup);
// What the write-back may write: colour writes of the keys of the key map,
// as output reports.
bool owedAllowed(const OwedReport& r);
// Registers the launch's finishing of the debt.
void finishOwedAtLaunch();
// Only this run's first take-over pays a debt it finds: a later one (after a
// drop) finds this run's own. Forgets that one happened, as in a new run
// (tests only).
void forgetRunForTesting();

}  // namespace Spark1

// The link of the Aurora 65 NearLink edition. Opening takes the keyboard
// over with a handshake (sync, firmware information, the effect must be
// custom, the key matrix, a backup of every writable key's custom colour);
// frames then send only the keys whose colour changed, 14 to an
// acknowledged packet, within a time budget. Stop, release, quit and a
// switch away from the custom effect write the backed-up colours back. From
// the first colour write on, the write-back is also kept in the settings
// (Spark1::owedKey) until one wrote every key; the next take-over pays a debt
// it finds there before its handshake reads the keyboard. When a failed
// write closed the interface meanwhile, the quit opens it again for the
// write-back alone, and so does a release. A take-over while colours of
// ours are still on the keys keeps the first backup and only reads what the
// keys show now.
//
// The link runs on the link core: send() and release() run on the player
// thread, each under the core's fence, and the quit's restore follows the
// last of them on a thread of its own. Replies are taken on the thread whose
// loop the device's input reports reach and handed to the waiting code
// under the reply lock.
class Spark1Link final : public FrameLink {
  public:
    static constexpr double frameBudget = 0.028;
    static constexpr double kAskWait = 1.0;
    static constexpr double kAckWait = 0.08;
    static constexpr double kRestoreWait = 0.15;
    static constexpr double kPollWait = 0.3;
    static constexpr double kStatPeriod = 10.0;
    static constexpr double kSlice = 0.001;

    explicit Spark1Link(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Spark1Link() override;
    Spark1Link(const Spark1Link&) = delete;
    Spark1Link& operator=(const Spark1Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.033; }

    // The quit's hand-back at once (the quit runs it after the last write).
    void quit() { core_.quitNow(); }

    // Read after a send() or release() returned, on the same thread.
    const std::set<uint8_t>& writable() const { return writable_; }
    const std::map<uint8_t, Spark1::Rgb>& backup() const { return backup_; }
    const std::map<uint8_t, Spark1::Rgb>& cur() const { return cur_; }
    // Of the statistics window that runs now.
    int budgetCuts() const { return stats_.tally().calls.budgetCuts; }
    int timeouts() const { return stats_.tally().sent.timeouts; }
    int packets() const { return stats_.tally().sent.packets; }

    // The last gate before the device; the write's result.
    platform::HidResult put(std::span<const uint8_t> packet);

  private:
    // The statistics of 10 s. A window counts the frames that wrote a
    // packet; what they sent starts again with each take-over, the
    // diagnosis of the calls only with each line.
    struct Tally {
        struct Sent {
            int packets = 0, timeouts = 0, maxPackets = 0;
            double ackSeconds = 0;  // of the answered packets
        } sent;
        struct Calls {
            int calls = 0, moved = 0, movedMax = 0, black = 0, gap = 0, budgetCuts = 0;
        } calls;
    };
    struct Refusal {
        std::string log;
        std::optional<std::string> ui;
        double retry;
    };
    bool takeOver();
    bool sendFrame(const Frame& frame);
    void forget();
    std::optional<Refusal> handshake();
    std::optional<Refusal> readShown();
    // Asks the colours of `keys`, a packet at a time; `got` hears each key
    // the keyboard answered for. `fail` is raised by a failed write.
    void readColours(std::span<const uint8_t> keys, bool& fail,
                     const std::function<void(uint8_t, const Spark1::Rgb&)>& got);
    std::optional<std::vector<uint8_t>> ask(uint8_t cmd, std::span<const uint8_t> payload,
                                            uint8_t fill, double wait, bool& fail);
    void arm(uint8_t cmd);
    std::optional<std::vector<uint8_t>> awaitReply(double deadline);
    void refuse(const std::string& why, std::optional<std::string> ui, double retry);
    void restore(const std::string& reason);
    // Writes back what an earlier hand-back left owed; false when that is
    // not done (written in part, or being written by the launch now).
    bool finishOwed();
    // Keeps the write-back of this take-over's colours, before the first
    // colour write.
    void keepOwed();
    void diag(const Frame& frame);
    void stats(const TalliedWindows<Tally>::Ended& ended);
    void log(const std::string& text) const { core_.log(text); }

    const std::shared_ptr<LinkTime> time_;
    // The awaited reply, shared with the input callback.
    const std::shared_ptr<ReplyQueue> rx_;
    const OwedHandBack owed_{Spark1::owedKey};

    // Player thread under the core's fence, or the quit once it is idle.
    std::string refusedWhy_;
    std::set<uint8_t> writable_;
    std::map<uint8_t, Spark1::Rgb> backup_;
    std::map<uint8_t, Spark1::Rgb> cur_;
    // Keys whose colour went out in a packet that was never acknowledged:
    // the keyboard may show it even though `cur_` still holds the old one,
    // so the hand-back writes them back whatever `cur_` says.
    std::set<uint8_t> unsure_;
    struct Key {
        uint8_t v;
        int slot;
    };
    std::vector<Key> order_;
    // This take-over's write-back is kept in the settings.
    bool kept_ = false;
    // Colours went out in this run and no write-back wrote every key since;
    // what writes them back outlives a failed write's drop.
    bool owes_ = false;
    // A release opens the interface again for the write-back alone.
    bool handingBack_ = false;

    TalliedWindows<Tally> stats_;
    bool firstAck_ = true;
    Frame dPrev_;
    std::string dEsc_ = "-";

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
