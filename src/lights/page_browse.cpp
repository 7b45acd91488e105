// The effect browser of the lights page: the category rail and its pop-up
// lists, the filter picks that the lists and the reset button make, group
// folding, clicks in the effect table, favourites and the row thumbnails.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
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
#include "platform/clock.h"
#include "platform/settings.h"
#include "ui/rail_button.h"

namespace ovik {

using namespace page;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

QImage LightsPage::thumbOf(const Row& row) {
    if (row.kind == Row::Kind::gif) {
        // Clip thumbnails are rendered off the GUI thread by the controller;
        // until then the line has none.
        const Effect* c = list().clip(row);
        if (c == nullptr) return {};
        const auto it = owner_.clips.thumbs.find(c->url);
        return it == owner_.clips.thumbs.end() ? QImage() : it->second;
    }
    if (row.kind == Row::Kind::bar) {
        if (auto it = barThumbs_.find(row.index); it != barThumbs_.end()) return it->second;
        const BarEffect* b = list().bar(row);
        if (b == nullptr || owner_.board->keys.empty()) return {};
        const QImage img =
            KeyMap::thumbnail(b->demo(owner_.board->keys), owner_.board->keys, thumbSize());
        barThumbs_[row.index] = img;
        return img;
    }
    if (row.kind != Row::Kind::reactive) return {};
    if (auto it = reactiveThumbs_.find(row.index); it != reactiveThumbs_.end()) return it->second;
    const ReactiveEffect* e = list().effect(row);
    if (e == nullptr) return {};
    const QImage img = thumbImage(*e, thumbShow(*e), *owner_.board, kThumbMoment, thumbSize());
    reactiveThumbs_[row.index] = img;
    return img;
}

ShowPtr LightsPage::thumbShow(const ReactiveEffect& e) {
    const auto name = LightShowStore::displayName(e.name);
    if (!name) return nullptr;
    const auto def = LightShowStore::def(*name);
    return def && LightShowStore::effectName(*def) == e.name ? def : nullptr;
}

QSize LightsPage::thumbSize() {
    constexpr double kShownW = 72, kShownH = 26;
    const double ratio = qGuiApp != nullptr ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    return {static_cast<int>(std::ceil(kShownW * ratio)),
            static_cast<int>(std::ceil(kShownH * ratio))};
}

QImage LightsPage::thumbImage(const ReactiveEffect& e, const ShowPtr& show, const Board& board,
                              double moment, QSize size) {
    // A show has no one moment that stands for it: its picture samples its
    // segments. Any other look shows one still moment, the same for every
    // opening.
    const Frame f = show ? LightShowStore::compositeFrame(*show, board.keys, board.id)
                         : demoFrame(e, board.keys, moment);
    return KeyMap::thumbnail(f, board.keys, size);
}

void LightsPage::selectCurrent(bool expand) {
    EffectList l = list();
    const auto cur = l.currentRow();
    const bool wasSnapping = snapping_;
    snapping_ = true;
    if (!cur) {
        table_->clearSelection();
        table_->setCurrentRow(-1);
        snapping_ = wasSnapping;
        return;
    }
    if (expand && std::ranges::find(rows_, *cur) == rows_.end()) {
        if (const auto g = l.groupOf(*cur)) {
            const std::string q = search_->text().trimmed().toStdString();
            const bool onlyCollapsed =
                !q.empty() ||
                (view_ == "全部" && (!cat_ || (*cat_ != "NEW" && EffectList::tabOf(*g) == *cat_)));
            if (onlyCollapsed) {
                if (collapsed_.count(*g)) toggleGroup(*g);
            } else {
                snapping_ = wasSnapping;
                setFilter("全部", cat_ && *cat_ != "NEW"
                                      ? std::optional<std::string>(EffectList::tabOf(*g))
                                      : std::nullopt);
                snapping_ = true;
            }
        }
    }
    const auto it = std::ranges::find(rows_, *cur);
    if (it == rows_.end()) {
        table_->clearSelection();
        table_->setCurrentRow(-1);
    } else {
        const int i = static_cast<int>(it - rows_.begin());
        table_->setCurrentRow(i);
        if (expand) table_->scrollToItem(table_->item(i));
    }
    snapping_ = wasSnapping;
}

void LightsPage::resetFilters() {
    newOnly_ = false;
    platform::settings().set("lights.newOnly", false);
    {
        const QSignalBlocker quiet(search_);
        search_->clear();
    }
    setFilter("全部", std::nullopt);
}

void LightsPage::setTab(const std::string& name) {
    const FilterState f = FilterState::forTab(name);
    newOnly_ = f.newOnly;
    platform::settings().set("lights.newOnly", f.newOnly);
    setFilter(f.view, f.cat);
}

void LightsPage::toggleGroup(const std::string& title) {
    if (std::ranges::find(rows_, Row::header(title)) == rows_.end()) return;
    bool hasItems = false;
    for (const auto& s : list().makeSections({}))
        hasItems = hasItems || (s.title == title && !s.rows.empty());
    if (!hasItems) return;
    if (!collapsed_.erase(title)) collapsed_.insert(title);
    owner_.browse.collapsed = collapsed_;
    writeStrings("lights.collapsed",
                 std::vector<std::string>(collapsed_.begin(), collapsed_.end()));
    // While searching the list is flat: only the remembered state changes.
    if (!search_->text().trimmed().isEmpty()) return;
    foldRows(title);
}

void LightsPage::tableSelected(int index) {
    if (snapping_) return;
    if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
    const Row row = rows_[static_cast<size_t>(index)];
    if (!row.playable()) return;
    // The effect that plays already is not started again.
    const EffectList l = list();
    if (const auto cur = l.currentRow(); cur && *cur == row && owner_.player->playing()) return;
    activate(row);
}

void LightsPage::toggleFavorite(const Row& row) {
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
        if (other->page && other->page.get() != this && other->page->win_->isVisible()) {
            other->page->rebuildRows(true);
            other->page->updateInfo();
        }
    }
    rebuildRows(true);
    updateInfo();
}

