#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "keymap/km_config.h"
#include "keymap/km_mapping.h"

namespace ovik {

class Board;

// A key that does not work as configured.
struct KMIssue {
    std::string profile;
    int64_t usage = 0;
    std::string layer;  // "Fn 层键" or "默认层"
    std::string why;
    bool operator==(const KMIssue&) const = default;
};

// What the event tap does with the keys it sees; built whole by every
// apply and never changed once published.
struct KMPlan {
    // What one trigger stands for.
    struct Trig {
        enum class Kind { layer, action };
        Kind kind = Kind::action;
        std::string profile;
        int64_t orig = 0;  // layer: the layer key's usage
        KMAction action;   // action: the resolved base-layer action
    };
    struct ModLayer {
        std::string profile;
        int64_t orig = 0;  // the usage the keyboard really sends
    };
    // By the virtual key code of the trigger usage.
    std::map<int64_t, Trig> triggers;
    // Profile id -> Fn-layer actions by the usage the tap sees.
    std::map<std::string, std::map<int64_t, KMAction>> fn;
    // By the virtual key code of a right-modifier layer key.
    std::map<int64_t, ModLayer> modLayers;
    // Some keyboard has plain swaps: on Linux nothing but the tap turns
    // them, so they need it as much as the triggers do.
    bool swaps = false;

    bool needsTap() const { return !triggers.empty() || swaps; }
};

// Turns the keymap configuration, the boards and what an apply learned of
// the machine into the plan the event tap reads and the spare trigger keys
// each profile's keys are moved onto. It reads the engine's configuration
// where it lies and keeps the boards; it touches no keyboard and no file.
// Main thread.
class KMPlanner {
  public:
    explicit KMPlanner(const KMConfig& config) : config_(config) {}
    KMPlanner(const KMPlanner&) = delete;
    KMPlanner& operator=(const KMPlanner&) = delete;

    void setBoards(std::vector<std::shared_ptr<const Board>> boards) {
        boards_ = std::move(boards);
    }

    std::optional<KMProfile> profile(const std::string& id) const;
    std::optional<KMProfile> profileFor(const KMDevice& device) const;
    int64_t layerKey(const KMProfile& profile, const KeySlots* keys) const;
    std::shared_ptr<const Board> board(int64_t vid, int64_t pid) const;
    const KeySlots* boardKeys(const KMProfile& profile) const;
    int64_t real(const KMProfile& profile, int64_t usage) const;

    // One apply's plan, before the keyboards are looked at.
    struct Planned {
        std::shared_ptr<KMPlan> plan = std::make_shared<KMPlan>();
        KMAllocation alloc;
        // The trigger keys were handed out (remapping active and the
        // keyboards ours to take): `alloc` is what to remember.
        bool allocated = false;
        std::vector<KMIssue> issues;
        std::string blocked;        // why remapping could not run
        std::vector<int64_t> used;  // the trigger keys handed out, pool order
    };
    // `active`: remapping is on and not paused; `trusted`: keyboards may be
    // taken over (else `problem` says why not); `memory`: the trigger keys
    // handed out before, which every key keeps while it can.
    Planned plan(bool active, bool trusted, const std::string& problem,
                 const KMAllocation& memory) const;

    // What one keyboard should hold of ours under `alloc`: the plain swaps
    // of its profile (only when `trusted`: without the tap a swap would sit
    // in the mapping and change nothing) and the moves of its keys onto
    // their trigger keys. Nothing while remapping is not `active`.
    struct Wanted {
        std::optional<KMProfile> profile;
        int64_t layerKey = 0;
        std::vector<KMMapping::Pair> pairs;
        std::map<int64_t, int64_t> trigPlan;  // trigger -> the key moved onto it
        bool swaps = false;                   // plain swaps among the pairs
        // A modifier layer key moved onto this trigger, by `layerPair`.
        std::optional<int64_t> layerTrigger;
        KMMapping::Pair layerPair;
    };
    Wanted wanted(const KMDevice& device, bool active, bool trusted,
                  const KMAllocation& alloc) const;

  private:
    std::vector<KMNeed> triggerNeeds() const;

    const KMConfig& config_;
    std::vector<std::shared_ptr<const Board>> boards_;
};

}  // namespace ovik
