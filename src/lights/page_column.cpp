// The lights page's left column: its backdrop, the filter bar and the
// effect table, the rows for the current filters, and playing a row.
#include "lights/page_column.h"

#include <QListWidget>
#include <QScrollBar>
#include <algorithm>
#include <utility>

#include "boards/centers.h"
#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "lights/lights.h"
#include "lights/page_controls.h"
#include "lights/page_impl.h"
#include "lights/page_kbcards.h"
#include "lights/page_look.h"
#include "player/mono_filter.h"

namespace ovik::page {

EffectColumn::EffectColumn(Lights& owner, ColumnHost host)
    : owner_(owner),
      host_(std::move(host)),
      rail_([this] { return catListHost(); }, [this] { return host_.now(); }),
      motion_(MotionHost{[this]() -> const std::vector<Row>& { return table_.rows(); },
                         [this] { rebuildRows(true); }, [this] { return host_.now(); },
                         host_.snapping}),
      thumbs_(
          owner, [this] { return list(); },
          [this] {
              // Pictures that followed a change of the stores ahead of the
              // lines wait for the lines to follow too.
              if (!linesOf_ || thumbs_.follows() == linesOf_) table_.fillThumbs(thumbs_);
          }) {}

EffectColumn::~EffectColumn() = default;

void EffectColumn::build(QWidget* win, QWidget* root) {
    win_ = win;
    // Backdrop of the left column: solid fill, then the tint.
    auto* back = new Box(Box::Kind::plain, root);
    back->fill = sideFallback;
    auto* tint = new Box(Box::Kind::plain, root);
    tint->fill = [] { return dark() ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 0); };
    auto* edge = new Box(Box::Kind::plain, root);
    edge->fill = line;
    sideViews_ = {back, tint, edge};

    FilterPicks picks;
    picks.searched = [this] { rebuildRows(false); };
    picks.picked = [this](const std::string& view, const std::optional<std::string>& cat) {
        setFilter(view, cat);
    };
    picks.reset = [this] { resetFilters(); };
    filters_.build(root, FilterState{owner_.browse.view, owner_.browse.cat, owner_.browse.newOnly},
                   std::move(picks));

    TableHooks hooks;
    hooks.toggleGroup = [this](const std::string& title) { toggleGroup(title); };
    hooks.newShow = [this](bool music) { owner_.shows.openShowEditor(std::nullopt, music); };
    hooks.toggleFavorite = [this](const Row& row) {
        if (const auto r = rowNow(row)) toggleFavorite(*r);
    };
    hooks.picked = [this](int line) { tableSelected(line); };
    hooks.menu = [this](const std::optional<Row>& row) {
        std::optional<std::string> name;
        if (const auto r = row ? rowNow(*row) : std::nullopt) {
            if (const ReactiveEffect* e = list().effect(*r)) name = e->name;
        }
        return host_.effectMenu(name);
    };
    table_.build(root, std::move(hooks));
    motion_.attach(win_, table());
    collapsed_ = owner_.browse.collapsed;
}

void EffectColumn::place(int H, int side, int contentW, int tableBottom) {
    sideViews_[0]->setGeometry(0, 0, side, H);
    sideViews_[1]->setGeometry(0, 0, side, H);
    sideViews_[2]->setGeometry(side, 0, 1, H);
    const int tableTop = filters_.place(contentW) + 1 + 8;
    table()->setGeometry(6, tableTop, contentW - 12, std::max(0, tableBottom - tableTop));
}

void EffectColumn::applySidebar(bool collapsed) {
    filters_.setVisible(!collapsed);
    table()->setVisible(!collapsed);
    for (QWidget* w : sideViews_) w->setVisible(!collapsed);
    rail_.apply(collapsed);
}

void EffectColumn::refresh() {
    rebuildRows(true);
    host_.updateInfo();
}

