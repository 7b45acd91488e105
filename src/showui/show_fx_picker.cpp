// The effect picker of the show editor: its entries, search and categories,
// its pop-over and keys, and its detail pane with palettes and the live
// preview.
#include "showui/show_fx_picker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "boards/key_map.h"
#include "effects/ambient_groups.h"
#include "effects/effect_families.h"
#include "effects/effect_variants.h"
#include "light_show/light_show_store.h"
#include "showui/show_editor_parts.h"
#include "showui/show_png.h"
#include "showui/show_ui_env.h"
#include "showui/show_views.h"
#include "ui/cards.h"
#include "ui/keyboard_view.h"
#include "ui/new_badge.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

using showeditor::label;
using showeditor::qs;

namespace {

// The text goes through QString so that case folding covers non-ASCII letters too; lowering the
// UTF-8 bytes one by one would not.
std::string lower(const std::string& s) {
    return QString::fromStdString(s).toLower().toStdString();
}

// Only `text` is lowered here, so `q` must already be lower case, as query() returns it. With
// "Aurora", "aur" is found but "Aur" never is. An empty `q` matches everything.
bool contains(const std::string& text, const std::string& q) {
    return lower(text).find(q) != std::string::npos;
}

// The palette part of an effect name, or the name itself.
std::string paletteOf(const std::string& name) {
    const auto f = family(name);
    return f ? f->palette : name;
}

}  // namespace

// The order in the body matters: the items and groups come first because build() makes one chip
// per group, and the widgets must exist before reload() fills them. A `loopSec` of 1 or less, or
// one that is not a number, fails the comparison and becomes 1, so the later fmod never divides by
// zero.
ShowFxPicker::ShowFxPicker(bool music, std::string current, KeySlots keys, bool mono,
                           double loopSec, ThumbFn thumb)
    : music_(music),
      current_(std::move(current)),
      keys_(std::move(keys)),
      mono_(mono),
      loopSec_(loopSec > 1 ? loopSec : 1),
      thumbFn_(std::move(thumb)) {
    const auto& pickable = LightShowStore::pickable(music_);
    std::set<std::string> seen;
    for (const auto& g : LightShowStore::catalog(music_)) {
        bool any = false;
        for (const std::string& name : g.names) {
            const auto f = family(name);
            if (!f) {
                items_.push_back({g.group, name, std::nullopt, name, {name}});
                any = true;
                continue;
            }
            // A family is listed once, under the first group that lists one
            // of its members.
            if (!seen.insert(f->prefix).second) continue;
            // Only variants that can be picked are offered. If none of them can, the catalogue
            // name stands in alone, which keeps `variants` from being empty.
            std::vector<std::string> vars;
            for (const auto& v : variants(f->prefix)) {
                if (pickable.count(v.name)) vars.push_back(v.name);
            }
            if (vars.empty()) vars = {name};
            // The family that holds the segment's present effect starts on that very variant, so
            // choosing the entry unchanged gives the same effect back.
            if (std::ranges::find(vars, current_) != vars.end()) famPick_[f->prefix] = current_;
            items_.push_back({g.group, name, f->prefix, f->title, std::move(vars)});
            any = true;
        }
        // A group whose families were all listed under earlier groups adds no entry, so it gets
        // neither a chip nor a header.
        if (any) groups_.push_back(g.group);
    }
    build();
    reload();
    // reload() has already put the cursor on this entry, but only scrolled it into view; this pass
    // centres it.
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].header) continue;
        const auto& v = items_[size_t(rows_[r].item)].variants;
        if (std::ranges::find(v, current_) != v.end()) {
            setCursor(int(r), true, true);
            return;
        }
    }
    // The present effect has no row, so the cursor stays where reload() left it and only the
    // preview switches to that effect.
    showActive(current_);
}

// The pop-over is a window without a parent, so nothing else deletes it. The QPointer reads as
// null if it is already gone, and deleting null does nothing.
ShowFxPicker::~ShowFxPicker() {
    if (timer_ != nullptr) timer_->stop();
    delete popover_.data();
}

QWidget* ShowFxPicker::view() const {
    return view_;
}
QLabel* ShowFxPicker::countLabel() const {
    return countL_;
}
QLabel* ShowFxPicker::nameLabel() const {
    return nameL_;
}
QLabel* ShowFxPicker::metaLabel() const {
    return metaL_;
}
QLabel* ShowFxPicker::descLabel() const {
    return descL_;
}
QLabel* ShowFxPicker::paletteHead() const {
    return palHead_;
}

// ------------------------------------------------------------------ layout

