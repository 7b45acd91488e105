#pragma once

// The effect table of the lights page's column: one line per row of the
// effect list (group headers with their count and chevron, hints, effect
// lines with thumbnail, name, badge, side label and star), drawn by its own
// delegate. It owns the lines and the rows they show, gives the lines in
// sight the views that take their hover and header clicks, and tells its
// column what a click on a line asks for. Main thread only.

#include <QImage>
#include <QObject>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lights/page_list.h"

class QListWidget;
class QListWidgetItem;
class QMenu;
class QPoint;
class QWidget;

namespace ovik::page {

class ListThumbs;

// What a click on the table asks of its column.
struct TableHooks {
    // A group header was clicked away from its "+": the group opens or closes.
    std::function<void(const std::string& title)> toggleGroup;
    // The "+" of a show section or a section's add line: a new show, a
    // music show or not.
    std::function<void(bool music)> newShow;
    // The star column of an effect line.
    std::function<void(const Row& row)> toggleFavorite;
    // Any other click on a line, by its index.
    std::function<void(int line)> picked;
    // The context menu for the row under the mouse (none: no line there).
    std::function<QMenu*(const std::optional<Row>& row)> menu;
};

class EffectTable final : public QObject {
  public:
    EffectTable();
    ~EffectTable() override;

    // Builds the table's view on `root`.
    void build(QWidget* root, TableHooks hooks);
    QListWidget* view() const { return view_; }
    // The rows the lines show, one per line.
    const std::vector<Row>& rows() const { return rows_; }

    // Makes the lines for the rows of `list`: a header with its group's
    // count and whether it is closed, an effect line with its picture (a
    // null one while the worker draws it), favourite star, NEW badge and
    // side label.
    void fill(const EffectList& list, const std::set<std::string>& collapsed, ListThumbs& thumbs);
    // Gives the lines in or near sight the views that take their hover and
    // header clicks; the view calls it after each pass that places its
    // lines and each scroll, so the others get theirs as they come into
    // sight.
    void fillRowViews();
    // Gives the lines without a picture those the worker drew.
    void fillThumbs(const ListThumbs& thumbs);
    // Gives every playable line without a picture one drawn now.
    void drawThumbsNow(ListThumbs& thumbs);
    // The thumbnail a line shows; null while it is being drawn.
    QImage lineThumb(int line) const;
    // The selected line; -1 for none.
    int selectedRow() const;

  private:
    void clicked(QListWidgetItem* item);
    // A click at `at` (in the view's viewport) on the header line `item`.
    void headerClicked(QListWidgetItem* item, const std::string& title, QPoint at);
    void menuAt(const QPoint& pos);

    TableHooks hooks_;
    QListWidget* view_ = nullptr;
    std::vector<Row> rows_;
    bool fillingRowViews_ = false;  // a fillRowViews is running (it lays the list out)
};

}  // namespace ovik::page
