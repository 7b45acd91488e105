/*
 * Turns the effect catalogue, the user's own effects, the clips and the bars into the rows that
 * the lights page lists, counts and searches. An EffectList works on one ListInput: makeSections()
 * sorts the entries into titled sections, and the tab, search, favourite and row queries filter
 * those sections. A row holds a kind and an index into an input list, so it means something only
 * with the same lists. Index, chosen variants, plain sections and group titles are worked out on
 * first use and kept, so changed input or settings need a new EffectList. The free functions at
 * the end cover row layout, filter state, category words and stored string lists.
 */
#include "lights/page_list.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "zones/custom_fx_store.h"
#include "effects/ambient_groups.h"
#include "effects/effect_families.h"
#include "light_show/light_show_store.h"
#include "lights/lights.h"
#include "lights/taglines.h"
#include "platform/files/settings.h"
#include "ui/new_badge.h"

namespace ovik::page {

namespace {

// Only the candidate is lower-cased, so q must come from normalised(). With q "gif" the title "GIF
// · 内置" matches, while a raw "GIF" would match nothing. An empty q matches everything.
bool matches(const std::string& candidate, const std::string& q) {
    if (q.empty()) return true;
    return QString::fromStdString(candidate).toLower().contains(QString::fromStdString(q));
}

}  // namespace

// One list for the whole run, key-press effects first and ambient ones after. Its address matters
// as well as its content: index() and stored() compare against it to tell the bare catalogue from
// a page's longer list.
const std::vector<ReactiveEffect>& EffectList::allReactives() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out = ReactiveEffect::all();
        const auto& amb = ReactiveEffect::ambientAll();
        out.insert(out.end(), amb.begin(), amb.end());
        return out;
    }();
    return list;
}

// An owned list takes precedence over the plain pointer, and with neither the catalogue is used,
// so in_.reactives is not null afterwards. A list given by plain pointer must outlive this object.
EffectList::EffectList(ListInput in) : in_(std::move(in)) {
    if (in_.owned) in_.reactives = in_.owned.get();
    if (in_.reactives == nullptr) in_.reactives = &allReactives();
}

// Trims both ends and lower-cases, so "  GIF " becomes "gif". A search of blanks becomes empty and
// so counts as no search.
std::string EffectList::normalised(const std::string& search) {
    return QString::fromStdString(search).trimmed().toLower().toStdString();
}

namespace {

// The index of `list`; with `from`, the index of its first entries that an
// earlier index already covers (the catalogue at the head of a page's full
// list), so only the entries after them are looked at.
std::shared_ptr<const EffectList::Index> buildIndex(const std::vector<ReactiveEffect>& list,
                                                    const EffectList::Index* from = nullptr) {
    // The earlier index is copied, not changed, because other lists may share it.
    auto x = from != nullptr ? std::make_shared<EffectList::Index>(*from)
                             : std::make_shared<EffectList::Index>();
    x->prefix.reserve(list.size());
    // prefix has one entry for each indexed effect, so its size is the first position still to do.
    // With 300 catalogue effects and a list of 305, the loop handles 300 to 304.
    for (size_t i = x->prefix.size(); i < list.size(); ++i) {
        const auto& e = list[i];
        const auto at = static_cast<int64_t>(i);
        const auto f = family(e.name);
        // An effect without a family still gets an empty string; skipping it would shift every
        // later entry against the list.
        x->prefix.push_back(f ? f->prefix : std::string());
        // The first entry of a name wins, as a search from the front finds.
        x->anyByName.try_emplace(e.name, at);
        (e.ambient ? x->ambientByName : x->keyByName).try_emplace(e.name, at);
        // Positions are added in list order, so the front of a family's vector is its earliest
        // variant, which chosenVariant() uses as its last resort.
        if (f) x->variants[f->prefix].push_back(at);
    }
    // The group picks came over with the copied index, so the groups need no second pass.
    if (from != nullptr) return x;
    // Finds each family's default variant: the first name in group order that belongs to the
    // family and is present in the list. A family that already has a pick is skipped, so later
    // groups do not override earlier ones.
    for (const auto& g : ambientGroups()) {
        for (const auto& n : g.names) {
            const auto f = family(n);
            if (!f || x->groupPick.count(f->prefix)) continue;
            const auto v = x->variants.find(f->prefix);
            if (v == x->variants.end()) continue;
            if (std::ranges::any_of(v->second, [&](int64_t i) { return list[i].name == n; })) {
                x->groupPick.emplace(f->prefix, n);
            }
        }
    }
    return x;
}

}  // namespace

// Three cases: the bare catalogue shares one index for the whole run, an owned list shares the
// index of the last such list, and a list given by plain pointer gets an index of its own. The
// result stays in index_, so each object decides once.
const EffectList::Index& EffectList::index() const {
    if (index_) return *index_;
    static const std::shared_ptr<const Index> whole = buildIndex(allReactives());
    if (in_.reactives == &allReactives()) {
        index_ = whole;
        return *index_;
    }
    // The page's full list is the catalogue and what the user made: its index
    // extends the catalogue's. It stays the same list until a store changes,
    // so the last one's index is kept (with the list, so that no other list
    // can take its address meanwhile).
    const auto build = [this] {
        // The catalogue's index can be extended only if the list begins with the same effects in
        // the same order, compared by name. Otherwise positions would point at wrong entries, and
        // the index is built from nothing.
        const auto& cat = allReactives();
        const auto& list = *in_.reactives;
        const bool extendsCatalogue =
            list.size() >= cat.size() &&
            std::equal(
                cat.begin(), cat.end(), list.begin(),
                [](const ReactiveEffect& a, const ReactiveEffect& b) { return a.name == b.name; });
        return buildIndex(list, extendsCatalogue ? whole.get() : nullptr);
    };
    // Without ownership the list's address could later belong to another list, so this index is
    // not put into the shared slot.
    if (!in_.owned) {
        index_ = build();
        return *index_;
    }
    static std::mutex mu;  // guards lastList and lastIndex
    static std::shared_ptr<const std::vector<ReactiveEffect>> lastList;
    static std::shared_ptr<const Index> lastIndex;
    // The lock is held while building, so a second thread that wants the same list waits for the
    // finished index instead of building it again.
    std::lock_guard g(mu);
    if (lastList != in_.owned) {
        // The index is stored before the list. If building throws, lastList still names the old
        // list and the next call tries again.
        lastIndex = build();
        lastList = in_.owned;
    }
    index_ = lastIndex;
    return *index_;
}

