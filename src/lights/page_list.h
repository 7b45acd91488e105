#pragma once

// The rows of the page's effect list: which effects it shows, in which
// sections, and how a row names its effect. Rows are positions in the
// page's lists, never names, so they are rebuilt whenever a list changes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "effects/effect_clip.h"
#include "effects/reactive_effect.h"
#include "player/bar_effect.h"
#include "ui/cat_tabs_view.h"

namespace ovik::page {

struct Row {
    enum class Kind { header, hint, bar, reactive, gif };
    Kind kind = Kind::hint;
    std::string text;   // header and hint
    int64_t index = 0;  // bar, reactive and gif
    bool operator==(const Row&) const = default;
    bool operator<(const Row& o) const {
        return std::tie(kind, text, index) < std::tie(o.kind, o.text, o.index);
    }
    static Row header(std::string t) { return {Kind::header, std::move(t), 0}; }
    static Row hint(std::string t) { return {Kind::hint, std::move(t), 0}; }
    static Row reactive(int64_t i) { return {Kind::reactive, {}, i}; }
    static Row gif(int64_t i) { return {Kind::gif, {}, i}; }
    static Row bar(int64_t i) { return {Kind::bar, {}, i}; }
    bool playable() const { return kind != Kind::header && kind != Kind::hint; }
};

struct Section {
    std::string title;
    std::vector<Row> rows;
};

// What the list is built from and filtered by.
struct ListInput {
    // Every effect that may be listed: the key-press catalogue, then the
    // ambient one, then (in the page's full list) the zoned effects and the
    // light shows the user has. Null: the catalogue alone.
    const std::vector<ReactiveEffect>* reactives = nullptr;
    // A list the input keeps alive itself (the page's full list); when set
    // it is the list, whatever `reactives` says.
    std::shared_ptr<const std::vector<ReactiveEffect>> owned;
    // Key-press catalogue size: indices below it are key effects.
    std::string prefix;                      // the board's settings prefix
    std::optional<std::string> playingName;  // the player's current effect
    std::string search;                      // raw search text
    std::string view = "全部";               // "全部", "收藏" or "最近"
    std::set<std::string> collapsed;         // collapsed section titles
    std::vector<std::string> favorites;      // stored favourite keys
    std::vector<std::string> recents;        // stored recent keys
    std::optional<std::string> cat;          // category tab, none for all
    bool newOnly = false;                    // only effects the NEW rule calls new
    bool mono = false;                       // a single-colour board
    // The board's GIF clips, built-in ones first, and how many are built in.
    const std::vector<std::shared_ptr<const Effect>>* clips = nullptr;
    size_t builtinCount = 0;
    // The board's bar effects (none on most boards).
    const std::vector<BarEffect>* bars = nullptr;
    // What the player holds besides a reactive effect: its clip (matched by
    // identity) and the name of its bar effect.
    std::shared_ptr<const Effect> playingClip;
    std::optional<std::string> playingBar;
    // On a single-colour board: whether a clip's colour score hides it, and
    // whether an ambient effect's does (by the name of the variant listed).
    std::function<bool(const Effect&)> clipHidden;
    std::function<bool(const std::string&)> reactiveHidden;
};

// The name and the one-line description of a row, as the info card and
// the lists show them.
struct Description {
    std::string name;
    std::string text;
};

class EffectList {
  public:
    // The catalogue every page lists: key-press effects, then every other.
    static const std::vector<ReactiveEffect>& allReactives();

    explicit EffectList(ListInput in);
    // The list the rows index when the list holds it itself; none when it
    // is the catalogue (which lives for good) or the caller's.
    const std::shared_ptr<const std::vector<ReactiveEffect>>& ownedReactives() const {
        return in_.owned;
    }
    bool indexesCatalogue() const { return in_.reactives == &allReactives(); }
    // Builds the index of a page's full list before a page lists it, so that
    // the page's rebuild after a store changed finds it made.
    static void indexAhead(std::shared_ptr<const std::vector<ReactiveEffect>> list);

    // The titled sections for a (trimmed, lowercased) search text.
    std::vector<Section> makeSections(const std::string& q) const;
    // The unsearched sections, made once per list.
    const std::vector<Section>& plainSections() const;
    // The family variant to list for a family word.
    std::string chosenVariant(const std::string& familyPrefix) const;

    // The lines the table shows, after the view, search and collapsed
    // sections are applied.
    std::vector<Row> rows() const;
    // The row of the playing effect, when it is listed.
    std::optional<Row> currentRow() const;
    // The row of the first entry of the list with this name, if any.
    std::optional<Row> rowNamed(const std::string& name) const;
    // The effect a reactive row names; null for other rows or a bad index.
    const ReactiveEffect* effect(const Row& row) const;
    // The clip of a gif row and the bar effect of a bar row; null for other
    // rows or a bad index.
    const Effect* clip(const Row& row) const;
    const BarEffect* bar(const Row& row) const;
    // The stored key of a row: "gif:" + clip name, "bar:" + bar name,
    // "fam:" + family word for a family member, else the effect's name;
    // none for headers, hints and bad indices.
    std::optional<std::string> favoriteKey(const Row& row) const;
    bool isFavorite(const Row& row) const;

    static std::string normalised(const std::string& search);

