#pragma once

// The lights page's left column. It is made of parts that own their state:
// the filter bar (search field, view and category tabs, the filter choice),
// the effect table (its lines and the rows they show), the table's motion
// (folds and fades), the rows' thumbnails and the category rail with its
// pop-up list that stands in for the column while the sidebar is folded.
// The column itself holds the closed groups and the recents the list took,
// builds the list for the current filters, and plays a row when one is
// picked; what it needs of the rest of the page comes through its host.
// Main thread only.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/board.h"
#include "light_show/show_def.h"
#include "lights/page_catlist.h"
#include "lights/page_filters.h"
#include "lights/page_fold.h"
#include "lights/page_list.h"
#include "lights/page_table.h"
#include "lights/page_thumbs.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPoint;
class QWidget;

namespace ovik {

class Lights;

namespace page {

// What the column asks of its page.
struct ColumnHost {
    // Plays a key-press or ambient effect as the page's controls do.
    std::function<void(const ReactiveEffect&)> play;
    // Shows a one-line suggestion under the preview.
    std::function<void(const std::string&)> guide;
    // Brings the info card up to date with what plays.
    std::function<void()> updateInfo;
    // Before and after the rows are rebuilt: the notes that follow the
    // stores and the list.
    std::function<void()> rowsChanging;
    std::function<void()> rowsChanged;
    // After the view, category or new-only filter changed.
    std::function<void()> filterChanged;
    // The row the header shows instead of what plays (snapshots), if any.
    std::function<std::optional<Row>()> demoRow;
    // The context menu for the effect under the mouse (none: no effect row).
    std::function<QMenu*(const std::optional<std::string>&)> effectMenu;
    // Unfolds the sidebar of every page.
    std::function<void()> expandSidebar;
    // The page clock's time, in seconds.
    std::function<double()> now;
    // Whether the rows wait for a turn of their own (a page just opened): a
    // rebuild asked for meanwhile is left to that turn, which reads the
    // stores as they are then.
    std::function<bool()> rowsWait;
    // The page's flag that its controls are being set by the page itself:
    // the column's handlers do nothing while it is set.
    bool* snapping = nullptr;
};

class EffectColumn final : public QObject {
  public:
    EffectColumn(Lights& owner, ColumnHost host);
    ~EffectColumn() override;

    // Builds the column's views on `root` (the page's root in `win`).
    void build(QWidget* win, QWidget* root);
    // Places the column for the root's height `H`, the column's width
    // `side`, the width the column's contents use and the table's bottom.
    void place(int H, int side, int contentW, int tableBottom);
    // Shows the column or, folded, the rail in its place.
    void applySidebar(bool collapsed);
    // A page coming up takes the recents afresh.
    void forgetRecents() { recentSnap_.reset(); }

    // The list for the current filters and what plays.
    EffectList list() const;
    const std::vector<Row>& rows() const { return table_.rows(); }
    // Rebuilds the effect list for the current filters.
    void rebuildRows(bool keepScroll);
    // Rebuilds the rows and the info card (another page's favourites changed).
    void refresh();
    void activate(const Row& row);
    void step(int dir);
    void playRow(const Row& row);
    // The table's selection moved to a line: plays an effect line; headers,
    // hints and indexes out of range do nothing.
    void tableSelected(int index);
    void toggleFavorite(const Row& row);
    // Selects the playing row; with `expand`, changes the filter or opens
    // its group so that it shows, and scrolls to it.
    void selectCurrent(bool expand);
    // Chooses the view, category or new-only filter a name stands for.
    void setTab(const std::string& name);
    // Clears every filter and the search.
    void resetFilters();
    // Opens a closed group or closes an open one.
    void toggleGroup(const std::string& title);
    void setCollapsed(std::set<std::string> groups) { collapsed_ = std::move(groups); }
    const std::set<std::string>& collapsedGroups() const { return collapsed_; }
    // The view, category and new-only filter; the snapshot sets them
    // without storing them.
    const std::string& view() const { return filters_.filter().view; }
    const std::optional<std::string>& cat() const { return filters_.filter().cat; }
    bool newOnly() const { return filters_.filter().newOnly; }
    void setFilters(const std::string& view, const std::optional<std::string>& cat, bool newOnly) {
        filters_.setFilter(FilterState{view, cat, newOnly});
    }
    // The search field, view and category tabs above the table.
    FilterBar& filters() { return filters_; }

    QLineEdit* search() const { return filters_.search(); }
    QListWidget* table() const { return table_.view(); }
    // The table's lines and the rows they show.
    EffectTable& effectTable() { return table_; }

    // The rows' pictures; the lines show those the worker drew when the
    // main queue next runs.
    ListThumbs& thumbs() { return thumbs_; }
    const ListThumbs& thumbs() const { return thumbs_; }
    // From now on every thumbnail is drawn at once (the snapshot's picture
    // has them all), the missing ones now.
    void drawThumbsNow();

    // The category rail that stands in for the column while it is folded.
    CatRail& rail() { return rail_; }
    CatListHost catListHost();

    // The table's motion: folding groups and the fade after a filter change.
    ListMotion& motion() { return motion_; }

  private:
    // The row of the list as it stands now for a row of the table's lines,
    // which index the list they were made of: a store that changed since
    // (its rebuild comes in a later turn) moves the entries after the
    // catalogue. None when the entry is gone.
    std::optional<Row> rowNow(const Row& row) const;
    bool snapping() const { return *host_.snapping; }
    void setSnapping(bool on) { *host_.snapping = on; }
    // Changes the view and category, stores them, marks the pick as seen
    // and rebuilds the list.
    void setFilter(const std::string& view, const std::optional<std::string>& cat);
    // Opens the group of what plays and closes the others of the view or
    // category just chosen for the first time.
    void autoCollapse();

    Lights& owner_;
    ColumnHost host_;
    QWidget* win_ = nullptr;

    // Filters and rows.
    FilterBar filters_;
    // The recents as the list took them last: the "最近" list keeps its
    // order while the user plays from it; dropped on a filter change and
    // when the page comes up again.
    mutable std::optional<std::vector<std::string>> recentSnap_;
    std::set<std::string> collapsed_;

    // Views.
    std::vector<QWidget*> sideViews_;
    EffectTable table_;
    // The list the table's lines were made of.
    std::shared_ptr<const std::vector<ReactiveEffect>> linesOf_;

    CatRail rail_;

    ListMotion motion_;
    ListThumbs thumbs_;
};

}  // namespace page
}  // namespace ovik