// Builds the index through a temporary EffectList, which leaves it in the shared slot of index().
// A later EffectList with the same shared list finds it ready; one other owned list in between
// replaces it.
void EffectList::indexAhead(std::shared_ptr<const std::vector<ReactiveEffect>> list) {
    ListInput in;
    in.owned = std::move(list);
    (void)EffectList(std::move(in)).index();
}

// Relies on the catalogue being the head of a page's list: with 300 catalogue effects, position
// 299 is the catalogue's and 300 the first of the user's. In the bare catalogue nothing is stored.
bool EffectList::stored(int64_t i) const {
    return i >= static_cast<int64_t>(allReactives().size()) && in_.reactives != &allReactives();
}

// Ambient and key-press effects have separate maps, so a key-press effect with the same name
// cannot be returned here. keyLookup() is the counterpart.
std::optional<int64_t> EffectList::ambientLookup(const std::string& name) const {
    const auto& m = index().ambientByName;
    const auto it = m.find(name);
    return it == m.end() ? std::nullopt : std::optional<int64_t>(it->second);
}

std::optional<int64_t> EffectList::keyLookup(const std::string& name) const {
    const auto& m = index().keyByName;
    const auto it = m.find(name);
    return it == m.end() ? std::nullopt : std::optional<int64_t>(it->second);
}

// Picks the one variant that stands for a family in the lists. The playing variant comes first,
// then the remembered pick, the stored palette, the group's default and last the earliest variant.
// An unknown prefix yields an empty name, which the lookups do not find.
std::string EffectList::chosenVariant(const std::string& prefix) const {
    if (in_.playingName) {
        auto f = family(*in_.playingName);
        if (f && f->prefix == prefix) return *in_.playingName;
    }
    // The pick is remembered, so the settings are read at most once per family. A palette stored
    // afterwards shows only in a new EffectList.
    if (const auto it = chosen_.find(prefix); it != chosen_.end()) return it->second;
    const auto& x = index();
    const auto& list = *in_.reactives;
    const auto v = x.variants.find(prefix);
    std::string pick;
    if (v != x.variants.end()) {
        // The stored name counts only while it is still one of the family's variants in this list;
        // an outdated one falls through to the default.
        const auto stored = platform::settings().text(in_.prefix + "palette." + prefix);
        if (stored && std::ranges::any_of(v->second, [&](int64_t i) {
                return list[static_cast<size_t>(i)].name == *stored;
            })) {
            pick = *stored;
        } else if (const auto g = x.groupPick.find(prefix); g != x.groupPick.end()) {
            pick = g->second;
        } else {
            // front() has something to return, because buildIndex() creates a family's vector only
            // by adding a position to it.
            pick = list[static_cast<size_t>(v->second.front())].name;
        }
    }
    chosen_.emplace(prefix, pick);
    return pick;
}

// The sections without a search, empty ones included, so callers check for rows themselves.
// Everything that needs groups or tabs reads this one cached result.
const std::vector<Section>& EffectList::plainSections() const {
    if (!sections_) sections_ = makeSections({});
    return *sections_;
}

// A colour board hides nothing, and neither does an input without the predicate.
bool EffectList::whiteHidden(const std::string& name) const {
    // On a single-colour board, effects whose white level barely changes.
    return in_.mono && in_.reactiveHidden && in_.reactiveHidden(name);
}

// Adds one section per ambient group, even when it ends up empty. `used` and `grouped` are filled
// for otherAmbient(), which must not list these effects a second time.
void EffectList::ambientSections(const std::string& q, std::vector<Section>& out,
                                 std::set<int64_t>& used, std::set<std::string>& grouped) const {
    std::vector<int64_t> paletteHits;
    for (const auto& g : ambientGroups()) {
        Section s{g.title, {}};
        std::set<int64_t> inSection;
        // Several names of a group can belong to one family and lead to the same chosen variant;
        // it gets one row. The check is per section, so an effect named by two groups appears in
        // both.
        auto add = [&](int64_t i) {
            if (inSection.insert(i).second) s.rows.push_back(Row::reactive(i));
        };
        for (const auto& name : g.names) {
            // Noted before the search and the white filter, so an effect left out below does not
            // turn up under "其他" instead.
            grouped.insert(name);
            if (auto f = family(name)) {
                if (matches(f->title, q) || matches(g.title, q)) {
                    // When the family's or the group's title matches, the family takes one row,
                    // shown through its chosen variant and not through the variant named in the
                    // group.
                    const std::string pick = chosenVariant(f->prefix);
                    if (whiteHidden(pick)) continue;
                    if (auto i = ambientLookup(pick)) add(*i);
                } else {
                    // The titles do not match, but a palette's own name may. The first matching
                    // variant is kept for the extra section below. If it is hidden on this board
                    // the search stops there and the family adds nothing.
                    const auto v = index().variants.find(f->prefix);
                    if (v == index().variants.end()) continue;
                    for (int64_t at : v->second) {
                        const auto& e = (*in_.reactives)[static_cast<size_t>(at)];
                        if (!matches(e.name, q)) continue;
                        if (whiteHidden(e.name)) break;
                        if (auto i = ambientLookup(e.name)) {
                            // The group may name the same family again and reach the same variant.
                            // The linear search removes such repeats and keeps the order in which
                            // the hits were found.
                            if (std::find(paletteHits.begin(), paletteHits.end(), *i) ==
                                paletteHits.end()) {
                                paletteHits.push_back(*i);
                            }
                        }
                        break;
                    }
                }
            } else if (matches(name, q) || matches(g.title, q)) {
                if (whiteHidden(name)) continue;
                if (auto i = ambientLookup(name)) add(*i);
            }
        }
        for (const Row& r : s.rows) used.insert(r.index);
        out.push_back(std::move(s));
    }
    // Without a search every title matches, so palette hits can arise only from a real query.
    // Their section follows the groups and carries the search word in its title.
    if (!q.empty() && !paletteHits.empty()) {
        Section s{"配色里有「" + q + "」", {}};
        for (int64_t i : paletteHits) {
            used.insert(i);
            s.rows.push_back(Row::reactive(i));
        }
        out.push_back(std::move(s));
    }
}

