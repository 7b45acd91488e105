#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keymap/km_planner.h"
#include "keymap/km_config.h"
#include "keymap/km_macro_kind.h"

namespace ovik {

// The function layer: for every key pressed while a layer key is held it
// decides whether the key means its layer action, the key itself, or the
// start of ordinary typing, and turns the layer key back into its own key
// when it was only tapped. A pure decision engine on the tap thread: events
// in, a list of outputs to carry out in order; an empty list drops the event.
//
// Keys with a layer action are held back for up to `hold`: released within
// it they fire the action as a tap, held longer they fire it held. A key
// without an action, pressed before any action fired, turns the layer into
// typing (the layer key types itself first) or, for a modifier layer key,
// into that plain modifier; pressed after an action fired it passes without
// the layer key's bits.
class KMLayerMachine {
  public:
    using Flags = uint64_t;

    struct Layer {
        std::string profile;
        int64_t orig = 0;  // usage of the layer key itself
        bool used = false;
        bool cancelled = false;
        bool heldMod = false;
        bool viaFlags = false;
        bool operator==(const Layer&) const = default;
    };

    struct Out {
        enum class Kind { pass, post, flush, act, caps };
        Kind kind = Kind::pass;
        int64_t vk = 0;                            // post, flush
        KMMacro::Kind post = KMMacro::Kind::down;  // post
        Flags flags = 0;                           // pass, post, flush, act
        KMAction action;                           // act
        bool down = false;                         // act
        std::string profile;                       // act
        bool operator==(const Out&) const = default;

        static Out passing(Flags f) {
            return Out{Kind::pass, 0, KMMacro::Kind::down, f, {}, false, {}};
        }
        static Out posting(int64_t vk, KMMacro::Kind k, Flags f) {
            return Out{Kind::post, vk, k, f, {}, false, {}};
        }
        static Out flushing(int64_t vk, Flags f) {
            return Out{Kind::flush, vk, KMMacro::Kind::down, f, {}, false, {}};
        }
        static Out acting(const KMAction& a, bool down, Flags f, const std::string& profile) {
            return Out{Kind::act, 0, KMMacro::Kind::down, f, a, down, profile};
        }
        static Out capsToggle() {
            return Out{Kind::caps, 0, KMMacro::Kind::down, 0, {}, false, {}};
        }
    };

    struct Pending {
        Flags flags = 0;
        double t = 0;  // seconds since 1970
    };

    static constexpr double hold = 0.2;
    // Every modifier bit: the eight device bits and the four generic flags.
    static Flags modBits();

    // The plan whose `fn` and `modLayers` apply; replaced on every event.
    std::shared_ptr<const KMPlan> plan;
    std::optional<Layer> layer;
    std::map<int64_t, Pending> pending;                  // by virtual key code
    std::map<int64_t, std::optional<KMAction>> decided;  // by virtual key code
    std::function<void(const std::string&)> log;

    std::vector<Out> key(int64_t vk, bool down, bool rep, Flags flags, double now);
    std::vector<Out> layerDown(const std::string& profile, int64_t orig, bool viaFlags);
    std::vector<Out> layerUp(Flags flags);
    std::optional<std::vector<Out>> flagsChanged(int64_t vk, Flags flags);
    std::vector<Out> tick(double now);
    std::vector<Out> forceRelease(const std::string& reason);
    void reset();
    bool hasPending() const { return !pending.empty(); }

  private:
    std::vector<Out> flushPending(Flags extra);
    static Flags strip(Flags flags, int64_t usage);
    static std::vector<Out> tapOriginal(int64_t usage, Flags flags);
    const KMAction* actionOf(const std::string& profile, int64_t usage) const;
    Flags layerFlags(Flags flags) const;
    std::string layerProfile() const { return layer ? layer->profile : std::string(); }
    void say(const std::string& line) const;
};

}  // namespace ovik
