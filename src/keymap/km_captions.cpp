// The captions of actions, repeat settings and macro steps. Every caption is
// total: whatever a hand-edited file holds, some text comes out.
#include <algorithm>

#include "keymap/km_config.h"
#include "keymap/km_macro_chips.h"
#include "keymap/km_ovik.h"
#include "keymap/km_tables.h"

namespace ovik {

namespace {

// Returns one static vector, so callers can bind `mods ? *mods : noMods()` to a reference without
// a copy or a dangling temporary.
const std::vector<std::string>& noMods() {
    static const std::vector<std::string> none;
    return none;
}

// The last path component without its extension: the application's name.
std::string appName(const std::string& path) {
    // Trailing slashes go first, or the last component would be empty: "/Apps/Foo.app/" becomes
    // "Foo.app" and then "Foo".
    std::string last = path;
    while (!last.empty() && last.back() == '/') last.pop_back();
    const size_t slash = last.rfind('/');
    if (slash != std::string::npos) last = last.substr(slash + 1);
    const size_t dot = last.rfind('.');
    // A dot in first place is kept, so ".tool" stays whole. Only the last extension is cut:
    // "a.b.app" gives "a.b".
    if (dot != std::string::npos && dot > 0) last = last.substr(0, dot);
    return last;
}

// Gives the general label both for a missing id and for one that is not in the table.
std::string mediaShort(const std::optional<std::string>& id) {
    static const std::pair<const char*, const char*> kShort[] = {
        {"playPause", "⏯"},   {"next", "⏭"}, {"previous", "⏮"},      {"volumeUp", "🔊+"},
        {"volumeDown", "🔉-"}, {"mute", "🔇"}, {"brightnessUp", "☀+"}, {"brightnessDown", "☀-"},
    };
    if (id) {
        for (const auto& [k, v] : kShort) {
            if (*id == k) return v;
        }
    }
    return "媒体";
}

}  // namespace

std::string KMAction::title() const {
    const int64_t u = usage.value_or(0);
    const auto& m = mods ? *mods : noMods();
    if (type == "key") return KMKeys::name(u);
    if (type == "combo") return KMMods::symbol(m) + KMKeys::name(u);
    if (type == "media") return media ? KMMedia::title(*media) : std::string();
    if (type == "macro") {
        // An id without a known name falls through to the list of steps, so a stale id still gives
        // a useful caption.
        if (macroId) {
            if (const auto n = KMMacroNames::name(*macroId)) return "宏「" + *n + "」";
        }
        const auto cs = KMMacro::chips(steps.value_or(std::vector<KMStep>{}));
        std::string out = "宏:";
        // With 8 chips the caption lists the first 6 and ends in an ellipsis; with exactly 6 there
        // is no ellipsis.
        for (size_t i = 0; i < cs.size() && i < 6; ++i) {
            if (i > 0) out += " · ";
            out += cs[i].title;
        }
        if (cs.size() >= 7) out += " …";
        return out;
    }
    if (type == "app") return "打开 " + (path ? appName(*path) : std::string("应用"));
    if (type == "disable") return "禁用";
    if (type == "ovik") return KMOvik::title(action.value_or(""));
    return type;
}

std::string KMAction::shortTitle() const {
    if (type == "key") return KMKeys::name(usage.value_or(0));
    if (type == "combo") {
        return KMMods::symbol(mods ? *mods : noMods()) + KMKeys::name(usage.value_or(0));
    }
    if (type == "media") return mediaShort(media);
    if (type == "macro") {
        if (!repeat) return "宏";
        if (repeat->mode == "hold") return "宏·按住";
        if (repeat->mode == "toggle") return "宏·循环";
        // A count of 1 or none falls through to the plain label, and large ones are capped: 5
        // gives "宏×5", 1500 gives "宏×999".
        if (repeat->mode == "count" && repeat->count && *repeat->count >= 2) {
            return "宏×" + std::to_string(std::min<int64_t>(*repeat->count, 999));
        }
        return "宏";
    }
    if (type == "app") return "App";
    if (type == "disable") return "✕";
    if (type == "ovik") return KMOvik::shortLabel(action.value_or(""));
    return "?";
}

std::string KMRepeat::title() const {
    if (mode == "hold") return "按住循环";
    if (mode == "toggle") return "循环,再按停止";
    // Modes other than "count" read as one pass, as does a count for which passes() has no value.
    const int64_t n = mode == "count" ? passes().value_or(1) : 1;
    return "重复 " + std::to_string(n) + " 次";
}

std::string KMStep::text() const {
    // symbolOf is dereferenced unchecked, so it must hold a value for each usage that isModifier
    // accepts.
    const std::string key =
        KMKeys::isModifier(usage) ? *KMMods::symbolOf(usage) : KMKeys::name(usage);
    // A step with an edge is a lone press or release and leaves out its modifiers.
    if (edge && *edge == "down") return key + " 按下";
    if (edge && *edge == "up") return key + " 松开";
    return KMMods::symbol(mods ? *mods : noMods()) + key;
}

}  // namespace ovik