// Collects the ambient effects of the catalogue that no group names. The user's effects have
// sections of their own, and family variants are left out so that a family's palettes do not each
// take a row.
Section EffectList::otherAmbient(const std::string& q, const std::set<int64_t>& used,
                                 const std::set<std::string>& grouped) const {
    const auto& list = *in_.reactives;
    Section other{"其他", {}};
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& e = list[i];
        if (!e.ambient || stored(static_cast<int64_t>(i)) || used.count(static_cast<int64_t>(i)) ||
            grouped.count(e.name) || !index().prefix[i].empty() || !matches(e.name, q) ||
            whiteHidden(e.name)) {
            continue;
        }
        other.rows.push_back(Row::reactive(static_cast<int64_t>(i)));
    }
    return other;
}

std::vector<Section> EffectList::storedSections(const std::string& q) const {
    const auto& list = *in_.reactives;
    // What the user made comes first: the light shows, the music light shows
    // and the zoned effects, each listed when its name or its section's title
    // matches.
    Section shows{LightShowStore::group, {}};
    Section musicShows{LightShowStore::musicGroup, {}};
    Section mine{CustomFxStore::group, {}};
    for (size_t i = 0; i < list.size(); ++i) {
        // Everything before the stored part belongs to the catalogue and is listed by the other
        // section builders.
        if (!stored(static_cast<int64_t>(i))) continue;
        const auto& e = list[i];
        const Row r = Row::reactive(static_cast<int64_t>(i));
        // A display name exists for light shows only, so it separates them from zoned effects. The
        // search compares what the user reads, not the stored name; `music` then selects one of
        // the two show sections.
        if (const auto show = LightShowStore::displayName(e.name)) {
            Section& s = e.music ? musicShows : shows;
            if (matches(*show, q) || matches(s.title, q)) s.rows.push_back(r);
        } else if (matches(e.name, q) || matches(mine.title, q)) {
            mine.rows.push_back(r);
        }
    }
    std::vector<Section> out;
    // All three sections are returned in this order even when empty, and their callers drop the
    // empty ones.
    out.push_back(std::move(shows));
    out.push_back(std::move(musicShows));
    out.push_back(std::move(mine));
    return out;
}

// Lists the key-press effects by group, then those no group names. The search accepts the effect's
// name, its group's title or the word "按键", so typing that word lists every grouped key effect.
void EffectList::keySections(const std::string& q, std::vector<Section>& out) const {
    const auto& list = *in_.reactives;
    std::set<int64_t> usedKeys;
    for (const auto& g : ReactiveEffect::reactiveGroups()) {
        Section s{"按键 · " + g.title, {}};
        for (const auto& name : g.names) {
            if (!q.empty() && !matches(name, q) && !matches(g.title, q) && !matches("按键", q)) {
                continue;
            }
            if (auto i = keyLookup(name)) {
                // Only listed names are noted as used. A name the search skipped cannot slip into
                // the rest below, since that loop requires the name itself to match.
                usedKeys.insert(*i);
                s.rows.push_back(Row::reactive(*i));
            }
        }
        out.push_back(std::move(s));
    }
    Section keyOther{"按键 · 其他", {}};
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].ambient || usedKeys.count(static_cast<int64_t>(i)) ||
            !matches(list[i].name, q)) {
            continue;
        }
        keyOther.rows.push_back(Row::reactive(static_cast<int64_t>(i)));
    }
    out.push_back(std::move(keyOther));
}

// The row index is the position in the unfiltered list, so clip() and bar() can use it directly
// whatever the search left out.
void EffectList::clipAndBarSections(const std::string& q, std::vector<Section>& out) const {
    if (in_.clips != nullptr) {
        const auto& clips = *in_.clips;
        Section builtin{"GIF · 内置", {}};
        Section mine{"GIF · 我的", {}};
        for (size_t i = 0; i < clips.size(); ++i) {
            // The word "gif" matches each clip, whatever its name.
            const Effect& c = *clips[i];
            if (!matches(c.title(), q) && !matches(c.name, q) && !matches("gif", q)) continue;
            if (in_.mono && in_.clipHidden && in_.clipHidden(c)) continue;
            (i < in_.builtinCount ? builtin : mine)
                .rows.push_back(Row::gif(static_cast<int64_t>(i)));
        }
        out.push_back(std::move(builtin));
        out.push_back(std::move(mine));
    } else {
        // Without a clip list the two sections still exist, only empty. The bars below differ:
        // without any, their section is missing.
        out.push_back({"GIF · 内置", {}});
        out.push_back({"GIF · 我的", {}});
    }
    if (in_.bars != nullptr && !in_.bars->empty()) {
        Section bars{"柱状", {}};
        for (size_t i = 0; i < in_.bars->size(); ++i) {
            if (matches((*in_.bars)[i].name, q) || matches("柱状", q)) {
                bars.rows.push_back(Row::bar(static_cast<int64_t>(i)));
            }
        }
        out.push_back(std::move(bars));
    }
}

