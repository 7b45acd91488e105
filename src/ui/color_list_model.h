#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_opt.h"
#include "effects/rgb.h"

namespace ovik {

// The colours of one colour-list option as the editor holds them, with the
// limits and the edits the editor offers. Every edit answers the new list to
// commit (absent: refused, nothing changes); the editor commits it, hands it
// to its owner and comes back through setValue once the owner stored it.
class ColorListModel {
  public:
    using Hexes = std::vector<std::string>;

    explicit ColorListModel(EffectOpt opt);

    const EffectOpt& opt() const { return opt_; }
    // Fewest colours removing may leave, and most colours adding may reach.
    int minN() const { return minN_; }
    int maxN() const { return maxN_; }

    const Hexes& hexes() const { return hexes_; }
    int count() const { return static_cast<int>(hexes_.size()); }
    // The list joined by ",".
    std::string value() const;

    enum class Change { none, colors, count };
    // Takes a list text: split at ",", empty parts dropped, upper-cased.
    Change setValue(std::string_view text);
    // Takes a list (upper-cased); `count` when the number of colours changed,
    // so the rows must be rebuilt.
    Change apply(Hexes list);

    // The preset whose value equals the list (ignoring case), or -1.
    int presetIndex() const;
    // Limits of the buttons, for an editor that is `enabled`.
    bool canReset(bool enabled) const;
    bool canAdd(bool enabled) const;
    bool canUp(int row, bool enabled) const;
    bool canDown(int row, bool enabled) const;
    bool canRemove(bool enabled) const;
    // The note under the list.
    std::string note() const;

    // The edits; each checks the limits again.
    std::optional<Hexes> preset(int index) const;
    std::optional<Hexes> reset() const;
    std::optional<Hexes> recolor(int row, const Rgb& c) const;
    // A typed hex text: blanks and tabs trimmed, upper-cased, "#" put in
    // front; refused unless that is 7 characters and a colour.
    std::optional<Hexes> typed(int row, std::string_view text) const;
    std::optional<Hexes> up(int row) const;
    std::optional<Hexes> down(int row) const;
    std::optional<Hexes> remove(int row) const;
    // Appends the colour a tenth of a turn round the hue circle from the
    // last one, at least fairly saturated and bright.
    std::optional<Hexes> add() const;

    // A list text split at ",", empty parts dropped (no trimming).
    static Hexes split(std::string_view text);

  private:
    bool inList(int row) const { return row >= 0 && row < count(); }

    EffectOpt opt_;
    int minN_ = 2;
    int maxN_ = 2;
    Hexes hexes_;
};

}  // namespace ovik
