#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/transform.h"

namespace ovik {

class Lights;
namespace platform {
class Clock;
}

// Which boards are present, and copying one board's effect, look and
// automatic-music settings to the other present boards: once by the sync
// button, or after every change while "lights.autoSync" is on. Main thread.
class LookSync {
  public:
    explicit LookSync(Lights& lights) : lights_(lights) {}
    LookSync(const LookSync&) = delete;
    LookSync& operator=(const LookSync&) = delete;

    // --- Copying to the other keyboards. Every value that reaches another
    // board is held inside the bounds of its control or option first: a
    // value this board took from a hand-edited file or an import never
    // spreads.
    static bool autoSync();  // "lights.autoSync"
    // The controllers whose board is present, in creation order, as the
    // last scan found them. A scan (every board asked, on a worker) starts
    // when the answers are `maxAge` seconds old (0: at once) or a controller
    // was made since the last one, unless one is on its way; its answers
    // reach the main thread through the main queue. The caller never waits.
    // Each scan's answers tell every controller whether its board is there
    // (presenceSeen).
    static std::vector<std::shared_ptr<Lights>> presentBoards(double maxAge = 2);
    // Asks every board now and calls `then` on the main thread with the
    // controllers whose board answered present, once a scan that started
    // after this call has come back (a scan already on its way is followed
    // by a fresh one). For work that must see a board that just arrived.
    using PresentFn = std::function<void(const std::vector<std::shared_ptr<Lights>>&)>;
    static void afterFreshScan(PresentFn then);
    // The presence cache's clock; null: the system clock.
    static void setPresenceClock(platform::Clock* clock);
    // Where the presence scans run (tests); none: a worker of their own.
    using PresenceScanner = std::function<void(std::function<void()>)>;
    static void setPresenceScanner(PresenceScanner scanner);
    // Whether a look at the devices has answered for every controller made
    // so far (presentBoards() then stands for the devices).
    static bool presenceKnown();
    // Tests: forget the answers and any scan on its way.
    static void resetPresenceForTesting();
    // presentBoards() without this controller.
    std::vector<std::shared_ptr<Lights>> otherBoards(double maxAge = 2) const;
    // Only the visible page copies, and never while a copy runs.
    bool autoSyncFromHere() const;
    // Plays another board's effect here with its look: `last` in the form
    // of "last", the source player's overlay name and look. False, with
    // nothing changed, when the effect does not exist on this board.
    bool applySync(const std::string& last, const std::optional<std::string>& overlay, double speed,
                   double bright, double ovSpeed, double ovGain, const Transform& t,
                   const Lights& from);
    // The automatic copies: the effect (after every remember), the look
    // (after every look handler) and the automatic-music settings.
    void autoSyncEffect();
    void autoSyncParams();
    void autoSyncMusic();
    // An option panel's change: stored for this board and, while copying
    // runs from here, for every other present board.
    void optionChanged(const std::string& key, const std::string& value);
    // Every effect option value of this board, stored for the target.
    void copyEffectOpts(Lights& target) const;
    // The automatic-copy switch; returns whether the sync button shows.
    bool autoSyncChanged(bool on);
    // The sync button: copies to every present board and returns the title
    // the button shows until kSyncTitleBack seconds later.
    std::string syncTapped();
    static constexpr const char* kSyncTitle = "同步到其他设备";
    static constexpr double kSyncTitleBack = 2.5;

    // Set while one board copies to the others, so the copies do not copy
    // back. Main thread.
    static inline bool propagating_ = false;

  private:
    // Takes another board's look (what autoSyncParams copies).
    void takeLook(const Lights& from);

    Lights& lights_;
};

}  // namespace ovik
