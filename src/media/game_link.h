#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "media/game_state.h"
#include "media/lol_poller.h"
#include "platform/threads/clock.h"
#include "player/game_layer.h"

namespace ovik {

// The key groups the game layer draws on, for one key layout; built once
// per layout and never changed, so threads share it freely.
struct GameKeys {
    struct Pos {
        int64_t slot = 0;
        double x = 0, y = 0;
    };
    std::vector<int64_t> all;    // every slot, distinct, ascending
    std::vector<int64_t> num;    // number row, left to right
    std::vector<int64_t> fRow;   // function row (or the Q row), left to right
    std::vector<int64_t> wasd;   // W, A, S, D by horizontal centre
    std::optional<int64_t> r;    // the R key
    std::vector<Pos> pos;        // every key's centre, in key-list order
    std::vector<Pos> bottomPos;  // the Z row and below
    double cx = 0, cy = 0;       // centre of the key centres
    double pitch = 30;           // a typical key width
    double span = 0;             // half the diagonal of the key centres' box

    // From the cache, or built and cached.
    static std::shared_ptr<const GameKeys> of(const KeySlots& keys);
    static GameKeys build(const KeySlots& keys);
};

// A floating-point layer of colours (0..255) with straight alpha, one entry
// per LED slot.
struct GameCanvas {
    int64_t n = 0;
    std::vector<double> r, g, b, a;

    explicit GameCanvas(int64_t slotList);
    // The colour laid over slot i with opacity alpha (the new colour on top).
    void over(int64_t i, double cr, double cg, double cb, double alpha);
};

// The game layer: what happens in a running game, or in a scripted demo
// match, painted over every frame sent to a keyboard. One shared instance;
// the poller feeds it live data, the player draws it, the panel and the
// settings switch it.
class GameLink {
  public:
    struct Colour {
        double r = 0, g = 0, b = 0;
    };
    // What to draw at one moment.
    struct Snapshot {
        GameState st;
        double opacity = 1;
        bool demo = false;
        std::vector<GameBurst> bursts;
        GameFxSet fx;
    };

    // Length of a demo match, seconds.
    static constexpr double simDur = 25;
    // The game client's dragon types and their flash colours.
    static const std::map<std::string, Colour>& dragonColors();

    static GameLink& shared();
    // The shared link as the players' game layer; it makes the shared link
    // only when first used, as a player does. The program installs it at start
    // (GameLayer::install).
    static GameLayer& layer();
    // A link of its own (tests): its clock and the poller's transport.
    GameLink(platform::Clock& clock, LoLFetch fetch, std::optional<std::string> url = std::nullopt);
    ~GameLink();
    GameLink(const GameLink&) = delete;
    GameLink& operator=(const GameLink&) = delete;

    // Settings, read afresh every time. The setters of on, lolOn and fx
    // reload the shared link's settings.
    static bool on();
    static void setOn(bool v);
    static bool lolOn();
    static void setLolOn(bool v);
    static bool fxOn(GameFx fx);
    static void setFx(GameFx fx, bool v);
    static GameState::Kind simKind();
    static void setSimKind(GameState::Kind k);

    void reloadSettings();
    // The first call reloads the settings and lets the poller run on demand:
    // it starts at the first question (active(), asked by every frame that
    // is made) while the switches are on, and stops once nobody asked for
    // kIdleStop seconds or they were switched off, so a program with no
    // board playing, or with the game link off, polls nothing.
    void start();
    static constexpr double kIdleStop = 10;
    // Whether the poll chain runs now.
    bool polling() const { return polling_.load(); }
    // The poller's question before it plans its next poll: false (and the
    // chain ends) when the link runs on demand and nobody asked lately or
    // the switches are off.
    bool keepPolling(double now);
    void setLive(std::optional<GameState> st);
    void setConnected(bool on, const std::string& detail);
    void addBurst(GameBurst::Kind kind);
    bool lolConnected() const { return lolConnected_.load(); }

    void startSim(GameState::Kind kind);
    void stopSim();
    bool simulating() const;
    std::optional<double> simProgress() const;
    // "模拟中", "关", "英雄联盟" or "等待游戏".
    std::string statusText() const;
    // Something is drawn now. Asking starts the poll (see start()).
    bool active() const;

    // Paints the layer into the frame in place; nothing when nothing is
    // drawn now.
    void apply(Frame& frame, const KeySlots& keys) const;
    // The base frame with the layer of a demo match `t` seconds in; ends any
    // running demo match.
    Frame simFrame(GameState::Kind kind, double t, const Frame& base, const KeySlots& keys);
    // The scripted match: its state `e` seconds in and the events to draw
    // then, stamped from the start time t0.
    static std::pair<GameState, std::vector<GameBurst>> simState(GameState::Kind kind, double e,
                                                                 double t0);
    // Draws a snapshot into a canvas at time now.
    static void render(GameCanvas& canvas, const Snapshot& snap, const GameKeys& gk, double now);

    LoLPoller& poller() { return *poller_; }
    // The snapshot at `now` (tests; the drawing takes it itself).
    std::optional<Snapshot> snapshot(double now) const;

  private:
    friend class LoLPoller;
    struct Fade {
        GameState st;
        double at = 0;
    };
    struct Sim {
        GameState::Kind kind = GameState::Kind::lol;
        double t0 = 0;
    };

    // lock_ held.
    std::optional<Snapshot> current(double now) const;
    // A demo match started at t0, as drawn at `now`; absent once it ended.
    static std::optional<Snapshot> simSnapshot(GameState::Kind kind, double t0, double now,
                                               GameFxSet fx);
    // Paints a snapshot into the frame in place.
    static void draw(Frame& frame, const KeySlots& keys, const std::optional<Snapshot>& snap,
                     double now);
    // The poller's loss: clears the connection flag, logging a change.
    void dropConnection();

    platform::Clock& clock_;
    mutable std::mutex lock_;  // guards cfgOn_ .. started_ and every change of lolConnected_
    bool cfgOn_ = true;
    GameFxSet cfgFx_ = GameFxSet::all();
    std::optional<GameState> live_;
    mutable std::optional<Fade> fade_;
    mutable std::vector<GameBurst> bursts_;
    mutable std::optional<Sim> sim_;
    bool started_ = false;
    // Whether current() may have something to draw: every player reads it
    // every frame, without the lock, and draws nothing while it is false.
    mutable std::atomic<bool> showing_{false};
    void markLocked() const;
    std::atomic<bool> lolConnected_{false};
    // The poll on demand: set by start(); whether the switches let the
    // game client be asked (the settings' copy, taken by reloadSettings);
    // when the last question came; whether the chain runs.
    std::atomic<bool> onDemand_{false};
    std::atomic<bool> wanted_{false};
    mutable std::atomic<double> askedAt_{0};
    mutable std::atomic<bool> polling_{false};
    std::unique_ptr<LoLPoller> poller_;
};

}  // namespace ovik