EffectList EffectColumn::list() const {
    ListInput in;
    in.owned = ShowBinding::sharedList();
    in.prefix = owner_.board->prefix;
    in.playingName = owner_.player->state().currentName();
    const FilterState& f = filters_.filter();
    in.search = filters_.query();
    in.view = f.view;
    in.cat = f.cat;
    in.newOnly = f.newOnly;
    in.collapsed = collapsed_;
    in.favorites = readStrings("lights.favorites");
    if (!recentSnap_) recentSnap_ = readStrings("lights.recent");
    in.recents = *recentSnap_;
    in.mono = owner_.board->mono;
    in.clips = &owner_.clips.effects;
    in.builtinCount = owner_.clips.builtinCount;
    in.bars = &owner_.bars();
    in.playingClip = owner_.player->state().current();
    if (const auto b = owner_.player->state().currentBar()) in.playingBar = b->name;
    if (in.mono) {
        in.clipHidden = [](const Effect& c) { return MonoFilter::shared().hidden(c); };
        in.reactiveHidden = [](const std::string& name) {
            return MonoFilter::shared().hidden(name);
        };
    }
    return EffectList(std::move(in));
}

std::optional<Row> EffectColumn::rowNow(const Row& row) const {
    if (row.kind != Row::Kind::reactive || !linesOf_) return row;
    const auto list = ShowBinding::sharedList();
    const auto stored = static_cast<int64_t>(LightsCatalog::allReactives().size());
    if (list == linesOf_ || row.index < stored) return row;
    if (row.index < 0 || static_cast<size_t>(row.index) >= linesOf_->size()) return std::nullopt;
    const std::string& name = (*linesOf_)[static_cast<size_t>(row.index)].name;
    for (size_t i = static_cast<size_t>(stored); i < list->size(); ++i) {
        if ((*list)[i].name == name) return Row::reactive(static_cast<int64_t>(i));
    }
    return std::nullopt;
}

void EffectColumn::drawThumbsNow() {
    thumbs_.drawAtOnce();
    table_.drawThumbsNow(thumbs_);
}

void EffectColumn::rebuildRows(bool keepScroll) {
    if (table() == nullptr || (host_.rowsWait && host_.rowsWait())) return;
    // The rows follow the stores, and so does what the page says of their files.
    host_.rowsChanging();
    thumbs_.followStores();
    const EffectList l = list();
    const int scroll = table()->verticalScrollBar()->value();
    const bool wasSnapping = snapping();
    setSnapping(true);
    table_.fill(l, collapsed_, thumbs_);
    linesOf_ = l.ownedReactives();
    setSnapping(wasSnapping);
    thumbs_.queue();
    if (keepScroll) {
        const auto current = l.currentRow();
        const auto it = current ? std::ranges::find(rows(), *current) : rows().end();
        setSnapping(true);
        // The list goes back to where it was: it does not scroll to the
        // selection first, which would give the lines there views for
        // nothing.
        const bool autoScroll = table()->hasAutoScroll();
        table()->setAutoScroll(false);
        if (it != rows().end()) {
            // A line that is already the one selected is left as it is.
            const int line = static_cast<int>(it - rows().begin());
            if (table()->currentRow() != line || table()->selectedItems().size() != 1 ||
                !table()->item(line)->isSelected())
                table()->setCurrentRow(line);
        } else {
            table()->clearSelection();
        }
        table()->setAutoScroll(autoScroll);
        setSnapping(wasSnapping);
        // The scroll range is the new lines' before the position comes back.
        table()->doItemsLayout();
        table()->verticalScrollBar()->setValue(scroll);
    } else {
        selectCurrent(false);
    }
    // The lines now in sight get their views at once (this lays the list
    // out), so that what shows next takes its clicks; the list gives the
    // others theirs as it scrolls or grows.
    table_.fillRowViews();
    // The tab row follows the list.
    rail_.setShown(l.catShown());
    filters_.follow(l, rail_.shown());
    owner_.browse.view = filters_.filter().view;
    owner_.browse.cat = filters_.filter().cat;
    owner_.browse.newOnly = filters_.filter().newOnly;
    rail_.update();
    if (CatList* open = rail_.list()) open->reload(false, true);
    host_.rowsChanged();
}

