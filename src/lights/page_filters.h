#pragma once

// The filter bar at the top of the effect column: the search field, the
// view segments, the new-only box, the reset button and the category tabs.
// It holds the list's filter choice (view, category, new-only), stores a
// choice the user makes and shows the choice; what a pick does to the list
// is the column's. Main thread only.

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lights/page_list.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ovik {

class CatTabsView;
class SegmentedRow;

namespace page {

class Label;

// What a click in the bar asks of the column.
struct FilterPicks {
    // The search text changed.
    std::function<void()> searched;
    // A view segment or category tab was picked, or the new-only box
    // clicked (the bar holds and has stored the new-only state): the view
    // and category to choose.
    std::function<void(const std::string& view, const std::optional<std::string>& cat)> picked;
    // The reset button.
    std::function<void()> reset;
};

class FilterBar final : public QObject {
  public:
    FilterBar();
    ~FilterBar() override;

    // Builds the bar's views on `root`, showing the choice `stored`.
    void build(QWidget* root, const FilterState& stored, FilterPicks picks);
    // Places the bar for the width the column's contents use; returns the
    // bottom edge of its tab grid.
    int place(int contentW);
    void setVisible(bool on);

    // The choice the list is filtered by.
    const FilterState& filter() const { return filter_; }
    // Sets the choice without storing it (the snapshot's).
    void setFilter(const FilterState& f) { filter_ = f; }
    // Chooses a view and category and stores them.
    void choose(const std::string& view, const std::optional<std::string>& cat);
    // Turns the new-only filter on or off and stores it.
    void setNewOnly(bool on);
    // The search text as typed.
    std::string query() const;
    // Empties the search field without rebuilding the list.
    void clearQuietly();
    // Escape in the search field: clears a query, else gives up the focus
    // so typed keys reach the keyboard preview again.
    void searchEscape();

    // After the list was rebuilt: an old stored "NEW" category becomes the
    // new-only filter, a category without effects (not in `shownCats`)
    // drops out of the choice, and the views show the choice and the
    // list's tabs.
    void follow(const EffectList& list, const std::vector<std::string>& shownCats);

    QLineEdit* search() const { return search_; }
    CatTabsView* catTabs() const { return catTabs_; }
    QCheckBox* newOnlyButton() const { return newOnlyButton_; }
    QPushButton* resetFiltersButton() const { return resetFiltersButton_; }

  private:
    void buildTabs(QWidget* root);

    FilterState filter_;
    FilterPicks picks_;
    QLineEdit* search_ = nullptr;
    QWidget* tabBox_ = nullptr;
    SegmentedRow* viewSeg_ = nullptr;
    Label* filterSummary_ = nullptr;
    QCheckBox* newOnlyButton_ = nullptr;
    QPushButton* resetFiltersButton_ = nullptr;
    CatTabsView* catTabs_ = nullptr;
};

}  // namespace page
}  // namespace ovik