void ShowFxPicker::build() {
    auto* pop = new QWidget(nullptr, Qt::Popup);
    popover_ = pop;
    // The filter on the window sees its Hide event, which is how the picker learns of a close it
    // did not start itself, such as a click outside the popup.
    pop->installEventFilter(this);
    auto* outer = new QVBoxLayout(pop);
    outer->setContentsMargins(0, 0, 0, 0);
    // The window takes its size from `view_`, whose fixed size layoutContent() sets again whenever
    // the content changes.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    view_ = new ShowPickBack(pop);
    outer->addWidget(view_);

    field_ = new QLineEdit(view_);
    field_->setPlaceholderText(music_ ? QStringLiteral("搜索音乐律动")
                                      : QStringLiteral("搜索灯效（名字 / 分组 / 配色）"));
    field_->setFont(Theme::systemFont(13));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [this] { reload(); });

    // 617 is contentW less the margin of 16 on both sides (649 - 32), matching the x of 16 that
    // layoutContent() gives the chips.
    catFlow_ = new ShowChipFlow(617, view_);
    // With one group there is nothing to narrow down, so the flow stays empty and layoutContent()
    // hides it and closes the gap.
    if (groups_.size() > 1) {
        std::vector<ShowChip*> chips;
        // The empty optional stands for the chip that shows all groups; it comes first and is the
        // one switched on at the start.
        std::vector<std::optional<std::string>> stands{std::nullopt};
        for (const auto& g : groups_) stands.emplace_back(g);
        QPointer<ShowFxPicker> self(this);
        for (const auto& c : stands) {
            auto* chip = new ShowChip;
            chip->setTitle(qs(c.value_or("全部")));
            chip->setOn(!c);
            chip->onClick = [self, c] {
                if (self) self->chooseCategory(c);
            };
            chips.push_back(chip);
        }
        catFlow_->setChips(std::move(chips));
    }

    scroll_ = plainScrollArea(view_);
    // The list shows the picker's own background through it.
    QPalette clear = scroll_->palette();
    for (auto role : {QPalette::Window, QPalette::Base}) clear.setColor(role, Qt::transparent);
    scroll_->setPalette(clear);
    scroll_->viewport()->setPalette(clear);
    listDoc_ = new FlippedView;
    listDoc_->setPalette(clear);
    listDoc_->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(listDoc_);
    stack_->setContentsMargins(0, 2, 0, 4);
    stack_->setSpacing(0);
    // The stretch must stay the last item: reload() inserts its cells just before it, and it takes
    // up the spare height so that a short list sits at the top.
    stack_->addStretch(1);
    scroll_->setWidget(listDoc_);

    vSep_ = new RuleView(view_);
    hSep_ = new RuleView(view_);

    pane_ = new QWidget(view_);
    auto* pl = new QVBoxLayout(pane_);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(6);
    kv_ = new KeyboardView;
    kv_->setKeys(keys_);
    kv_->setMono(mono_);
    const auto& canvas = KeyMap::canvas;
    // The keyboard keeps the canvas's proportions at the pane's width, rounded to the nearest
    // pixel, plus 6. A canvas of 1000 by 350, for example, would give 105 + 6 = 111.
    const int kvH = static_cast<int>(std::floor(canvas.height * paneW / canvas.width + 0.5)) + 6;
    kv_->setFixedSize(paneW, kvH);
    pl->addWidget(kv_);
    // The layout adds its own spacing of 6 between the neighbours, so this spacer brings the gap
    // to 12. The same holds for the spacer under the description.
    pl->addSpacing(12 - 6);
    auto* titleRow = new QWidget;
    auto* tl = new QHBoxLayout(titleRow);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(8);
    nameL_ = label({}, Theme::label(), 15, QFont::DemiBold);
    // Without an explicit minimum a label asks for the full width of its text, and a long title
    // would squeeze the badge beside it. A minimum of 1 lets the title shrink instead.
    nameL_->setMinimumWidth(1);
    nameL_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    tl->addWidget(nameL_);
    badgeBox_ = new QWidget;
    badgeLayout_ = new QHBoxLayout(badgeBox_);
    badgeLayout_->setContentsMargins(0, 0, 0, 0);
    badgeLayout_->setSpacing(6);
    tl->addWidget(badgeBox_);
    tl->addStretch(1);
    titleRow->setFixedWidth(paneW);
    pl->addWidget(titleRow);
    metaL_ = label({}, Theme::secondaryLabel(), 11.5);
    metaL_->setFixedWidth(paneW);
    pl->addWidget(metaL_);
    descL_ = label({}, Theme::secondaryLabel(), 12);
    descL_->setWordWrap(true);
    descL_->setFixedWidth(paneW);
    // Three lines at most.
    descL_->setMaximumHeight(static_cast<int>(std::ceil(descL_->fontMetrics().lineSpacing() * 3)));
    pl->addWidget(descL_);
    pl->addSpacing(12 - 6);
    palHead_ = label(QStringLiteral("配色"), Theme::secondaryLabel(), 11.5, QFont::DemiBold);
    pl->addWidget(palHead_);
    palFlow_ = new ShowChipFlow(paneW);
    pl->addWidget(palFlow_);
    pl->addStretch(1);

    hintL_ = label(
        music_ ? QStringLiteral("↑↓ 选择 · ←→ 换配色 · ↩ 选用 · esc 关闭 · 预览用模拟节奏")
               : QStringLiteral("↑↓ 选择 · ←→ 换配色 · ↩ 选用 · esc 关闭 · 预览按这一段的时长循环"),
        Theme::tertiaryLabel(), 11);
    hintL_->setParent(view_);
    countL_ = label({}, Theme::tertiaryLabel(), 11);
    countL_->setParent(view_);
    countL_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    timer_ = new QTimer(this);
    // One frame every 50 ms, 20 a second. show() starts the timer and popoverClosed() stops it, so
    // the animation runs only while the pop-over is up.
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] { renderFrame(); });
    layoutContent();
}

