// Developer runs on a lights page's effect list.
#include "devtools/page_devruns.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_column.h"
#include "player/light_player.h"

namespace ovik::devruns {

using page::Row;

// Toggles one group and prints the scroll position, selected row and row count before it and at
// ten moments after it. The function returns before the toggle happens, so the event loop has to
// keep running for about a second, and whatever out refers to has to live that long.
void collapse(Lights& owner, const std::string& group,
              const std::function<void(const std::string&)>& out) {
    LightsPage& page = owner.opener.buildPage();
    page::EffectColumn& col = page.column();
    // Off screen at a fixed size, refreshing as a shown page does.
    QWidget* win = page.window();
    win->resize(1400, 800);
    page.showInBackground(true);
    page.layoutPage();
    const char* expand = std::getenv("DBG_EXPAND");
    std::set<std::string> collapsed;
    // With DBG_EXPAND set to 1 the group starts closed and the toggle opens it; otherwise it
    // starts open and the toggle closes it.
    if (expand != nullptr && std::string_view(expand) == "1") collapsed.insert(group);
    col.setCollapsed(std::move(collapsed));
    {
        // The search field's change signal is held back, so the rows are rebuilt by the explicit
        // call below, after the collapsed set is in place.
        const QSignalBlocker quiet(col.search());
        col.search()->clear();
    }
    col.rebuildRows(false);
    if (const char* play = std::getenv("DBG_PLAY")) {
        for (const auto& e : LightsCatalog::allReactives()) {
            if (e.name != play) continue;
            owner.player->play(e);
            col.rebuildRows(false);
            break;
        }
    }
    const auto& rows = col.rows();
    const auto hit = std::ranges::find(rows, Row::header(group));
    if (hit == rows.end()) {
        out("没有组 " + group);
        return;
    }
    const int i = static_cast<int>(hit - rows.begin());
    const int last = static_cast<int>(rows.size()) - 1;
    // Brings the row eight below the header into view, or the last one near the end: with the
    // header at 30 of 35 rows, min(38, 34) = 34.
    col.table()->scrollToItem(col.table()->item(std::min(i + 8, last)));
    // The timers outlive this call. The pointer turns null if the column is destroyed, and line()
    // then prints nothing.
    QPointer<page::EffectColumn> weak(&col);
    auto line = [weak, out](const std::string& label) {
        if (!weak) return;
        out(label + " y=" + std::to_string(weak->table()->verticalScrollBar()->value()) + " sel=" +
            std::to_string(weak->effectTable().selectedRow()) + " rows=" + std::to_string(weak->rows().size()));
    };
    line("点之前");
    // A header is never selected: the click opens or closes its group on
    // the next turn of the event loop.
    QTimer::singleShot(0, &col, [weak, group] {
        if (weak) weak->toggleGroup(group);
    });
    // Samples at 100 to 1000 ms; k is captured by value, so each line carries its own time.
    for (int k = 1; k <= 10; ++k) {
        QTimer::singleShot(k * 100, &col,
                           [line, k] { line("+" + std::to_string(k * 100) + "ms"); });
    }
}

// Selects the row of the named clip and reports at once, without timers, what is selected and what
// the player holds.
void click(Lights& owner, const std::string& name,
           const std::function<void(const std::string&)>& out) {
    page::EffectColumn& col = owner.opener.buildPage().column();
    {
        const QSignalBlocker quiet(col.search());
        col.search()->clear();
    }
    // Opens all groups first, since the clip's row has to be in the list to be found.
    col.setCollapsed({});
    col.rebuildRows(false);
    const auto& rows = col.rows();
    std::optional<int> at;
    for (size_t c = 0; c < owner.clips.effects.size(); ++c) {
        if (owner.clips.effects[c]->name != name) continue;
        // A clip's row is identified by its index in owner.clips.effects, not by its name, so the
        // name is turned into that index first.
        const Row want{Row::Kind::gif, {}, static_cast<int64_t>(c)};
        if (const auto hit = std::ranges::find(rows, want); hit != rows.end()) {
            at = static_cast<int>(hit - rows.begin());
        }
        // Stops at the first clip with this name even if it has no row; the run then reports that
        // the row was not found.
        break;
    }
    if (!at) {
        out("找不到行 " + name);
        return;
    }
    col.table()->clearSelection();
    col.table()->setCurrentRow(*at);
    // The column's handler is called directly, so the result doesn't hinge on the table's own
    // selection signal.
    col.tableSelected(*at);
    const auto clip = owner.player->state().current();
    out("选中后 selectedRow=" + std::to_string(col.effectTable().selectedRow()) + " want=" +
        std::to_string(*at) + " playing=" + (owner.player->state().playing() ? "true" : "false") +
        " current=" + (clip ? clip->name : std::string("nil")));
}

}  // namespace ovik::devruns
