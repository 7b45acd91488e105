#pragma once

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

#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_time.h"
#include "drivers/common/link_turns.h"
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

// The FL Air108 (B version), and the helpers the whole family shares.
namespace Air108 {
inline constexpr int vid = 0x38A9;
inline constexpr int pid = 0x0017;
// The ids of the same keyboard in its Mac mode, which other keyboards use too.
inline constexpr int macVid = 0x05AC;
inline constexpr int macPid = 0x024F;
inline constexpr int did = 0x1010;
inline constexpr const char* tag = "fl-air108";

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
// The check byte: the low 8 bits of the sum of bytes 0..n-1, inverted.
uint8_t ck(std::span<const uint8_t> bytes, size_t n);
// Model id of an 8F reply: byte 1 + 256 x byte 2.
int didOf(std::span<const uint8_t> reply);
// The request of a query (0x87 or 0x8F; none for any other command).
std::optional<std::vector<uint8_t>> request(uint8_t cmd);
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

}  // namespace ovik
