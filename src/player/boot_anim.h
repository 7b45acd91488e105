#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"

namespace ovik {

namespace platform {
class Clock;
}

// The start-up animation of the keyboards. This program draws none: its
// settings card is not offered (`visible` is false), its switch always reads
// off and the per-player tracker ends any run at the next frame without
// touching the frame. What stays is the settings and the tracker's queries:
// while a run is marked (only a preview marks one) the read-out and the layer
// hint stay off the keys and bar effects are drawn on the keys.
namespace BootAnim {

// Whether the lights page shows the start-up animation card.
constexpr bool visible = false;

constexpr const char* kEnabledKey = "lights.bootAnim";
constexpr const char* kStyleKey = "lights.bootAnimStyle";
constexpr const char* kOnPlugKey = "lights.bootAnimOnPlug";
constexpr const char* kOnLaunchKey = "lights.bootAnimOnLaunch";
constexpr const char* kOnWakeKey = "lights.bootAnimOnWake";

// The switch: reads false whatever is stored; writing stores it and logs.
bool enabled();
void setEnabled(bool on);
// The chosen style, 0 to 6 (0 when never written).
int64_t style();
void setStyle(int64_t s);
// When a run would start; each true when never written.
bool onPlug();
void setOnPlug(bool on);
bool onLaunch();
void setOnLaunch(bool on);
bool onWake();
void setOnWake(bool on);

// Style names by index.
const std::array<std::string_view, 7>& styles();

// Why a run would start.
enum class Reason { plug, launch, wake };
std::string_view text(Reason r);  // "插上", "启动", "唤醒"

// Called by every player when it is built; only the first call does anything:
// it records the launch time. (The computer's wakes reach noteWake() from the
// system's sleep notification, which this platform layer does not offer yet.)
void startObserving(platform::Clock& clock);
// Launch time, seconds since 1970; 0 before startObserving.
double launchAt();
// A wake of the computer at `at`: counted and its time kept.
void noteWake(double at);
struct Wake {
    int64_t seq = 0;  // wakes seen
    double at = 0;    // time of the last one
};
Wake wake();

// The board's keys as the animation would place them: five lists over the keys
// in their order. Centres are taken relative to the bounding box of all key
// rectangles (x over its width, y over its height), r is the distance from the
// middle with x scaled to the box's aspect, normalised to the largest, and ang
// its angle.
struct Geo {
    explicit Geo(const KeySlots& keys);
    std::vector<int64_t> ledSlots;  // not `slots`: Qt defines that word as a macro
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> r;
    std::vector<double> ang;
};

// One per player; consulted around every frame the player ships.
class Tracker {
  public:
    // The clock is read when a run is marked and when the link is seen down.
    explicit Tracker(platform::Clock& clock);

    bool isRunning() const;
    // Ends a marked run without a frame.
    void cancel();
    // Marks a run of the stored style for the lights page's preview.
    void preview(const std::string& boardId);
    // The player stopped sending (stopped, held or idle).
    void quietNow();
    // Before the read-outs of every shipped frame: ends a marked run. The
    // frame is left as it is; the geometry and brightness are not read.
    void mix(Frame& frame, const Geo& geo, double brightness);
    // After every send, with the link's connection state.
    void afterSend(bool up, const std::string& boardId);

    // Read-outs for tests and diagnostics, each under the lock.
    bool everUp() const;
    bool quiet() const;
    double downSince() const;
    int64_t wakeSeen() const;
    double lastAt() const;

  private:
    platform::Clock& clock_;
    mutable std::mutex lk_;  // guards every field below
    // Written under lk_; read without it by the every-frame calls, which
    // take the lock only when there is something to change.
    std::atomic<bool> running_{false};
    // The last send was up and nothing changed since: another up send with
    // the same wake count changes nothing.
    std::atomic<bool> steadyUp_{false};
    std::atomic<int64_t> steadySeen_{0};  // the wake count of that send
    double start_ = 0;
    int64_t style_ = 0;
    bool prevUp_ = false;
    bool everUp_ = false;
    bool quiet_ = false;
    double downSince_ = 0;
    double lastAt_ = -1e9;
    int64_t wakeSeen_ = 0;
    // A reason waiting for the keyboard and one to be logged once: kept for
    // the runs this program never starts, so always empty.
    std::optional<std::pair<Reason, double>> pending_;
    std::optional<Reason> deferredLog_;
};

}  // namespace BootAnim

}  // namespace ovik
