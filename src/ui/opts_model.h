#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_opt.h"
#include "effects/option_table.h"
#include "effects/rgb.h"

namespace ovik {

// What the option panel knows without any window: the text forms its controls
// report and read, how a choice spreads over segment rows, and the dependency
// rule that dims options whose controlling option is not set. OptsView is a
// thin view over this; tests drive it directly.
namespace optvals {

// "#RRGGBB" of a colour, each channel times 255 rounded half up and limited
// to 0..255, upper-case digits.
std::string colorText(const Rgb& c);
// A range value as reported: two decimals, no unit.
std::string rangeText(double v);
// The value label under a range slider: two decimals, a blank, the unit
// (an empty unit leaves the blank).
std::string rangeLabel(double v, std::string_view unit);
// A range text as the slider takes it: 0 when it is not a number.
double rangeValue(std::string_view text);
// A slider position limited to the option's bounds (the lower bound wins
// when the bounds are the wrong way round).
double clampRange(double v, const EffectOpt& opt);
// Toggle texts: on exactly for "1".
inline std::string toggleText(bool on) {
    return on ? "1" : "0";
}
inline bool toggleOn(std::string_view text) {
    return text == "1";
}
// A decimal integer (optional sign, nothing else), else absent.
std::optional<int> integerOf(std::string_view text);
// The choice index a stored text selects: 0 when it does not read.
inline int choiceIndex(std::string_view text) {
    return integerOf(text).value_or(0);
}

// How many segments each row of a choice holds: fewer than 5 choices make
// one row, more make rows of 4 with the rest last.
std::vector<int> choiceRows(int choices);
// Share of the option row's width that segment row `segments` takes: whole
// for a single row, else a quarter per segment, so that a short last row
// keeps the segment width of the full rows.
double rowWidthShare(int rows, int segments);
// The segment row `row` (of `rows`, `segments` wide) shows selected for the
// stored index, or -1 for none.
int rowSelection(int index, int row, int rows, int segments);
// The value a click on segment `segment` of row `row` reports.
int segmentValue(int row, int rows, int segment);
// The identifier a segment row carries, and the row number read back from
// one ("segrow" + N); absent when it is not one of ours.
std::string segRowId(int row);
std::optional<int> segRowOf(std::string_view identifier);
// The hint a stored choice text shows, when it names one; absent leaves the
// hint line as it was.
std::optional<std::string> hintFor(std::string_view text, const std::vector<std::string>& hints);

// The option only makes sense in colour (a single-colour board disables it).
bool colorOnly(const EffectOpt& opt);
// The option keys joined by "|": the panel rebuilds only when this changes.
std::string signature(const OptList& list);
// Whether a stored value differs from the option's default: numerically
// beyond a thousandth for ranges, else ignoring case.
bool differs(const EffectOpt& opt, std::string_view value);

// The tooltip of options a single-colour board cannot show.
inline constexpr const char* kMonoTip = "G610 只有白光，不能换颜色";
// Points of indentation per dependency level.
inline constexpr int kIndent = 14;

}  // namespace optvals

// The options an effect shows, with the board's values read through one
// function, and the rule that ties an option to the one it depends on.
class OptsModel {
  public:
    // Reads an option's stored text under the board's prefix.
    using Reader = std::function<std::string(const EffectOpt& opt, std::string_view prefix)>;

    // Reads through the shared option store (optValue).
    OptsModel();
    explicit OptsModel(Reader read);
    // The reader over the shared option store.
    static Reader storeReader();

    std::string prefix = "lights.";
    bool mono = false;

    // Takes a new list; answers whether the rows must be rebuilt (the keys
    // changed). With the same keys the shown list stays as it was.
    bool show(const OptList& list);
    const OptList& list() const { return list_; }
    const std::string& sig() const { return sig_; }

    std::string value(const EffectOpt& opt) const;

    // The option of the list `opt` depends on: the first other option whose
    // key its condition names; none without a condition or such an option.
    const EffectOpt* parent(const EffectOpt& opt) const;
    // Dependency links above the option. A chain that runs in a circle is
    // counted once round, so a broken table cannot hang the panel.
    int depth(const EffectOpt& opt) const;
    // The option's condition holds, and so does every condition above it
    // (each link of a circle tested once). Without a parent in the list the
    // controlling key is read as a toggle with an empty default.
    bool active(const EffectOpt& opt) const;
    // Active, and not a colour option on a single-colour board.
    bool enabled(const EffectOpt& opt) const;
    bool blocked(const EffectOpt& opt) const { return mono && optvals::colorOnly(opt); }
    // At least one option's value differs from its default.
    bool changed() const;

  private:
    Reader read_;
    std::string sig_;
    OptList list_;
};

}  // namespace ovik