// ambientSections() has to run before otherAmbient(), which needs its two sets. The user's
// sections are built later and inserted in front, so the order of work is not the order shown.
std::vector<Section> EffectList::makeSections(const std::string& q) const {
    std::vector<Section> out;
    std::set<int64_t> used;
    std::set<std::string> grouped;
    ambientSections(q, out, used, grouped);
    Section other = otherAmbient(q, used, grouped);
    // What the user made comes first: the light shows, the music light shows
    // and the zoned effects.
    std::vector<Section> stored = storedSections(q);
    out.insert(out.begin(), std::make_move_iterator(stored.begin()),
               std::make_move_iterator(stored.end()));
    out.push_back(std::move(other));
    keySections(q, out);
    clipAndBarSections(q, out);
    return out;
}

// Returns null for rows of another kind and for positions outside the list. Callers can therefore
// try clip(), bar() and effect() in turn without checking the kind. The pointer is owned by the
// input and must not outlive it.
const Effect* EffectList::clip(const Row& row) const {
    if (row.kind != Row::Kind::gif || in_.clips == nullptr || row.index < 0 ||
        static_cast<size_t>(row.index) >= in_.clips->size()) {
        return nullptr;
    }
    return (*in_.clips)[static_cast<size_t>(row.index)].get();
}

const BarEffect* EffectList::bar(const Row& row) const {
    if (row.kind != Row::Kind::bar || in_.bars == nullptr || row.index < 0 ||
        static_cast<size_t>(row.index) >= in_.bars->size()) {
        return nullptr;
    }
    return &(*in_.bars)[static_cast<size_t>(row.index)];
}

// No null check on the list, unlike clip() and bar(): the constructor has set it in every case.
const ReactiveEffect* EffectList::effect(const Row& row) const {
    if (row.kind != Row::Kind::reactive || row.index < 0 ||
        static_cast<size_t>(row.index) >= in_.reactives->size()) {
        return nullptr;
    }
    return &(*in_.reactives)[static_cast<size_t>(row.index)];
}

// The text under which a row is stored as a favourite: "gif:", "bar:" or "fam:" before a name, or
// the bare effect name. A family has one key, so marking one palette marks them all. Headers and
// hints have none. rowsOfKeys() reads the same format, so both must change together.
std::optional<std::string> EffectList::favoriteKey(const Row& row) const {
    if (const Effect* c = clip(row)) return "gif:" + c->name;
    if (const BarEffect* b = bar(row)) return "bar:" + b->name;
    const ReactiveEffect* e = effect(row);
    if (e == nullptr) return std::nullopt;
    if (auto f = family(e->name)) return "fam:" + f->prefix;
    return e->name;
}

bool EffectList::isFavorite(const Row& row) const {
    const auto key = favoriteKey(row);
    return key && std::ranges::find(in_.favorites, *key) != in_.favorites.end();
}

// Turns stored keys back into rows in the order of the keys. A key whose effect no longer exists
// is dropped silently, and a repeated row is listed once.
std::vector<Row> EffectList::rowsOfKeys(const std::vector<std::string>& keys) const {
    std::vector<Row> out;
    auto once = [&out](const Row& r) {
        if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
    };
    for (const auto& k : keys) {
        std::optional<int64_t> i;
        if (k.starts_with("gif:")) {
            // The first clip of that name: a built-in clip wins over the
            // user's clip of the same name.
            for (size_t j = 0; in_.clips != nullptr && j < in_.clips->size(); ++j) {
                // All three prefixes are four characters long, so substr(4) is the name: "gif:cat"
                // gives "cat".
                if ((*in_.clips)[j]->name == k.substr(4)) {
                    once(Row::gif(static_cast<int64_t>(j)));
                    break;
                }
            }
            continue;
        }
        if (k.starts_with("bar:")) {
            for (size_t j = 0; in_.bars != nullptr && j < in_.bars->size(); ++j) {
                if ((*in_.bars)[j].name == k.substr(4)) {
                    once(Row::bar(static_cast<int64_t>(j)));
                    break;
                }
            }
            continue;
        }
        if (k.starts_with("fam:")) {
            // A family key leads to the variant chosen now, so the favourite follows a palette
            // change. A bare name, handled below, leads to exactly that effect.
            i = ambientLookup(chosenVariant(k.substr(4)));
        } else if (const auto it = index().anyByName.find(k); it != index().anyByName.end()) {
            i = it->second;
        }
        if (i) once(Row::reactive(*i));
    }
    return out;
}

// Maps a section's title to its category tab. The exact "按键 · " titles are tested before the
// general prefix: "按键 · 爱心" goes to "爱心", and only the remaining ones to "按键". Any title not named
// here, such as "其他", counts as "日常".
std::string EffectList::tabOf(const std::string& t) {
    if (t == "灯光秀" || t == "音乐灯光秀") return "灯光秀";
    if (t == "炫酷转场" || t == "潮流灯效") return "转场";
    if (t == "音乐律动") return "音乐";
    if (t == "浪漫爱心" || t == "爱心心电图") return "爱心";
    if (t == "FC 游戏" || t == "按键 · FC 游戏") return "游戏";
    if (t == "按键 · 爱心") return "爱心";
    if (t == "GIF · 内置" || t == "GIF · 我的" || t == "柱状") return "GIF";
    if (t.starts_with("按键 · ")) return "按键";
    return "日常";
}

