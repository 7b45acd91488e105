#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/calibration.h"
#include "boards/frame_link.h"
#include "boards/idle_rule.h"
#include "boards/key_slot.h"
#include "boards/notice.h"
#include "boards/onboard_lights.h"
#include "boards/shared_keys.h"
#include "boards/side_bar.h"

namespace ovik {

struct HiveZone;  // a light-strip zone; defined with the light strips

// One supported keyboard model, as one way of reaching it (the same keyboard
// through its receiver and over its cable is two boards). Built once by the
// catalogue with the constructor and a chain of builders; nothing changes it
// afterwards, so every thread reads it without locks.
class Board {
public:
    using LinkFactory = std::function<std::shared_ptr<FrameLink>()>;
    using Presence = std::function<bool()>;
    using Alias = std::map<int64_t, int64_t>;  // reported HID usage -> usage whose slot it lights
    // The family's usage hint, asked anew at every call so notes of the
    // moment are current; none: the board has no hint. Main thread.
    using Hint = std::function<std::optional<std::string>()>;
    // The family's latest notice for the board, valid or not; none: nothing
    // was published. Any thread.
    using NoticeSource = std::function<std::optional<Notice>()>;
    // A setting its family offers on the board's page: reading it and
    // setting it. Main thread.
    struct Switch {
        std::function<bool()> on;
        std::function<void(bool)> set;
    };

    Board(std::string id, std::string title, KeySlots keys, int vid, int pid, int nkroID,
          std::string prefix, LinkFactory makeLink, Presence isPresent);

    const std::string id;
    const std::string title;
    const int vid;
    const int pid;       // 0: key capture matches any product of the vendor
    const int nkroID;    // -1: no NKRO report
    const std::string prefix;
    // What its family declares about its calibration file; set before the
    // keys below are read from it (calibrationFoldedAt()).
    Calibration::Traits calibration;
    // Both shared with every board of the same list.
    const SharedKeys baseKeys;  // as declared; the calibration's template
    SharedKeys keys;            // after calibration; set by the constructor and builders only
    Alias keyAlias;           // the calibration's aliases, then the Mac-mode swaps

    int64_t leds = 128;
    std::optional<std::string> product;
    std::optional<std::string> productLike;  // fragments joined by '|'
    bool mono = false;
    std::optional<SideBar> side;
    std::vector<std::shared_ptr<const HiveZone>> strips;

    // What the pages and the player offer beyond the keys; each family sets
    // these for its own boards.
    bool bars = false;             // plays the bar effects
    // The keyboard's own lighting, offered on the page ("板载灯效"); none: no such card.
    std::shared_ptr<const OnboardLights> onboardLights;
    bool stripCableOnly = false;   // its strip is written only over the cable
    bool clipsAtLinkPace = false;  // a clip is paced to the link's own frame interval
    bool quickStill = false;       // a still picture is resent more often
    bool latencyStats = false;     // its press-to-send delay and frame gaps are logged each minute
    bool resumesByItself = true;   // its last effect comes back without being asked
    // Its keyboard collection sits beside others on an interface whose
    // primary usage is another: key capture takes any interface that lists
    // the keyboard pair.
    bool keyboardAmongUsages = false;
    // How its keyboard interface reports keys, as key capture reads them.
    enum class KeyReports {
        // The boot report under report id 0, and under the NKRO id a bitmap
        // of usages 4 and up with no modifier byte.
        plain,
        // The boot report under report id 1, and under the NKRO id a
        // modifier byte before a bitmap of usages 4 to 223.
        bootAsReportOne,
        // Key state read element by element through the interface's report
        // descriptor.
        byElement,
    };
    KeyReports keyReports = KeyReports::plain;
    // Mice of its vendor carry a keyboard collection too: key capture leaves
    // out the interfaces whose output reports are 20 bytes or more, which
    // only the mice have.
    bool miceAmongItsInterfaces = false;
    // It is reached through a 2.4 GHz receiver: while it is absent, its
    // page says the receiver is not plugged in.
    bool viaReceiver = false;
    // Where its idle minutes are stored and whether it sleeps by itself.
    IdleRule idle;
    Hint hint;
    NoticeSource notice;
    Hint issue;  // the board's current problem, told on its page while it plays
    std::optional<Switch> blend;  // the LED blending card ("灯珠过渡")
    std::optional<Switch> dither;  // the stepped-colour card ("渐变防跳级")
    // Whether a board without a side bar offers its light strip's brightness
    // ("灯条"), asked whenever a page is built, so a firmware seen since
    // counts; empty: it has no such strip.
    std::function<bool()> stripCard;
    // A family that keeps the keyboard in a mode of its own while a player
    // drives it ends that mode here after playback stopped: the player asks at
    // every stopped step after playing until the call says the mode ended
    // (false: not now, as while the calibration window drives the keyboard).
    // Empty: nothing to end. Player thread.
    std::function<bool()> endPlayMode;

    const LinkFactory makeLink;
    const Presence isPresent;

    // Builders: each sets one field and returns this same board.
    Board& named(std::string p);
    Board& like(std::string p);
    Board& withLeds(int64_t n);
    Board& whiteOnly();
    Board& withSide(SideBar s);
    Board& withStrips(std::vector<std::shared_ptr<const HiveZone>> z);
    Board& hinted(Hint h);
    Board& hinted(std::string text);
    Board& withNotice(NoticeSource n);
    // A strip brightness card, always or while `shown` says so.
    Board& withStripCard(std::function<bool()> shown = [] { return true; });
    // Usages the keyboard swaps in Mac mode; the calibration's aliases win.
    Board& swapsInMacMode(const Alias& swaps);
    // A wireless keyboard that sleeps when untouched: 2 idle minutes unless stored.
    Board& sleepsWhenIdle();
    // Reached through a receiver (viaReceiver).
    Board& throughReceiver();
    // Its keys are reported as `reports` says (keyReports).
    Board& sendsKeys(KeyReports reports);
    // Its idle minutes are stored under `key` instead of its own.
    Board& idleMinutesUnder(std::string key);
    // Its measured map was built into the declared one at `stamp`
    // ("yyyy-MM-dd HH:mm"): a calibration file not later is ignored. Reads
    // the keys and aliases anew from the file under that rule.
    Board& calibrationFoldedAt(std::string stamp);
    // Its driver lights `leds` itself: the calibration adds no pair for them.
    Board& lightsItsOwnLeds(std::set<int64_t> leds);
    // The calibration walk starts at LED `slot`: those before it are no key.
    Board& calibrationStartsAt(int64_t slot);

    // The usage hint now, or none.
    std::optional<std::string> usageHint() const { return hint ? hint() : std::nullopt; }
    bool sameKeyboard(const Board& other) const;
    // The link the player uses: the driver's link with the board's extras.
    std::shared_ptr<FrameLink> calLink() const;

private:
    Alias macSwaps_;  // as swapsInMacMode() was given them
};

}  // namespace ovik
