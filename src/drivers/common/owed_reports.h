#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "drivers/common/link_time.h"
#include "drivers/common/owed_hand_back.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// One report a keyboard's hand-back writes, as it goes out: its type, its
// report id and its bytes, laid out as HidHandle::setReport takes them.
struct OwedReport {
    platform::HidReportType type = platform::HidReportType::output;
    uint8_t id = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const OwedReport&) const = default;
};

// A hand-back kept as the reports it writes: for a family whose hand-back is
// a fixed run of writes known once the take-over read what the keyboard
// kept (its own effect, brightness, colours), so that a hand-back cut short
// is finished later by writing the same reports, wherever the keyboard is
// found first (the next take-over or the launch's finishing).
//
// The text comes back from the settings file, which anything may have
// changed: `allowed` is the family's own list of what its hand-back may
// write, and a debt holding any other report is set aside unwritten.
namespace OwedReports {

// The longest debt kept: beyond it the text is refused on both sides.
inline constexpr size_t kMaxReports = 256;
inline constexpr size_t kMaxBytes = 1024;

// A family's list of what its hand-back writes: a test of each report, or
// of the whole list where the hand-back writes a fixed run (so that no
// order, count or mix it never writes passes), or of the list and the
// interface it is about to go to (whose report length the hand-back pads
// to). Empty lets everything by.
class Allowed {
  public:
    using Each = std::function<bool(const OwedReport&)>;
    using List = std::function<bool(const std::vector<OwedReport>&)>;
    using OnIface =
        std::function<bool(const std::vector<OwedReport>&, const platform::HidDeviceInfo&)>;

    Allowed() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Allowed> &&
                 std::is_invocable_r_v<bool, F&, const OwedReport&>)
    Allowed(F&& each) : each_(std::forward<F>(each)) {}  // NOLINT: a test of each report
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Allowed> &&
                 !std::is_invocable_v<F&, const OwedReport&> &&
                 std::is_invocable_r_v<bool, F&, const std::vector<OwedReport>&>)
    Allowed(F&& list) : list_(std::forward<F>(list)) {}  // NOLINT: a test of the list
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Allowed> &&
                 std::is_invocable_r_v<bool, F&, const std::vector<OwedReport>&,
                                       const platform::HidDeviceInfo&>)
    Allowed(F&& onIface) : onIface_(std::forward<F>(onIface)) {}  // NOLINT: list and interface

    bool operator()(const std::vector<OwedReport>& reports,
                    const platform::HidDeviceInfo& iface) const;
    explicit operator bool() const { return each_ || list_ || onIface_; }

  private:
    Each each_;
    List list_;
    OnIface onIface_;
};
using Log = std::function<void(const std::string&)>;

// One line per report, "o|f|i <id> <bytes>" in upper-case hex, joined by
// '\n'; empty for none. Refuses (none) what parse() would refuse.
std::optional<std::string> text(const std::vector<OwedReport>& reports);
// The reports of text(); none for anything else.
std::optional<std::vector<OwedReport>> parse(const std::string& text);

// Keeps `reports` as what the keyboard is owed (over anything kept before).
// False, keeping nothing new, for a list text() refuses.
bool keep(const OwedHandBack& owed, const std::vector<OwedReport>& reports);

// Writes what `owed` stores on `dev`, `gap` seconds apart by `time`, and
// clears it once all went out. True when nothing is owed any more (paid,
// nothing stored, or unreadable or not allowed: then the text is moved to
// "<key>.damaged" and logged); false at the first write that fails, the debt
// kept for a later attempt. The caller holds the key's turn.
bool pay(platform::HidHandle& dev, const OwedHandBack& owed, const Allowed& allowed,
         LinkTime& time, double gap, const Log& log);

// How settle() left what was stored: nothing was; all of it was written;
// it was set aside unwritten (a value that is no text, a text parse()
// refuses, or a report `allowed` refuses: moved to "<key>.damaged", a line
// logged); a write failed, the debt kept.
enum class Settled { nothing, paid, setAside, failed };
// pay(), telling which. With `clearPaid` false a debt written in full stays
// stored, for a caller whose hand-back goes on after these reports to clear
// once the rest is done too.
Settled settle(platform::HidHandle& dev, const OwedHandBack& owed, const Allowed& allowed,
               LinkTime& time, double gap, const Log& log, bool clearPaid = true);

// A take-over's paying, before it reads what the keyboard keeps: done when
// nothing is owed any more (nothing stored, or pay() settled it); later
// while the launch is writing it just then (the next attempt finds it done);
// failed when a write failed, the debt kept. A launch whose hand-back goes
// on after the reports keeps the debt stored until all of it is done
// (settle() with `clearPaid` false), so no take-over comes in between.
enum class FirstPay { done, later, failed };
FirstPay payFirst(platform::HidHandle& dev, const OwedHandBack& owed, const Allowed& allowed,
                  LinkTime& time, double gap, const Log& log);

// The last run's debt as a take-over that pays it once per link meets it:
// only the link's first take-over finds that debt; what is stored later is
// this run's own, which the hand-back writes. Player thread (the link's).
class FirstDebt {
  public:
    // Before a take-over reads what the keyboard keeps: true once nothing of
    // the last run is owed (nothing stored, or paid now or before); false
    // while the launch is writing it just then, without a device, or at a
    // write that failed (the debt kept). The take-over then fails, and the
    // next one pays.
    bool pay(platform::HidHandle* dev, const OwedHandBack& owed, const Allowed& allowed,
             LinkTime& time, double gap, const Log& log);

  private:
    bool paid_ = false;  // the last run's debt was looked for and is paid
};

// How a family finds and pays its keyboard's debt at a start.
struct Launch {
    std::string key;                                 // "<tag>.pendingBack"
    std::string tag;                                 // the log tag
    std::function<platform::HidDeviceRef()> find;    // the interface the reports go to
    Allowed allowed;
    double gap = 0.02;
    // A keyboard another user of its interface is asking just then (a
    // presence probe) is not found: it is looked for this many times, this
    // many seconds apart, before its debt is left to the take-over.
    int looks = 4;
    double lookGap = 0.5;
};
// Registers the launch's finishing of `launch.key` (OwedHandBack::atLaunch):
// finishLaunch() on the real clock.
void atLaunch(Launch launch);
// The launch's finishing itself: for each keyboard owing under `launch.key`
// it takes the launch's turn (none once a take-over had the key), finds that
// keyboard (the family's `find`, seeing only that keyboard's interfaces),
// opens it and pays with the family's list; a keyboard not found in `looks`
// looks keeps its debt for the take-over when it comes. Waits on `time`.
// Any thread but the GUI's.
void finishLaunch(const Launch& launch, LinkTime& time);
// finishLaunch() on the real clock.
void finish(const Launch& launch);

}  // namespace OwedReports

}  // namespace ovik
