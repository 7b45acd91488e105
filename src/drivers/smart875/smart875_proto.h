#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_slot.h"
#include "drivers/common/owed_reports.h"

namespace ovik {

// The SMART875 boards that speak VIA over raw HID and show one colour for
// the whole board: ids, key map, request whitelist and report size, the
// colour mixer that reduces a frame to one hue, saturation and brightness,
// and the texts of the note the lights page shows after a take-over.
namespace Smart875Via {

inline constexpr int vid = 0x414B;
inline constexpr std::array<int, 2> pids = {0x6390, 0x6391};
inline constexpr const char* hint =
    "只支持整板单色：只支持插线（CABLE "
    "档）；大部分逐键灯效会变成整板一个颜色，音乐律动只会整板明暗变色";
inline constexpr const char* noteTitle = "只支持整板单色";
inline constexpr const char* noteDetail =
    "大部分逐键灯效会变成整板一个颜色，音乐律动只会整板明暗变色";

const KeySlots& keys();

bool allowed(std::span<const uint8_t> request);
// A request as the 32-byte output report that carries it (cut or filled
// up with 0).
std::vector<uint8_t> padded(std::span<const uint8_t> request);

// Whether a report kept from a hand-back cut short may be written back: a
// 32-byte output report (id 0) holding one of the hand-back's writes (hue
// and saturation 07 03 04, brightness 07 03 01, effect 07 03 02), zeros
// after it.
[[nodiscard]] bool owedReport(const OwedReport& report);
// Where a board's debt of a hand-back cut short is kept.
inline std::string owedKey(const std::string& tag) {
    return tag + ".pendingBack";
}

// One colour for a whole frame, steady from frame to frame.
class Mixer {
  public:
    struct HSV {
        uint8_t h = 0, s = 0, v = 0;
        bool operator==(const HSV&) const = default;
    };
    HSV mix(std::span<const uint8_t> frame, std::span<const int64_t> keySlots);
    void reset();
    static double hue(double r, double g, double b);

    std::optional<int> lastBin() const { return lastBin_; }

  private:
    std::optional<int> lastBin_;
    std::pair<uint8_t, uint8_t> lastHS_{0, 0};
};

}  // namespace Smart875Via

}  // namespace ovik