std::optional<std::string> EffectList::groupOf(const Row& row) const {
    if (!groups_) {
        // emplace() keeps the first title, so an effect listed in two sections belongs to the
        // earlier one.
        groups_.emplace();
        for (const auto& s : plainSections()) {
            for (const Row& r : s.rows) groups_->emplace(r, s.title);
        }
    }
    auto it = groups_->find(row);
    if (it == groups_->end()) {
        // The plain sections list a family through its chosen variant only. Another palette, found
        // by a search for instance, takes the group of that variant.
        const auto fr = familyRow(row);
        if (fr) it = groups_->find(*fr);
    }
    if (it == groups_->end()) return std::nullopt;
    return it->second;
}

// The row that represents this effect's family at the moment. Effects without a family have none,
// and neither do clips and bars.
std::optional<Row> EffectList::familyRow(const Row& row) const {
    const ReactiveEffect* e = effect(row);
    if (e == nullptr) return std::nullopt;
    const auto f = family(e->name);
    if (!f) return std::nullopt;
    const auto i = ambientLookup(chosenVariant(f->prefix));
    if (!i) return std::nullopt;
    return Row::reactive(*i);
}

bool EffectList::inCat(const Row& row, const std::optional<std::string>& cat) const {
    if (!cat) return true;
    // The tab is passed as a function, so groupOf() runs only when the special cases in inCatOf()
    // have not settled the answer.
    return inCatOf(row, *cat, [&]() -> std::optional<std::string> {
        const auto g = groupOf(row);
        return g ? std::optional(tabOf(*g)) : std::nullopt;
    });
}

bool EffectList::inCatOf(const Row& row, const std::string& cat,
                         const std::function<std::optional<std::string>()>& tab) const {
    const ReactiveEffect* e = effect(row);
    // These two effects count under "爱心" in addition to the tab of their own section.
    if (cat == "爱心" && e != nullptr && (e->name == "流光织心" || e->name == "双心流转")) {
        return true;
    }
    // Only effects can be new; clips and bars fail here.
    if (cat == "NEW") return e != nullptr && Theme::isNew(e->name);
    const auto t = tab();
    return t && *t == cat;
}

// Looks at all sections regardless of view and search, so a tab does not vanish when the view
// narrows. The order is that of LightsCatalog::cats().
std::vector<std::string> EffectList::catsWithContent() const {
    std::set<std::string> has;
    for (const auto& s : plainSections()) {
        if (!s.rows.empty()) has.insert(tabOf(s.title));
    }
    std::vector<std::string> out;
    for (const auto& c : LightsCatalog::cats()) {
        if (has.count(c)) out.push_back(c);
    }
    return out;
}

// Applies the view and the new-only switch, but neither category nor search. tabItems() counts on
// this basis, and rows() uses it as the set of permitted rows.
std::vector<Row> EffectList::baseRows() const {
    std::vector<Row> base;
    if (in_.view == "收藏") {
        base = rowsOfKeys(in_.favorites);
    } else if (in_.view == "最近") {
        base = rowsOfKeys(in_.recents);
    } else {
        for (const auto& s : plainSections()) base.insert(base.end(), s.rows.begin(), s.rows.end());
    }
    if (in_.newOnly) std::erase_if(base, [this](const Row& r) { return !inCat(r, "NEW"); });
    return base;
}

std::vector<CatTabsView::Item> EffectList::tabItems() const {
    const auto base = baseRows();
    // Each row's tab, looked up once for all the tabs: a full store lists
    // thousands of rows.
    std::vector<std::optional<std::string>> tabs;
    tabs.reserve(base.size());
    for (const Row& r : base) {
        const auto g = groupOf(r);
        tabs.push_back(g ? std::optional(tabOf(*g)) : std::nullopt);
    }
    std::vector<CatTabsView::Item> out;
    // This first item has no category and counts every base row.
    out.push_back({"全部类型", std::nullopt, static_cast<int>(base.size())});
    for (const auto& c : catsWithContent()) {
        int n = 0;
        for (size_t i = 0; i < base.size(); ++i) {
            // The counts need not add up to the total, because a row can fall under "爱心" as well
            // as under its own tab.
            n += inCatOf(base[i], c, [&] { return tabs[i]; }) ? 1 : 0;
        }
        // Only the visible text differs; the item's category stays "日常", which the filter
        // compares.
        out.push_back({c == "日常" ? "氛围" : c, c, n});
    }
    return out;
}