void EffectColumn::autoCollapse() {
    // The first look at a view or category opens the group of what plays
    // (all of them when only one shows, and every show group) and closes
    // the others, so that it starts short.
    const EffectList l = list();
    const auto sections = l.makeSections({});
    std::optional<std::string> current;
    if (const auto row = l.currentRow()) {
        for (const auto& sec : sections) {
            if (std::ranges::find(sec.rows, *row) != sec.rows.end()) {
                current = sec.title;
                break;
            }
        }
    }
    const std::optional<std::string>& cat = filters_.filter().cat;
    std::vector<std::string> visible;
    for (const auto& sec : sections) {
        if (!sec.rows.empty() && (!cat || EffectList::tabOf(sec.title) == *cat)) {
            visible.push_back(sec.title);
        }
    }
    for (const auto& t : visible) {
        if (t == current || visible.size() == 1 || cat == "灯光秀") {
            collapsed_.erase(t);
        } else {
            collapsed_.insert(t);
        }
    }
    owner_.browse.collapsed = collapsed_;
    writeStrings(BrowseState::collapsedKey,
                 std::vector<std::string>(collapsed_.begin(), collapsed_.end()));
}

void EffectColumn::setFilter(const std::string& view, const std::optional<std::string>& cat) {
    filters_.choose(view, cat);
    recentSnap_.reset();
    const std::string seenKey = cat ? *cat : view;
    auto seen = readStrings("lights.tabsSeen");
    if (std::ranges::find(seen, seenKey) == seen.end()) {
        seen.push_back(seenKey);
        writeStrings("lights.tabsSeen", seen);
        autoCollapse();
    }
    // The new list starts transparent and fades in.
    const bool fade = motion_.beginFade();
    rebuildRows(false);
    table()->scrollToTop();
    if (const auto cur = list().currentRow()) {
        const auto it = std::ranges::find(rows(), *cur);
        if (it != rows().end())
            table()->scrollToItem(table()->item(static_cast<int>(it - rows().begin())));
    }
    if (fade) motion_.runFade();
    host_.filterChanged();
}

void EffectColumn::activate(const Row& row) {
    if (!row.playable()) return;
    if (snapping()) return;
    playRow(row);
    // The list shows what was just played, changing its filter if need be.
    selectCurrent(true);
}

void EffectColumn::playRow(const Row& row) {
    const EffectList l = list();
    const ReactiveEffect* e = l.effect(row);
    if (l.clip(row) != nullptr) {
        owner_.activate(Lights::Item{owner_.clips.effects[static_cast<size_t>(row.index)]});
        GuideRow g;
        g.gif = true;
        host_.guide(guideText(g));
    } else if (const BarEffect* b = l.bar(row)) {
        owner_.activate(Lights::Item{*b});
    } else if (e == nullptr) {
        return;
    } else {
        host_.play(*e);
        {
            // A one-line suggestion of what to adjust for the effect just chosen.
            GuideRow g;
            g.colors = family(e->name).has_value() || customColorKeys().contains(e->name);
            g.music = e->music;
            g.ambient = e->ambient;
            g.centre = Centers::key(e->name).has_value();
            host_.guide(guideText(g));
        }
    }
    if (auto key = l.favoriteKey(row)) {
        auto recents = readStrings("lights.recent");
        std::erase(recents, *key);
        recents.insert(recents.begin(), *key);
        if (recents.size() > 12) recents.resize(12);
        writeStrings("lights.recent", recents);
    }
    rebuildRows(true);
    host_.updateInfo();
}

void EffectColumn::step(int dir) {
    // Every item of the current list, those of closed groups included, in
    // list order: the same count the index beside the arrows shows.
    const EffectList l = list();
    const std::vector<Row> items = l.allItems();
    if (items.empty()) return;
    const auto n = static_cast<long>(items.size());
    const auto current = l.currentRow();
    const auto it = current ? std::ranges::find(items, *current) : items.end();
    const long i = it == items.end() ? -1 : static_cast<long>(it - items.begin());
    // Wraps both ways; with nothing playing, next is the first item and
    // previous the one before the last.
    const long j = ((i + dir) % n + n) % n;
    activate(items[static_cast<size_t>(j)]);
}

}  // namespace ovik::page
