/*
 * Keeps one program-wide music style, its custom parameters and the tune derived from both behind
 * a single mutex. Each accessor takes the lock and runs loadLocked first, so the start values are
 * read on first use, the environment ahead of the settings. The setters rebuild the tune in the
 * same locked step as the value it depends on, then write to the settings once the lock is
 * released. Readers get copies, so a tune in use does not change under them.
 */
#include "effects/music_style.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/files/settings.h"

namespace ovik {

namespace {

// Longest environment text we parse; a custom style is a few dozen bytes.
constexpr size_t kEnvCap = 4096;

// A missing entry, or one of another type such as the string "2" or a bool, counts as 1, the
// neutral setting. A number is clamped to low..2, so amp 0.1 becomes 0.5.
double number(const QVariantMap& d, const char* key, double low) {
    const QVariant v = d.value(key);
    double x = 1;
    if (v.isValid()) {
        const int t = v.typeId();
        if (t == QMetaType::Double || t == QMetaType::Float || t == QMetaType::Int ||
            t == QMetaType::UInt || t == QMetaType::LongLong || t == QMetaType::ULongLong) {
            x = v.toDouble();
        }
    }
    // Needed before the clamp, which would pass a NaN straight through.
    if (!std::isfinite(x)) x = 1;
    return std::clamp(x, low, 2.0);
}

struct State {
    std::mutex lock;  // guards cur, custom, tune
    bool loaded = false;
    MusicStyle cur = MusicStyle::soft;
    MusicCustom custom;
    MusicTune tune;
};

State& state() {
    // Never released: player threads read the tune until the process ends.
    static State* s = new State;
    return *s;
}

// Start values; the lock held.
void loadLocked(State& s) {
    // The caller holds the mutex, which is not recursive, so nothing called from here may use
    // current(), tune() or another locking accessor.
    if (s.loaded) return;
    s.loaded = true;
    const char* envStyle = std::getenv("OVIK_MUSIC_STYLE");
    if (envStyle != nullptr) {
        // A set variable wins even when its text is unknown: the result is then soft, not the
        // stored style.
        s.cur = MusicStyles::fromRaw(envStyle).value_or(MusicStyle::soft);
    } else {
        const auto stored = platform::settings().text(MusicStyles::kKey);
        s.cur =
            stored ? MusicStyles::fromRaw(*stored).value_or(MusicStyle::soft) : MusicStyle::soft;
    }
    std::optional<QVariantMap> dict;
    const char* envCustom = std::getenv("OVIK_MUSIC_CUSTOM");
    if (envCustom != nullptr && std::strlen(envCustom) <= kEnvCap) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(envCustom));
        if (doc.isObject()) dict = doc.object().toVariantMap();
    }
    // Overlong text, or text that is not a JSON object, falls back to the stored parameters.
    if (!dict) dict = platform::settings().value(MusicStyles::kCustomKey).toMap();
    s.custom = MusicCustom::fromDict(*dict);
    s.tune = MusicStyles::make(s.cur, s.custom);
}

}  // namespace

MusicCustom MusicCustom::fromDict(const QVariantMap& d) {
    MusicCustom c;
    const QVariant base = d.value("base");
    if (base.typeId() == QMetaType::QString) {
        const auto s = MusicStyles::fromRaw(base.toString().toStdString());
        // custom is refused as a base because it has no tune of its own to start from.
        if (s && *s != MusicStyle::custom) c.base = *s;
    }
    c.lo = number(d, "lo", 0);
    c.mid = number(d, "mid", 0);
    c.hi = number(d, "hi", 0);
    c.amp = number(d, "amp", 0.5);
    c.rise = number(d, "rise", 0.5);
    c.fall = number(d, "fall", 0.5);
    c.beat = number(d, "beat", 0.5);
    return c;
}