// Produces one of two shapes. A search, another view or the new-only switch gives a flat list
// without headers; otherwise the sections keep their headers, also with a category set. Neither
// shape is ever empty, as a hint row takes the place of missing results.
std::vector<Row> EffectList::rows() const {
    const std::string q = normalised(in_.search);
    std::vector<Row> out;
    if (!q.empty() || in_.view != "全部" || in_.newOnly) {
        const std::vector<Row> allowed = baseRows();
        std::vector<Row> candidates;
        if (!q.empty()) {
            // The search builds its own sections, because it can find palette variants that the
            // plain ones do not contain. The permitted set then limits the result to the current
            // view.
            for (const auto& s : makeSections(q)) {
                candidates.insert(candidates.end(), s.rows.begin(), s.rows.end());
            }
        } else {
            candidates = allowed;
        }
        const std::set<Row> allowedSet(allowed.begin(), allowed.end());
        std::set<Row> taken;
        // A search that finds a palette variant keeps it: the variant stands
        // for its family, which the view lists through its chosen variant.
        auto allowedRow = [&](const Row& r) {
            // A row of the view passes directly; the family check is needed only for variants.
            if (allowedSet.count(r)) return true;
            const auto fr = familyRow(r);
            return fr && allowedSet.count(*fr) > 0;
        };
        for (const Row& r : candidates) {
            // The new-only test is repeated although baseRows() applied it: a variant can be
            // admitted through its family's row without being new itself. `taken` keeps an effect
            // found in two sections to one row.
            if (allowedRow(r) && inCat(r, in_.cat) && (!in_.newOnly || inCat(r, "NEW")) &&
                taken.insert(r).second) {
                out.push_back(r);
            }
        }
        if (out.empty()) {
            out.push_back(Row::hint(!q.empty() ? "没有匹配的灯效，试试其他关键词或重置筛选"
                                               : "当前筛选没有灯效，试试重置筛选"));
        }
        return out;
    }
    for (const auto& s : plainSections()) {
        std::vector<Row> shown;
        for (const Row& r : s.rows) {
            if (inCat(r, in_.cat)) shown.push_back(r);
        }
        // A section with nothing to show gets no header, and so none of the lines added after its
        // rows either.
        if (shown.empty()) continue;
        out.push_back(Row::header(s.title));
        // A collapsed section keeps its header, so that it can be opened again, and leaves out
        // everything below it.
        if (in_.collapsed.count(s.title)) continue;
        out.insert(out.end(), shown.begin(), shown.end());
        // An open show section ends with the line that starts a new show.
        if (s.title == LightShowStore::group) out.push_back(Row::hint(LightShowStore::addRow));
        if (s.title == LightShowStore::musicGroup) {
            out.push_back(Row::hint(LightShowStore::musicAddRow));
        }
    }
    if (out.empty()) out.push_back(Row::hint("当前筛选没有灯效，试试重置筛选"));
    return out;
}

// Tries the bar first, then the effect by name, then the clip. Nothing is returned when the
// playing item is in none of the lists.
std::optional<Row> EffectList::currentRow() const {
    if (in_.playingBar && in_.bars != nullptr) {
        for (size_t i = 0; i < in_.bars->size(); ++i) {
            if ((*in_.bars)[i].name == *in_.playingBar) return Row::bar(static_cast<int64_t>(i));
        }
    }
    // A clip's name is no effect name: the clip is looked up by identity.
    const bool clipName = in_.playingClip && in_.playingName == in_.playingClip->name;
    // The playing name may be that of the clip or the bar. Looking it up among the effects would
    // then mark an unrelated effect that has the same name.
    if (in_.playingName && !clipName && in_.playingName != in_.playingBar) {
        const auto& m = index().anyByName;
        if (const auto it = m.find(*in_.playingName); it != m.end())
            return Row::reactive(it->second);
    }
    if (in_.playingClip && in_.clips != nullptr) {
        for (size_t i = 0; i < in_.clips->size(); ++i) {
            // Compared by pointer, since a built-in clip and a user's clip may share a name.
            if ((*in_.clips)[i] == in_.playingClip) return Row::gif(static_cast<int64_t>(i));
        }
    }
    return std::nullopt;
}

// Expects the stored effect name, not the displayed one, and does not find clips or bars. Of
// several effects with that name the first in the list is returned.
std::optional<Row> EffectList::rowNamed(const std::string& name) const {
    const auto& m = index().anyByName;
    const auto it = m.find(name);
    return it == m.end() ? std::nullopt : std::optional(Row::reactive(it->second));
}

// Rows in section order. An effect named by two groups occurs twice, which callers have to expect.
std::vector<Row> EffectList::allItems() const {
    std::vector<Row> out;
    for (const auto& s : plainSections()) out.insert(out.end(), s.rows.begin(), s.rows.end());
    return out;
}

std::vector<Row> EffectList::favoriteRows(const std::string& q) const {
    std::vector<Row> out;
    // A search for "收藏" or a part of it, such as "收", asks for the favourites as a whole and lists
    // all of them. As in matches(), q must be normalised.
    const bool all = q.empty() || QStringLiteral("收藏").contains(QString::fromStdString(q));
    for (const Row& r : rowsOfKeys(in_.favorites)) {
        if (all || matches(describe(r).name, q)) out.push_back(r);
    }
    return out;
}

std::vector<Row> EffectList::recentRows() const {
    return rowsOfKeys(in_.recents);
}

// Gives 0 for clips, bars, effects without a family and single-colour boards, where palettes are
// not offered. The index's prefix table can be read at row.index because effect() has already
// checked the range.
int EffectList::variantCount(const Row& row) const {
    const ReactiveEffect* e = effect(row);
    if (e == nullptr || in_.mono) return 0;
    const auto& x = index();
    const std::string& prefix = x.prefix[static_cast<size_t>(row.index)];
    if (prefix.empty()) return 0;
    const auto v = x.variants.find(prefix);
    return v == x.variants.end() ? 0 : static_cast<int>(v->second.size());
}

// Every variant of a family gets the family's title, so this name does not tell palettes apart.
// Header and hint rows give an empty name.
std::string EffectList::name(const Row& row) const {
    if (const Effect* c = clip(row)) return c->title();
    if (const BarEffect* b = bar(row)) return b->name;
    const ReactiveEffect* e = effect(row);
    if (e == nullptr) return {};
    if (const auto f = family(e->name)) return f->title;
    return e->name;
}

std::string EffectList::shownName(const Row& row) const {
    if (const ReactiveEffect* e =
            clip(row) == nullptr && bar(row) == nullptr ? effect(row) : nullptr) {
        // The stores answer only for their own effects, so other names pass on to name(). Their
        // display name replaces the name under which the effect is stored.
        if (auto zone = CustomFxStore::displayName(e->name)) return std::move(*zone);
        if (auto show = LightShowStore::displayName(e->name)) return std::move(*show);
    }
    return name(row);
}

