/*
 * Draws the state of a running game, or of a scripted demo match, over a keyboard's own frame.
 * setLive() and addBurst() bring the state in, current() picks the demo, the live state or its
 * fade-out, and render() paints that choice on a canvas which draw() blends into the frame.
 * start() has to run before active() will start the poller, and polling then goes on only while
 * active() keeps being asked. Match state and cached settings are guarded by lock_; the atomics
 * beside it let a frame with nothing to show leave without locking.
 */
#include "media/game_link.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "boards/key_map.h"
#include "log/lights_log.h"
#include "effects/color_routines.h"
#include "platform/threads/frame_path.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

constexpr double kPi = std::numbers::pi;

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// A missing key, a number or a text other than exactly "true" or "false" gives `def`, so a damaged
// entry acts like an unset one.
bool settingBool(const std::string& key, bool def) {
    const QVariant v = platform::settings().value(key);
    // Only a real Bool counts; anything else reads as the default.
    if (!v.isValid() || v.typeId() != QMetaType::Bool) {
        // The INI store keeps Bools as the texts "true" and "false".
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString();
            if (s == QLatin1String("true")) return true;
            if (s == QLatin1String("false")) return false;
        }
        return def;
    }
    return v.toBool();
}

}  // namespace

// ---------------------------------------------------------------- keys