// Places everything by absolute coordinates, carrying y downwards, so a change in one height moves
// all that lies below it. It has to run again whenever the chips or the count text change.
void ShowFxPicker::layoutContent() {
    // The content's fixed frame: search on top, the chips under it, the list
    // on the left and the entry on the right, the hint line at the bottom.
    const int fieldH = std::max(field_->sizeHint().height(), 26);
    field_->setGeometry(14, 14, contentW - 28, fieldH);
    // With a field 26 high y is 40. Chips 24 high then sit at 50 and the list starts at 84;
    // without chips the list starts at 50.
    int y = 14 + fieldH;
    const QSize chips = catFlow_->sizeHint();
    if (!catFlow_->chips().empty()) {
        catFlow_->setGeometry(16, y + 10, chips.width(), chips.height());
        catFlow_->show();
        y += 10 + chips.height();
    } else {
        catFlow_->hide();
    }
    const int listTop = y + 10;
    scroll_->setGeometry(8, listTop, listW, listH);
    vSep_->setGeometry(8 + listW + 8, listTop, 1, listH);
    // This comes to 333, and with a pane of 300 it ends at 633, leaving 16 to the right edge at
    // 649. listW, paneW and contentW therefore have to change together.
    const int paneX = 8 + listW + 8 + 1 + 16;
    pane_->setGeometry(paneX, listTop + 4, paneW, listH - 4);
    hSep_->setGeometry(0, listTop + listH + 6, contentW, 1);
    const int hintTop = listTop + listH + 6 + 1 + 10;
    const int hintH = hintL_->sizeHint().height();
    const int countW = countL_->sizeHint().width();
    countL_->setGeometry(contentW - 16 - countW, hintTop, countW, hintH);
    // The hint takes what the count leaves. A count 40 wide starts at 593, and the hint runs from
    // 16 to 585, 8 short of it. The width never falls below 1.
    hintL_->setGeometry(16, hintTop, std::max(1, contentW - 16 - countW - 8 - 16), hintH);
    view_->setFixedSize(contentW, hintTop + hintH + 10);
}

QSize ShowFxPicker::preferredSize() {
    layoutContent();
    return view_->size();
}

// ----------------------------------------------------------------- entries

std::string ShowFxPicker::activeName(int k) const {
    // An index outside the list gives an empty name. For a family the chosen palette wins; without
    // one the first catalogue name is used.
    if (k < 0 || size_t(k) >= items_.size()) return {};
    const Item& it = items_[size_t(k)];
    if (it.fam) {
        if (const auto p = famPick_.find(*it.fam); p != famPick_.end()) return p->second;
    }
    return it.rep;
}

// Gives the field's text in the form contains() needs: trimmed and in lower case, so " Aurora "
// becomes "aurora". A field with only blanks counts as no query.
std::string ShowFxPicker::query() const {
    // Blanks and tabs around the text do not count; line breaks are no blanks.
    const QString t = field_->text();
    qsizetype a = 0, b = t.size();
    while (a < b && (t[a] == ' ' || t[a] == '\t')) ++a;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t')) --b;
    return t.mid(a, b - a).toLower().toStdString();
}

