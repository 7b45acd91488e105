/*
 * Smooths whole music frames, spectrum readings and single key levels, so that looks move instead
 * of jumping. MusicEase::apply works on the frame before a look sees it and returns a copy with
 * eased values; EasedBands and KeyFade add their own easing for the looks that use them. Each
 * engine keeps a map keyed by board name behind its own mutex and advances an entry only when the
 * render time changes. All of them share the same step limit and easing formula, and pass their
 * input through when the thread renders for no board.
 */
#include "effects/music_ease.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "boards/render_board.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

constexpr char kEaseKey[] = "lights.musicEase";
constexpr char kEaseEnv[] = "OVIK_MUSIC_EASE";

// A longer gap than this (stopped playback, a paused player) starts the
// frame easing over from the current input.
constexpr double kRestartGap = 0.5;

double stepTime(double t, double last) {
    return std::min(std::max(t - last, 0.0), 0.1);
}

// One easing step of v towards x over dt (already limited).
void ease(double& v, double x, double dt, double rise, double fall) {
    const double tau = v < x ? rise : fall;
    // With tau = 0.07 and dt = 0.016 this moves 1 - e^-0.229, about a fifth of the way. For a
    // positive tau the factor stays below 1, so the value does not overshoot.
    v += (1 - std::exp(-dt / tau)) * (x - v);
}

template <size_t N>
void easeAll(std::array<double, N>& v, const std::array<double, N>& x, double dt, double rise,
             double fall) {
    for (size_t i = 0; i < N; ++i) ease(v[i], x[i], dt, rise, fall);
}

// Row r eases towards row r, so after a push each place fades to its new content rather than
// travelling down. The flowing history in apply adds the travel.
void easeRows(Music::BandHist& v, const Music::BandHist& x, double dt, double rise, double fall) {
    for (size_t r = 0; r < v.size(); ++r) easeAll(v[r], x[r], dt, rise, fall);
}

// Accepts a text only if the whole of it is a number: an empty text, trailing characters such as
// in "0.5x", a leading space, an out-of-range value and NaN all give nullopt.
std::optional<double> parseNumber(const char* text) {
    if (!text) return std::nullopt;
    const char* end = text + std::strlen(text);
    double v = 0;
    const auto [at, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || at != end || at == text || std::isnan(v)) return std::nullopt;
    return v;
}

// The strength and every board's eased frame.
struct EaseState {
    struct Entry {
        double t = 0;
        std::array<double, Music::bandN> b{};
        std::array<double, Music::bandN> pk{};
        Music::BandHist h{};
        double l = 0, bass = 0, tr = 0;
        Music::BandHist fh{};
        int64_t fn = 0;
    };

    std::mutex lock;  // guards strength and st
    // Empty until first read or set. A value set before the first read keeps the stored one from
    // being loaded.
    std::optional<double> strength;
    std::map<std::string, Entry, std::less<>> st;

    // The caller must hold lock; the mutex is not recursive, so this cannot take it again.
    double strengthLocked() {
        if (!strength) strength = MusicEase::initialStrength();
        return *strength;
    }
};

EaseState& easeState() {
    static EaseState s;
    return s;
}

// Both histories start as the frame's own, so the first output needs no fade-in, and histN is
// noted as the count from which later pushes are measured.
EaseState::Entry startFrom(const Music& m, double t) {
    EaseState::Entry e;
    e.t = t;
    e.b = m.bands;
    e.pk = m.peaks;
    e.h = m.hist;
    e.l = m.level;
    e.bass = m.bass;
    e.tr = m.treble;
    e.fh = m.hist;
    e.fn = m.histN;
    return e;
}

}  // namespace

double MusicEase::initialStrength() {
    if (const std::optional<double> env = parseNumber(std::getenv(kEaseEnv))) {
        // There is no lower limit here; a negative strength simply counts as off in apply, which
        // tests for k <= 0.01.
        return std::min(*env, 1.0);
    }
    const QVariant stored = platform::settings().value(kEaseKey);
    if (stored.isValid()) {
        // The INI store hands numbers back as text, so a numeric text counts.
        bool ok = false;
        const double v = stored.toDouble(&ok);
        if (ok && !std::isnan(v)) return std::min(v, 1.0);
    }
    return 0;
}

double MusicEase::strength() {
    EaseState& s = easeState();
    std::lock_guard lock(s.lock);
    return s.strengthLocked();
}

void MusicEase::setStrength(double value) {
    EaseState& s = easeState();
    {
        std::lock_guard lock(s.lock);
        s.strength = value;
    }
    // Written after the lock is released, so render threads that need the strength do not wait for
    // the settings.
    platform::settings().set(kEaseKey, value);
}

