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
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/link_turns.h"
#include "drivers/common/owed_reports.h"
#include "drivers/rygen2/rygen2_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// What the RyGen2 link needs to know of one model.
struct RyGen2Target {
    std::string tag;                                // the board id, at the head of log lines
    std::set<int> dids;                             // model ids the link accepts
    std::function<platform::HidDeviceRef()> iface;  // finds (and probes) the lighting interface
    std::string hint;                               // for the line of a missing interface
};

// One keyboard model of the RyGen2 family: wired keyboards whose lighting
// controller takes 64-byte feature reports on a vendor collection (0xFFFF /
// 2) and tells its model id when asked (0x8F). Several makers share the ids,
// so an interface is only taken once its controller has answered with an
// accepted model id. The answers are cached per interface: a model id for
// good, a failure for 10 s.
//
// Probing opens the device and waits for answers (up to 5 tries of about
// 65 ms each), so it never runs on the caller of isPresent(), which may be
// the main thread: isPresent() answers from the cache and has the probe made
// on a background queue of its own.
class RyGen2Model {
  public:
    struct Def {
        std::string tag;
        std::vector<std::pair<int, int>> ids;  // vid:pid pairs, looked up in this order
        std::set<int> dids;
        std::string map;  // key-map resource
        std::string hint;
        std::pair<int, int> fallback;  // vid:pid when no keyboard is found at first use
        bool logFailuresOnce = false;  // the FL Air108 logs a failing interface once
    };

    explicit RyGen2Model(Def def);
    RyGen2Model(const RyGen2Model&) = delete;
    RyGen2Model& operator=(const RyGen2Model&) = delete;

    const Def& def() const { return def_; }
    const HidHelpers::KeyMapWithLeds& map() const;
    bool accepts(int did) const { return def_.dids.contains(did); }

    // The interfaces that may be probed: those of the model's ids on 0xFFFF /
    // 2 whose feature reports hold 64 bytes.
    std::vector<platform::HidDeviceRef> candidates() const;
    // The interface's model id; none when it cannot be opened or does not
    // answer, and none without caching or logging it while another thread
    // is in the middle of an exchange with the same interface (this one does
    // not wait for it). Blocks while it asks.
    std::optional<int> probe(const platform::HidDeviceRef& dev);
    // The first candidate with an accepted model id. Blocks while it probes.
    platform::HidDeviceRef iface();
    // Whether a candidate is known to answer with an accepted model id; never
    // probes on the calling thread (see above).
    bool isPresent();
    // The vid:pid of the keyboard found at first use, else the fallback.
    // Asks no keyboard (it is read while the catalogue is built, on the main
    // thread): an interface not yet probed counts by its ids alone; one known
    // to refuse does not count.
    std::pair<int, int> found();
    RyGen2Target target();

    // Tests: forget every probe answer.
    void resetForTesting();

  private:
    struct Seen {
        std::optional<int> did;
        double at = 0;
    };
    // The cached answer for `rid` when it may still be used.
    std::optional<std::optional<int>> cached(uint64_t rid, double now);
    void logProbe(const platform::HidDeviceRef& dev, uint64_t rid, std::optional<int> did);

    const Def def_;
    mutable std::once_flag mapOnce_;
    mutable HidHelpers::KeyMapWithLeds map_;
    std::once_flag foundOnce_;
    std::pair<int, int> found_{};
    std::mutex lk_;  // guards seen_, logged_, probing_
    std::map<uint64_t, Seen> seen_;
    std::set<uint64_t> logged_;
    bool probing_ = false;
};

// The FL Air108's model, and the family's shared exchanges with a keyboard.
namespace Air108 {

RyGen2Model& model();

// The turn around every query of the family (a request and its answer read
// back: probes, the link's model and settings reads, the restore check), so
// that two threads never ask one interface at once; it is never waited for.
// Frame, keeper and restore writes are single reports that each link orders
// itself (its player and keeper take turns), and a probe never asks an
// interface a link holds: the link took it after its model id was cached,
// and a cached model id is final.
ExchangeTurns& exchanges();
// The interface's registry id: the key of every probe cache.
uint64_t regID(const platform::HidDeviceRef& dev);
// One query on an open interface (caller has its exchange turn): the 64-byte reply, or
// none after five tries without one.
std::optional<std::vector<uint8_t>> query(platform::HidHandle& dev, uint8_t cmd, LinkTime& time);

// The clock and waits of the family's probes (tests put a fake one in).
LinkTime& time();
void setTimeForTesting(std::shared_ptr<LinkTime> t);
// Tests: wait until the background probes asked for so far have run.
void waitForProbes();
}  // namespace Air108

