#pragma once

#include <cstdint>
#include <optional>

#include "boards/frame_link.h"
#include "boards/key_slot.h"

// The level read-out: for a moment after the user changes brightness,
// saturation or another level, the picture dims and the number row "1" to "0"
// becomes a ten-key bar of the new value. Drawn into each outgoing frame only;
// it never touches the player's picture or settings.
namespace ovik::shaping {

constexpr double kOsdHold = 1.3;            // seconds at full strength
constexpr double kOsdFade = 0.3;            // seconds of fade-out after the hold
constexpr uint32_t kOsdDefault = 0x28FF5A;  // green
constexpr const char* kOsdOnKey = "lights.osdOn";
constexpr const char* kOsdColorKey = "lights.osdColor";

// Whether read-outs are shown at all ("lights.osdOn", default true).
bool osdOn();
void setOsdOn(bool on);
// Colour of the lit keys, 0xRRGGBB ("lights.osdColor", default green).
uint32_t osdColor();
void setOsdColor(uint32_t rgb);

// The player's read-out request (LookState::osd). A level below 0 means
// "show the brightness".
struct OsdFields {
    double at = 0;
    double lvl = -1;
};

// showBrightOSD / showLevelOSD: the fields to store under the player's lock,
// or nothing when read-outs are off. The level is limited to 0..1 and
// not-a-number shows as 1. Read the setting outside the player's lock.
std::optional<OsdFields> brightOsdRequest(double now);
std::optional<OsdFields> levelOsdRequest(double level, double now);

// A read-out requested at `at` is still on the keys at `now`.
bool osdShowing(double at, double now);

// What brightOSD reads of the player.
struct ReadoutInput {
    double bright = 1.0;       // LookState: the target, not the faded value
    OsdFields osd;             // LookState::osd
    bool playing = false;      // `_playing`
    bool bootRunning = false;  // the start-up tracker's isRunning
};

// Draws the read-out into an outgoing frame at `now`. `keys` are the board's
// keys (the number row is found by HID usage 30..39); a single-colour board
// (`mono`) shows white bars. Reads "lights.osdColor" only while showing.
void brightOSD(Frame& frame, const ReadoutInput& in, const KeySlots& keys, bool mono, double now);
// The same with the colour of the lit keys given (0xRRGGBB), for a caller
// that keeps the setting instead of reading it every frame.
void brightOSD(Frame& frame, const ReadoutInput& in, const KeySlots& keys, bool mono, double now,
               uint32_t color);

}  // namespace ovik::shaping