// Name and one line of text for a row. Zoned effects and shows are tested before families and
// ambient effects, because their text comes from the stores and not from the catalogue's taglines.
Description EffectList::describe(const Row& row) const {
    if (const Effect* c = clip(row)) {
        std::string text;
        // With a credit the line reads credit, " · ", then the kind. A clip of one frame is called
        // a static picture, and one of 12 frames reads "GIF 动画 · 12 帧".
        if (const auto credit = c->credit()) text = *credit + " · ";
        text += c->frameCount == 1 ? std::string("导入的静态图片")
                                   : "GIF 动画 · " + std::to_string(c->frameCount) + " 帧";
        return {name(row), text};
    }
    if (bar(row) != nullptr) return {name(row), "跟随音乐跳动的柱状灯效"};
    const ReactiveEffect* e = effect(row);
    if (e == nullptr) return {};
    if (const auto zone = CustomFxStore::displayName(e->name)) {
        const auto def = CustomFxStore::shared().def(*zone);
        // If the store has no definition under that name, the line reports 0 zones instead of
        // failing.
        const size_t zones = def ? def->zones.size() : 0;
        return {*zone, "分区灯效 · " + std::to_string(zones) + " 块 · 右键可编辑 / 复制 / 删除"};
    }
    if (const auto show = LightShowStore::displayName(e->name)) {
        const auto def = LightShowStore::def(*show);
        std::string origin = "自建";
        // Only a built-in show can be marked as modified; any other name is the user's own.
        if (LightShowStore::builtinNames().contains(*show)) {
            origin = LightShowStore::modified(*show) ? "默认 · 已修改" : "默认";
        }
        const size_t segs = def ? def->segs.size() : 0;
        // Halves round up: 30.5 s reads 31.
        const auto secs = def ? static_cast<long long>(std::floor(def->total() + 0.5)) : 0;
        return {*show, LightShowStore::kindName(e->music) + " · " + origin + " · " +
                           std::to_string(segs) + " 段 · 约 " + std::to_string(secs) +
                           " 秒 · 右键可编辑"};
    }
    if (const auto f = family(e->name)) {
        std::string text;
        if (auto t = taglineOf(f->title); !t.empty()) text = t + "。";
        // Left out on a single-colour board, where variantCount() returns 0 and the line would
        // promise no palettes.
        if (!in_.mono) text += "共 " + std::to_string(variantCount(row)) + " 套配色可选";
        return {name(row), text};
    }
    if (e->ambient) return {name(row), taglineOf(e->name)};
    // What remains is a key-press effect. One without a blurb is listed with an empty text.
    const auto& blurbs = ReactiveEffect::blurbs();
    const auto it = blurbs.find(e->name);
    return {name(row), it == blurbs.end() ? std::string() : it->second};
}

// The tabs in a fixed order. The first three are there even when they have no rows; "NEW" needs at
// least one new row and the others a filled section of their tab.
std::vector<std::string> EffectList::catShown() const {
    const auto& sections = plainSections();
    std::vector<std::string> out;
    for (const char* t : {"全部", "收藏", "最近", "NEW", "灯光秀", "日常", "按键", "音乐", "爱心",
                          "游戏", "GIF", "转场"}) {
        const std::string tab = t;
        bool has = false;
        if (tab == "全部" || tab == "收藏" || tab == "最近") {
            has = true;
        } else if (tab == "NEW") {
            for (const auto& s : sections) {
                for (const Row& r : s.rows) has = has || inCat(r, "NEW");
            }
        } else {
            for (const auto& s : sections) has = has || (!s.rows.empty() && tabOf(s.title) == tab);
        }
        if (has) out.push_back(tab);
    }
    return out;
}

// Works in steps: collect the tab's sections, put matching favourites in front, apply the search,
// drop empty sections, then flatten. `query` is normalised here, and the search text in the input
// plays no part.
std::vector<Row> EffectList::catRows(const std::string& tab, const std::string& query) const {
    const auto& base = plainSections();
    std::vector<Section> S;
    bool favFirst = true;
    if (tab == "收藏") {
        // This tab and "全部" contain the favourites already, so the block in front is switched off
        // for both.
        S.push_back({"", favoriteRows({})});
        favFirst = false;
    } else if (tab == "最近") {
        S.push_back({"", recentRows()});
    } else if (tab == "NEW") {
        Section s{"", {}};
        for (const auto& sec : base) {
            for (const Row& r : sec.rows) {
                if (inCat(r, "NEW")) s.rows.push_back(r);
            }
        }
        S.push_back(std::move(s));
    } else if (tab == "全部") {
        S.push_back({"★ 收藏", favoriteRows({})});
        S.insert(S.end(), base.begin(), base.end());
        favFirst = false;
    } else {
        for (const auto& sec : base) {
            Section s{sec.title, {}};
            for (const Row& r : sec.rows) {
                if (inCat(r, tab)) s.rows.push_back(r);
            }
            S.push_back(std::move(s));
        }
    }
    if (favFirst) {
        Section f{"★ 收藏", {}};
        for (const Row& r : favoriteRows({})) {
            // Only favourites that occur on this tab move to the front. They also stay in their
            // own section, so such a row appears twice.
            const bool listed = std::ranges::any_of(
                S, [&](const Section& s) { return std::ranges::find(s.rows, r) != s.rows.end(); });
            if (listed) f.rows.push_back(r);
        }
        if (!f.rows.empty()) S.insert(S.begin(), std::move(f));
    }
    const std::string q = normalised(query);
    if (!q.empty()) {
        for (auto& s : S) {
            // A matching title keeps the whole section; otherwise each row's name decides. An
            // untitled section can match only through its rows.
            if (matches(s.title, q)) continue;
            std::erase_if(s.rows, [&](const Row& r) { return !matches(describe(r).name, q); });
        }
    }
    // Empty sections have to go before the count below, or a lone filled section would still get a
    // header.
    std::erase_if(S, [](const Section& s) { return s.rows.empty(); });
    std::vector<Row> out;
    // One section needs no heading, so its rows are returned alone. With no section left the loop
    // adds nothing and the result is empty.
    if (S.size() == 1) return S.front().rows;
    for (const auto& s : S) {
        out.push_back(Row::header(s.title));
        out.insert(out.end(), s.rows.begin(), s.rows.end());
    }
    return out;
}