// Rebuilds the list in steps: filter the items group by group, flatten the hits into `rows_`, make
// one cell per row, then place the cursor anew. Afterwards `cells_[r]` always shows `rows_[r]`;
// the cursor code indexes both with the same number and relies on that.
void ShowFxPicker::reload() {
    std::optional<int> remembered;
    // The item's index is kept rather than the row's, because rows shift with each filter while
    // `items_` stays as the constructor filled it.
    if (cursor_ >= 0 && size_t(cursor_) < rows_.size() && !rows_[size_t(cursor_)].header) {
        remembered = rows_[size_t(cursor_)].item;
    }
    const std::string q = query();
    std::vector<std::pair<std::string, std::vector<int>>> kept;
    for (const auto& g : groups_) {
        if (cat_ && *cat_ != g) continue;
        std::vector<int> hits;
        for (size_t k = 0; k < items_.size(); ++k) {
            const Item& it = items_[k];
            if (it.group != g) continue;
            // Variants are searched only when neither title nor group matches. A query that finds
            // the family by its title therefore leaves its palette alone.
            bool viaTitle = q.empty() || contains(it.title, q) || contains(it.group, q);
            bool viaVariant = false;
            if (!viaTitle) {
                viaVariant = std::ranges::any_of(
                    it.variants, [&](const std::string& v) { return contains(v, q); });
            }
            if (!viaTitle && !viaVariant) continue;
            if (viaVariant && it.fam) {
                // Typing a palette's name switches the family to it.
                const auto p = famPick_.find(*it.fam);
                // A choice that already matches is kept, so typing further letters does not jump
                // between palettes; otherwise the first matching variant is taken. The switch
                // outlasts the query: clearing the field does not bring the former palette back.
                if (p == famPick_.end() || !contains(p->second, q)) {
                    for (const auto& v : it.variants) {
                        if (contains(v, q)) {
                            famPick_[*it.fam] = v;
                            break;
                        }
                    }
                }
            }
            hits.push_back(int(k));
        }
        if (!hits.empty()) kept.emplace_back(g, std::move(hits));
    }
    rows_.clear();
    size_t matched = 0;
    // Headers help only when several groups are on show; with a category chosen or hits in a
    // single group they are left out. The count below covers entries, not headers.
    const bool headers = !cat_ && kept.size() > 1;
    for (const auto& [g, hits] : kept) {
        if (headers) rows_.push_back({true, g, -1});
        for (const int k : hits) rows_.push_back({false, {}, k});
        matched += hits.size();
    }
    countL_->setText(QString::number(matched) + QStringLiteral(" 个"));

    // The row views.
    for (ShowPickRow* c : cells_) {
        // deleteLater() leaves the old cells alive until the event loop gets to them, so they are
        // hidden at once to take no room in the layout beside the new ones.
        c->hide();
        c->deleteLater();
    }
    cells_.clear();
    if (empty_ != nullptr) {
        empty_->hide();
        empty_->deleteLater();
        empty_ = nullptr;
    }
    QPointer<ShowFxPicker> self(this);
    for (size_t r = 0; r < rows_.size(); ++r) {
        auto* cell = new ShowPickRow(listDoc_);
        cell->setFixedWidth(listW);
        if (rows_[r].header) {
            cell->setHeader(true);
            cell->name = qs(rows_[r].title);
        } else {
            cell->setHeader(false);
            fill(*cell, rows_[r].item);
            // The row number can be captured because the cells are replaced on every rebuild and
            // so never outlive the numbering they were made for.
            const int row = int(r);
            cell->onClick = [self, row] {
                if (self) self->pickRow(row);
            };
            cell->onMove = [self, row] {
                if (!self) return;
                // A list that moved under a still pointer leaves the cursor.
                const QPoint at = ShowUI::mousePos();
                if (at == self->lastMouse_) return;
                self->lastMouse_ = at;
                // No scrolling here: moving the list under the pointer would put another row
                // beneath it.
                if (self->cursor_ != row) self->setCursor(row, false, false);
            };
        }
        stack_->insertWidget(stack_->count() - 1, cell);
        cells_.push_back(cell);
    }
    if (rows_.empty()) {
        empty_ = label(QStringLiteral("没有找到「") + field_->text() + QStringLiteral("」"),
                           Theme::tertiaryLabel(), 12.5);
        empty_->setContentsMargins(18, 18, 18, 18);
        empty_->setWordWrap(true);
        stack_->insertWidget(0, empty_);
    }
    // The new count text may be wider or narrower than the old, which shifts the split between
    // hint and count.
    layoutContent();

    // The cursor after a rebuild.
    cursor_ = -1;
    // The cursor goes to the entry it was on if that still has a row, else, with no query, to the
    // segment's present effect, else to the first entry. So when typing filters the old entry out,
    // Return chooses the top hit. With an empty list the cursor stays -1 and the pane keeps the
    // last entry shown.
    int pick = -1;
    auto firstEntry = [&](const std::function<bool(const Item&)>& ok) {
        for (size_t r = 0; r < rows_.size(); ++r) {
            if (!rows_[r].header && ok(items_[size_t(rows_[r].item)])) return int(r);
        }
        return -1;
    };
    if (remembered) {
        for (size_t r = 0; r < rows_.size(); ++r) {
            if (!rows_[r].header && rows_[r].item == *remembered) pick = int(r);
        }
    }
    if (pick < 0 && q.empty()) {
        pick = firstEntry([&](const Item& it) {
            return std::ranges::find(it.variants, current_) != it.variants.end();
        });
    }
    if (pick < 0) pick = firstEntry([](const Item&) { return true; });
    for (ShowPickRow* c : cells_) c->setSelected(false);
    if (pick >= 0) setCursor(pick, true, false);
}