    // Every playable row of the unsearched sections, in section order.
    std::vector<Row> allItems() const;
    // The favourite rows in stored order; with a (normalised) query only
    // those whose name holds it, or all when the query is part of "收藏".
    std::vector<Row> favoriteRows(const std::string& q) const;
    // The recent rows, newest first, each once.
    std::vector<Row> recentRows() const;
    // The section title of a row in the unsearched list; a palette variant
    // that is not its family's chosen one falls under its family's section.
    std::optional<std::string> groupOf(const Row& row) const;
    // Name and description; empty for headers, hints and bad indices. A
    // clip's description reads its credit file.
    Description describe(const Row& row) const;
    // The name part alone, without reading any file.
    std::string name(const Row& row) const;
    // The name `describe` gives, which the row's line shows, without the
    // description (a show's or a zoned effect's own name).
    std::string shownName(const Row& row) const;
    // The number of colour variants of a reactive row's family; 0 without
    // a family or on a single-colour board.
    int variantCount(const Row& row) const;

    // The rows of a category pop-up list for a rail key and its raw query:
    // favourites first in their own section, sections flattened, headers
    // only when two or more sections remain.
    std::vector<Row> catRows(const std::string& tab, const std::string& query) const;
    // The tabs that have content, in rail order: the views always, "NEW"
    // when any listed effect is new, each category with a non-empty section.
    std::vector<std::string> catShown() const;

    // The category tab a section title falls under; the first rule that
    // matches wins and unknown titles are everyday effects.
    static std::string tabOf(const std::string& groupTitle);
    // Whether a row belongs to a category ("NEW" asks the NEW rule); every
    // row belongs to no category.
    bool inCat(const Row& row, const std::optional<std::string>& cat) const;
    // The categories that have effects, in the tab row's order.
    std::vector<std::string> catsWithContent() const;
    // The tab row: "全部类型" (no key) with the size of the view's list
    // (new effects only when that filter is on), then one tab per category
    // with content and its count.
    std::vector<CatTabsView::Item> tabItems() const;

    // What the list looks up per row, built once per catalogue: the family
    // word of each entry, the entries by name and the variants of each
    // family in catalogue order.
    struct Index {
        std::vector<std::string> prefix;  // per entry; empty without a family
        std::unordered_map<std::string, int64_t> ambientByName, keyByName, anyByName;
        std::unordered_map<std::string, std::vector<int64_t>> variants;
        // The first name of the ambient groups that is a variant of the family.
        std::unordered_map<std::string, std::string> groupPick;
    };

  private:
    const Index& index() const;
    // Whether entry i is one the user made (a zoned effect or a light show,
    // after the catalogue in the page's full list).
    bool stored(int64_t i) const;
    std::optional<int64_t> ambientLookup(const std::string& name) const;
    std::optional<int64_t> keyLookup(const std::string& name) const;
    std::vector<Row> rowsOfKeys(const std::vector<std::string>& keys) const;
    // The row of a family's chosen variant for a reactive row of a family.
    std::optional<Row> familyRow(const Row& row) const;
    std::vector<Row> baseRows() const;
    // Whether `row` is in the category `cat`, its tab (that of its group)
    // asked of `tab` only when the category needs it.
    bool inCatOf(const Row& row, const std::string& cat,
                 const std::function<std::optional<std::string>()>& tab) const;
    // The pieces of makeSections, in the list's order of making.
    bool whiteHidden(const std::string& name) const;
    void ambientSections(const std::string& q, std::vector<Section>& out, std::set<int64_t>& used,
                         std::set<std::string>& grouped) const;
    Section otherAmbient(const std::string& q, const std::set<int64_t>& used,
                         const std::set<std::string>& grouped) const;
    std::vector<Section> storedSections(const std::string& q) const;
    void keySections(const std::string& q, std::vector<Section>& out) const;
    void clipAndBarSections(const std::string& q, std::vector<Section>& out) const;

    ListInput in_;
    // Row to its section title in the unsearched list, built on first use.
    mutable std::optional<std::map<Row, std::string>> groups_;
    // The catalogue's index: shared for the whole catalogue, built on first
    // use for any other list.
    mutable std::shared_ptr<const Index> index_;
    // Each family's chosen variant and the unsearched sections, kept for
    // this list's lifetime (its input does not change).
    mutable std::map<std::string, std::string> chosen_;
    mutable std::optional<std::vector<Section>> sections_;
};

// The filter state of the list, the choices that change it and whether the
// reset button shows.
struct FilterState {
    std::string view = "全部";
    std::optional<std::string> cat;
    bool newOnly = false;

    // Whether any filter narrows the list; the raw (untrimmed) search text
    // counts, so blanks alone show the reset button.
    bool active(const std::string& rawSearch) const;
    // A pick from the category pop-up list: "NEW" turns the new-only filter
    // on; a view or category is chosen with new-only off; anything else is
    // the whole list.
    static FilterState forTab(const std::string& name);
};

// What an effect line of the table keeps for its width: the room left of
// the thumbnail, star and margins is max(240, width) - 127; a name that
// does not fit with the side label drops the label first, then the NEW
// badge (its width plus 6); the name itself truncates after that.
struct RowFit {
    bool side = false;
    bool badge = false;
};
RowFit fitRow(double tableWidth, double nameWidth, double badgeWidth, double sideWidth);

// The side label of a clip line: its credit from the first "@" to the end,
// or empty when the credit is missing or holds no "@".
std::string sideCredit(const std::optional<std::string>& credit);

// Category rail vocabulary: keys in rail order, long titles and symbols.
const std::vector<std::string>& catKeys();
std::string catTitle(const std::string& key);   // empty for "搜索"
std::string catSymbol(const std::string& key);  // the symbol name
std::string catRailTitle(const std::string& key);
std::string catTooltip(const std::string& key);

// String lists of the user defaults (favourites, recents, collapsed
// sections); a value of another kind reads as empty.
std::vector<std::string> readStrings(const std::string& key);
void writeStrings(const std::string& key, const std::vector<std::string>& list);

}  // namespace ovik::page
