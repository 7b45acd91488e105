#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "boards/board.h"
#include "boards/side_bar.h"

namespace ovik {

// A brightness factor (0..2, 1 = unchanged) per board for its light-strip and
// side-bar LEDs, apart from the keys. Stored under the board's settings prefix
// + "stripBright" and cached per prefix, so the store is read once per prefix.
// Callable from any thread: drivers scale their strip LEDs on the player
// threads while the lights page reads and writes the factor.
class StripBright {
  public:
    static constexpr const char* kField = "stripBright";

    static double get(const std::string& prefix);
    // Limited to 0..2; not-a-number counts as 1.
    static void set(const std::string& prefix, double value);

    // Scales the listed LEDs (3 bytes each, LED i at bytes 3i..3i+2) of a frame
    // of any length by the prefix's factor. LEDs that are negative or past the
    // frame's end are skipped. `leds` is any range of LED indices, e.g.
    // std::views::iota(first, end).
    template <typename Leds>
    static void apply(std::span<uint8_t> frame, const Leds& leds, const std::string& prefix) {
        const double f = get(prefix);
        if (f == 1.0) return;
        for (const auto led : leds) scaleLed(frame, static_cast<int64_t>(led), f);
    }
    static void apply(std::span<uint8_t> frame, std::initializer_list<int64_t> leds,
                      const std::string& prefix) {
        apply<std::initializer_list<int64_t>>(frame, leds, prefix);
    }
    // The same for the LEDs first .. end - 1. (A loop of its own rather than
    // an iota view, which clang 14, the fuzz builds' compiler, cannot take
    // from this standard library.)
    static void apply(std::span<uint8_t> frame, int64_t first, int64_t end,
                      const std::string& prefix) {
        const double f = get(prefix);
        if (f == 1.0) return;
        for (int64_t led = first; led < end; ++led) scaleLed(frame, led, f);
    }

    // Whether the lights page offers the control for a board: always for a
    // side bar of the usual kind; for the K99 V3 bar (cmd 0xDD) once its
    // side-light firmware has been seen (`k99FwSeen`); for a board without a
    // bar when its family declares a strip card (`stripCard`) and it says so.
    static bool shown(const std::optional<SideBar>& side, const std::function<bool()>& stripCard,
                      const std::function<bool()>& k99FwSeen);
    static bool shown(const Board& board, const std::function<bool()>& k99FwSeen) {
        return shown(board.side, board.stripCard, k99FwSeen);
    }

  private:
    static void scaleLed(std::span<uint8_t> frame, int64_t led, double f);
};

}  // namespace ovik