QVariantMap MusicCustom::dict() const {
    QVariantMap d;
    // data() passes no length, which works because the kRaw entries are whole string literals
    // ending in a null.
    d["base"] = QString::fromUtf8(MusicStyles::rawValue(base).data());
    d["lo"] = lo;
    d["mid"] = mid;
    d["hi"] = hi;
    d["amp"] = amp;
    d["rise"] = rise;
    d["fall"] = fall;
    d["beat"] = beat;
    return d;
}

namespace MusicStyles {

std::string_view rawValue(MusicStyle s) {
    // The enum value is the index, so kRaw, kAll and the enum must keep the same order.
    return kRaw[size_t(s)];
}

std::optional<MusicStyle> fromRaw(std::string_view raw) {
    for (size_t i = 0; i < kRaw.size(); ++i) {
        if (kRaw[i] == raw) return kAll[i];
    }
    return std::nullopt;
}

MusicStyle current() {
    State& s = state();
    std::lock_guard guard(s.lock);
    loadLocked(s);
    return s.cur;
}

MusicCustom customSet() {
    State& s = state();
    std::lock_guard guard(s.lock);
    loadLocked(s);
    return s.custom;
}

MusicTune tune() {
    State& s = state();
    std::lock_guard guard(s.lock);
    loadLocked(s);
    return s.tune;
}

void set(MusicStyle style) {
    State& s = state();
    {
        std::lock_guard guard(s.lock);
        loadLocked(s);
        s.cur = style;
        s.tune = make(style, s.custom);
    }
    platform::settings().set(kKey, std::string(rawValue(style)));
}

void setCustom(const MusicCustom& c) {
    State& s = state();
    {
        std::lock_guard guard(s.lock);
        loadLocked(s);
        s.custom = c;
        // With a built-in style in force the tune stays as it was; the new parameters wait until
        // custom is chosen.
        s.tune = make(s.cur, c);
    }
    platform::settings().setValue(kCustomKey, c.dict());
}

const MusicTune& preset(MusicStyle s) {
    switch (s) {
        case MusicStyle::standard:
            return MusicTune::standard();
        case MusicStyle::strong:
            return MusicTune::strong();
        case MusicStyle::soft:
        case MusicStyle::custom:
            break;
    }
    return MusicTune::soft();
}

// amp, rise, fall and beat are divisors here and must not be 0; fromDict keeps them at 0.5 or
// more. A parameter of exactly 1 leaves the base's own values untouched.
MusicTune make(MusicStyle s, const MusicCustom& c) {
    if (s != MusicStyle::custom) return preset(s);
    MusicTune t = preset(c.base);
    if (!(c.lo == 1 && c.mid == 1 && c.hi == 1)) t.gains = MusicTune::Gains{c.lo, c.mid, c.hi};
    if (c.amp != 1) {
        t.win /= c.amp;
        t.colWin /= c.amp;
    }
    if (c.rise != 1) {
        // Treats rise as a number of easing steps taken at once: attack 0.5 with rise 2 gives 1 -
        // 0.5 * 0.5 = 0.75, and the result stays below 1 for an attack below 1.
        t.attack = 1 - std::pow(1 - t.attack, c.rise);
        t.riseMul = 1 / c.rise;
    }
    if (c.fall != 1) {
        t.fall *= c.fall;
        t.easeFall /= c.fall;
        t.fallMul = 1 / c.fall;
    }
    if (c.beat != 1) {
        t.kickDb /= c.beat;
        t.fluxK /= c.beat;
        t.fluxMin /= c.beat;
        // These three are set outright, not scaled from the base: beat 2 gives 1.225, 0.45 and
        // 1.6.
        t.oldRatio = 1 + 0.45 / c.beat;
        t.oldFluxMin = 0.9 / c.beat;
        t.oldFluxK = 1 + 1.2 / c.beat;
    }
    return t;
}

void resetForTesting() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.loaded = false;
}

}  // namespace MusicStyles

}  // namespace ovik