// ------------------------------------------------------------------ category rail

CatList* LightsPage::catList() const {
    return catList_.data();
}

void LightsPage::updateCatRail() {
    const bool open = (catPop_ && catPop_->isVisible()) || snapCatKey_.has_value();
    for (const auto& [key, b] : catBtns_) {
        const bool shown = key == "搜索" || std::ranges::find(catShown_, key) != catShown_.end();
        if (b->isHidden() == shown) b->setVisible(shown);
        b->setOn(open && key == catPopKey_);
        if (key == "NEW") b->setRedDot(shown);
    }
}

CatListHost LightsPage::catListHost() {
    CatListHost h;
    QPointer<QWidget> alive(win_);
    h.rows = [this, alive](const std::string& tab, const std::string& q) {
        return alive ? list().catRows(tab, q) : std::vector<Row>{};
    };
    h.describe = [this, alive](const Row& r) { return alive ? list().describe(r) : Description{}; };
    h.thumb = [this, alive](const Row& r) { return alive ? thumbOf(r) : QImage(); };
    h.tag = [this, alive](const Row& r) {
        const int n = alive ? list().variantCount(r) : 0;
        return n > 0 ? std::to_string(n) + " 色" : std::string();
    };
    h.playing = [this, alive]() -> std::optional<Row> {
        if (!alive) return std::nullopt;
        return demoRow_ ? demoRow_ : list().currentRow();
    };
    h.isFavorite = [this, alive](const Row& r) { return alive && list().isFavorite(r); };
    h.activate = [this, alive](const Row& r) {
        if (alive) activate(r);
    };
    h.toggleFavorite = [this, alive](const Row& r) {
        if (alive) toggleFavorite(r);
    };
    h.close = [this, alive] {
        if (alive && catPop_) catPop_->close();
    };
    h.expand = [this, alive](const std::string& tab, const std::string& query) {
        if (!alive) return;
        if (sidebarCollapsed()) {
            platform::settings().set("lights.sidebarCollapsed", false);
            for (const auto& l : Lights::all()) {
                if (l->page) l->page->applySidebar();
            }
        }
        if (!query.empty()) {
            search_->setText(qs(query));
            search_->setFocus();
        } else {
            const QSignalBlocker quiet(search_);
            search_->clear();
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
        if (auto f = std::exchange(onClosed, nullptr)) f();
        QWidget::closeEvent(e);
    }
};

}  // namespace

void LightsPage::catTapped(const std::string& key) {
    const double now = (clock_ != nullptr ? *clock_ : platform::Clock::system()).now();
    if (catPop_ && catPop_->isVisible()) {
        const bool same = catPopKey_ == key;
        catPop_->close();
        if (same) return;
    }
    // The click that closed a pop-up by landing outside it does not reopen it.
    if (catClosedKey_ == key && now - catClosedAt_ < 0.3) return;
    const auto bit = catBtns_.find(key);
    if (bit == catBtns_.end()) return;
    RailButton* button = bit->second;
    auto* pop = new CatPopup(win_);
    auto* l = new CatList(key, catListHost(), pop);
    auto* pl = new QVBoxLayout(pop);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(l);
    catList_ = l;
    catPopKey_ = key;
    catPop_ = pop;
    QPointer<QWidget> alive(win_);
    pop->onClosed = [this, alive] {
        if (!alive) return;
        catClosedKey_ = catPopKey_;
        catClosedAt_ = (clock_ != nullptr ? *clock_ : platform::Clock::system()).now();
        catList_ = nullptr;
        catPop_ = nullptr;
        updateCatRail();
    };
    pop->adjustSize();
    pop->resize(CatList::kWidth, pop->sizeHint().height());
    const QPoint at = button->mapToGlobal(QPoint(button->width() + 14, 0));
    pop->move(at.x(), at.y() + button->height() / 2 - pop->height() / 2);
    pop->show();
    l->field()->setFocus();
    updateCatRail();
}

}  // namespace ovik
