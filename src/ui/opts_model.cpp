/*
 * Holds the option panel's rules without touching a widget. The optvals functions convert between
 * stored texts and control states and spread a choice over segment rows. OptsModel keeps the
 * current list with its signature and asks the injected reader for a value each time, caching
 * none. Dependency checks climb from an option to its parent within that list, so a pointer from
 * parent() must not be kept once show() has taken another list.
 */
#include "ui/opts_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "effects/option_store.h"

namespace ovik {

namespace optvals {

namespace {

int channel(double c) {
    // Casting NaN or an infinity to int is undefined, so these become 0; finite values are limited
    // while still double for the same reason. A channel of 0.5 gives 128, or 80 in hex.
    if (!std::isfinite(c)) return 0;
    return static_cast<int>(std::clamp(std::floor(c * 255.0 + 0.5), 0.0, 255.0));
}

// Folds ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// unchanged.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// A whole text as a finite number (strtod's forms), else absent.
std::optional<double> numberOf(std::string_view text) {
    std::string s(text);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The parse must use up the whole text, so "1.5x" is refused instead of read as 1.5.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

constexpr int kRowSegments = 4;
constexpr int kOneRowBelow = 5;

}  // namespace

std::string colorText(const Rgb& c) {
    // Exactly "#", six digits and the terminator; channel() keeps each part to two digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(c.r), channel(c.g), channel(c.b));
    return buf;
}

std::string rangeText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(v) ? v : 0.0);
    return buf;
}

std::string rangeLabel(double v, std::string_view unit) {
    std::string out = rangeText(v);
    out += ' ';
    out.append(unit);
    return out;
}

double rangeValue(std::string_view text) {
    return numberOf(text).value_or(0.0);
}

double clampRange(double v, const EffectOpt& opt) {
    // An infinity counts as 0 here and does not run to the upper bound.
    if (!std::isfinite(v)) v = 0;
    return std::max(opt.min, std::min(v, opt.max));
}

std::optional<int> integerOf(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+') ++first;
    int v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last || first == last) return std::nullopt;
    return v;
}

// Nine choices give rows of 4, 4 and 1. No choices give one row of 0, so the result is never
// empty.
std::vector<int> choiceRows(int choices) {
    if (choices < kOneRowBelow) return {std::max(choices, 0)};
    std::vector<int> rows;
    for (int left = choices; left > 0; left -= kRowSegments) {
        rows.push_back(std::min(left, kRowSegments));
    }
    return rows;
}

double rowWidthShare(int rows, int segments) {
    return rows <= 1 ? 1.0 : segments * (1.0 / kRowSegments);
}

int rowSelection(int index, int row, int rows, int segments) {
    // Index 6 over two rows: row 0 sees 6, past its 4 segments, and shows none; row 1 sees 6 - 4 =
    // 2.
    const int at = rows <= 1 ? index : index - kRowSegments * row;
    return at >= 0 && at < segments ? at : -1;
}

// The inverse of rowSelection(): segment 2 of row 1 gives 1 * 4 + 2 = 6.
int segmentValue(int row, int rows, int segment) {
    if (rows <= 1) return segment;
    return row * kRowSegments + segment;
}

std::string segRowId(int row) {
    return "segrow" + std::to_string(row);
}

std::optional<int> segRowOf(std::string_view identifier) {
    constexpr std::string_view lead = "segrow";
    if (!identifier.starts_with(lead)) return std::nullopt;
    const std::optional<int> n = integerOf(identifier.substr(lead.size()));
    if (!n || *n < 0) return std::nullopt;
    return n;
}

std::optional<std::string> hintFor(std::string_view text, const std::vector<std::string>& hints) {
    const std::optional<int> idx = integerOf(text);
    if (!idx || *idx < 0 || static_cast<size_t>(*idx) >= hints.size()) return std::nullopt;
    return hints[static_cast<size_t>(*idx)];
}

bool colorOnly(const EffectOpt& opt) {
    return opt.kind == OptKind::color || opt.group == "颜色" ||
           opt.label.find("换色") != std::string::npos ||
           opt.label.find("变色") != std::string::npos;
}

std::string signature(const OptList& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += '|';
        out += list[i].key;
    }
    return out;
}

bool differs(const EffectOpt& opt, std::string_view value) {
    if (opt.kind == OptKind::range) {
        // Comparing as numbers makes a stored "0.50" equal to a default of "0.5".
        return std::fabs(rangeValue(value) - rangeValue(opt.def)) > 0.001;
    }
    return upper(value) != upper(opt.def);
}

}  // namespace optvals

OptsModel::Reader OptsModel::storeReader() {
    return [](const EffectOpt& opt, std::string_view prefix) { return optValue(opt, prefix); };
}

OptsModel::OptsModel() : OptsModel(storeReader()) {}

OptsModel::OptsModel(Reader read) : read_(std::move(read)) {}

bool OptsModel::show(const OptList& list) {
    std::string s = optvals::signature(list);
    // The signature starts out empty, as does that of an empty list, so showing an empty list
    // first answers false.
    if (s == sig_) return false;
    sig_ = std::move(s);
    list_ = list;
    return true;
}

std::string OptsModel::value(const EffectOpt& opt) const {
    return read_(opt, prefix);
}

const EffectOpt* OptsModel::parent(const EffectOpt& opt) const {
    if (!opt.when) return nullptr;
    for (const EffectOpt& o : list_) {
        // The comparison by value also rules out the option itself when the caller passes a copy
        // and not the list's own element.
        if (&o != &opt && o.key == opt.when->first && !(o == opt)) return &o;
    }
    return nullptr;
}

int OptsModel::depth(const EffectOpt& opt) const {
    // Walk up the links; a link already passed ends the walk, so a table in
    // which two options name each other still answers.
    std::set<const EffectOpt*> seen{&opt};
    int d = 0;
    // With A under B and B under A, the depth of A is 1: B is counted, then A is already in the
    // set and the walk stops.
    for (const EffectOpt* p = parent(opt); p != nullptr && seen.insert(p).second; p = parent(*p)) {
        ++d;
    }
    return d;
}

bool OptsModel::active(const EffectOpt& opt) const {
    std::set<const EffectOpt*> seen;
    const EffectOpt* at = &opt;
    while (at != nullptr && seen.insert(at).second) {
        if (!at->when) return true;
        const EffectOpt* p = parent(*at);
        if (p == nullptr) {
            // The controlling option is not shown: read its stored text as a
            // plain toggle would be read.
            EffectOpt probe;
            probe.key = at->when->first;
            probe.kind = OptKind::toggle;
            probe.def = "";
            return value(probe) == at->when->second;
        }
        // One failed link settles the answer; a link that holds only moves the test up to the
        // parent's own condition.
        if (value(*p) != at->when->second) return false;
        at = p;
    }
    // Every link of the circle held.
    return true;
}

bool OptsModel::enabled(const EffectOpt& opt) const {
    return active(opt) && !blocked(opt);
}

bool OptsModel::changed() const {
    return std::any_of(list_.begin(), list_.end(),
                       [this](const EffectOpt& o) { return optvals::differs(o, value(o)); });
}

}  // namespace ovik