Music MusicEase::apply(const Music& music, double t) {
    const std::optional<std::string>& board = RenderContext::board();
    if (!board) return music;

    EaseState& s = easeState();
    std::lock_guard lock(s.lock);
    const double k = s.strengthLocked();
    auto it = s.st.find(*board);
    if (k <= 0.01) {
        // Without this, switching the easing back on could blend in values from before it was
        // switched off.
        if (it != s.st.end()) s.st.erase(it);
        return music;
    }
    if (it == s.st.end()) it = s.st.emplace(*board, startFrom(music, t)).first;
    EaseState::Entry& e = it->second;
    if (t - e.t > kRestartGap) e = startFrom(music, t);

    const double dt = stepTime(t, e.t);
    const double rise = 0.07 * k * music.tune.riseMul;
    const double fall = music.tune.easeFall * k;
    // With no time elapsed nothing moves. Pushes are not consumed either: fn stays, so the next
    // real step still counts them.
    if (dt > 0) {
        easeAll(e.b, music.bands, dt, rise, fall);
        easeAll(e.pk, music.peaks, dt, rise, fall);
        easeRows(e.h, music.hist, dt, rise, fall);

        // The flowing history scrolls with the analyser's pushes, taking the
        // smoothed bands as its newest row, and then eases like the rest.
        const int64_t n = music.histN - e.fn;
        // A negative count means the analyser's counter went back, and a count of the full height
        // or more would replace every row, so both take the history as it is.
        if (n < 0 || n >= static_cast<int64_t>(e.fh.size())) {
            e.fh = music.hist;
        } else {
            for (int64_t i = 0; i < n; ++i) {
                // Moving from the end backwards keeps a row from being overwritten before it is
                // copied. If histN went from 10 to 12, two shifts run and both new rows hold the
                // same bands, already eased for this frame.
                std::move_backward(e.fh.begin(), e.fh.end() - 1, e.fh.end());
                e.fh[0] = e.b;
            }
        }
        easeRows(e.fh, music.hist, dt, rise, fall);
        e.fn = music.histN;

        ease(e.l, music.level, dt, rise, fall);
        ease(e.bass, music.bass, dt, rise, fall);
        ease(e.tr, music.treble, dt, rise, fall);
    }
    e.t = t;

    // Starts as a copy, so the fields not replaced below reach the looks as they came in.
    Music out = music;
    out.bands = e.b;
    out.peaks = e.pk;
    out.hist = e.h;
    out.level = e.l;
    out.bass = e.bass;
    out.treble = e.tr;
    out.flowHist = e.fh;
    // Shorter beat ages make the beat pulses of the looks fade sooner, so a
    // smoothed frame does not also blur its beats.
    const double shorten = 1 / (1 + 0.5 * k);
    out.beatAge = music.beatAge * shorten;
    for (MusicBeat& b : out.beats) b.age *= shorten;
    return out;
}

double EasedBands::band(const Music& music, double t, double x) {
    const std::optional<std::string>& board = RenderContext::board();
    if (!board) return cols ? music.col(x) : music.band(x);

    const double up = rise * music.tune.riseMul;
    const double down = fall * music.tune.fallMul;
    const double w = cols ? music.tune.colMix : 0.0;

    std::lock_guard lock(lock_);
    auto it = st_.find(*board);
    if (it == st_.end()) it = st_.emplace(*board, Entry{t, music.bands, music.cols}).first;
    Entry& e = it->second;
    // The first key of a frame does the step. Bands and columns both advance whatever the mix is,
    // so a later change of colMix does not bring up stale values.
    if (t != e.last) {
        const double dt = stepTime(t, e.last);
        easeAll(e.v, music.bands, dt, up, down);
        easeAll(e.vc, music.cols, dt, up, down);
        e.last = t;
    }

    const double p = std::min(std::max(x, 0.0), 1.0) * (Music::bandN - 1);
    const int i = static_cast<int>(p);
    // At x = 1, i is bandN - 1 and has no right neighbour, so the last band is read alone.
    const double bandValue = i >= Music::bandN - 1 ? e.v[Music::bandN - 1]
                                                   : e.v[static_cast<size_t>(i)] * (1 - (p - i)) +
                                                         e.v[static_cast<size_t>(i) + 1] * (p - i);
    const double colValue = e.vc[static_cast<size_t>(Music::colIndex(x))];
    if (w <= 0) return bandValue;
    if (w >= 1) return colValue;
    return w * colValue + (1 - w) * bandValue;
}

double KeyFade::value(double t, const KeySlot& key, double target) {
    const std::optional<std::string>& board = RenderContext::board();
    if (!board) return target;

    std::lock_guard lock(lock_);
    // Joins the slot with the whole part of the rectangle's centre x: slot 2 at x = 150.5 gives 2
    // * 4099 + 150 = 8348. Slots stay apart as long as that centre lies within 0..4098.
    const int64_t id = key.slot * 4099 + static_cast<int64_t>(key.rect.midX());
    auto boardIt = v_.find(*board);
    if (boardIt == v_.end()) boardIt = v_.emplace(*board, std::map<int64_t, Level>{}).first;
    auto [it, fresh] = boardIt->second.try_emplace(id, Level{t, target});
    if (fresh) return target;
    Level& l = it->second;
    // Returning early keeps the level the same however often a look asks within one frame.
    if (l.t == t) return l.b;
    ease(l.b, target, stepTime(t, l.t), rise, fall);
    l.t = t;
    return l.b;
}

EasedBands& neonEase() {
    static EasedBands e(0.03, 0.12, EaseTimes{0.008, 0.1}, true);
    return e;
}

EasedBands& neonEase2() {
    static EasedBands e(0.03, 0.12, EaseTimes{0.008, 0.1}, true);
    return e;
}

KeyFade& neonFade() {
    static KeyFade f(0.04, 0.35, EaseTimes{0.02, 0.18});
    return f;
}

KeyFade& neonFade2() {
    static KeyFade f(0.04, 0.35, EaseTimes{0.02, 0.18});
    return f;
}

}  // namespace ovik
