#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "boards/unit_key_map.h"
#include "drivers/common/frame_pacers.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/common/owed_reports.h"
#include "drivers/eweadn/eweadn_proto.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// What the program knows about the Eweadn keyboards (vendor 0x1CA6, one
// model under 0x38A6): the model table, how to find the lighting interface,
// the command whitelist every outgoing packet passes, the check of a settings
// reply, and the hint the lights page shows when the keyboard's own
// brightness or lamp switches work against the program.
namespace Eweadn {

struct Model {
    int pid;
    std::string id;  // board id, log tag and settings prefix "lights." + id + "."
    std::string title;
    std::string map;                  // key-map file
    bool direct;                      // driven with 05 05 packets (else: the colour-table takeover)
    std::optional<std::string> name;  // product-name filter of the interface lookup
    bool keyRead;                     // the probe reads the key-code table
    bool deco;                        // decoration light zones
    int vid;
};

inline constexpr int vid = 0x1CA6;
// A keyboard brightness below this counts as low.
inline constexpr int lowBright = 80;
// The Nexus 61 Aura: its own pacing and probe reads.
inline constexpr int nexusPid = 0x6A05;

// The 14 models in catalogue order.
const std::vector<Model>& models();
// The first row with this product id (the vendor is not compared).
const Model* model(int pid);

// The key maps of every family are read by the unit key-map loader; this is
// the name the Eweadn boards and the other families know it by.
inline UnitKeyMap::Loaded load(const std::string& name) {
    return UnitKeyMap::load(name);
}

// The Product text upper-cased without blanks and "-"; empty when missing.
std::string normName(const platform::HidDeviceRef& device);
// The lighting interface of this product id, or null.
platform::HidDeviceRef iface(int pid);
bool isPresent(int pid);

// Whether a packet may go to the keyboard. `base` is the settings reply the
// link saved (at least 10 bytes to count): a settings write passes only as
// the takeover write or as exactly that saved record written back.
[[nodiscard]] bool safe(std::span<const uint8_t> packet,
                        const std::optional<std::vector<uint8_t>>& base);
// Whether a report kept from a hand-back cut short may be written back: a
// hand-back writes only 64-byte output reports, the nine colour-table pages
// (05 04 00 p, colour-table boards only) and a settings record (05 02 00 00
// and six bytes of the saved record, zeros after them).
[[nodiscard]] bool owedReport(const OwedReport& report, bool direct);
// Whether a kept debt is a whole hand-back: the settings record alone, or
// (colour-table boards) the nine pages in their order and then the record;
// never the take-over's own switch to the table (switch 1, mode 0x14),
// which a keyboard given back would have the take-over keep as its own.
[[nodiscard]] bool owedList(const std::vector<OwedReport>& reports, bool direct);
// Where board `tag`'s debt of a hand-back cut short is kept.
inline std::string owedKey(const std::string& tag) {
    return tag + ".pendingBack";
}

// The 10-byte settings record of a 05 01 reply, or none when the reply does
// not look like one.
[[nodiscard]] std::optional<std::vector<uint8_t>> sane(
    const std::optional<std::vector<uint8_t>>& reply);

// The hint: a headline and an advice line.
using Hint = std::pair<std::string, std::string>;

// Updates the hint after a settings reading of board `board`. One hint is
// shown at a time, for 15 s.
void setNote(const std::string& board, int bright, const std::optional<Hint>& hint,
             const platform::Clock& clock = platform::Clock::system());
// The hint state, each read as a whole value (any thread).
Hint note();
std::string noteBoard();
double noteUntil();  // seconds since 1970; the hint shows while this is later than now
// Back to the empty state (tests and self-tests).
void resetNote();

// The hint for the lamp switches the probe found, or none.
std::optional<Hint> lampHint(int dual, uint8_t open, bool decoOff);

// A decoration zone the keyboard reports.
struct DecoArea {
    int area;
    int rows;
    int cols;
    bool operator==(const DecoArea&) const = default;
};
// The zones of a 02 08 reply.
std::vector<DecoArea> decoAreas(const std::optional<std::vector<uint8_t>>& reply);
// For each LED of a rows x cols zone, in row-major order, the key LED slots
// whose colours it shows.
std::vector<std::vector<int>> decoSample(const KeySlots& keys, int rows, int cols);

}  // namespace Eweadn

// The link of the Eweadn keyboards, in one of two ways chosen by the model:
//  - direct drive: after a probe of the keyboard the colours stream as 05 05
//    packets; the keyboard keeps its own mode and colour table, and only its
//    settings record is written back when the link lets go;
//  - colour-table takeover (the DK boards, and any product id the table does
//    not know): the settings and the nine stored colour-table pages are read
//    and kept, the keyboard is switched to mode 0x14, and every frame is
//    written into the colour table with 05 04 packets; the table and the
//    settings go back when the link lets go.
// What the hand-back would write is also kept in the settings store
// ("<tag>.pendingBack", OwedReports) from the take-over (or the probe) until
// a hand-back wrote all of it, so that one cut short (a keyboard that stopped
// answering at quit) is finished at the next start: by the launch, or by the
// next take-over before it reads anything.
// Every packet passes Eweadn::safe first. The decoration zones of some
// direct models show the average colour of the keys above them.
//
// The link runs on the link core. Every call comes from the board's player
// thread, each write under the core's fence; the device's callbacks run on
// that thread's run loop while the link waits. The quit writes what was
// saved back after the player's last write, on the open handle or one
// opened for it.
class EweadnLink final : public FrameLink {
  public:
    using Bytes = std::vector<uint8_t>;

