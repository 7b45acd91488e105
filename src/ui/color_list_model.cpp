/*
 * Holds the colours as upper-case texts and works out edits without making them. The edit methods
 * are const: they check the row or the limits, copy hexes_, change the copy and return it, or
 * return nullopt to refuse. hexes_ changes in apply alone, whose answer tells the caller whether
 * rows must be rebuilt. Texts from the owner, the presets and the default pass through split,
 * which checks neither the limits nor the colours.
 */
#include "ui/color_list_model.h"

#include <algorithm>
#include <cmath>

#include "effects/color_routines.h"
#include "ui/opts_model.h"

namespace ovik {

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The whole part of a bound, cut toward 0, kept within int.
int whole(double v) {
    // A bound that is NaN or infinite counts as 0. The clamp comes before the cast because
    // converting a double beyond int's range is undefined.
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -1e6, 1e6));
}

std::string joined(const ColorListModel::Hexes& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        out += list[i];
    }
    return out;
}

constexpr int kFewest = 2;
constexpr double kHueStep = 0.1;
constexpr double kAddSat = 0.6;
constexpr double kAddVal = 0.8;

}  // namespace

ColorListModel::ColorListModel(EffectOpt opt) : opt_(std::move(opt)) {
    const int lo = whole(opt_.min);
    const int hi = whole(opt_.max);
    // The maximum cannot fall below the minimum: min 3 with max 1 gives 3 to 3, and 0 with 0 gives
    // 2 to 2.
    minN_ = std::max(kFewest, lo);
    maxN_ = std::max({kFewest, lo, hi});
}

ColorListModel::Hexes ColorListModel::split(std::string_view text) {
    Hexes out;
    size_t start = 0;
    // In "A,,B" the parts start at 0, 2 and 3; the second is empty and dropped. After "B" the
    // start is 5, past the size of 4, which ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        if (comma > start) out.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

std::string ColorListModel::value() const {
    return joined(hexes_);
}

ColorListModel::Change ColorListModel::setValue(std::string_view text) {
    return apply(split(text));
}

ColorListModel::Change ColorListModel::apply(Hexes list) {
    // Upper-casing comes before the comparison, so a list that differs in case alone reports no
    // change.
    for (std::string& h : list) h = upper(h);
    if (list == hexes_) return Change::none;
    const bool countChanged = list.size() != hexes_.size();
    hexes_ = std::move(list);
    return countChanged ? Change::count : Change::colors;
}

int ColorListModel::presetIndex() const {
    const std::string now = upper(value());
    // When two presets hold the same colours, the first one is reported.
    for (size_t i = 0; i < opt_.presets.size(); ++i) {
        if (upper(opt_.presets[i].value) == now) return static_cast<int>(i);
    }
    return -1;
}

bool ColorListModel::canReset(bool enabled) const {
    return enabled && upper(value()) != upper(opt_.def);
}

bool ColorListModel::canAdd(bool enabled) const {
    // A stored list may be longer than maxN_, since apply does not cut it; adding then stays off
    // until enough colours are removed.
    return enabled && count() < maxN_;
}

bool ColorListModel::canUp(int row, bool enabled) const {
    return enabled && row > 0 && inList(row);
}

bool ColorListModel::canDown(int row, bool enabled) const {
    return enabled && inList(row) && row + 1 < count();
}

bool ColorListModel::canRemove(bool enabled) const {
    return enabled && count() > minN_;
}

std::string ColorListModel::note() const {
    return "从上到下 = 极光从一头流到另一头的颜色，最少 " + std::to_string(minN_) + " 个、最多 " +
           std::to_string(maxN_) + " 个";
}

std::optional<ColorListModel::Hexes> ColorListModel::preset(int index) const {
    // This also refuses the editor's extra custom entry, whose index equals the number of presets.
    if (index < 0 || static_cast<size_t>(index) >= opt_.presets.size()) return std::nullopt;
    return split(opt_.presets[static_cast<size_t>(index)].value);
}

std::optional<ColorListModel::Hexes> ColorListModel::reset() const {
    return split(opt_.def);
}

std::optional<ColorListModel::Hexes> ColorListModel::recolor(int row, const Rgb& c) const {
    if (!inList(row)) return std::nullopt;
    Hexes out = hexes_;
    out[static_cast<size_t>(row)] = optvals::colorText(c);
    return out;
}

std::optional<ColorListModel::Hexes> ColorListModel::typed(int row, std::string_view text) const {
    if (!inList(row)) return std::nullopt;
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    const size_t last = text.find_last_not_of(" \t");
    std::string t = upper(text.substr(first, last - first + 1));
    // Six bare digits become seven characters here; "#ABC" stays at four and is refused below.
    if (!t.starts_with('#')) t.insert(t.begin(), '#');
    if (t.size() != 7 || !parseHex(t)) return std::nullopt;
    // parseHex takes a sign; a colour of ours never has one.
    if (t.find_first_not_of("0123456789ABCDEF", 1) != std::string::npos) return std::nullopt;
    Hexes out = hexes_;
    out[static_cast<size_t>(row)] = t;
    return out;
}

std::optional<ColorListModel::Hexes> ColorListModel::up(int row) const {
    if (row <= 0 || !inList(row)) return std::nullopt;
    Hexes out = hexes_;
    std::swap(out[static_cast<size_t>(row)], out[static_cast<size_t>(row - 1)]);
    return out;
}

std::optional<ColorListModel::Hexes> ColorListModel::down(int row) const {
    // The last row has no neighbour below, so row + 1 must be in the list too.
    if (!inList(row) || !inList(row + 1)) return std::nullopt;
    Hexes out = hexes_;
    std::swap(out[static_cast<size_t>(row)], out[static_cast<size_t>(row + 1)]);
    return out;
}

std::optional<ColorListModel::Hexes> ColorListModel::remove(int row) const {
    if (count() <= minN_ || !inList(row)) return std::nullopt;
    Hexes out = hexes_;
    out.erase(out.begin() + row);
    return out;
}

std::optional<ColorListModel::Hexes> ColorListModel::add() const {
    if (hexes_.empty() || count() >= maxN_) return std::nullopt;
    const std::optional<Rgb> last = parseHex(hexes_.back());
    if (!last) return std::nullopt;
    const Hsv h = toHsv(*last);
    // Raising saturation and value makes the hue step visible even after a grey or black:
    // saturation 0 becomes 0.6 and value 0 becomes 0.8, while a value of 0.9 is kept.
    const Rgb next = hsv(h.h + kHueStep, std::max(h.s, kAddSat), std::max(h.v, kAddVal));
    Hexes out = hexes_;
    out.push_back(hexText(next));
    return out;
}

}  // namespace ovik