// Brings a cell up to date with its item. It has to run again when a family's palette changes,
// because the badge and the thumbnail belong to the active variant and not to the entry.
void ShowFxPicker::fill(ShowPickRow& row, int k) {
    const Item& it = items_[size_t(k)];
    const std::string a = activeName(k);
    row.name = qs(it.title);
    row.setCurrent(std::ranges::find(it.variants, current_) != it.variants.end());
    row.isNew = Theme::isNew(a);
    row.tagText = it.fam && !mono_ && it.variants.size() >= 2
                      ? QString::number(it.variants.size()) + QStringLiteral(" 色")
                      : QString();
    // The old picture is dropped, and the new supplier holds the variant's name by value, so it
    // keeps asking for this variant until the next fill().
    row.img = QImage();
    QPointer<ShowFxPicker> self(this);
    row.thumbFn = [self, a] {
        if (!self || !self->thumbFn_) return QImage();
        return self->thumbFn_(a);
    };
    row.update();
}

void ShowFxPicker::chooseCategory(const std::optional<std::string>& c) {
    cat_ = c;
    const QString want = qs(c.value_or("全部"));
    // Chips are told apart by their title alone, so the text for "all" must be the same here as in
    // build().
    for (ShowChip* chip : catFlow_->chips()) chip->setOn(chip->title() == want);
    reload();
}

// ------------------------------------------------------------------ cursor

void ShowFxPicker::setCursor(int i, bool scroll, bool center) {
    // A header or an index out of range is refused and changes nothing, which lets callers pass a
    // row without checking it.
    if (i < 0 || size_t(i) >= rows_.size() || rows_[size_t(i)].header) return;
    cursor_ = i;
    for (size_t r = 0; r < cells_.size(); ++r) cells_[r]->setSelected(int(r) == i);
    const int item = rows_[size_t(i)].item;
    // The family's palette may have changed since the cell was last filled.
    if (items_[size_t(item)].fam) fill(*cells_[size_t(i)], item);
    if (scroll) {
        // After a rebuild the new cells have no geometry until the pending layout has run. Forcing
        // it now gives the scroll area true positions and a true range to work with.
        QCoreApplication::sendPostedEvents(listDoc_, QEvent::LayoutRequest);
        if (QLayout* l = listDoc_->layout()) l->activate();
        if (!center) {
            QWidget* cell = cells_[size_t(i)];
            scroll_->ensureWidgetVisible(cell, 0, 32);
        } else {
            // The start values are the list's margins: 2 above, and 2 + 4 in all. The row's top
            // plus 16 is brought to the middle of the 380 high view. With y at 402 and a total of
            // 1000 the offset is min(418 - 190, 620) = 228. A list shorter than the view gives a
            // negative offset, which becomes 0.
            int y = 2, total = 6;
            for (size_t r = 0; r < rows_.size(); ++r) {
                const int h = rows_[r].header ? ShowPickRow::headerH : ShowPickRow::rowH;
                if (int(r) < i) y += h;
                total += h;
            }
            int offset = std::min(y + 16 - listH / 2, total - listH);
            offset = std::max(offset, 0);
            scroll_->verticalScrollBar()->setValue(offset);
        }
    }
    showEntry(item);
}

