/*
 * Turns zone files into zones with LED lists and positions, and keeps the strip settings of each
 * board in maps shared by the whole process. A settings read looks in its map first and goes to
 * the store on a miss, while a setter changes the map under the lock and writes the store after
 * releasing it. The two toggles build on these reads and setters, then call post, so an observer
 * that reads back finds the new value. Observers have a lock of their own, and post calls them
 * with neither lock held.
 */
#include "strips/hive_strip.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "boards/key_map.h"
#include "boards/round_byte.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

// LED numbers a zone file may name. A link drives a few hundred LEDs; a
// number far outside would make a segment of millions of LEDs.
constexpr double kLedLimit = 65536;

// Slack for comparing loop positions that should be equal but differ by rounding. It is also the
// least total length of a zone, which keeps localOf from dividing by zero.
constexpr double kEps = 0.000001;

struct State {
    std::mutex lock;  // HiveStrip.lock: guards every map below
    std::map<std::string, HiveStrip::Cfg, std::less<>> cache;  // zone key prefix -> settings
    std::map<std::string, bool, std::less<>> loops;            // board prefix -> loop switch
    std::map<std::string, bool, std::less<>> keysOnCache;      // board prefix -> key backlight
    std::map<std::string, double, std::less<>> global;         // board prefix -> strip brightness
};

// Built on the first call, which the language makes thread-safe, so other static objects may use
// it during their own construction.
State& state() {
    static State s;
    return s;
}

// The list holds weak pointers, so being listed keeps no observer alive; the token returned by
// observe does that.
struct Observers {
    std::mutex lock;  // guards list
    std::vector<std::weak_ptr<const HiveStrip::Observer>> list;
};

Observers& observers() {
    static Observers o;
    return o;
}

// An empty array passes too; zoneOf then skips it as a segment with fewer than two numbers.
bool isNumberArray(const QJsonValue& v) {
    if (!v.isArray()) return false;
    const QJsonArray a = v.toArray();
    return std::all_of(a.begin(), a.end(), [](const QJsonValue& e) { return e.isDouble(); });
}

// An LED number of a zone file, or none when it is not one.
std::optional<int64_t> ledNumber(const QJsonValue& v) {
    const double d = v.toDouble();
    // The range must be checked before the cast, because converting a double that does not fit the
    // integer type is undefined. Both limits are exclusive, so the result lies within
    // -65535..65535.
    if (!std::isfinite(d) || d <= -kLedLimit || d >= kLedLimit) return std::nullopt;
    return static_cast<int64_t>(d);  // toward zero, as an integer reading of the number
}

struct Range {
    double lo, hi;
};