    // Waits and gaps, in seconds.
    static constexpr double kOpenGap = 1.0;
    static constexpr double kProbeWait = 0.3;
    static constexpr double kPageWait = 0.06;
    static constexpr double kRefreshWait = 0.05;
    static constexpr double kRefreshGap = 3.0;
    static constexpr double kSameGapDirect = 0.15;
    static constexpr double kSameGapTable = 1.0;
    static constexpr double kQuitGap = 0.005;
    // Between the reports of a hand-back an earlier run left owed.
    static constexpr double kOwedGap = 0.02;

    enum class State {
        closed,  // no device; the next send tries to open one (at most once a second)
        open,    // device open, not yet probed or taken over
        ready,   // probed (direct drive) or taken over (colour table): frames go out
    };

    EweadnLink(int pid, KeySlots keys, ExtraLeds extra, std::string tag,
               std::shared_ptr<LinkTime> time = LinkTime::system());
    ~EweadnLink() override;
    EweadnLink(const EweadnLink&) = delete;
    EweadnLink& operator=(const EweadnLink&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    // The process is ending and the keyboard was given back: the link stays
    // silent from now on.
    bool closing() const { return core_.quitting(); }
    double frameInterval() const override;
    bool selfPaced() const override { return pid_ == Eweadn::nexusPid; }

    // One request through the whitelist, as every packet the link sends:
    // the reply, an empty list when none came within `wait` seconds, none
    // when the packet was refused (with a log line) or could not be written.
    std::optional<Bytes> request(std::span<const uint8_t> packet, double wait) {
        return req(packet, wait);
    }

    bool direct() const { return direct_; }
    State state() const { return state_; }
    // The decoration zones the last probe found: (area, key slots per zone LED).
    struct Deco {
        int area;
        std::vector<std::vector<int>> leds;
    };
    const std::vector<Deco>& decos() const { return decos_; }
    const std::optional<Eweadn::Hint>& lampHint() const { return lampHint_; }
    std::optional<Bytes> directBase() const;
    std::optional<Bytes> base() const;

  private:
    // What the link must give back, readable from any thread.
    struct Saved {
        mutable std::mutex mu;                    // guards base, table and directBase
        std::optional<Bytes> base;                // takeover: the settings reply
        std::optional<std::vector<Bytes>> table;  // takeover: the nine colour-table pages
        std::optional<Bytes> directBase;          // direct drive: the settings record
    };

    void setState(State s);
    bool opened();
    // Closes the device on the link's own account (no unplugging).
    void drop();
    void gone();
    platform::HidHandle* dev() const { return core_.dev(); }
    // A request and its reply: the reply, an empty list when none came in
    // time, none when the packet was refused or could not be written.
    std::optional<Bytes> req(std::span<const uint8_t> packet, double wait);
    // Writes a report at once without waiting; false (and the device
    // dropped) when the write fails.
    bool writeNow(std::span<const uint8_t> report);
    bool takeover();
    bool probe();
    void probeDecos(bool& decoOff);
    void refreshBase(double wait);
    bool sendFrame(const Frame& frame);
    void releaseNow();
    // Writes what was saved back to the open keyboard and forgets it.
    void writeBack(const std::string& when);
    bool sendDirect();
    bool sendTable();
    void restore();
    // The quit's write-back on the open handle.
    void quit(platform::HidHandle& dev);
    // The reports the hand-back writes for what is saved now.
    std::vector<OwedReport> owedReports() const;
    // Stores what the hand-back owes now; called only when that changes.
    void keepDebt();
    // Writes back what a hand-back of an earlier run left owed, before the
    // keyboard's state is read; false (the device dropped) when it could
    // not.
    bool payDebt();
    void log(const std::string& text) const { core_.log(text); }

    const int pid_;
    const KeySlots keys_;
    const ExtraLeds extra_;
    const std::string tag_;
    const std::shared_ptr<LinkTime> time_;
    const bool direct_;
    const std::shared_ptr<Saved> saved_ = std::make_shared<Saved>();

    State state_ = State::closed;  // changed by setState() only
    // Player thread under the core's fence, or the quit once it is idle.
    bool dropping_ = false;
    // The input callback and the waits run on this thread, so the reply
    // needs no lock. Shared with the callback, which may outlive a handle.
    std::shared_ptr<Bytes> reply_ = std::make_shared<Bytes>();
    std::array<uint8_t, EweadnProto::kFrameBytes> f_{};
    std::array<uint8_t, EweadnProto::kFrameBytes> prev_{};
    bool havePrev_ = false;
    EweadnCodec::Report report_{};
    double lastSent_ = LinkTime::past;
    double lastBaseRead_ = LinkTime::past;
    bool loggedOdd_ = false;
    // What was saved belongs to a keyboard that went away before it got it
    // back: written back as soon as it is open again.
    bool owed_ = false;
    // What a hand-back cut short still owes, kept on disk.
    const OwedHandBack debt_{Eweadn::owedKey(tag_)};
    std::vector<Deco> decos_;
    std::optional<Eweadn::Hint> lampHint_;
    NexusFramePacer nexusPacer_;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
