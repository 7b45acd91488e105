/*
 * Serves effect options as text, numbers, colours or gradient stops from a cache in front of the
 * settings. A read joins a prefix with the tail of the option's key, loads the text on the first
 * miss and keeps each parsed form beside it, so later reads skip the parsing. A write goes through
 * normOptValue, replaces the whole cache entry and then stores the text. One mutex guards the
 * cache, and results leave it as copies or shared pointers.
 */
#include "effects/option_store.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "effects/render_context.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

constexpr std::string_view kDefaultPrefix = "lights.";

// Drops the first seven characters, the length of "lights.", without checking what they are:
// "lights.speed" gives "speed". A shorter key gives an empty tail.
std::string_view keyTail(std::string_view key) {
    return key.size() >= 7 ? key.substr(7) : std::string_view();
}

// A decimal floating-point number, the whole text: an optional sign, no
// blanks. "nan" and "inf" read too; callers decide what to do with them.
std::optional<double> parseDecimal(std::string_view s) {
    // from_chars takes a minus but no plus, so the plus is removed by hand. A minus right after it
    // is refused, or "+-5" would read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double d = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // The end check refuses trailing text: "1.5x" parses as far as the x and is then rejected.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return d;
}

std::optional<double> parseFinite(std::string_view s) {
    const std::optional<double> d = parseDecimal(s);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

// A decimal integer, the whole text: an optional sign, digits only.
std::optional<int64_t> parseInteger(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// The shortest text that reads back as the same number, always with a
// fractional part or an exponent ("2.0", "0.12", "1e+20").
std::string shortestDecimal(double d) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string out(buf, ec == std::errc() ? end : buf);
    // Only a sign and digits means a whole number, so 2 is written "2.0"; a point or an exponent
    // leaves the text alone.
    if (out.find_first_not_of("-0123456789") == std::string::npos) out += ".0";
    return out;
}

// A bound (fewest or most colours, most characters) as a count: truncated,
// never below zero.
size_t countOf(double v) {
    // Written as a negation so that NaN gives 0 as well.
    if (!(v > 0)) return 0;
    // Capped before the cast, since converting a double too large for the integer type is
    // undefined.
    if (v >= 1e9) return 1000000000;
    return static_cast<size_t>(v);
}

// The text cut to its first n user-perceived characters.
std::string firstCharacters(const std::string& text, size_t n, bool* cut = nullptr) {
    // Boundaries are searched in UTF-16 and end is an offset into q, not into the UTF-8 text.
    // Cutting at a grapheme boundary keeps an accent or a joined emoji with its base character.
    const QString q = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
    size_t count = 0;
    qsizetype end = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
        ++count;
    }
    const bool more = end < q.size();
    if (cut) *cut = more;
    // Text that fits is returned with its original bytes, not converted back from q.
    return more ? q.left(end).toStdString() : text;
}

// Ignores case for ASCII letters only, enough for hex digits: "ff00aa" equals "FF00AA".
bool upperEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

// Colour stops of a normalised colour list, greys given the hue of the
// nearest coloured stop (the earlier on a tie) so that gradients through
// white or black do not swing through red.
Stops stopsOf(std::string_view list) {
    Stops out;
    size_t start = 0;
    // The bound includes size() so that the part after a trailing comma is visited too; it is
    // empty and skipped. After the last part start is size() + 1, which ends the loop.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        const std::string_view part = list.substr(start, comma - start);
        if (!part.empty()) {
            if (const std::optional<Rgb> c = parseHex(part)) out.push_back(toHsv(*c));
        }
        start = comma + 1;
    }
    constexpr double grey = 0.001;
    Stops resolved = out;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].s >= grey) continue;
        std::optional<size_t> best;
        for (size_t j = 0; j < out.size(); ++j) {
            if (out[j].s < grey) continue;
            const size_t dist = i > j ? i - j : j - i;
            // With no candidate yet the distance counts as SIZE_MAX, so the first coloured stop is
            // taken. For red, white, blue the white is 1 away from both and takes red's hue. If
            // all stops are grey, their hues stay as they are.
            const size_t bestDist = best ? (i > *best ? i - *best : *best - i) : SIZE_MAX;
            if (dist < bestDist) best = j;  // strict: the earlier stays on a tie
        }
        if (best) resolved[i].h = out[*best].h;
    }
    return resolved;
}

// h carries the running hash, so hashing a prefix and then a tail from its result equals hashing
// the joined text.
uint64_t fnv1a(std::string_view s, uint64_t h) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
constexpr uint64_t kFnvBasis = 14695981039346656037ull;

}  // namespace

size_t OptionStore::KeyHash::operator()(std::string_view s) const {
    return static_cast<size_t>(fnv1a(s, kFnvBasis));
}

// Lookups use the two parts while the cache holds joined keys; if the hashes differed, find would
// miss entries that are present.
size_t OptionStore::KeyHash::operator()(const KeyParts& k) const {
    // The same hash as the joined key's.
    return static_cast<size_t>(fnv1a(k.tail, fnv1a(k.prefix, kFnvBasis)));
}