// The zone's covered spans of the loop, merged where they touch or overlap.
std::vector<Range> merged(std::vector<Range> ranges) {
    // With the spans ordered by their start, each one can only touch or overlap the last span put
    // out, so a single pass is enough.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.lo < b.lo; });
    std::vector<Range> out;
    for (const Range& r : ranges) {
        if (!out.empty() && r.lo <= out.back().hi + kEps) {
            // The larger end is kept because a span may lie wholly inside the one before. For
            // example 0..0.25, 0.25..0.5 and 0.75..1 become 0..0.5 and 0.75..1.
            out.back().hi = std::max(out.back().hi, r.hi);
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// Place of a loop position within the zone's own spans, the gaps left out.
double localOf(double p, const std::vector<Range>& spans, double total) {
    // Length of the spans already passed. With spans 0..0.25 and 0.75..1 (total 0.5), position 0.8
    // gives (0.25 + 0.05) / 0.5 = 0.6. A position in the gap, such as 0.5, adds nothing of the
    // second span and gives 0.5, the place where the two spans meet.
    double acc = 0;
    for (const Range& r : spans) {
        if (p <= r.hi + kEps) {
            const double v = (acc + std::max(0.0, p - r.lo)) / total;
            if (!(v > 0)) return 0;  // negative or not a number
            return std::min(v, 1.0);
        }
        acc += r.hi - r.lo;
    }
    return 1;
}

// Builds one zone, or none when the id is not a string, a segment is not an array of numbers, or
// no LED results. Segments that are too short or name an LED out of range are only skipped. maxLed
// rises with each LED added, so a rejected zone leaves it as it was.
std::optional<HiveZone> zoneOf(const QJsonObject& o, int64_t& maxLed) {
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue segs = o.value(QStringLiteral("segs"));
    if (!id.isString() || !segs.isArray()) return std::nullopt;
    const QJsonArray segList = segs.toArray();
    if (!std::all_of(segList.begin(), segList.end(), isNumberArray)) return std::nullopt;

    HiveZone z;
    z.id = id.toString().toStdString();
    std::vector<Range> covered;
    for (const QJsonValue& sv : segList) {
        const QJsonArray seg = sv.toArray();
        if (seg.size() < 2) continue;
        const auto a = ledNumber(seg[0]);
        const auto b = ledNumber(seg[1]);
        if (!a || !b) continue;
        double p0 = 0, p1 = 1;
        // A segment with fewer than four numbers has no positions of its own and is spread over
        // the whole loop, 0 to 1.
        if (seg.size() >= 4) {
            p0 = seg[2].toDouble();
            p1 = seg[3].toDouble();
        }
        // Segments may count downwards: 10 to 7 gives step -1 and n = (7 - 10) * -1 + 1 = 4, so
        // LEDs 10, 9, 8, 7. The limit in ledNumber keeps n below 131072, which bounds the reserve.
        const int64_t step = *a <= *b ? 1 : -1;
        const int64_t n = (*b - *a) * step + 1;
        std::vector<int64_t> leds;
        leds.reserve(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            const int64_t led = *a + i * step;
            // A single LED sits in the middle of its segment, which also avoids dividing by n - 1
            // = 0.
            const double t = n == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(n - 1);
            leds.push_back(led);
            // leds and loopPos grow together, and localPos is filled in the same order later, so
            // one index means the same LED in all three.
            z.leds.push_back(led);
            z.loopPos.push_back(p0 + t * (p1 - p0));
            maxLed = std::max(maxLed, led);
        }
        z.segs.push_back(std::move(leds));
        // p0 may be greater than p1 when a segment runs against the loop. The LED positions keep
        // that direction, while the span is stored low end first, as merged and localOf need it.
        covered.push_back({std::min(p0, p1), std::max(p0, p1)});
    }
    if (z.leds.empty()) return std::nullopt;

    // Local positions need a second pass, since they depend on the merged length of all segments,
    // which is known only now.
    const std::vector<Range> spans = merged(std::move(covered));
    double total = 0;
    for (const Range& r : spans) total += r.hi - r.lo;
    total = std::max(total, kEps);
    z.localPos.reserve(z.loopPos.size());
    for (double p : z.loopPos) z.localPos.push_back(localOf(p, spans, total));

    const QJsonValue name = o.value(QStringLiteral("name"));
    z.name = name.isString() ? name.toString().toStdString() : z.id;
    return z;
}

// Reads the three entries independently: one that is absent or of the wrong type leaves its
// default and does not stop the others.
HiveStrip::Loaded parse(const QJsonObject& file) {
    HiveStrip::Loaded out;
    const QJsonValue map = file.value(QStringLiteral("map"));
    if (map.isArray()) {
        const QJsonArray rows = map.toArray();
        const bool allRows =
            std::all_of(rows.begin(), rows.end(), [](const QJsonValue& r) { return r.isArray(); });
        // Rows count only if every entry is an array. Within them, a row that does not start with
        // a number is passed over.
        if (allRows) {
            for (const QJsonValue& rv : rows) {
                const QJsonArray row = rv.toArray();
                if (row.isEmpty() || !row[0].isDouble()) continue;
                if (auto led = ledNumber(row[0])) out.maxLed = std::max(out.maxLed, *led);
            }
        }
    }

    const QJsonValue zones = file.value(QStringLiteral("zones"));
    if (zones.isArray()) {
        const QJsonArray list = zones.toArray();
        const bool allObjects =
            std::all_of(list.begin(), list.end(), [](const QJsonValue& z) { return z.isObject(); });
        // The list is taken only if every entry is an object; after that, a zone that zoneOf
        // rejects is dropped alone.
        if (allObjects) {
            for (const QJsonValue& zv : list) {
                if (auto z = zoneOf(zv.toObject(), out.maxLed)) {
                    out.zones.push_back(std::make_shared<const HiveZone>(std::move(*z)));
                }
            }
        }
    }

    const QJsonValue leds = file.value(QStringLiteral("leds"));
    if (leds.isDouble()) {
        const double d = leds.toDouble();
        // Same bounds as for LED numbers, checked before the cast for the same reason. Outside
        // them the count stays unset and sendLeds ignores it.
        if (std::isfinite(d) && d > -kLedLimit && d < kLedLimit) out.leds = static_cast<int64_t>(d);
    }
    return out;
}

// Stored texts, in the order of the Mode enumerators because indexOf uses the enumerator's value
// as the index. Changing a text makes settings already stored under it read as follow.
const char* const kRaw[] = {"follow", "solid", "breathe", "rainbow", "chase", "music", "off"};

size_t indexOf(HiveStrip::Mode m) {
    return static_cast<size_t>(m);
}

// Reads one zone from the store, with a default for each absent field; k already ends in a dot.
// Mode text that is not recognised gives follow.
HiveStrip::Cfg readCfg(const std::string& k) {
    const platform::Settings& s = platform::settings();
    HiveStrip::Cfg c;
    if (auto raw = s.text(k + "mode"))
        c.mode = HiveStrip::mode(*raw).value_or(HiveStrip::Mode::follow);
    const HiveStrip::Rgb rgb = HiveStrip::rgbOf(s.text(k + "color", "#FFFFFF"));
    c.r = rgb.r;
    c.g = rgb.g;
    c.b = rgb.b;
    // Limits are applied on reading, so a stored speed of 5 becomes 3. set does not clamp, and
    // what it caches is handed out as given.
    c.bright = std::clamp(s.number(k + "bright", 1.0), 0.0, 1.0);
    c.speed = std::clamp(s.number(k + "speed", 1.0), 0.25, 3.0);
    c.reverse = s.boolean(k + "rev", false);
    c.rainbow = s.boolean(k + "rainbow", false);
    c.soft = s.boolean(k + "soft", false);
    return c;
}

// A per-board switch from its cache, else from the store (true when absent).
// Keyed by the board prefix, so a cached read builds no string.
bool cachedSwitch(std::map<std::string, bool, std::less<>>& cache, const std::string& prefix,
                  const char* field) {
    // The caller must hold the state lock, since the map is searched and may be extended here.
    auto it = cache.find(prefix);
    if (it != cache.end()) return it->second;
    const bool on = platform::settings().boolean(prefix + field, true);
    cache.emplace(prefix, on);
    return on;
}

constexpr const char* kLoopField = "strip.loop";
constexpr const char* kKeysField = "strip.keys";

}  // namespace

// m must be one of the enumerators, as the index is not checked.
const char* HiveStrip::raw(Mode m) {
    return kRaw[indexOf(m)];
}

std::optional<HiveStrip::Mode> HiveStrip::mode(const std::string& text) {
    for (Mode m : allCases) {
        if (text == kRaw[indexOf(m)]) return m;
    }
    return std::nullopt;
}

const std::array<std::string, 7>& HiveStrip::modeTitles() {
    static const std::array<std::string, 7> titles = {"跟随灯效", "单色",     "呼吸", "彩虹流动",
                                                      "流光",     "音乐律动", "关"};
    return titles;
}

const std::string& HiveStrip::modeTitle(Mode m) {
    const size_t i = indexOf(m);
    // An index beyond the titles falls back to the first one.
    return i < modeTitles().size() ? modeTitles()[i] : modeTitles()[0];
}

HiveStrip::Loaded HiveStrip::load(const std::string& name) {
    const auto file = KeyMap::loadObject(name);
    return file ? parse(*file) : Loaded{};
}

HiveStrip::Loaded HiveStrip::loadFile(const std::filesystem::path& path) {
    const auto file =
        KeyMap::loadObject(path.string(), [&path](const std::string&) { return path; });
    return file ? parse(*file) : Loaded{};
}

int64_t HiveStrip::sendLeds(int64_t base, const std::string& name) {
    // Reads the file on each call; a caller that already holds a Loaded can pass it to the other
    // overload.
    return sendLeds(base, load(name));
}

int64_t HiveStrip::sendLeds(int64_t base, const Loaded& loaded) {
    // LED numbers start at 0, hence the + 1: base 68 with highest LED 99 gives 100. With no file,
    // maxLed is -1 and adds 0, so a base of 0 or more stands.
    int64_t n = std::max(base, loaded.maxLed + 1);
    if (loaded.leds) n = std::max(n, *loaded.leds);
    return n;
}

std::string HiveStrip::key(const std::string& prefix, const std::string& id) {
    // The closing dot separates zone keys from the board's own "strip.loop" and "strip.keys".
    return prefix + "strip." + id + ".";
}

HiveStrip::Cfg HiveStrip::cfg(const std::string& k) {
    State& s = state();
    // Held through the store read, so that a set on another thread cannot fall between the miss
    // and the insertion.
    std::lock_guard lock(s.lock);
    auto it = s.cache.find(k);
    if (it != s.cache.end()) return it->second;
    const Cfg c = readCfg(k);
    s.cache.emplace(k, c);
    return c;
}

HiveStrip::Cfg HiveStrip::cfg(const std::string& prefix, const std::string& id) {
    return cfg(key(prefix, id));
}

void HiveStrip::set(const std::string& prefix, const std::string& id, const Cfg& c) {
    const std::string k = key(prefix, id);
    {
        State& s = state();
        std::lock_guard lock(s.lock);
        // The cache comes first, so that the next cfg call sees the new settings without waiting
        // for the store writes.
        s.cache[k] = c;
    }
    platform::Settings& st = platform::settings();
    st.set(k + "mode", std::string(raw(c.mode)));
    // The store keeps colours in 8-bit steps while the cache keeps the exact values, so a colour
    // may differ slightly after a restart.
    st.set(k + "color", hexOf(c.r, c.g, c.b));
    st.set(k + "bright", c.bright);
    st.set(k + "speed", c.speed);
    st.set(k + "rev", c.reverse);
    st.set(k + "rainbow", c.rainbow);
    st.set(k + "soft", c.soft);
}

// Only the low 24 bits count: "#FF8000" gives 1, 128/255 and 0, "F" reads as 00000F, and digits
// before the last six have no effect unless the number overflows.
HiveStrip::Rgb HiveStrip::rgbOf(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && text[first] == '#') ++first;
    while (last > first && text[last - 1] == '#') --last;
    size_t i = first;
    bool negative = false;
    if (i < last && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Nothing left, or only a sign, gives white, the default of Rgb.
    if (i == last) return {};
    // The magnitude may reach 2^63 only for a negative number.
    const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    uint64_t mag = 0;
    for (; i < last; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return {};
        }
        // Tested before multiplying, so mag * 16 + d can neither pass the limit nor wrap around.
        if (mag > (limit - static_cast<uint64_t>(d)) / 16) return {};
        mag = mag * 16 + static_cast<uint64_t>(d);
    }
    // The bits of the number as a 64-bit two's-complement integer.
    const uint64_t bits = negative ? ~mag + 1 : mag;
    // A negative number shows its two's-complement bits: "-1" has all bits set and so gives white.
    return {static_cast<double>((bits >> 16) & 0xFF) / 255.0,
            static_cast<double>((bits >> 8) & 0xFF) / 255.0,
            static_cast<double>(bits & 0xFF) / 255.0};
}

std::string HiveStrip::hexOf(double r, double g, double b) {
    auto byte = [](double v) -> unsigned {
        if (!(v >= 0)) return 0;  // negative or not a number
        return roundToByte(std::min(v, 1.0) * 255);
    };
    // Exactly "#", six digits and the closing zero; byte must stay within 0..255 for the text to
    // fit.
    char out[8];
    std::snprintf(out, sizeof out, "#%02X%02X%02X", byte(r), byte(g), byte(b));
    return out;
}

bool HiveStrip::loop(const std::string& prefix) {
    State& s = state();
    std::lock_guard lock(s.lock);
    return cachedSwitch(s.loops, prefix, kLoopField);
}

bool HiveStrip::keysOn(const std::string& prefix) {
    State& s = state();
    std::lock_guard lock(s.lock);
    return cachedSwitch(s.keysOnCache, prefix, kKeysField);
}

void HiveStrip::setLoop(const std::string& prefix, bool on) {
    {
        State& s = state();
        std::lock_guard lock(s.lock);
        s.loops[prefix] = on;
    }
    platform::settings().set(prefix + kLoopField, on);
}

void HiveStrip::setKeysOn(const std::string& prefix, bool on) {
    {
        State& s = state();
        std::lock_guard lock(s.lock);
        s.keysOnCache[prefix] = on;
    }
    platform::settings().set(prefix + kKeysField, on);
}

bool HiveStrip::toggleKeys(const std::string& prefix) {
    const bool on = !keysOn(prefix);
    setKeysOn(prefix, on);
    // Posted after the set, so observers reading keysOn get the new state.
    post(prefix);
    return on;
}

HiveStrip::Mode HiveStrip::toggleZone(const std::string& prefix, const std::string& id) {
    const std::string k = key(prefix, id);
    Cfg c = cfg(k);
    Mode next;
    if (c.mode != Mode::off) {
        // The mode being left goes to the store only, outside Cfg, so it outlives a restart. A
        // zone on chase stores "chase" and turns off; the next toggle reads it and returns to
        // chase.
        platform::settings().set(k + "prevMode", std::string(raw(c.mode)));
        next = Mode::off;
    } else {
        const auto prev = platform::settings().text(k + "prevMode");
        const auto m = prev ? mode(*prev) : std::nullopt;
        // A remembered "off" is refused as well, otherwise the toggle would leave the zone dark.
        next = m && *m != Mode::off ? *m : Mode::follow;
    }
    c.mode = next;
    set(prefix, id, c);
    post(prefix);
    return next;
}

bool HiveStrip::flows(Mode m) {
    return m == Mode::breathe || m == Mode::rainbow || m == Mode::chase || m == Mode::music;
}

void HiveStrip::setGlobal(const std::string& prefix, double bright) {
    State& s = state();
    std::lock_guard lock(s.lock);
    s.global[prefix] = bright;
}

double HiveStrip::globalBright(const std::string& prefix) {
    State& s = state();
    std::lock_guard lock(s.lock);
    // Uses find and not the index operator, which would add an entry with brightness 0 for an
    // unknown board.
    auto it = s.global.find(prefix);
    return it == s.global.end() ? 1.0 : it->second;
}

std::shared_ptr<const HiveStrip::Observer> HiveStrip::observe(Observer fn) {
    auto token = std::make_shared<const Observer>(std::move(fn));
    Observers& o = observers();
    std::lock_guard lock(o.lock);
    // Entries whose token is gone are cleared here, at each new observation; post merely passes
    // over them.
    std::erase_if(o.list, [](const auto& w) { return w.expired(); });
    o.list.push_back(token);
    return token;
}

void HiveStrip::post(const std::string& prefix) {
    // These strong references keep each function alive through its call, even if its token is
    // released meanwhile. An observer can therefore still be called once just after its token is
    // dropped.
    std::vector<std::shared_ptr<const Observer>> live;
    {
        Observers& o = observers();
        std::lock_guard lock(o.lock);
        for (const auto& w : o.list) {
            if (auto fn = w.lock()) live.push_back(std::move(fn));
        }
    }
    // Called outside the lock: an observer may observe, post or read settings.
    for (const auto& fn : live) (*fn)(prefix);
}

}  // namespace ovik