// Steps over headers until it meets an entry. Running off either end returns before anything is
// changed, so Up on the first entry leaves the cursor there even with a header above it.
void ShowFxPicker::move(int delta) {
    int r = cursor_;
    while (true) {
        r += delta;
        if (r < 0 || size_t(r) >= rows_.size()) return;
        if (!rows_[size_t(r)].header) break;
    }
    // Scrolling can bring another row under a still pointer. Noting the position now makes that
    // row's onMove ignore the event, so the mouse does not steal the cursor from the keys.
    lastMouse_ = ShowUI::mousePos();
    setCursor(r, true, false);
}

void ShowFxPicker::pickRow(int r) {
    if (r < 0 || size_t(r) >= rows_.size() || rows_[size_t(r)].header) return;
    // The name is copied before the callback runs. onPick comes before close(), so the owner hears
    // of the choice first and of the closing after it.
    const std::string name = activeName(rows_[size_t(r)].item);
    if (onPick) onPick(name);
    close();
}

bool ShowFxPicker::command(int key) {
    switch (key) {
        case Qt::Key_Up:
            move(-1);
            return true;
        case Qt::Key_Down:
            move(+1);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            // With text in the field the arrows move its caret.
            if (!field_->text().isEmpty()) return false;
            // When there is no palette to step to, the result is false and the key goes on to the
            // field.
            return cyclePalette(key == Qt::Key_Left ? -1 : +1);
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // With no entry under the cursor pickRow() does nothing, but the key is still consumed
            // and the pop-over stays open.
            pickRow(cursor_);
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            return false;
    }
}

bool ShowFxPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Keys with other modifiers, such as shortcuts, belong to the field. The keypad flag is
        // let through because the keypad's Enter carries it, and so do the arrow keys on macOS.
        if (k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
        return command(k->key());
    }
    // Closing is handled here and not in close(), so every way of hiding the window ends in
    // popoverClosed(). The event itself is passed on.
    if (watched == popover_ && event->type() == QEvent::Hide) popoverClosed();
    return QObject::eventFilter(watched, event);
}

// ----------------------------------------------------------------- pop-over

void ShowFxPicker::show(QWidget* anchor) {
    if (popover_ == nullptr) return;
    layoutContent();
    // The position below depends on the window's width and height, so the size has to be settled
    // first.
    popover_->adjustSize();
    if (anchor != nullptr) {
        // To the right of the button, centred on it and kept on its screen.
        const QPoint a = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height() / 2));
        QPoint at(a.x() + 6, a.y() - popover_->height() / 2);
        if (QScreen* s = anchor->screen()) {
            const QRect area = s->availableGeometry();
            // If the right side has no room, the window goes to the left of the button. For a
            // button from 1460 to 1500 on a screen ending at 1919, 1506 + 649 is too far, so x
            // becomes 1460 - 649 - 6 = 805. It never starts left of the screen.
            if (at.x() + popover_->width() > area.right()) {
                at.setX(std::max(area.left(),
                                 anchor->mapToGlobal(QPoint(0, 0)).x() - popover_->width() - 6));
            }
            // std::clamp needs its upper bound not to lie below the lower one. The inner max
            // ensures that for a window taller than the screen, which is then aligned to the top.
            at.setY(std::clamp(at.y(), area.top(),
                               std::max(area.top(), area.bottom() - popover_->height())));
        }
        popover_->move(at);
    }
    popover_->show();
    field_->setFocus(Qt::PopupFocusReason);
    if (cursor_ >= 0) setCursor(cursor_, true, true);
    timer_->start();
    // A pointer that already rests over the list when it opens must not move the cursor; only a
    // real movement from this position does.
    lastMouse_ = ShowUI::mousePos();
}

void ShowFxPicker::close() {
    // Hiding sends the Hide event that leads to popoverClosed(). Calling this on a closed pop-over
    // does nothing, so onClose is not told twice.
    if (popover_ != nullptr && popover_->isVisible()) popover_->hide();
}

bool ShowFxPicker::shown() const {
    return popover_ != nullptr && popover_->isVisible();
}

void ShowFxPicker::popoverClosed() {
    timer_->stop();
    if (onClose) onClose();
}

// ------------------------------------------------------------- detail pane