OptionStore::OptionStore(platform::Settings* settings) : settings_(settings) {}

OptionStore& OptionStore::shared() {
    // Never destroyed: player threads may still read while the process exits.
    static OptionStore* const store = new OptionStore();
    return *store;
}

platform::Settings& OptionStore::settings() const {
    return settings_ ? *settings_ : platform::settings();
}

// Call with optLock_ held, and use the reference only while it is held, because set() may replace
// the entry's contents.
OptionStore::Entry& OptionStore::entryLocked(const EffectOpt& opt, std::string_view prefix) {
    const KeyParts parts{prefix, opt.keyTail()};
    auto it = cache_.find(parts);
    // A hit builds no string; the joined key is allocated on a miss only.
    if (it != cache_.end()) return it->second;
    std::string key;
    key.reserve(prefix.size() + parts.tail.size());
    key.append(prefix).append(parts.tail);
    // A stored value is served as it was stored: values are checked and
    // normalised on writing only, so a value set by hand beyond a slider's
    // end is honoured. The typed readers below cope with any text.
    std::optional<std::string> stored = settings().text(key);
    // The default is cached just like a stored text, so an option without a stored value also asks
    // the settings only on a miss.
    if (!stored) stored = opt.def;
    return cache_.emplace(std::move(key), Entry{std::move(*stored), {}, {}, {}}).first->second;
}

std::string OptionStore::value(const EffectOpt& opt, std::optional<std::string_view> prefix) {
    const std::string_view p = optPrefixView(prefix);
    std::lock_guard lock(optLock_);
    // The text is copied out under the lock, so the caller's string is unaffected by a later
    // set().
    return entryLocked(opt, p).text;
}

bool OptionStore::is(const EffectOpt& opt, std::string_view text) {
    const std::string_view p = optPrefixView();
    std::lock_guard lock(optLock_);
    return entryLocked(opt, p).text == text;
}

double OptionStore::number(const EffectOpt& opt) {
    const std::string_view p = optPrefixView();
    std::lock_guard lock(optLock_);
    Entry& e = entryLocked(opt, p);
    // Parsed once per entry; set() swaps in an entry without parsed forms, which makes the next
    // read parse again. "nan" and "inf" also end up as 0.
    if (!e.num) {
        // Text that is not a number (a colour option read as a number) is 0.
        e.num = parseFinite(e.text).value_or(0.0);
    }
    return *e.num;
}

Rgb OptionStore::color(const EffectOpt& opt) {
    const std::string_view p = optPrefixView();
    std::lock_guard lock(optLock_);
    Entry& e = entryLocked(opt, p);
    if (!e.rgb) {
        std::optional<Rgb> c = parseHex(e.text);
        // Tries the stored text, then the option's default, then a fixed colour, so a reader gets
        // a usable colour from any text.
        if (!c) c = parseHex(opt.def);
        e.rgb = c.value_or(Rgb{1, 1, 1});
    }
    return *e.rgb;
}

std::shared_ptr<const Stops> OptionStore::stops(const EffectOpt& opt) {
    const std::string_view p = optPrefixView();
    std::lock_guard lock(optLock_);
    Entry& e = entryLocked(opt, p);
    // Two levels of empty: no value in e.stops means not worked out yet, a null pointer inside it
    // means worked out with nothing to use. Caching the null saves parsing the list again on each
    // call.
    if (!e.stops) {
        std::shared_ptr<const Stops> made;
        // Text equal to the default yields null, so a null result tells the caller that no list of
        // its own is in force. An invalid list gives null too.
        if (!upperEquals(e.text, opt.def)) {
            if (const std::optional<std::string> list = normColorList(e.text, opt)) {
                Stops s = stopsOf(*list);
                if (!s.empty()) made = std::make_shared<const Stops>(std::move(s));
            }
        }
        e.stops = std::move(made);
    }
    // The shared pointer keeps the stops alive for the caller even if set() drops the entry
    // meanwhile.
    return *e.stops;
}

// An unknown key or a value that normOptValue refuses changes neither the cache nor the settings.
void OptionStore::set(std::string_view key, std::string_view value, std::string_view prefix) {
    const EffectOpt* def = optionForKey(key);
    if (!def) return;
    std::optional<std::string> norm = normOptValue(*def, value);
    if (!norm) return;
    std::string storage;
    storage.reserve(prefix.size() + keyTail(key).size());
    storage.append(prefix).append(keyTail(key));
    {
        std::lock_guard lock(optLock_);
        // Readers see the new text at once; the parsed forms go with the old.
        cache_.insert_or_assign(storage, Entry{*norm, {}, {}, {}});
    }
    // Written after the lock is released, so readers on other threads do not wait for the
    // settings.
    settings().set(storage, *norm);
}

// An explicit prefix wins, then the render context's own, then "lights.". The view borrows its
// text, so it must not outlive the string it came from.
std::string_view optPrefixView(std::optional<std::string_view> prefix) {
    if (prefix) return *prefix;
    if (const std::optional<std::string>& own = RenderContext::optPrefix()) return *own;
    return kDefaultPrefix;
}

