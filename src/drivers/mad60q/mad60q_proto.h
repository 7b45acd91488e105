#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "drivers/common/key_tables.h"

namespace ovik {

// One weighted key slot of a blend-table entry.
struct BlendPair {
    int64_t slot = 0;
    double w = 0;
    bool operator==(const BlendPair&) const = default;
};
// Indexed by layout position; the first pair is the position's own key.
using BlendTable = std::vector<std::vector<BlendPair>>;

// One model of the MAD60Q family (vendor 0x28E9, report 6).
struct Fgg2Model {
    std::string tag;
    int pid = 0;
    int layoutN = 0;
    BlendTable blend;
    bool tuned = false;
    double pace = 0.033;
    double keepAlive = 0.2;
    bool fullFrames = true;

    static const Fgg2Model& quattro();
    static const Fgg2Model& titan68();
    static Fgg2Model mad60v2(int pid);
    static Fgg2Model mad68v2(int pid);
    static const Fgg2Model& mad75dual();
    static const std::vector<int>& mad60v2Pids();
    static const std::vector<int>& mad68v2Pids();
    static const std::vector<int>& mad68v2DualPids();
    static const BlendTable& mad60v2Blend();
    static const BlendTable& mad68v2DualBlend();
};

// One LED of a connected keyboard and the key slots that colour it.
struct Mad60QLed {
    int64_t led = 0;
    int64_t own = 0;
    double ownW = 1;
    std::vector<BlendPair> nbrs;
};

namespace Mad60Q {

inline constexpr int vid = 0x28E9;
inline constexpr int pid = 0x3213;
inline constexpr uint8_t rid = 6;
inline constexpr int layoutN = 283;
inline constexpr double pace = 0.025;
inline constexpr double ackWait = 0.06;
inline constexpr std::array<uint8_t, 4> allowed = {0x12, 0x21, 0x1D, 0x1E};
inline constexpr const char* blendKey = "lights.mad60q.ledBlend";

const HidHelpers::KeyMapWithLeds& map();
const HidHelpers::KeyMapWithLeds& titanMap();
const HidHelpers::KeyMapWithLeds& mad60v2Map();
const HidHelpers::KeyMapWithLeds& mad75dualMap();
const BlendTable& blend();

// The "blend" (or, failing that, "entries") table of a resource file;
// empty when the file is missing or of another shape.
BlendTable loadBlend(const std::string& name, const KeyMap::Finder& finder = KeyMap::find);
// The 64-byte packet of a command, or none when refused.
std::optional<std::vector<uint8_t>> pkt(uint8_t cmd, int par, int len,
                                        std::span<const uint8_t> data);

}  // namespace Mad60Q

namespace Mad60QBlend {
inline constexpr double dark = 8;
inline constexpr double ownMin = 0.75;
double lum(double r, double g, double b);
std::optional<Mad60QLed> make(int64_t led, const std::vector<BlendPair>& entry);
void apply(std::span<const uint8_t> frame, const std::vector<Mad60QLed>& leds, bool on, bool low,
           std::vector<uint8_t>& out);
}  // namespace Mad60QBlend

namespace Mad60QLow {
inline constexpr int knee = 80;
inline constexpr double gamma = 2.2;
const std::array<uint8_t, 256>& table();
}  // namespace Mad60QLow

namespace NearBlack {
inline constexpr int limit = 4;
void clean(std::span<uint8_t> frame);
}  // namespace NearBlack

}  // namespace ovik