void ShowFxPicker::showEntry(int k) {
    const Item& it = items_[size_t(k)];
    const std::string a = activeName(k);
    // Title, description and chips are rebuilt only when another entry comes up. Within one entry
    // just the chips' state, the meta line and the preview are renewed, so a chip under the
    // pointer is not replaced while it is being hovered.
    if (shownItem_ != k) {
        shownItem_ = k;
        nameL_->setText(qs(it.title));
        // A family is described under its title where a tagline exists for it, else under its
        // first effect. With neither the label is hidden.
        std::string desc = ShowUI::tagline(it.fam ? it.title : it.rep);
        if (desc.empty()) desc = ShowUI::tagline(it.rep);
        descL_->setText(desc.empty() ? QString() : qs(desc + "。"));
        descL_->setVisible(!desc.empty());
        const bool palettes = it.fam && it.variants.size() >= 2;
        palHead_->setVisible(palettes);
        palFlow_->setVisible(palettes);
        std::vector<ShowChip*> chips;
        if (palettes) {
            const auto& pickable = LightShowStore::pickable(music_);
            QPointer<ShowFxPicker> self(this);
            for (const std::string& v : it.variants) {
                auto* chip = new ShowChip;
                chip->setTitle(qs(paletteOf(v)));
                // The tooltip also serves as the chip's key: the title holds only the palette, and
                // the code that marks the active chip compares this full effect name.
                chip->setToolTip(qs(v));
                if (!mono_) {
                    if (const auto e = pickable.find(v); e != pickable.end()) {
                        std::vector<QColor> colors;
                        const auto hues = sampleHues(e->second, keys_);
                        // Every second hue is taken, so five samples give the three at 0, 2 and 4.
                        for (size_t h = 0; h < hues.size(); h += 2) {
                            colors.push_back(QColor::fromRgbF(float(hues[h].r), float(hues[h].g),
                                                              float(hues[h].b)));
                        }
                        chip->setColors(std::move(colors));
                    }
                }
                chip->onHover = [self, k, v] {
                    if (self) self->previewPalette(k, v);
                };
                // A click passes on the chip's own variant, whatever palette is remembered for the
                // family at that moment.
                chip->onClick = [self, v] {
                    if (!self) return;
                    if (self->onPick) self->onPick(v);
                    self->close();
                };
                chips.push_back(chip);
            }
        }
        palFlow_->setChips(std::move(chips));
    }
    for (ShowChip* chip : palFlow_->chips()) chip->setOn(chip->toolTip() == qs(a));
    refreshMeta(k);
    showActive(a);
}

void ShowFxPicker::previewPalette(int k, const std::string& name) {
    const Item& it = items_[size_t(k)];
    if (!it.fam) return;
    // Nothing is done when the family already stands on this palette. Otherwise the choice is
    // remembered, so a later Return on the entry picks the palette that was last hovered.
    if (const auto p = famPick_.find(*it.fam); p != famPick_.end() && p->second == name) return;
    famPick_[*it.fam] = name;
    for (ShowChip* chip : palFlow_->chips()) chip->setOn(chip->toolTip() == qs(name));
    // The row's thumbnail and badge follow the palette, but only if this entry is the one under
    // the cursor. A header's item is -1 and never equals `k`.
    if (cursor_ >= 0 && size_t(cursor_) < rows_.size() && rows_[size_t(cursor_)].item == k) {
        fill(*cells_[size_t(cursor_)], k);
    }
    refreshMeta(k);
    showActive(name);
}

bool ShowFxPicker::cyclePalette(int delta) {
    if (cursor_ < 0 || size_t(cursor_) >= rows_.size() || rows_[size_t(cursor_)].header) {
        return false;
    }
    const int k = rows_[size_t(cursor_)].item;
    const Item& it = items_[size_t(k)];
    const int n = int(it.variants.size());
    if (!it.fam || n < 2) return false;
    const auto at = std::ranges::find(it.variants, activeName(k));
    // If the active name is not among the variants, stepping starts from the first one.
    const int i = at == it.variants.end() ? 0 : int(at - it.variants.begin());
    // Adding n before the remainder keeps the index from going negative, since % keeps the sign in
    // C++. With four palettes, Left on 0 gives (0 - 1 + 4) % 4 = 3, and Right on 3 gives 0.
    previewPalette(k, it.variants[size_t((i + delta + n) % n)]);
    return true;
}

void ShowFxPicker::refreshMeta(int k) {
    const Item& it = items_[size_t(k)];
    const std::string a = activeName(k);
    std::string meta = it.group;
    if (it.fam && it.variants.size() >= 2) {
        meta +=
            " · 配色「" + paletteOf(a) + "」 · 共 " + std::to_string(it.variants.size()) + " 套";
    }
    // The last part appears only for the entry that holds the segment's present effect: one
    // wording when that very variant is being previewed, another naming its palette when a sibling
    // is.
    if (std::ranges::find(it.variants, current_) != it.variants.end()) {
        meta +=
            a == current_ ? " · 这一段现在用的" : " · 这一段现在用「" + paletteOf(current_) + "」";
    }
    metaL_->setText(qs(meta));
    // takeAt() hands over the layout item, which must be deleted here. The item does not own its
    // widget, so the old badge is released separately.
    while (QLayoutItem* li = badgeLayout_->takeAt(0)) {
        if (QWidget* w = li->widget()) w->deleteLater();
        delete li;
    }
    if (Theme::isNew(a)) {
        badgeLayout_->addWidget(Theme::newBadgeLabel());
    }
}

