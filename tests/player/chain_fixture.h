#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "boards/board.h"
#include "boards/key_activity.h"
#include "boards/keymap_layer_hint.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"
#include "player/light_player.h"
#include "player_fixture.h"

namespace ovik::playertest {

// A layer-hint source whose held layer key the test sets: `show` is reported
// to early asks at once and to the others from its `since` on.
class ScriptedHint : public KeymapLayerHint {
  public:
    explicit ScriptedHint(const platform::Clock& clock) : clock_(clock) {}

    std::optional<Show> show;

    bool active(int64_t /*vid*/, int64_t /*pid*/, bool early, Show& out) const override {
        if (!show) return false;
        if (!early && clock_.now() < show->since) return false;
        out = *show;
        return true;
    }

    // A press of layer key `layerKey` with these (usage, category) actions,
    // due at once.
    void press(int64_t seq, int64_t layerKey, std::vector<std::pair<int64_t, int64_t>> codes,
               double since, std::string profile = "*") {
        auto e = std::make_shared<Entry>();
        e->layerKey = layerKey;
        e->codes = std::move(codes);
        e->mode = "win";
        Show s;
        s.seq = seq;
        s.profile = std::move(profile);
        s.entry = std::move(e);
        s.since = since;
        show = std::move(s);
    }
    void release() { show.reset(); }

  private:
    const platform::Clock& clock_;
};

// A recording link that can run a hook once, when the player next gives it
// its key-change hint (the first call of the hand-over of a frame) or hands
// the keyboard back after a stop.
class HookLink : public RecordingLink {
  public:
    std::function<void()> onHint;
    std::function<void()> onStopped;
    void hint(bool keysChanged) override {
        RecordingLink::hint(keysChanged);
        once(onHint);
    }
    void stopped() override {
        RecordingLink::stopped();
        once(onStopped);
    }

  private:
    static void once(std::function<void()>& hook) {
        if (!hook) return;
        auto fn = std::move(hook);
        hook = nullptr;
        fn();
    }
};

// A board of four letter keys on one row (slots 0..3, usages A..D), the
// number row "1".."0" above them (slots 10..19, usages 30..39) and nothing on
// the other slots.
inline std::shared_ptr<Board> chainBoard(const std::string& id,
                                         std::function<std::shared_ptr<FrameLink>()> factory,
                                         bool mono = false) {
    KeySlots keys;
    for (int i = 0; i < 4; ++i) {
        keys.push_back(
            KeySlot{i, std::string(1, char('A' + i)), 4 + i, Rect{20.0 + i * 40, 120, 36, 36}});
    }
    for (int d = 0; d < 10; ++d) {
        keys.push_back(
            KeySlot{10 + d, std::to_string((d + 1) % 10), 30 + d, Rect{20.0 + d * 40, 40, 36, 36}});
    }
    auto b = std::make_shared<Board>(id, "Chain " + id, keys, 0x1234, 0x5678, -1,
                                     "lights." + id + ".", std::move(factory), [] { return true; });
    if (mono) b->whiteOnly();
    return b;
}

// The three bytes of a slot.
inline std::array<int, 3> px(const Frame& f, int64_t slot) {
    const size_t p = size_t(slot) * 3;
    return {f[p], f[p + 1], f[p + 2]};
}
using Px = std::array<int, 3>;

// A frame with the given slots set and every other byte 0.
inline Frame frameWith(std::initializer_list<std::pair<int64_t, Px>> pixels) {
    Frame f(kFrameBytes, 0);
    for (const auto& [slot, c] : pixels) {
        const size_t p = size_t(slot) * 3;
        f[p] = uint8_t(c[0]);
        f[p + 1] = uint8_t(c[1]);
        f[p + 2] = uint8_t(c[2]);
    }
    return f;
}

// An effect that renders one fixed frame.
inline ReactiveEffect fixedFx(const std::string& name, Frame frame, bool ambient,
                              bool music = false) {
    ReactiveEffect fx;
    fx.name = name;
    fx.ambient = ambient;
    fx.music = music;
    fx.render = [frame](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
        return frame;
    };
    return fx;
}

// A player on a chain board with its own clock, key activity, recording link
// and scripted layer hint; no thread, the test steps it.
struct ChainRig {
    // `shape` sets what the board's family declares, before the player reads it.
    explicit ChainRig(const std::string& id = "chainkb", bool mono = false,
                      LightPlayer::Env extra = {}, const std::function<void(Board&)>& shape = {}) {
        link = std::make_shared<HookLink>();
        board = chainBoard(
            id, [l = link] { return l; }, mono);
        if (shape) shape(*board);
        extra.clock = &clock;
        extra.activity = &activity;
        extra.spawnThread = false;
        extra.layerHints = &hint;
        if (!extra.decode) extra.decode = readAtOnce;
        player = LightPlayer::make(board, extra);
    }
    ~ChainRig() { player.reset(); }

    Frame lastFrame() const {
        std::lock_guard g(link->mu);
        return link->frames.empty() ? Frame{} : link->frames.back();
    }

    HookClock clock;
    KeyActivity activity{clock};
    ScriptedHint hint{clock};
    std::shared_ptr<HookLink> link;
    std::shared_ptr<Board> board;
    std::shared_ptr<LightPlayer> player;
};

}  // namespace ovik::playertest
