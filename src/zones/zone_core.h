#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "presets/custom_def.h"

namespace ovik {

// A board key as the zone logic sees it.
struct ZKey {
    int64_t slot = -1;
    int64_t code = 0;
    std::string name;
};

// The logic of custom zoned effects: key identities, quick zones, key
// assignment, rest colours, and the plan that resolves a definition against
// one board and composes its frame. Pure.
namespace ZoneCore {

inline constexpr const char* solidEffect = "纯色";

struct QuickKind {
    const char* id;
    const char* title;
};
extern const std::array<QuickKind, 7> quickKinds;

CustomDef::KeyId id(const ZKey& k);
std::vector<CustomDef::KeyId> quick(const std::string& kind, const std::vector<ZKey>& keys);
void assign(CustomDef& d, int zone, const std::vector<CustomDef::KeyId>& ids, bool add);
std::optional<int> zoneOf(const CustomDef& d, const CustomDef::KeyId& id);
std::array<uint8_t, 3> restRGB(const CustomDef& d);

// A definition resolved against one board's keys; never changes once built.
class Plan {
  public:
    Plan(const CustomDef& d, const std::vector<ZKey>& keys);

    struct SlotZone {
        int64_t slot;
        int zone;
    };
    struct Run {
        std::string effect;
        double speed;
    };
    std::vector<SlotZone> slotZone;
    std::vector<int> zoneFrame;
    std::vector<Run> renders;
    std::vector<std::optional<std::array<double, 3>>> tints;
    std::vector<bool> solid;
    std::array<uint8_t, 3> rest{};

    // Which runs some key of the board shows.
    std::vector<bool> used() const;
    // Builds the board frame from one frame per run (empty for runs not
    // rendered); overwrites every byte of `out`.
    void compose(const std::vector<Frame>& frames, Frame& out) const;
};

}  // namespace ZoneCore

}  // namespace ovik
