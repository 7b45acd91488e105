#pragma once

namespace ovik {

// How long a player thread waits after a frame. Pure: the step gathers the
// facts, these say the wait.
namespace waits {

// The shortest wait after a shipped frame: even a step that ran late leaves
// the processor alone this long before it renders again.
constexpr double kLeast = 0.006;
// A link that paces its own frames gets the player's waits this short.
constexpr double kSelfPaced = 0.002;
// The waits after a frame drawn over (overlay, game layer) and after a frame
// of a moving clip, for a link that does not pace itself: they keep a clip or
// an overlay near 40 frames a second whatever the link's own rate.
constexpr double kOverlay = 0.024;
constexpr double kClip = 0.022;
// Bar frames go out about 30 times a second.
constexpr double kBarInterval = 0.032;
// A still picture with nothing changing over it is sent again this often.
constexpr double kStill = 0.4;
constexpr double kQuickStill = 0.1;  // for boards that want it sooner (Board::quickStill)
// A board that went away: its player rests until a command or its return
// ends the rest, so a keyboard left unplugged all day costs no wake.
constexpr double kAway = 86400.0;
// A stopped player, with nothing to show, rests as long: every command that
// gives it something to do ends the rest. Only while the board's family keeps
// its play mode on (the calibration window drives the keyboard), which no
// command announces the end of, does it ask the family again this often.
constexpr double kStopped = kAway;
constexpr double kPlayModeAgain = 0.2;

// What ends a clip step.
struct Wait {
    enum class Kind {
        Frame,  // the link's frame interval from this frame's deadline
        For,    // `seconds` that no command cuts short
        Rest,   // `seconds` that any command cuts short
        None,   // the self-paced link paced the frame itself
    };
    Kind kind = Kind::None;
    double seconds = 0;
};

// The facts a clip step's wait is chosen by.
struct ClipFacts {
    bool atLinkPace = false;  // Board::clipsAtLinkPace
    bool drawnOver = false;   // the overlay or the game layer drew over the clip
    bool moving = false;      // the clip has more than one frame
    bool busy = false;        // the start-up animation, the layer hint, a fade or the read-out
    bool selfPaced = false;   // FrameLink::selfPaced
    bool slotted = false;     // the self-paced link paced this frame itself
    bool quickStill = false;  // Board::quickStill
};

constexpr Wait afterClip(const ClipFacts& f) {
    using K = Wait::Kind;
    if (f.atLinkPace) {
        if (f.drawnOver || f.moving || f.busy) return {K::Frame, 0};
        return {K::Rest, kStill};
    }
    // Something drawn over the clip goes at the overlay's rate, a moving clip
    // at the clip rate; a self-paced link keeps the player's own waits short
    // and, once it paced the frame itself, gets none.
    if (f.drawnOver) return f.slotted ? Wait{} : Wait{K::For, f.selfPaced ? kSelfPaced : kOverlay};
    if (f.moving) return f.slotted ? Wait{} : Wait{K::For, f.selfPaced ? kSelfPaced : kClip};
    // A still picture is refreshed at the clip rate only while something on
    // top of it changes, otherwise now and then.
    if (f.busy) return {K::For, f.selfPaced ? kSelfPaced : kClip};
    return {K::Rest, f.quickStill ? kQuickStill : kStill};
}

}  // namespace waits
}  // namespace ovik