// Decides what fits beside a name. At width 300 there are 300 - 127 = 173 left; a name of 100 and
// a badge of 30 + 6 take 136, so the badge fits, but a side text of 40 needs 176 and is dropped.
// Side text thus gives way before the badge. Widths under 240 are treated as 240.
RowFit fitRow(double tableWidth, double name, double badge, double side) {
    const double avail = std::max(240.0, tableWidth) - 127;
    const double b = badge > 0 ? badge + 6 : 0;
    RowFit f;
    f.side = side > 0 && avail >= b + name + side;
    f.badge = badge > 0 && avail >= b + name;
    return f;
}

// Keeps the credit from its first "@" to the end, so "图 @abc" becomes "@abc". A credit without "@"
// shows nothing at the side.
std::string sideCredit(const std::optional<std::string>& credit) {
    if (!credit) return {};
    const auto at = credit->find('@');
    return at == std::string::npos ? std::string() : credit->substr(at);
}

// Takes the search as typed: a blank alone already counts as an active filter, although
// normalised() makes it an empty query.
bool FilterState::active(const std::string& rawSearch) const {
    return cat.has_value() || newOnly || view != "全部" || !rawSearch.empty();
}

// Sets exactly one part of a fresh state: the new-only switch, the view or the category, tried in
// that order. A name that is none of them leaves the default state.
FilterState FilterState::forTab(const std::string& name) {
    FilterState f;
    if (name == "NEW") {
        f.newOnly = true;
        return f;
    }
    if (std::ranges::find(LightsCatalog::views(), name) != LightsCatalog::views().end()) {
        f.view = name;
    } else if (std::ranges::find(LightsCatalog::cats(), name) != LightsCatalog::cats().end()) {
        f.cat = name;
    }
    return f;
}

namespace {
// `key` is the tab's fixed name, which the filters compare; `title` and `symbol` are for display
// only.
struct CatWords {
    const char* key;
    const char* title;
    const char* symbol;
};
// The order here is the order catKeys() returns. "搜索" has no title because it opens no list of its
// own.
constexpr CatWords kCatWords[] = {
    {"搜索", "", "magnifyingglass"},     {"收藏", "收藏", "star"},
    {"最近", "最近播放", "clock"},       {"NEW", "新增灯效", "sparkles"},
    {"灯光秀", "灯光秀", "sparkles"},    {"日常", "日常氛围", "sun.max"},
    {"按键", "按键反应", "keyboard"},    {"音乐", "音乐律动", "music.note"},
    {"爱心", "爱心", "heart"},           {"转场", "转场动画", "wand.and.stars"},
    {"游戏", "游戏", "gamecontroller"},  {"GIF", "GIF", "photo"},
    {"全部", "全部灯效", "list.bullet"},
};
// Returns a pointer into the constant table, valid for the whole run, or null for an unknown key.
// catTitle() and catSymbol() turn null into an empty string.
const CatWords* catWords(const std::string& key) {
    for (const auto& c : kCatWords) {
        if (key == c.key) return &c;
    }
    return nullptr;
}
}  // namespace

const std::vector<std::string>& catKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> v;
        for (const auto& c : kCatWords) v.emplace_back(c.key);
        return v;
    }();
    return keys;
}

std::string catTitle(const std::string& key) {
    const auto* c = catWords(key);
    return c != nullptr ? c->title : std::string();
}

std::string catSymbol(const std::string& key) {
    const auto* c = catWords(key);
    return c != nullptr ? c->symbol : std::string();
}

// The short form for the rail is the key itself, except that "NEW" is shown in Chinese.
std::string catRailTitle(const std::string& key) {
    return key == "NEW" ? "新增" : key;
}

// The search entry has an empty title in the table, so its tooltip is spelled out here.
std::string catTooltip(const std::string& key) {
    return key == "搜索" ? "搜索灯效" : catTitle(key);
}

// Reads what writeStrings() saved. A missing key or a value of another type gives an empty list.
std::vector<std::string> readStrings(const std::string& key) {
    const QVariant v = platform::settings().value(key);
    std::vector<std::string> out;
    // The INI store reads a list of one back as plain text.
    if (v.typeId() == QMetaType::QString) {
        // Empty text means an empty list, not a list holding one empty string.
        if (!v.toString().isEmpty()) out.push_back(v.toString().toStdString());
        return out;
    }
    // Checked first because toStringList() would also convert other types, and a value of an
    // unexpected type is to be ignored.
    if (v.typeId() != QMetaType::QStringList && v.typeId() != QMetaType::QVariantList) return out;
    for (const QString& s : v.toStringList()) out.push_back(s.toStdString());
    return out;
}

// Replaces the whole stored list. A list of one entry may come back as plain text, which
// readStrings() accepts, so reading goes through that function.
void writeStrings(const std::string& key, const std::vector<std::string>& list) {
    QStringList l;
    for (const auto& s : list) l << QString::fromStdString(s);
    platform::settings().setValue(key, l);
}

}  // namespace ovik::page
