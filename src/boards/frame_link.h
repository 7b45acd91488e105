#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace ovik {

// A frame: 3 bytes (red, green, blue) per LED slot, slot n at bytes 3n..3n+2.
// The player always hands links 384 bytes (128 slots); the calibration window
// may hand 3 x leds bytes.
using Frame = std::vector<uint8_t>;
constexpr size_t kFrameSlots = 128;
constexpr size_t kFrameBytes = kFrameSlots * 3;

// A bar frame: one height (0..6) per column of a bar effect.
using Bars = std::vector<uint8_t>;

// The one interface between a board's player and the code that talks to the
// keyboard. Every call but `connected()` happens on the board's player thread
// with no player lock held; `connected()` may be read from any thread at any
// time, so implementations keep it cheap and thread-safe.
class FrameLink {
public:
    virtual ~FrameLink() = default;

    // Whether the link currently reaches its keyboard.
    virtual bool connected() const = 0;
    // Show this frame; true when written or skipped as unchanged. Opens the
    // device on demand.
    virtual bool send(const Frame& frame) = 0;
    // Let the keyboard go and give it back its own lighting.
    virtual void release() = 0;
    // Playback has stopped; by default the same as release().
    virtual void stopped() { release(); }
    // Show a bar frame; false when the link has no bar mode.
    virtual bool sendBars(const Bars& /*bars*/) { return false; }
    // Preferred time between frames, in seconds.
    virtual double frameInterval() const { return 0.025; }
    // True when the link paces frames itself in beforeRender().
    virtual bool selfPaced() const { return false; }
    // Called once per shipped frame before send(): whether presses or held
    // keys changed since the previous shipped frame.
    virtual void hint(bool /*keysChanged*/) {}
    // Called before rendering, only for self-paced links. `newPress` is valid
    // only during the call. True when the link paced this frame itself.
    virtual bool beforeRender(const std::function<bool()>& /*newPress*/) { return false; }
};

// Accepts and drops every frame: the link of soak runs, which must never reach
// a keyboard.
class SoakLink final : public FrameLink {
public:
    bool connected() const override { return true; }
    bool send(const Frame&) override { return true; }
    void release() override {}
    void stopped() override {}
};

}  // namespace ovik