namespace VK99V2 {
RyGen2Model& model();
}
namespace VK87V2 {
RyGen2Model& standard();
RyGen2Model& max();
}  // namespace VK87V2
namespace VK75 {
RyGen2Model& max();
RyGen2Model& standard();
}  // namespace VK75

// The link of every RyGen2 board. It takes a keyboard only when its
// controller reports an accepted model id outside its bootloader, and only
// once it has read the keyboard's current lighting settings (0x87), which it
// writes back (0x07) on stop, release, a failed write and quit, and checks by
// reading them again; when a failed write closed the interface before the
// write-back went out, the quit opens it again for it. Frames go out as
// seven 64-byte feature reports (0x0F), 126 LEDs; a keeper writes the last
// frame again every 0.3 s while the picture stands still.
//
// Opening, the quit and its hand-back are the link core's. send() and
// release() run on the player thread, the keeper's turns on the keepers'
// queue, each under a pass of the core's fence, so the quit hands back after
// the last of them and waits on no lock. One of the two talks to the
// keyboard at a time: the keeper skips a turn while the player writes, a
// frame that comes during the keeper's repeat is left to the keeper, which
// writes it right after, and a release waits for the repeat on its way
// (LinkTurns). The queries take the interface's turn of
// Air108::exchanges() and never wait for it.
//
// The restore packet is kept as owed ("<tag>.pendingBack") from the first
// frame page after a connect until it went out, so that a hand-back cut
// short is finished at the next start (owedLaunch) or by the next connect,
// after its model check and before it reads the settings (0x87), which
// would otherwise be the realtime mode the frames left.
class Air108Link final : public FrameLink, public std::enable_shared_from_this<Air108Link> {
  public:
    using Bytes = std::vector<uint8_t>;

    struct Options {
        RyGen2Target target;
        std::shared_ptr<LinkTime> time = LinkTime::system();
        // The keeper and the quit hand-back; tests drive keepTick()
        // and quit() themselves.
        bool keeper = true;
        bool quitHook = true;
    };

    static std::shared_ptr<Air108Link> make(Options o);
    // The FL Air108's link.
    static std::shared_ptr<Air108Link> make();
    ~Air108Link() override;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.03; }

    // The quit hand-back: release(), and no frame after it.
    void quit() { core_.quitNow(); }
    // One turn of the keeper; false when the keeper of `gen` should end.
    bool keepTick(uint64_t gen);
    uint64_t generation() const;

    // Writes a packet through the guard (refused ones are logged and give
    // notPermitted). Player thread.
    platform::HidResult write(const Bytes& packet);

    // Whether a kept report is a restore packet: nothing else is ever
    // written for a debt.
    static bool owedAllowed(const OwedReport& r);
    static OwedReports::Launch owedLaunch(RyGen2Model& model);

  private:
    explicit Air108Link(Options o);
    bool setUp(platform::HidHandle& dev);
    bool sendFrame(Bytes frame);
    platform::HidResult put(platform::HidHandle& dev, const Bytes& packet);
    platform::HidResult writeFrame(const Bytes& frame);
    void wrote(Bytes frame);
    void startKeeper();
    static void keepLater(std::weak_ptr<Air108Link> weak, uint64_t g);
    void releaseNow();
    // Gives the settings back when frames went out, and closes (with the
    // turn).
    void finish();
    void log(const std::string& m) const { core_.log(m); }

    const Options o_;
    const std::shared_ptr<LinkTime> time_;
    const OwedHandBack owed_{o_.target.tag + ".pendingBack"};
    // The player with the turn, or the quit once the fence is idle; the
    // keeper reads restore_ during its own turn.
    std::optional<Bytes> orig_;
    std::optional<Bytes> restore_;
    bool streamed_ = false;
    // A frame page went out since the connect: the restore packet is owed.
    bool owing_ = false;
    // A frame went out whole and no write-back reached the keyboard since,
    // although a failed write may have closed the interface meanwhile.
    bool owes_ = false;

    // The player's and the keeper's turn, the frame to repeat and the counts
    // (the repeats never start again).
    LinkTurns turns_;
    // Raised to end the running keeper: its turns compare their number.
    std::atomic<uint64_t> keepGen_{0};
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