GameKeys GameKeys::build(const KeySlots& keys) {
    GameKeys gk;
    // Takes the first key found for each code, skips codes the board lacks, and returns the slots
    // from left to right by key centre. The order of the codes in the call therefore does not
    // matter, and bar() can fill the result in sequence.
    auto byCodes = [&keys](std::initializer_list<int64_t> codes) {
        std::vector<const KeySlot*> found;
        for (int64_t c : codes) {
            for (const KeySlot& k : keys) {
                if (k.code == c) {
                    found.push_back(&k);
                    break;
                }
            }
        }
        std::stable_sort(found.begin(), found.end(), [](const KeySlot* a, const KeySlot* b) {
            return a->rect.midX() < b->rect.midX();
        });
        std::vector<int64_t> slotList;
        for (const KeySlot* k : found) slotList.push_back(k->slot);
        return slotList;
    };
    for (const KeySlot& k : keys) gk.all.push_back(k.slot);
    std::sort(gk.all.begin(), gk.all.end());
    gk.all.erase(std::unique(gk.all.begin(), gk.all.end()), gk.all.end());

    gk.num = byCodes({30, 31, 32, 33, 34, 35, 36, 37, 38, 39});
    // With fewer than five of these codes present, a physical row stands in: the second of five or
    // more rows, otherwise the first. Its leftmost key is left out and at most ten follow. A board
    // with a single row keeps the few keys found above.
    if (gk.num.size() < 5) {
        const std::vector<KeySlots> rows = keyRows(keys);
        if (rows.size() >= 2) {
            KeySlots row = rows[rows.size() >= 5 ? 1 : 0];
            std::stable_sort(row.begin(), row.end(), [](const KeySlot& a, const KeySlot& b) {
                return a.rect.midX() < b.rect.midX();
            });
            gk.num.clear();
            for (size_t i = 1; i < row.size() && i <= 10; ++i) gk.num.push_back(row[i].slot);
        }
    }
    gk.fRow = byCodes({58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69});
    if (gk.fRow.size() <= 3) gk.fRow = byCodes({20, 26, 8, 21, 23, 28, 24, 12, 18, 19});
    gk.wasd = byCodes({26, 4, 22, 7});
    for (const KeySlot& k : keys) {
        if (k.code == 21) {
            gk.r = k.slot;
            break;
        }
    }
    for (const KeySlot& k : keys) gk.pos.push_back({k.slot, k.rect.midX(), k.rect.midY()});

    std::vector<double> heights, widths;
    for (const KeySlot& k : keys) {
        heights.push_back(k.rect.h);
        widths.push_back(k.rect.w);
    }
    std::sort(heights.begin(), heights.end());
    std::sort(widths.begin(), widths.end());
    // The middle of the sorted heights, and for the pitch the width a third of the way up, keep a
    // few very large keys from distorting the scale. With 60 keys the pitch is 1.05 times the
    // width at index 20. A board without keys gets 30 for both.
    const double h = heights.empty() ? 30 : heights[heights.size() / 2];
    gk.pitch = widths.empty() ? 30 : 1.05 * widths[widths.size() / 3];

    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    if (!gk.pos.empty()) {
        minX = maxX = gk.pos[0].x;
        minY = maxY = gk.pos[0].y;
        for (const Pos& p : gk.pos) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    const KeySlot* z = nullptr;
    const KeySlot* one = nullptr;
    for (const KeySlot& k : keys) {
        if (!z && k.code == 29) z = &k;
        if (!one && k.code == 30) one = &k;
    }
    for (const Pos& p : gk.pos) {
        bool keep = false;
        // Comparing the rows of codes 29 and 30 tells which way y grows, so the same test works on
        // a layout drawn upside down. Kept are the keys from half a key height before the row of
        // code 29 to that edge of the board. Without code 29, y is taken to grow downwards and the
        // last 1.5 key heights count.
        if (z) {
            const double zY = z->rect.midY();
            const double oneY = one ? one->rect.midY() : 0;
            keep = zY > oneY ? p.y > zY - h / 2 : p.y < zY + h / 2;
        } else {
            keep = p.y > maxY - 1.5 * h;
        }
        if (keep) gk.bottomPos.push_back(p);
    }
    // Centre and half diagonal of the box around the key centres. A circle of radius `span` about
    // this centre reaches the corners of that box.
    gk.cx = (minX + maxX) / 2;
    gk.cy = (minY + maxY) / 2;
    gk.span = std::hypot(maxX - minX, maxY - minY) / 2;
    return gk;
}

// Returns the cached geometry for a layout, building it on the first request. The lookup key is
// made of the key count and the first and last rectangles, so finding an entry does not walk the
// keys.
std::shared_ptr<const GameKeys> GameKeys::of(const KeySlots& keys) {
    static std::mutex lock;  // guards cache
    static std::map<std::string, std::shared_ptr<const GameKeys>> cache;
    auto rectText = [](const Rect& r) {
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
               std::to_string(r.h);
    };
    const Rect none{};
    const std::string key = std::to_string(keys.size()) + "-" +
                            rectText(keys.empty() ? none : keys.front().rect) + "-" +
                            rectText(keys.empty() ? none : keys.back().rect);
    {
        std::lock_guard g(lock);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
    }
    // Built outside the lock so that other boards' lookups need not wait. Two threads may both
    // build the same layout; the later one replaces the entry, while the shared pointer keeps the
    // earlier result alive for its caller.
    auto built = std::make_shared<const GameKeys>(build(keys));
    std::lock_guard g(lock);
    cache[key] = built;
    return built;
}

// ---------------------------------------------------------------- canvas

GameCanvas::GameCanvas(int64_t slotList)
    : n(std::max<int64_t>(slotList, 0)),
      r(size_t(n), 0.0),
      g(size_t(n), 0.0),
      b(size_t(n), 0.0),
      a(size_t(n), 0.0) {}

void GameCanvas::over(int64_t i, double cr, double cg, double cb, double alpha) {
    if (i < 0 || i >= n || !(alpha > 0)) return;
    alpha = std::min(alpha, 1.0);
    const size_t k = size_t(i);
    const double old = a[k];
    const double nw = (1 - alpha) * old + alpha;
    if (!(nw > 0)) return;
    r[k] = (old * r[k] * (1 - alpha) + cr * alpha) / nw;
    g[k] = (old * g[k] * (1 - alpha) + cg * alpha) / nw;
    b[k] = (old * b[k] * (1 - alpha) + cb * alpha) / nw;
    a[k] = nw;
}

// ---------------------------------------------------------------- link

const std::map<std::string, GameLink::Colour>& GameLink::dragonColors() {
    static const std::map<std::string, Colour> table = {
        {"Fire", {255, 40, 20}},   {"Water", {0, 220, 230}},    {"Earth", {150, 85, 30}},
        {"Air", {255, 255, 255}},  {"Hextech", {110, 90, 255}}, {"Chemtech", {60, 255, 60}},
        {"Elder", {255, 190, 30}},
    };
    return table;
}

OVIK_FRAME_PATH GameLink& GameLink::shared() {
    // Never released: player threads draw with it until the process ends.
    static GameLink* link = new GameLink(platform::Clock::system(), makeQtLoLFetch());
    return *link;
}

namespace {

// Forwards to the shared link, which is made on the first call.
class SharedGameLayer final : public GameLayer {
  public:
    void start() override { GameLink::shared().start(); }
    bool active() const override { return GameLink::shared().active(); }
    void apply(Frame& frame, const KeySlots& keys) const override {
        GameLink::shared().apply(frame, keys);
    }
};

}  // namespace

GameLayer& GameLink::layer() {
    static SharedGameLayer forward;
    return forward;
}

GameLink::GameLink(platform::Clock& clock, LoLFetch fetch, std::optional<std::string> url)
    : clock_(clock),
      poller_(std::make_unique<LoLPoller>(*this, clock, std::move(fetch), std::move(url))) {}

GameLink::~GameLink() = default;

// The main switch is off until the user turns it on, while the game and effect switches below
// default to on, so setting this one alone enables everything.
bool GameLink::on() {
    return settingBool("game.on", false);
}

// The setting is stored first because reloadSettings() reads it back from there. The other
// switches that the link caches follow the same order.
void GameLink::setOn(bool v) {
    platform::settings().set("game.on", v);
    shared().reloadSettings();
}

bool GameLink::lolOn() {
    return settingBool("game.lol", true);
}

void GameLink::setLolOn(bool v) {
    platform::settings().set("game.lol", v);
    shared().reloadSettings();
}

bool GameLink::fxOn(GameFx fx) {
    return settingBool(std::string("game.fx.") + gameFxRaw(fx), true);
}

void GameLink::setFx(GameFx fx, bool v) {
    platform::settings().set(std::string("game.fx.") + gameFxRaw(fx), v);
    shared().reloadSettings();
}

// Any stored text other than "cs2", an empty one included, selects the other game.
GameState::Kind GameLink::simKind() {
    return platform::settings().text("game.sim", "") == "cs2" ? GameState::Kind::cs2
                                                              : GameState::Kind::lol;
}

void GameLink::setSimKind(GameState::Kind k) {
    platform::settings().set("game.sim", k == GameState::Kind::cs2 ? "cs2" : "lol");
}

// Copies the switches into the link so that drawing never reads the settings. They are read before
// the lock is taken, which keeps frame threads from waiting on the settings store.
void GameLink::reloadSettings() {
    const bool cfgOn = on() && lolOn();
    GameFxSet fx;
    for (GameFx f : kGameFxAll) {
        if (fxOn(f)) fx.add(f);
    }
    const double now = clock_.now();
    wanted_.store(cfgOn, std::memory_order_release);
    std::lock_guard g(lock_);
    cfgOn_ = cfgOn;
    cfgFx_ = fx;
    // current() returns no live state while the link is off, so switching off ends the display at
    // once. The fade noted here is seen only if the link is switched on again within the same
    // second.
    if (!cfgOn_) {
        if (live_) fade_ = Fade{*live_, now};
        live_.reset();
    }
    markLocked();
}

// Recomputes the flag apply() tests before it locks. Call it with lock_ held after every change to
// sim_, live_, fade_ or cfgOn_; a stale false would keep the new state off the keys.
void GameLink::markLocked() const {
    showing_.store(sim_.has_value() || (cfgOn_ && (live_ || fade_)), std::memory_order_release);
}

void GameLink::start() {
    {
        std::lock_guard g(lock_);
        if (started_) return;
        started_ = true;
    }
    // Settings go in before onDemand_ is raised, so a thread that sees the link on demand also
    // sees whether polling is wanted. Polling itself begins with the next active().
    reloadSettings();
    onDemand_.store(true, std::memory_order_release);
}

// Decides whether the poll chain goes on. A link that start() never put on demand polls without
// limit; otherwise the link must be wanted and active() must have been called within kIdleStop. On
// false the chain counts as ended, and active() may start a new one.
bool GameLink::keepPolling(double now) {
    if (!onDemand_.load(std::memory_order_acquire)) return true;
    if (wanted_.load(std::memory_order_acquire) &&
        now - askedAt_.load(std::memory_order_relaxed) < kIdleStop) {
        return true;
    }
    // A question landing right now finds the chain still marked and does not
    // start it; the next one does.
    polling_.store(false, std::memory_order_release);
    return false;
}

// Losing a live state starts a one-second fade from its last picture. A second empty call finds
// live_ already empty and so does not restart the fade; a new state cancels it.
void GameLink::setLive(std::optional<GameState> st) {
    const double now = clock_.now();
    std::lock_guard g(lock_);
    if (!st && live_) fade_ = Fade{*live_, now};
    if (st) fade_.reset();
    live_ = std::move(st);
    markLocked();
}

void GameLink::setConnected(bool on, const std::string& detail) {
    bool was = false;
    {
        std::lock_guard g(lock_);
        was = lolConnected_.exchange(on);
    }
    // Only a change is logged, so repeated reports of the same state stay silent. The line is
    // written after the lock is released.
    if (was == on) return;
    LightsLog::write(on ? "游戏联动:英雄联盟已连接" + detail
                        : std::string("游戏联动:英雄联盟断开,1 秒淡出回原灯效"));
}

void GameLink::dropConnection() {
    setConnected(false, "");
}

void GameLink::addBurst(GameBurst::Kind kind) {
    const double now = clock_.now();
    std::lock_guard g(lock_);
    bursts_.push_back(GameBurst{now, std::move(kind)});
    // Four seconds outlast the drawn rings and shocks: a ring of size 5 runs 0.55 + 0.18 * 5 =
    // 1.45 s. render() applies each burst's own duration, so this only keeps the list short.
    std::erase_if(bursts_, [now](const GameBurst& b) { return now - b.t > 4; });
}

void GameLink::startSim(GameState::Kind kind) {
    {
        std::lock_guard g(lock_);
        // Starting again while a match runs replaces it and begins at second zero.
        sim_ = Sim{kind, clock_.now()};
        markLocked();
    }
    LightsLog::write(std::string("游戏联动:开始模拟一局(") +
                     (kind == GameState::Kind::cs2 ? "CS2" : "英雄联盟") + ")");
}

void GameLink::stopSim() {
    std::lock_guard g(lock_);
    sim_.reset();
    markLocked();
}

bool GameLink::simulating() const {
    std::lock_guard g(lock_);
    return sim_.has_value();
}

// The value is not clamped: it passes 1 during the closing fade, until current() drops the
// finished match.
std::optional<double> GameLink::simProgress() const {
    const double now = clock_.now();
    std::lock_guard g(lock_);
    if (!sim_) return std::nullopt;
    return (now - sim_->t0) / simDur;
}

std::string GameLink::statusText() const {
    bool sim = false;
    {
        std::lock_guard g(lock_);
        sim = sim_.has_value();
    }
    if (sim) return "模拟中";
    if (!on()) return "关";
    return lolConnected() ? "英雄联盟" : "等待游戏";
}

// The demo match as a picture at `now`, or none once its closing fade is over. It touches no
// shared state, so simFrame() can use it for a private preview.
std::optional<GameLink::Snapshot> GameLink::simSnapshot(GameState::Kind kind, double t0, double now,
                                                        GameFxSet fx) {
    const double e = now - t0;
    if (e > simDur + 1) return std::nullopt;
    auto [st, bursts] = simState(kind, e, t0);
    // Fades in over 0.3 s and out over the second after simDur: 0.15 s in gives 0.5, and 0.25 s
    // past the end gives 0.75.
    const double opacity = e > simDur ? std::max(0.0, 1 - (e - simDur)) : std::min(1.0, e / 0.3);
    return Snapshot{std::move(st), opacity, true, std::move(bursts), fx};
}

// Chooses what to show; the caller holds lock_. A demo comes first and shows even when the link is
// off. Though const, it also retires a finished demo or fade and refreshes the flag, so the
// threads asking for a picture do the cleaning up.
std::optional<GameLink::Snapshot> GameLink::current(double now) const {
    if (sim_) {
        if (std::optional<Snapshot> s = simSnapshot(sim_->kind, sim_->t0, now, cfgFx_)) return s;
        sim_.reset();
        markLocked();
    }
    if (!cfgOn_) return std::nullopt;
    if (live_) return Snapshot{*live_, 1.0, false, bursts_, cfgFx_};
    if (fade_) {
        // Opacity falls from 1 to 0 in the second after the loss: 0.4 s later it is 0.6. Bursts
        // stay until the fade ends so that those under way can finish.
        const double a = fade_->at - now + 1;
        if (a <= 0) {
            fade_.reset();
            bursts_.clear();
            markLocked();
            return std::nullopt;
        }
        return Snapshot{fade_->st, a, false, bursts_, cfgFx_};
    }
    return std::nullopt;
}

std::optional<GameLink::Snapshot> GameLink::snapshot(double now) const {
    std::lock_guard g(lock_);
    return current(now);
}

// Besides answering whether there is something to draw, each call counts as demand: it notes the
// time for keepPolling() and starts the poller when none is running.
bool GameLink::active() const {
    const double now = clock_.now();
    // Noted before the poller starts; with an old time, keepPolling() could end the new chain
    // straight away.
    askedAt_.store(now, std::memory_order_relaxed);
    // The plain load spares running boards a write on every call. The exchange then lets exactly
    // one of several threads arriving together start the chain.
    if (onDemand_.load(std::memory_order_acquire) && wanted_.load(std::memory_order_acquire) &&
        !polling_.load(std::memory_order_acquire) &&
        !polling_.exchange(true, std::memory_order_acq_rel)) {
        poller_->start();
    }
    std::lock_guard g(lock_);
    return current(now).has_value();
}

// ---------------------------------------------------------------- drawing

namespace {

// Fills `keys` from the left to `frac`, over a dark track. Ten keys at 0.55 give a level of 5.5:
// five full keys and the sixth at half strength. With `plainFill`, `alpha` is ignored.
void bar(GameCanvas& c, const std::vector<int64_t>& keys, double frac, GameLink::Colour col,
         double alpha, double trackAlpha, bool plainFill) {
    const double level = double(keys.size()) * clamp01(frac);
    for (size_t i = 0; i < keys.size(); ++i) {
        const double f = clamp01(level - double(i));
        c.over(keys[i], 12, 12, 14, trackAlpha);
        if (f > 0) c.over(keys[i], col.r, col.g, col.b, std::min(plainFill ? f : f * alpha, 1.0));
    }
}

// Health colour: red at 0.15 and below, green at 0.75 and above.
GameLink::Colour hpColour(double hp) {
    const double hue = 0.33 * clamp01((hp - 0.15) / 0.6);
    // Hue in sixths of the colour circle. Health 0.45 gives hue 0.165 and h6 0.99, nearly pure
    // yellow; from 0.75 up h6 is 1.98, green with a trace of red.
    const double h6 = 6 * hue;
    const int i = int(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    double r = 0, g = 0, b = 0;
    switch (i) {
        case 0:
            r = 1, g = f, b = 0;
            break;
        case 1:
            r = 1 - f, g = 1, b = 0;
            break;
        case 2:
            r = 0, g = 1, b = f;
            break;
        case 3:
            r = 0, g = 1 - f, b = 1;
            break;
        case 4:
            r = f, g = 0, b = 1;
            break;
        default:
            r = 1, g = 0, b = 1 - f;
            break;
    }
    return {r * 255, g * 255, b * 255};
}

// Lights the keys within `width` of a circle around the board's centre, strongest on the circle
// itself. Strength also falls with progress `p`: halfway through, a key half a width off the
// circle gets 0.5 * 0.5 = 0.25.
void ring(GameCanvas& c, const GameKeys& gk, double radius, double width, double p,
          GameLink::Colour col) {
    for (const GameKeys::Pos& k : gk.pos) {
        const double d = std::fabs(std::hypot(k.x - gk.cx, k.y - gk.cy) - radius);
        if (d >= width) continue;
        const double a = (1 - d / width) * (1 - p);
        if (a > 0) c.over(k.slot, col.r, col.g, col.b, std::min(a, 1.0));
    }
}

}  // namespace

// Paints one picture in layers, each covering those before it, so the order of the blocks matters.
// The dimming of death comes first to leave the respawn bar readable, and the white of a flash
// comes last to hide everything. Each layer asks its effect switch.
void GameLink::render(GameCanvas& c, const Snapshot& snap, const GameKeys& gk, double now) {
    const GameState& st = snap.st;
    auto on = [&snap](GameFx fx) { return snap.fx.has(fx); };
    const bool cs2 = st.kind == GameState::Kind::cs2;
    const bool dead = st.dead;

    if (dead && on(GameFx::death)) {
        for (int64_t s : gk.all) c.over(s, 18, 18, 22, 0.7);
    }
    if (cs2 && st.burning && on(GameFx::fire) && !dead) {
        for (const GameKeys::Pos& k : gk.bottomPos) {
            const double v =
                0.5 + 0.5 * std::sin(2 * std::sin(k.y + 7 * now) + 0.09 * k.x + 13 * now);
            c.over(k.slot, 255, 60 + 110 * v, 0, 0.55 + 0.4 * v);
        }
    }
    // Number row: bomb, respawn, money or health, the first that applies.
    if (cs2 && st.bombLeft && on(GameFx::bomb)) {
        const double f = *st.bombLeft / 40;
        const double s = std::sin(2 * kPi * ((1 - f) * 7 + 1) * now);
        bar(c, gk.num, f, {255, 30, 20}, s > -0.2 ? 1.0 : 0.25, 0.85, false);
    } else if (dead && st.respawn && on(GameFx::death)) {
        const GameState::Respawn& r = *st.respawn;
        // The time left was measured at r.at, so the time since then is taken off and the bar
        // moves smoothly between updates. Six seconds in all, two of them gone, give 4 / 6: on ten
        // keys six full and the seventh at two thirds. A total of zero gives an empty bar.
        const double frac = r.total > 0 ? std::max(0.0, r.left - (now - r.at)) / r.total : 0;
        bar(c, gk.num, frac, {255, 70, 50}, 0.75 + 0.25 * std::sin(4 * now), 0.85, false);
    } else if (cs2 && st.money && on(GameFx::money)) {
        bar(c, gk.num, *st.money, {40, 255, 110}, 1.0, 0.85, false);
    } else if (st.hp && on(GameFx::hp)) {
        const double hp = *st.hp;
        // Below 0.3 the bar beats 2.5 times a second between 0.35 and full strength. At zero it
        // stays steady, and bar() then draws only the track.
        const double pulse =
            hp > 0 && hp < 0.3 ? 0.35 + 0.65 * (0.5 + 0.5 * std::sin(2 * kPi * 2.5 * now)) : 1.0;
        const Colour col = hpColour(hp);
        bar(c, gk.num, hp, col, pulse, 0.85, false);
        if (cs2 && !dead) {
            for (int64_t s : gk.wasd) c.over(s, col.r, col.g, col.b, std::min(0.9 * pulse, 1.0));
        }
    }
    // Function row.
    if (!dead) {
        if (!cs2 && st.mana && on(GameFx::mana)) {
            bar(c, gk.fRow, *st.mana, {30, 110, 255}, 1.0, 0.8, true);
        } else if (cs2 && st.ammo && on(GameFx::ammo)) {
            bar(c, gk.fRow, *st.ammo, {255, 200, 90}, 1.0, 0.8, true);
            if (st.ammoEmpty && gk.r) {
                c.over(*gk.r, 255, 20, 10, std::sin(2 * kPi * 4 * now) > 0 ? 1.0 : 0.15);
            }
        }
    }
    // Bursts.
    for (const GameBurst& burst : snap.bursts) {
        // Bursts carry their start time, so every board draws the same phase. One that starts
        // later than `now` waits.
        const double age = now - burst.t;
        if (age < 0) continue;
        if (const auto* rg = std::get_if<GameBurst::Ring>(&burst.kind)) {
            if (!on(GameFx::kill)) continue;
            const double dur = 0.55 + 0.18 * rg->size;
            if (age >= dur) continue;
            const double p = age / dur;
            const Colour col = rg->gold ? Colour{255, 190, 30} : Colour{255, 60, 50};
            // The circle grows from the centre to its full radius over the burst's life. Size 1
            // lasts 0.73 s and ends at 5.7 key pitches, with a band of 1.25 pitches to each side.
            ring(c, gk, (2.2 * rg->size + 3.5) * gk.pitch * p, (0.25 * rg->size + 1) * gk.pitch, p,
                 col);
        } else if (const auto* fl = std::get_if<GameBurst::Flash>(&burst.kind)) {
            if (!(cs2 ? on(GameFx::bomb) : on(GameFx::dragon))) continue;
            if (age >= fl->dur) continue;
            const double p = age / fl->dur;
            // Two swells: the first peaks at full strength at p = 0.2, the second at 0.85 at p =
            // 0.7. Both start and end at zero, so the colour does not jump.
            const double v =
                p < 0.4 ? std::sin(kPi * p / 0.4) : 0.85 * std::sin(kPi * (p - 0.4) / 0.6);
            const double a = 0.92 * v;
            if (a > 0) {
                for (int64_t s : gk.all) c.over(s, fl->r, fl->g, fl->b, std::min(a, 1.0));
            }
        } else {
            if (!on(GameFx::bomb) || age >= 1.4) continue;
            const double p = age / 1.4;
            const Colour col = std::sin(40 * now) > 0 ? Colour{255, 255, 255} : Colour{255, 30, 20};
            const double width = 3 * gk.pitch;
            const double radius = gk.span * p;
            for (const GameKeys::Pos& k : gk.pos) {
                const double d = std::fabs(std::hypot(k.x - gk.cx, k.y - gk.cy) - radius);
                if (d < width) {
                    const double a = (1 - d / width) * (1 - p);
                    if (a > 0) c.over(k.slot, col.r, col.g, col.b, std::min(a, 1.0));
                }
                // A red wash over the whole board lies on top of the wave and is gone after half
                // the burst, at 0.7 s.
                if (0.5 - p > 0) c.over(k.slot, 255, 40, 20, std::min(0.5 - p, 1.0));
            }
        }
    }
    if (cs2 && st.flashed > 0.01 && on(GameFx::flash)) {
        for (int64_t s : gk.all) c.over(s, 255, 255, 255, std::min(st.flashed, 1.0));
    }
}

// Runs for every frame, so it leaves on one atomic read when there is nothing to show. The lock
// covers only the copying of the picture; drawing works on that copy and holds up no other thread.
OVIK_FRAME_PATH void GameLink::apply(Frame& frame, const KeySlots& keys) const {
    if (!showing_.load(std::memory_order_acquire)) return;
    const double now = clock_.now();
    std::optional<Snapshot> snap;
    {
        std::lock_guard g(lock_);
        snap = current(now);
    }
    draw(frame, keys, snap, now);
}

void GameLink::draw(Frame& frame, const KeySlots& keys, const std::optional<Snapshot>& snap,
                    double now) {
    if (!snap || snap->opacity <= 0) return;
    const std::shared_ptr<const GameKeys> gk = GameKeys::of(keys);
    const int64_t slotList = int64_t(frame.size() / 3);
    // The canvas covers every slot of the key map even when the frame is shorter, so render() can
    // address keys the frame lacks. The loop below stops at the shorter of the two.
    GameCanvas canvas(std::max(slotList, KeyMap::slotCount));
    render(canvas, *snap, *gk, now);
    const int64_t n = std::min(slotList, canvas.n);
    for (int64_t i = 0; i < n; ++i) {
        const double w = canvas.a[size_t(i)] * snap->opacity;
        if (!(w > 0.002)) continue;
        const double ch[3] = {canvas.r[size_t(i)], canvas.g[size_t(i)], canvas.b[size_t(i)]};
        for (int c = 0; c < 3; ++c) {
            uint8_t& byte = frame[size_t(i * 3 + c)];
            // Mixes by coverage times opacity and cuts off the fraction: a byte of 100 under 255
            // at weight 0.5 becomes 177. Slots no layer touched have weight zero and keep the base
            // frame.
            byte = uint8_t(std::min(double(byte) * (1 - w) + ch[c] * w, 255.0));
        }
    }
}

Frame GameLink::simFrame(GameState::Kind kind, double t, const Frame& base, const KeySlots& keys) {
    // The preview's match lives only here: the players of every board read
    // the shared state at the same time and must never draw it.
    const double now = clock_.now();
    GameFxSet fx;
    {
        std::lock_guard g(lock_);
        // A preview also ends a match begun with startSim(), so the boards stop showing it.
        sim_.reset();
        markLocked();
        fx = cfgFx_;
    }
    Frame out = base;
    // Placing the start at now - t makes the match exactly `t` seconds old, while pulses still
    // follow the real clock. At t = 0 the opacity is zero and the base comes back unchanged.
    draw(out, keys, simSnapshot(kind, now - t, now, fx), now);
    return out;
}

// ---------------------------------------------------------------- demo matches

std::pair<GameState, std::vector<GameBurst>> GameLink::simState(GameState::Kind kind, double e,
                                                                double t0) {
    // The whole match is computed from its age `e`, so any moment can be drawn without playing up
    // to it. `t0` only turns the script's times into clock times.
    auto c = clamp01;
    GameState st;
    st.kind = kind;
    struct Event {
        double at;
        GameBurst::Kind kind;
    };
    std::vector<Event> events;
    if (kind == GameState::Kind::lol) {
        if (e < 2) {
            st.hp = 1, st.mana = 1;
        } else if (e < 6) {
            st.hp = 1 - 0.45 * c((e - 2) / 4), st.mana = 1 - 0.75 * c((e - 2) / 7);
        } else if (e < 9) {
            // The clamp holds health at 0.55 until 7.5 s, then lets it fall to 0.2 at 9 s, where
            // the next stage picks it up. Keep such end values matched when changing a stage, or
            // the bar jumps.
            st.hp = 0.55 - 0.35 * c((e - 7.5) / 1.5), st.mana = 1 - 0.75 * c((e - 2) / 7);
        } else if (e < 13) {
            st.hp = 0.2 + 0.65 * c((e - 9.5) / 2.5), st.mana = 0.25 + 0.45 * c((e - 9) / 4);
        } else if (e < 17) {
            st.hp = 0.85 - 0.85 * c((e - 14.8) / 2.2), st.mana = 0.7;
        } else if (e < 23) {
            st.hp = 0, st.mana = 1, st.dead = true;
            // Six seconds counted from second 17 run out at 23, when the next stage begins with
            // full health.
            st.respawn = GameState::Respawn{6, 6, t0 + 17};
        } else {
            st.hp = 1, st.mana = 1;
        }
        events = {
            {4.5, GameBurst::Ring{1, false}},         {6, GameBurst::Ring{2, false}},
            {10, GameBurst::Flash{255, 40, 20, 1.1}}, {12, GameBurst::Flash{160, 40, 255, 1.2}},
            {13.6, GameBurst::Ring{4, false}},        {14.4, GameBurst::Ring{5, true}}};
    } else {
        if (e < 3) {
            st.hp = 1 - 0.3 * c((e - 0.5) / 2.5);
        } else if (e < 10) {
            st.hp = 0.7;
        } else if (e < 12) {
            st.hp = 0.7 - 0.28 * c((e - 10) / 2), st.burning = true;
        } else if (e < 19.5) {
            st.hp = 0.42;
        } else if (e < 20) {
            st.hp = 0.42 - 0.42 * c((e - 19.5) * 2);
        } else if (e < 22.5) {
            st.hp = 0, st.dead = true;
        } else {
            st.hp = 1, st.money = 0.55;
        }
        if (e >= 3 && e < 5.5) {
            // Rises within 0.3 s, then fades over 2.2 s: full at 3.3 s, half at 4.4 s and gone at
            // 5.5 s.
            st.flashed = (e < 3.3 ? (e - 3) / 0.3 : 1) * std::max(0.0, 1 - (e - 3.3) / 2.2);
        }
        if (e < 5) {
            st.ammo = 1;
        } else if (e < 8) {
            // Ten rounds a second out of 30, in whole rounds: at 6.5 s 15 are left, giving 0.5.
            st.ammo = (30 - std::floor((e - 5) * 10)) / 30;
        } else if (e < 9.5) {
            st.ammo = 0, st.ammoEmpty = true;
        } else if (e < 20) {
            st.ammo = 1;
        }
        // A countdown from 40 squeezed into about seven seconds: at 16.1 s it reads 20. It is
        // withdrawn at 19.5 s, just as the shock below starts.
        if (e >= 12.5 && e < 19.5) st.bombLeft = std::max(0.0, 40 - (e - 12.5) * 40 / 7.2);
        events = {{6.5, GameBurst::Ring{1, false}},
                  {7.5, GameBurst::Ring{2, true}},
                  {19.5, GameBurst::Shock{}}};
    }
    std::vector<GameBurst> bursts;
    for (const Event& ev : events) {
        const double age = e - ev.at;
        // The list is rebuilt for each picture, with start times fixed by the script, so render()
        // finds the right age without any burst being remembered between frames.
        if (age >= 0 && age < 4) bursts.push_back(GameBurst{t0 + ev.at, ev.kind});
    }
    return {st, bursts};
}

}  // namespace ovik