void ShowFxPicker::showActive(const std::string& name) {
    // Showing the same effect again leaves the start time alone, so the preview runs on without a
    // jump. A new effect starts its loop at 0 and is drawn at once instead of at the next tick.
    if (active_ == name) return;
    active_ = name;
    t0_ = ShowUI::now();
    renderFrame();
}

void ShowFxPicker::renderFrame(std::optional<double> at) {
    const auto& pickable = LightShowStore::pickable(music_);
    const auto e = active_ ? pickable.find(*active_) : pickable.end();
    // An active name that cannot be picked, no active name, or a board without keys clears the
    // preview.
    if (e == pickable.end() || keys_.empty()) {
        kv_->setColors({});
        return;
    }
    double t = 0;
    if (at) {
        t = *at;
    } else if (music_) {
        // Music looks follow the (simulated) sound, not a loop.
        t = ShowUI::now();
    } else {
        // The preview loops over the segment's length, from 0 whenever the
        // previewed effect changes.
        t = std::fmod(ShowUI::now() - t0_, loopSec_);
        // fmod keeps the sign of its first argument, so a clock reading before `t0_` has to be
        // lifted into the loop. With a loop of 4 s, 9.5 s elapsed gives 1.5, and -0.5 gives 3.5.
        if (t < 0) t += loopSec_;
    }
    const ReactiveEffect& fx = e->second;
    // The variant of the renderer that takes a transform is preferred where the effect has one,
    // and gets the identity of a default Transform; the other is called with empty inputs.
    kv_->setColors(fx.renderT ? fx.renderT(t, 1, keys_, Transform{})
                              : fx.render(t, {}, {}, 1, keys_));
}

// ----------------------------------------------------------------- snapshot

bool ShowFxPicker::snapshot(const std::string& path, const std::optional<std::string>& hover,
                            const std::optional<std::string>& query,
                            const std::optional<std::string>& cat,
                            const std::optional<std::string>& palette, double t) {
    // Category and query come first because both rebuild the rows that `hover` is then looked up
    // in. A category that is not among the groups is ignored.
    if (cat && std::ranges::find(groups_, *cat) != groups_.end()) chooseCategory(*cat);
    if (query) field_->setText(qs(*query));  // the field's change reloads
    layOutOffscreen(view_);
    if (hover) {
        int row = -1;
        for (size_t r = 0; r < rows_.size() && row < 0; ++r) {
            if (rows_[r].header) continue;
            const Item& it = items_[size_t(rows_[r].item)];
            if (std::ranges::find(it.variants, *hover) != it.variants.end() || it.title == *hover) {
                row = int(r);
            }
        }
        if (row >= 0) {
            const int k = rows_[size_t(row)].item;
            const Item& it = items_[size_t(k)];
            // Naming a variant also switches its family to it before the pane is filled; naming a
            // title leaves the family's palette as it was.
            if (it.fam && std::ranges::find(it.variants, *hover) != it.variants.end()) {
                famPick_[*it.fam] = *hover;
            }
            cursor_ = -1;
            setCursor(row, true, true);
            if (palette) {
                for (const std::string& v : it.variants) {
                    const auto f = family(v);
                    if (!f || f->palette != *palette) continue;
                    previewPalette(k, v);
                    for (ShowChip* chip : palFlow_->chips()) {
                        if (chip->toolTip() == qs(v)) {
                            // The preview has already been switched above. The enter event goes to
                            // the chip itself, so that it can show its hovered state in the
                            // picture.
                            QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
                            QCoreApplication::sendEvent(chip, &enter);
                        }
                    }
                    break;
                }
            }
        }
    }
    layOutOffscreen(view_);
    double when = t;
    if (const char* env = std::getenv("SNAP_SHOW_T")) {
        char* end = nullptr;
        const double v = std::strtod(env, &end);
        // The variable counts only if the whole text is a finite number: "2.5" is taken, while
        // "2.5s", "inf" and an empty value leave `t` in force.
        if (end != env && *end == '\0' && std::isfinite(v)) when = v;
    }
    renderFrame(when);
    // Widgets given to deleteLater(), such as replaced badges, would otherwise still be there when
    // the picture is written. They are removed now, and the layout then runs once more without
    // them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    layOutOffscreen(view_);
    return writeViewPng(view_, path);
}

}  // namespace ovik