// Swaps the key's first seven characters for the prefix: "lights.speed" with "desk." gives
// "desk.speed".
std::string storeKey(std::string_view key, std::optional<std::string_view> prefix) {
    std::string out(optPrefixView(prefix));
    out.append(keyTail(key));
    return out;
}

std::string optValue(const EffectOpt& opt, std::optional<std::string_view> prefix) {
    return OptionStore::shared().value(opt, prefix);
}

double optNum(const EffectOpt& opt) {
    return OptionStore::shared().number(opt);
}

bool optIs(const EffectOpt& opt, std::string_view text) {
    return OptionStore::shared().is(opt, text);
}

// Relies on toggles being stored as "1" or "0"; a raw "true" placed in the settings is not a
// number, reads as 0 and counts as off.
bool optOn(const EffectOpt& opt) {
    return optNum(opt) > 0.5;
}

Rgb optColor(const EffectOpt& opt) {
    return OptionStore::shared().color(opt);
}

std::shared_ptr<const Stops> optStops(const EffectOpt& opt) {
    return OptionStore::shared().stops(opt);
}

void setOpt(std::string_view key, std::string_view value, std::string_view prefix) {
    OptionStore::shared().set(key, value, prefix);
}

// Empty parts are skipped, but one unreadable colour refuses the whole list. Too few colours
// refuse it as well, while too many are cut: with min 2 and max 4, one colour gives nullopt and
// six give the first four.
std::optional<std::string> normColorList(std::string_view text, const EffectOpt& opt) {
    std::vector<Rgb> colors;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view part = text.substr(start, comma - start);
        start = comma + 1;
        if (part.empty()) continue;
        const std::optional<Rgb> c = parseHex(part);
        if (!c) return std::nullopt;
        colors.push_back(*c);
    }
    if (colors.size() < countOf(opt.min)) return std::nullopt;
    colors.resize(std::min(colors.size(), countOf(opt.max)));
    std::string out;
    for (const Rgb& c : colors) {
        if (!out.empty()) out += ',';
        out += hexText(c);
    }
    return out;
}

std::optional<std::string> normOptValue(const EffectOpt& opt, std::string_view value) {
    switch (opt.kind) {
        case OptKind::range: {
            // A value that is not finite cannot be clamped into a meaning.
            const std::optional<double> d = parseFinite(value);
            if (!d) return std::nullopt;
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow.
            return shortestDecimal(std::clamp(*d, opt.min, std::max(opt.min, opt.max)));
        }
        case OptKind::toggle:
            // Never refused: whatever is not exactly "1" or "true" turns the option off, "TRUE"
            // included.
            return std::string(value == "1" || value == "true" ? "1" : "0");
        case OptKind::choice: {
            const std::optional<int64_t> i = parseInteger(value);
            // The value is an index into choices: with three of them "2" passes and "3" is
            // refused. Writing the parsed number back turns "+2" into "2", so comparisons by text
            // work.
            if (!i || *i < 0 || static_cast<uint64_t>(*i) >= opt.choices.size()) {
                return std::nullopt;
            }
            return std::to_string(*i);
        }
        case OptKind::colorList:
            return normColorList(value, opt);
        case OptKind::text: {
            std::string line(value);
            // Keeps the stored text on one line; each newline becomes one blank, so the length is
            // unchanged before the cut.
            std::replace(line.begin(), line.end(), '\n', ' ');
            return firstCharacters(line, countOf(opt.max));
        }
        case OptKind::color: {
            const std::optional<Rgb> c = parseHex(value);
            if (!c) return std::nullopt;
            return hexText(*c);
        }
    }
    return std::nullopt;
}

// Screen names are checked first and all share one list. No name or an unknown one gives the
// static empty list, so the returned reference stays valid.
const OptList& opts(std::optional<std::string_view> name) {
    static const OptList none;
    if (!name) return none;
    const std::vector<std::string>& screens = screenNames();
    if (std::find(screens.begin(), screens.end(), *name) != screens.end()) return screenOpts();
    const OptTable& table = effectOpts();
    auto it = table.find(*name);
    return it == table.end() ? none : it->second;
}

// Counts single colour options only; an effect with just a colorList gives false.
bool ownsColor(std::optional<std::string_view> name) {
    const OptList& list = opts(name);
    return std::any_of(list.begin(), list.end(),
                       [](const EffectOpt& o) { return o.kind == OptKind::color; });
}

std::optional<std::string> paletteOffNote(std::optional<std::string_view> name,
                                          std::string_view prefix) {
    const OptList& list = opts(name);
    const EffectOpt& mode = oLakeCMode();
    const bool hasMode = std::any_of(list.begin(), list.end(),
                                     [&](const EffectOpt& o) { return o.key == mode.key; });
    // The list is checked first, so the mode's value is read only for effects that offer it. It is
    // read under the given prefix, not the render context's.
    if (!hasMode || optValue(mode, prefix) != "1") return std::nullopt;
    return std::string("单色：配色不生效，颜色去「参数」改");
}

}  // namespace ovik
