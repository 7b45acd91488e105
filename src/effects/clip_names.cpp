// The names users see for GIF clips, made from the clips' file names.
#include <algorithm>
#include <vector>

#include "effects/effect_clip.h"

namespace ovik {

namespace {

// Plain comparison also holds for the negative char values that UTF-8 bytes can have, which
// std::isdigit must not be given.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign and at least one digit, nothing else.
bool isInteger(std::string_view w) {
    if (!w.empty() && (w.front() == '+' || w.front() == '-')) w.remove_prefix(1);
    return !w.empty() && std::all_of(w.begin(), w.end(), isDigit);
}

std::string lowerAscii(std::string s) {
    // Bytes outside A to Z, including those of UTF-8 text, pass unchanged.
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::vector<std::string> splitWords(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t dash = s.find('-', start);
        if (dash == std::string::npos) dash = s.size();
        // Empty pieces are dropped, so "--fire-" gives just "fire".
        if (dash > start) out.push_back(s.substr(start, dash - start));
        start = dash + 1;
    }
    return out;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& Effect::words() {
    // Keys must be lower case and free of dashes, since they are compared with words that were
    // lowered and split at dashes.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"rainbow", "彩虹"},  {"aurora", "极光"},     {"cyberpunk", "赛博朋克"}, {"fire", "火焰"},
        {"neon", "霓虹"},     {"pulse", "脉冲"},      {"spectrum", "光谱"},      {"cycle", "循环"},
        {"wave", "波浪"},     {"horizontal", "横向"}, {"vertical", "纵向"},      {"ocean", "海洋"},
        {"lava", "熔岩"},     {"marquee", "跑马灯"},  {"gradient", "渐变"},      {"purple", "紫"},
        {"cyan", "青"},       {"sunset", "日落"},     {"center", "中心"},        {"radial", "放射"},
        {"rings", "圆环"},    {"pinwheel", "风车"},   {"nebula", "星云"},        {"water", "水面"},
        {"caustics", "光斑"}, {"stripes", "条纹"},    {"4color", "四色"},        {"candy", "糖果"},
        {"tropical", "热带"}, {"screenshot", "原版"}, {"spin", "旋转"},          {"swirl", "漩涡"},
    };
    return table;
}

const std::map<std::string, std::string, std::less<>>& Effect::fixed() {
    // Looked up with the cleaned words joined by dashes, so a key must not hold a number word or
    // start with "spin" or "swirl". An entry wins over word-by-word translation: "stripes-4color"
    // would otherwise read "条纹四色".
    static const std::map<std::string, std::string, std::less<>> table = {
        {"wave-horizontal", "横向波浪"},      {"wave-vertical", "纵向波浪"},
        {"gradient-purple-cyan", "紫青渐变"}, {"gradient-sunset", "日落渐变"},
        {"stripes-4color", "四色条纹"},       {"water-caustics", "水面光斑"},
        {"center-wave", "中心波浪"},          {"radial-rings", "放射圆环"},
        {"spectrum-cycle", "光谱循环"},       {"rainbow-wave", "彩虹波浪"},
        {"wenmira-typing-heart", "打字爱心"}, {"wenmira-ripple-heart", "涟漪爱心"},
        {"wenmira-thunder", "霹雳无敌"},
    };
    return table;
}

// Lowers and splits the name, takes off a leading motion word, drops numbers, then translates what
// is left. "Spin-Fire3-02" becomes "旋转 · 火焰".
std::string Effect::displayName(const std::string& clip) {
    const auto& dict = words();
    std::vector<std::string> parts = splitWords(lowerAscii(clip));

    std::string lead;
    if (!parts.empty() && (parts.front() == "spin" || parts.front() == "swirl")) {
        // The iterator is used unchecked, so both motion words must stay in words().
        lead = dict.find(parts.front())->second;
        parts.erase(parts.begin());
    }

    // Must run before the digits are trimmed below: a word of digits alone has no non-digit to
    // stop at, and its two trim ends would cross.
    std::erase_if(parts, [](const std::string& w) { return isInteger(w); });
    for (std::string& w : parts) {
        if (dict.count(w)) continue;
        // "fire3" is the clip word "fire"; a word the table knows with its
        // digits ("4color") stays whole.
        const auto first = std::find_if_not(w.begin(), w.end(), isDigit);
        // base() points just past the last non-digit, so only outer digits go: "2a3b4" becomes
        // "a3b".
        const auto last = std::find_if_not(w.rbegin(), w.rend(), isDigit).base();
        if (first != w.begin() || last != w.end()) w = std::string(first, last);
    }

    std::string joined;
    for (const std::string& w : parts) {
        if (!joined.empty()) joined += '-';
        joined += w;
    }

    std::string name;
    if (const auto f = fixed().find(joined); f != fixed().end()) {
        name = f->second;
    } else if (!parts.empty() && std::all_of(parts.begin(), parts.end(), [&](const std::string& w) {
                   return dict.count(w) > 0;
               })) {
        // Each word was just found in the table, so no lookup can fail here.
        for (const std::string& w : parts) name += dict.find(w)->second;
    } else {
        // Nothing left to translate (a clip named only by numbers) falls
        // here too, rather than showing an empty name.
        name = clip;
    }
    // The fallback name is the whole clip name in its own case, motion word included: "spin-foo"
    // shows as "旋转 · spin-foo".
    return lead.empty() ? name : lead + " · " + name;
}

}  // namespace ovik
