/*
 * Groups a macro's steps into display chips by scanning once from the left. At each position
 * chips() first tries a modifier combination, then a lone modifier tap, then a plain key tap, and
 * otherwise shows the single step. Every branch emits the range from i to its new position and
 * moves i there, which keeps the ranges gapless and in order. The remaining functions supply the
 * titles.
 */
#include "keymap/km_macro_chips.h"

#include <algorithm>
#include <set>

#include "keymap/km_tables.h"

namespace ovik::KMMacro {

namespace {

bool isMod(int64_t usage) {
    return KMKeys::isModifier(usage);
}

bool edgeIs(const KMStep& s, const char* e) {
    return s.edge && *s.edge == e;
}

// The mods of the step and its key, joined with " + ".
std::string tapTitle(const KMStep& s) {
    std::string out;
    if (s.mods) {
        for (const auto& m : *s.mods) out += modName(m) + " + ";
    }
    return out + keyName(s.usage);
}

// A modifier as a combination chip names it; right-hand keys say so.
std::string comboModName(int64_t usage) {
    std::string n = modName(modOf(usage).value_or(""));
    if (usage >= 0xE4) {
        // The marker goes in at the blank between symbol and name: 0xE5 turns "⇧ Shift" into "⇧ 右
        // Shift".
        const size_t blank = n.find(' ');
        if (blank != std::string::npos) n.replace(blank, 1, " 右 ");
    }
    return n;
}

}  // namespace

std::string keyName(int64_t usage) {
    switch (usage) {
        case 0x28:
            return "↵ Return";
        case 0x29:
            return "Esc";
        case 0x2A:
            return "⌫ Backspace";
        case 0x2B:
            return "⇥ Tab";
        case 0x2C:
            return "Space";
        case 0x39:
            return "⇪ CapsLock";
        case 0x4C:
            return "⌦ Delete";
        default:
            return KMKeys::name(usage);
    }
}

std::string modName(const std::string& name) {
    if (name == "ctrl") return "Ctrl";
    if (name == "shift") return "⇧ Shift";
    if (name == "alt") return "Alt";
    if (name == "cmd") return "⊞ Win";
    return name;
}

std::optional<std::string> modOf(int64_t usage) {
    static const char* kNames[4] = {"ctrl", "shift", "alt", "cmd"};
    if (!isMod(usage)) return std::nullopt;
    // Left and right keys lie four apart, so the remainder folds them together: 0xE5 gives 5 % 4 =
    // 1, "shift".
    return std::string(kNames[(usage - 0xE0) % 4]);
}

std::vector<Chip> chips(const std::vector<KMStep>& steps) {
    std::vector<Chip> out;
    const size_t n = steps.size();
    size_t i = 0;
    while (i < n) {
        const KMStep& s = steps[i];
        if (isMod(s.usage) && edgeIs(s, "down")) {
            std::vector<int64_t> m;
            size_t t = i;
            // Collects the run of modifier presses; t ends on the first step that is something
            // else.
            while (t < n && isMod(steps[t].usage) && edgeIs(steps[t], "down")) {
                m.push_back(steps[t].usage);
                ++t;
            }
            // Index just past the main key: one step for a tap without an edge, two for a down
            // directly followed by its own up. Without a value there is no combination here.
            std::optional<size_t> o;
            if (t < n && !isMod(steps[t].usage)) {
                if (!steps[t].edge) {
                    o = t + 1;
                } else if (edgeIs(steps[t], "down") && t + 1 < n && edgeIs(steps[t + 1], "up") &&
                           steps[t + 1].usage == steps[t].usage) {
                    o = t + 2;
                }
            }
            if (o) {
                const std::set<int64_t> want(m.begin(), m.end());
                std::set<int64_t> taken;
                size_t e = *o;
                // Releases may come in any order, but each pressed modifier must be let go exactly
                // once, directly after the key. Win down, C, Win up gives i = 0, t = 1, o = 2, e =
                // 3, one chip over steps 0 to 2.
                while (e < n && isMod(steps[e].usage) && edgeIs(steps[e], "up") &&
                       want.count(steps[e].usage) && !taken.count(steps[e].usage)) {
                    taken.insert(steps[e].usage);
                    ++e;
                }
                if (taken == want) {
                    std::string title;
                    for (const int64_t u : m) title += comboModName(u) + " + ";
                    out.push_back({title + tapTitle(steps[t]), i, e});
                    i = e;
                    continue;
                }
            }
            if (m.size() == 1 && t < n && isMod(steps[t].usage) && edgeIs(steps[t], "up") &&
                steps[t].usage == m[0]) {
                out.push_back({KMKeys::name(m[0]), i, t + 1});
                i = t + 1;
                continue;
            }
            // Only the first press is consumed, so the next one gets its own try. Ctrl down, Shift
            // down, C, Shift up becomes a lone Ctrl press and then a Shift + C chip over steps 1
            // to 3.
            out.push_back({KMKeys::name(s.usage) + " 按下", i, i + 1});
            ++i;
            continue;
        }
        if (!isMod(s.usage)) {
            if (!s.edge) {
                out.push_back({tapTitle(s), i, i + 1});
                ++i;
                continue;
            }
            if (edgeIs(s, "down") && i + 1 < n && edgeIs(steps[i + 1], "up") &&
                steps[i + 1].usage == s.usage) {
                out.push_back({tapTitle(s), i, i + 2});
                i += 2;
                continue;
            }
        }
        // What is left are modifier steps that are not presses, and plain keys whose down and up
        // are not adjacent.
        out.push_back({s.text(), i, i + 1});
        ++i;
    }
    return out;
}

}  // namespace ovik::KMMacro
