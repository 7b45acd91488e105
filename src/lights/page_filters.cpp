// The effect column's filter bar: the search field, the view segments, the
// new-only box, the reset button and the category tabs.
#include "lights/page_filters.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "lights/lights.h"
#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "lights/page_rows.h"
#include "platform/files/settings.h"
#include "ui/cat_tabs_view.h"
#include "ui/opts_controls.h"

namespace ovik::page {

FilterBar::FilterBar() = default;
FilterBar::~FilterBar() = default;

void FilterBar::build(QWidget* root, const FilterState& stored, FilterPicks picks) {
    // All three callbacks must be set: the signal handlers below call them without a test.
    picks_ = std::move(picks);
    search_ = new QLineEdit(root);
    search_->setPlaceholderText(QStringLiteral("搜索名称或关键词"));
    search_->setClearButtonEnabled(true);
    search_->setFont(uiFont(13));
    search_->setMinimumHeight(30);
    connect(search_, &QLineEdit::textChanged, this, [this] { picks_.searched(); });
    auto* esc =
        new QShortcut(QKeySequence(Qt::Key_Escape), search_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(esc, &QShortcut::activated, this, [this] { searchEscape(); });
    buildTabs(root);
    // Only stored here; the segments, tabs and box take on the choice when follow() runs.
    filter_ = stored;
}

void FilterBar::buildTabs(QWidget* root) {
    tabBox_ = new QWidget(root);
    auto* tl = new QVBoxLayout(tabBox_);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(8);
    viewSeg_ =
        new SegmentedRow({QStringLiteral("全部"), QStringLiteral("收藏"), QStringLiteral("最近")});
    viewSeg_->setSelected(0);
    viewSeg_->setToolTip(QStringLiteral("看哪一堆：全部 / 收藏 / 最近播放；和下面的分类可以叠加"));
    // The pick goes to the column with the category unchanged, and filter_ keeps its old view
    // until choose() is called. The names stand in the order of the segments, which follow() maps
    // back by number.
    connect(viewSeg_, &SegmentedRow::picked, this, [this](int i) {
        static const char* views[] = {"全部", "收藏", "最近"};
        picks_.picked(views[std::clamp(i, 0, 2)], filter_.cat);
    });
    filterSummary_ = rows::lbl({}, secondaryLabel, 11, QFont::Medium);
    resetFiltersButton_ = new QPushButton(QStringLiteral("重置"));
    resetFiltersButton_->setFont(uiFont(11));
    resetFiltersButton_->setFocusPolicy(Qt::NoFocus);
    resetFiltersButton_->setToolTip(QStringLiteral("清除搜索和所有筛选"));
    resetFiltersButton_->hide();
    connect(resetFiltersButton_, &QPushButton::clicked, this, [this] { picks_.reset(); });
    newOnlyButton_ = new QCheckBox(QStringLiteral("仅看新增"));
    newOnlyButton_->setFont(uiFont(11));
    newOnlyButton_->setFocusPolicy(Qt::NoFocus);
    // setChecked() does not emit clicked, so follow() does not lead back here. The new state is
    // stored before picked runs, so the column already finds it in filter().
    connect(newOnlyButton_, &QCheckBox::clicked, this, [this](bool on) {
        setNewOnly(on);
        picks_.picked(filter_.view, filter_.cat);
    });
    catTabs_ = new CatTabsView;
    catTabs_->setWrap(true);
    catTabs_->onSelect = [this](const std::optional<std::string>& key) {
        picks_.picked(filter_.view, key);
    };
    tl->addWidget(viewSeg_);
    tl->addWidget(rows::hs({filterSummary_, rows::flex(), newOnlyButton_, resetFiltersButton_}, 8));
    tl->addWidget(catTabs_);
}

int FilterBar::place(int contentW) {
    search_->setGeometry(14, 52, contentW - 28, 30);
    // The tab grid is as tall as its width needs.
    const int tabW = contentW - 28;
    const int tabH =
        tabBox_->hasHeightForWidth() ? tabBox_->heightForWidth(tabW) : tabBox_->sizeHint().height();
    // QRect::bottom() is the last row inside, hence the 1 before the gap of 10: the field covers
    // rows 52 to 81, so the tabs start at 92. With 100 rows of tabs, place() returns 191.
    tabBox_->setGeometry(14, search_->geometry().bottom() + 1 + 10, tabW, tabH);
    return tabBox_->geometry().bottom();
}

void FilterBar::setVisible(bool on) {
    search_->setVisible(on);
    tabBox_->setVisible(on);
}

void FilterBar::choose(const std::string& view, const std::optional<std::string>& cat) {
    filter_.view = view;
    filter_.cat = cat;
    auto& s = platform::settings();
    s.set(BrowseState::viewKey, view);
    // No category is stored as a missing key, so an earlier one has to be removed.
    if (cat) {
        s.set(BrowseState::catKey, *cat);
    } else {
        s.remove(BrowseState::catKey);
    }
}

void FilterBar::setNewOnly(bool on) {
    filter_.newOnly = on;
    platform::settings().set(BrowseState::newOnlyKey, on);
}

// Empty before build() has made the field; the other methods that touch it need build() first.
std::string FilterBar::query() const {
    return search_ != nullptr ? search_->text().toStdString() : std::string();
}

void FilterBar::clearQuietly() {
    // Clearing emits textChanged, which would call searched; the block lasts until the method
    // returns.
    const QSignalBlocker quiet(search_);
    search_->clear();
}

// It takes two presses to leave a field with text: the first empties it and starts a new search
// through textChanged, the second gives up the focus.
void FilterBar::searchEscape() {
    if (!search_->text().isEmpty()) {
        search_->clear();  // the list follows the text
        return;
    }
    search_->clearFocus();
}

void FilterBar::follow(const EffectList& list, const std::vector<std::string>& shownCats) {
    // The stored category without effects drops out of the choice (the
    // stored key stays until the next pick), and an old stored "NEW" becomes
    // the new-only filter.
    if (filter_.cat == "NEW") {
        // This comes before the check against shownCats, which could drop "NEW" as an unknown
        // category without turning the filter on.
        filter_.cat.reset();
        filter_.newOnly = true;
        platform::settings().set(BrowseState::newOnlyKey, true);
        platform::settings().remove(BrowseState::catKey);
    }
    if (filter_.cat && std::ranges::find(shownCats, *filter_.cat) == shownCats.end()) {
        filter_.cat.reset();
    }
    // A view name that matches neither shows as the first segment, while filter_.view keeps it.
    viewSeg_->setSelected(filter_.view == "收藏" ? 1 : filter_.view == "最近" ? 2 : 0);
    catTabs_->setItems(list.tabItems());
    catTabs_->setSelected(filter_.cat);
    newOnlyButton_->setChecked(filter_.newOnly);
    filterSummary_->setText(QStringLiteral("灯效类型"));
    const bool active = filter_.active(search_->text().toStdString());
    // isHidden() reads the button's own flag, so the test also holds while the whole bar is
    // hidden; being equal to active means the button is in the wrong state.
    if (resetFiltersButton_->isHidden() == active) resetFiltersButton_->setVisible(active);
}

}  // namespace ovik::page
