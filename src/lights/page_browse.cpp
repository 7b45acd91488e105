// The effect browser of the lights page: the category rail and its pop-up
// lists, the filter picks that the lists and the reset button make, group
// folding, picking a line of the effect table and favourites.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "boards/key_map.h"
#include "effects/ambient_groups.h"
#include "light_show/light_show_store.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_catlist.h"
#include "lights/page_column.h"
#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"
#include "ui/buttons.h"
#include "ui/new_badge.h"
#include "ui/rail_button.h"

namespace ovik {

using namespace page;

namespace {

// Decodes as UTF-8, which the Chinese tab names and labels need.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Moves the table's highlight to the line that plays, without starting it again: the snapping flag
// stays up while the selection changes, and tableSelected returns at once while it is set. The
// flag's earlier value is put back on each way out, so a caller that is already snapping stays so.
// With expand, a line missing from the rows is first brought in by unfolding its group or changing
// the filter.
void EffectColumn::selectCurrent(bool expand) {
    EffectList l = list();
    const auto cur = l.currentRow();
    const bool wasSnapping = snapping();
    setSnapping(true);
    if (!cur) {
        table()->clearSelection();
        table()->setCurrentRow(-1);
        setSnapping(wasSnapping);
        return;
    }
    if (expand && std::ranges::find(rows(), *cur) == rows().end()) {
        if (const auto g = l.groupOf(*cur)) {
            const std::string q = search()->text().trimmed().toStdString();
            const auto& cat = filters_.filter().cat;
            // True when the filter already admits the group, so that folding is what can hide the
            // line. With the view "全部" and the group's own tab or no category, unfolding is
            // enough; under another tab, or under "NEW", the filter has to change instead.
            const bool onlyCollapsed =
                !q.empty() || (filters_.filter().view == "全部" &&
                               (!cat || (*cat != "NEW" && EffectList::tabOf(*g) == *cat)));
            if (onlyCollapsed) {
                // toggleGroup flips the state, so without this check a group that is already open
                // would be folded.
                if (collapsed_.count(*g)) toggleGroup(*g);
            } else {
                // The filter change runs under the caller's snapping state; the flag goes up again
                // for the selection below.
                setSnapping(wasSnapping);
                setFilter("全部", cat && *cat != "NEW"
                                      ? std::optional<std::string>(EffectList::tabOf(*g))
                                      : std::nullopt);
                setSnapping(true);
            }
        }
    }
    // The rows are searched afresh because unfolding or filtering may have changed them. A line
    // that is still absent leaves the table with no selection.
    const auto it = std::ranges::find(rows(), *cur);
    if (it == rows().end()) {
        table()->clearSelection();
        table()->setCurrentRow(-1);
    } else {
        const int i = static_cast<int>(it - rows().begin());
        table()->setCurrentRow(i);
        if (expand) table()->scrollToItem(table()->item(i));
    }
    setSnapping(wasSnapping);
}

// The new-only switch and the quiet clearing come first, so the closing setFilter call meets
// filters that are already reset.
void EffectColumn::resetFilters() {
    filters_.setNewOnly(false);
    filters_.clearQuietly();
    setFilter("全部", std::nullopt);
}

// A tab stands for three values: view, category and new-only. setFilter takes just two of them, so
// new-only is set ahead of it.
void EffectColumn::setTab(const std::string& name) {
    const FilterState f = FilterState::forTab(name);
    filters_.setNewOnly(f.newOnly);
    setFilter(f.view, f.cat);
}

// Folds an open group or opens a folded one. A title with no header among the present rows, or a
// group without items, is left alone, and nothing is saved for it.
void EffectColumn::toggleGroup(const std::string& title) {
    if (std::ranges::find(rows(), Row::header(title)) == rows().end()) return;
    bool hasItems = false;
    for (const auto& s : list().makeSections({}))
        hasItems = hasItems || (s.title == title && !s.rows.empty());
    if (!hasItems) return;
    // erase returns 0 when the title was not in the set, and then it is inserted; when it returns
    // 1 the group is now open.
    if (!collapsed_.erase(title)) collapsed_.insert(title);
    // The owner's copy and the stored setting are brought up to date before the early return for a
    // search, so the choice is kept even when no fold is animated.
    owner_.browse.collapsed = collapsed_;
    writeStrings(BrowseState::collapsedKey,
                 std::vector<std::string>(collapsed_.begin(), collapsed_.end()));
    // While searching the list is flat: only the remembered state changes.
    if (!search()->text().trimmed().isEmpty()) return;
    motion_.fold(title, collapsed_.count(title) > 0);
}

// Starts the effect of a line the user picked. A cleared selection arrives as -1 and is dropped,
// as are lines that are not playable.
void EffectColumn::tableSelected(int index) {
    if (snapping()) return;
    if (index < 0 || static_cast<size_t>(index) >= rows().size()) return;
    // The line shows what it was made of, which the list may hold elsewhere
    // by now.
    const auto shown = rowNow(rows()[static_cast<size_t>(index)]);
    if (!shown || !shown->playable()) return;
    const Row row = *shown;
    // The effect that plays already is not started again.
    const EffectList l = list();
    // Both conditions are needed: picking the current line while the player is stopped does start
    // it.
    if (const auto cur = l.currentRow(); cur && *cur == row && owner_.player->state().playing())
        return;
    activate(row);
}

// The favourites live in the settings, shared by every page, so the list is read anew, changed and
// written before any page refreshes. Other pages refresh only while their window is visible; this
// one always does, last.
void EffectColumn::toggleFavorite(const Row& row) {
    const auto key = list().favoriteKey(row);
    if (!key) return;
    auto favs = readStrings("lights.favorites");
    if (auto it = std::ranges::find(favs, *key); it != favs.end()) {
        favs.erase(it);
    } else {
        favs.push_back(*key);
    }
    writeStrings("lights.favorites", favs);
    for (const auto& other : Lights::all()) {
        if (other->page && &other->page->column() != this && other->page->window()->isVisible()) {
            other->page->column().refresh();
        }
    }
    refresh();
}

// ------------------------------------------------------------------ category rail

namespace {

// The drawn "GIF" badge of the rail: a rounded frame around the word, in
// black so the button tints it.
QImage gifIcon() {
    // Twice the pixels for sharp edges: the image holds 38 by 30 pixels, while the drawing below
    // works in 19 by 15 units.
    const qreal dpr = 2;
    QImage img(QSize(19, 15) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    // The pen is 1.5 wide and reaches 0.75 past the frame line. With the left edge at 1 and the
    // top at 1.5, the stroke starts at 0.25 and 0.75, so it is not cut off.
    p.drawRoundedRect(QRectF(0, 0, 19, 15).adjusted(1, 1.5, -1, -1.5), 3, 3);
    QFont f = uiFont(7, QFont::Black);
    p.setFont(f);
    p.drawText(QRectF(0, 0.3, 19, 15), Qt::AlignCenter, QStringLiteral("GIF"));
    return img;
}

}  // namespace

// The host is a factory rather than a finished object: tapped calls it for each list it opens.
CatRail::CatRail(std::function<CatListHost()> host, std::function<double()> now)
    : host_(std::move(host)), now_(std::move(now)) {}

void CatRail::build(QWidget* win, QWidget* root, const std::function<void()>& toggleSidebar) {
    win_ = win;
    // Sidebar toggle and the category rail of the collapsed sidebar.
    toggle_ = new RoundIconButton(QStringLiteral("sidebar.left"), 28, root);
    toggle_->setFilled(true);
    connect(toggle_, &QAbstractButton::clicked, this, toggleSidebar);
    auto* cat = new Box(Box::Kind::rail, root);
    rail_ = cat;
    auto* cl = new QVBoxLayout(cat);
    cl->setContentsMargins(4, 6, 4, 6);
    cl->setSpacing(1);
    for (const std::string& key : catKeys()) {
        // The stretch takes up the spare height, so the keys before this one sit at the top and
        // the rest at the bottom.
        if (key == "全部") cl->addStretch(1);
        auto* b = new RailButton(catSymbol(key), catRailTitle(key), cat);
        b->railSize = QSize(50, 46);
        b->setFixedSize(b->railSize);
        b->setToolTip(qs(catTooltip(key)));
        if (key == "NEW") {
            b->image = Theme::newBadge(7.5, 2).toImage();
            // The badge keeps its own colours, whereas the GIF image is black and takes the
            // button's tint.
            b->tintImage = false;
        } else if (key == "GIF") {
            b->image = gifIcon();
        }
        QPointer<QWidget> alive(cat);
        b->onClick = [this, alive, key] {
            if (alive) tapped(key);
        };
        cl->addWidget(b, 0, Qt::AlignHCenter);
        buttons_[key] = b;
        if (key == "搜索" || key == "NEW") {
            auto* sep = new Box(Box::Kind::plain, cat);
            sep->fill = line;
            sep->setFixedSize(26, 1);
            cl->addSpacing(6);
            cl->addWidget(sep, 0, Qt::AlignHCenter);
            cl->addSpacing(6);
        }
    }
}

void CatRail::place(bool collapsed, int side, int H) {
    toggle_->setGeometry(collapsed ? 21 : 76, 14 - 14, 28, 28);
    // This move decides the final position. Folded, the centre is at 21 + 14 = 35, the middle of
    // the 70-wide sidebar; with a side of 264 the button starts at 224.
    toggle_->move(collapsed ? 21 : side - 40, 32 - 14 - 4);
    rail_->setGeometry(12, 47 + 14, 58, std::max(0, H - 12 - (47 + 14)));
}

// The pop-up belongs to a rail button, so it closes when the unfolded sidebar hides the rail.
void CatRail::apply(bool collapsed) {
    rail_->setVisible(collapsed);
    if (!collapsed && pop_) pop_->close();
    update();
    toggle_->setToolTip(collapsed ? QStringLiteral("展开灯效列表（Ctrl+Alt+S）")
                                  : QStringLiteral("收起灯效列表（Ctrl+Alt+S）"));
}

void CatRail::close() {
    if (pop_) pop_->close();
}

// Brings the buttons in line with shown_ and with the open list. The search button is shown
// whatever shown_ holds.
void CatRail::update() {
    const bool open = (pop_ && pop_->isVisible()) || snapKey_.has_value();
    for (const auto& [key, b] : buttons_) {
        const bool shown = key == "搜索" || std::ranges::find(shown_, key) != shown_.end();
        // Equal values mean the button is in the wrong state. isHidden reads the button's own
        // flag, so the answer holds even while the whole rail is hidden.
        if (b->isHidden() == shown) b->setVisible(shown);
        b->setOn(open && key == popKey_);
        if (key == "NEW") b->setRedDot(shown);
    }
}

// Connects a pop-up list to this column's data and actions. Each callback checks that the page's
// window still exists and otherwise does nothing or returns an empty value, so a list that
// outlives the window does not reach into the column.
CatListHost EffectColumn::catListHost() {
    CatListHost h;
    QPointer<QWidget> alive(win_);
    h.rows = [this, alive](const std::string& tab, const std::string& q) {
        return alive ? list().catRows(tab, q) : std::vector<Row>{};
    };
    h.describe = [this, alive](const Row& r) { return alive ? list().describe(r) : Description{}; };
    h.thumb = [this, alive](const Row& r) { return alive ? thumbs_.of(r) : QImage(); };
    h.tag = [this, alive](const Row& r) {
        const int n = alive ? list().variantCount(r) : 0;
        return n > 0 ? std::to_string(n) + " 色" : std::string();
    };
    h.playing = [this, alive]() -> std::optional<Row> {
        if (!alive) return std::nullopt;
        // A line being demonstrated takes precedence over the one that plays.
        const auto demo = host_.demoRow();
        return demo ? demo : list().currentRow();
    };
    h.isFavorite = [this, alive](const Row& r) { return alive && list().isFavorite(r); };
    h.activate = [this, alive](const Row& r) {
        if (alive) activate(r);
    };
    h.toggleFavorite = [this, alive](const Row& r) {
        if (alive) toggleFavorite(r);
    };
    h.close = [this, alive] {
        if (alive) rail_.close();
    };
    // Carries a pop-up's state over to the full list, unfolding the sidebar first if needed. A
    // query goes into the search field; without one the filters are cleared and the tab is chosen.
    h.expand = [this, alive](const std::string& tab, const std::string& query) {
        if (!alive) return;
        if (LightsPage::sidebarCollapsed()) host_.expandSidebar();
        if (!query.empty()) {
            search()->setText(qs(query));
            search()->setFocus();
        } else {
            filters_.clearQuietly();
            setTab(tab);
        }
    };
    return h;
}

namespace {

// The pop-up window around a category list; tells the page when it closes.
class CatPopup : public QWidget {
  public:
    explicit CatPopup(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
    }
    std::function<void()> onClosed;

