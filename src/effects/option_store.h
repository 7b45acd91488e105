#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "effects/color_routines.h"
#include "effects/effect_opt.h"
#include "effects/option_table.h"

namespace ovik {

namespace platform {
class Settings;
}

// Per-keyboard values of effect options. A value is text in the user defaults
// under the keyboard's option prefix followed by the option key less its
// leading "lights." (the storage key), so "lights.aurora.colors" of the board
// with prefix "lights.k99." lives at "lights.k99.aurora.colors".
//
// Renderers read typed values many times per frame on their board's player
// thread; they never name the board: the readers without a prefix use the
// thread's render context (RenderContext::optPrefix), else "lights.". After a
// storage key's first read every typed read is one hash lookup under one lock,
// with no parsing, no settings access and no allocation.
//
// A stored text that is not a valid value of its option's kind (not a number,
// "nan", "inf", out of bounds, an index past the choices, a malformed colour
// or colour list, an over-long text) reads as the option's default, so no
// renderer ever sees such a value. Writes go through setOpt, which normalises
// them; nothing else clears the cache, so a value written to the settings by
// another road is seen only by a new process.
class OptionStore {
  public:
    // The store over the given settings; without, over the process's settings
    // (platform::settings()) as they are at each read.
    explicit OptionStore(platform::Settings* settings = nullptr);

    // The store every renderer and the lights page use.
    static OptionStore& shared();

    // The text value under the given prefix (else the render context's).
    std::string value(const EffectOpt& opt, std::optional<std::string_view> prefix = {});
    // Whether the text value under the render context's prefix is exactly
    // this text; compares in place, so a renderer can test a choice per key
    // without copying the value.
    bool is(const EffectOpt& opt, std::string_view text);
    // The value as a number, under the render context's prefix; 0 for a kind
    // whose text is not a number (a colour).
    double number(const EffectOpt& opt);
    // The value as a colour, under the render context's prefix: the default
    // when the value does not read, white when the default does not either.
    Rgb color(const EffectOpt& opt);
    // The colour stops of a colour list under the render context's prefix;
    // null while the value equals the default (ignoring case): the look then
    // uses its own built-in colours. Greys take the hue of the nearest
    // coloured stop, the earlier one on a tie.
    std::shared_ptr<const Stops> stops(const EffectOpt& opt);
    // Normalises the value by the kind of the first definition with this key
    // and stores it under prefix + key less "lights."; does nothing at all for
    // an unknown key or a value that does not normalise.
    void set(std::string_view key, std::string_view value, std::string_view prefix);

  private:
    // Everything known about one storage key. The text is always there; the
    // parsed forms are filled by the first typed read and dropped by set().
    struct Entry {
        std::string text;
        std::optional<double> num;
        std::optional<Rgb> rgb;
        std::optional<std::shared_ptr<const Stops>> stops;  // holds null for "use built-in"
    };
    // A storage key as prefix and tail, so that readers find an entry without
    // building the key.
    struct KeyParts {
        std::string_view prefix, tail;
    };
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const;
        size_t operator()(const std::string& s) const { return (*this)(std::string_view(s)); }
        size_t operator()(const KeyParts& k) const;
    };
    struct KeyEq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
        bool operator()(const KeyParts& a, std::string_view b) const { return (*this)(b, a); }
        bool operator()(std::string_view a, const KeyParts& b) const {
            return a.size() == b.prefix.size() + b.tail.size() && a.starts_with(b.prefix) &&
                   a.substr(b.prefix.size()) == b.tail;
        }
    };

    platform::Settings& settings() const;
    // The entry of the storage key, its text filled; optLock_ must be held.
    Entry& entryLocked(const EffectOpt& opt, std::string_view prefix);

    platform::Settings* const settings_;
    std::mutex optLock_;  // guards cache_ (text, number, colour and stops per storage key)
    std::unordered_map<std::string, Entry, KeyHash, KeyEq> cache_;
};

// The option prefix in force: the given one, else the render context's, else
// "lights.".
std::string_view optPrefixView(std::optional<std::string_view> prefix = {});
// The storage key of an option key under a prefix (the render context's when
// none is given).
std::string storeKey(std::string_view key, std::optional<std::string_view> prefix = {});

// The shared store's operations, by the names effects use.
std::string optValue(const EffectOpt& opt, std::optional<std::string_view> prefix = {});
double optNum(const EffectOpt& opt);
// The text value is exactly `text` (under the render context's prefix).
bool optIs(const EffectOpt& opt, std::string_view text);
// optNum above 0.5.
bool optOn(const EffectOpt& opt);
Rgb optColor(const EffectOpt& opt);
std::shared_ptr<const Stops> optStops(const EffectOpt& opt);
void setOpt(std::string_view key, std::string_view value, std::string_view prefix);

// The colours of a comma-separated list, "#RRGGBB" joined by ",", when every
// part reads as a colour and there are at least Int(min); cut to Int(max).
std::optional<std::string> normColorList(std::string_view text, const EffectOpt& opt);

// The option text normalised by the option's kind, as setOpt stores it;
// absent when it does not normalise.
std::optional<std::string> normOptValue(const EffectOpt& opt, std::string_view value);

// The options of an effect: the screen looks' shared list for a screen look,
// else the effect's table entry, else none.
const OptList& opts(std::optional<std::string_view> name);
// Whether the effect picks its own colour (has a colour option).
bool ownsColor(std::optional<std::string_view> name);

// The note the palette controls show while a lake look is in single-colour
// mode on the board with this prefix; absent otherwise.
std::optional<std::string> paletteOffNote(std::optional<std::string_view> name,
                                          std::string_view prefix);

}  // namespace ovik