  protected:
    void closeEvent(QCloseEvent* e) override {
        // The callback is taken out before it runs, so a second close event cannot report the
        // closing twice.
        if (auto f = std::exchange(onClosed, nullptr)) f();
        QWidget::closeEvent(e);
    }
};

}  // namespace

// Opens the list of one category beside its button. A tap on the button of the visible list only
// closes it; a tap on another closes the old list and goes on to open the new one.
void CatRail::tapped(const std::string& key) {
    const double now = now_();
    if (pop_ && pop_->isVisible()) {
        const bool same = popKey_ == key;
        // Closing runs onClosed, which records the old key. A different key therefore passes the
        // 0.3 second check below, while a click on the same button 0.2 seconds after an outside
        // click closed its list is ignored.
        pop_->close();
        if (same) return;
    }
    // The click that closed a pop-up by landing outside it does not reopen it.
    if (closedKey_ == key && now - closedAt_ < 0.3) return;
    const auto bit = buttons_.find(key);
    if (bit == buttons_.end()) return;
    RailButton* button = bit->second;
    auto* pop = new CatPopup(win_);
    auto* l = new CatList(key, host_(), pop);
    auto* pl = new QVBoxLayout(pop);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(l);
    list_ = l;
    popKey_ = key;
    pop_ = pop;
    QPointer<QWidget> alive(win_);
    pop->onClosed = [this, alive] {
        if (!alive) return;
        closedKey_ = popKey_;
        closedAt_ = now_();
        list_ = nullptr;
        pop_ = nullptr;
        update();
    };
    pop->adjustSize();
    pop->resize(CatList::kWidth, pop->sizeHint().height());
    const QPoint at = button->mapToGlobal(QPoint(button->width() + 14, 0));
    // Centres the pop-up on the button: with the button at 300 and 46 high, a list 400 high starts
    // at 300 + 23 - 200 = 123.
    pop->move(at.x(), at.y() + button->height() / 2 - pop->height() / 2);
    pop->show();
    l->field()->setFocus();
    // Has to follow show, since update lights the button only when the pop-up is visible.
    update();
}

}  // namespace ovik
