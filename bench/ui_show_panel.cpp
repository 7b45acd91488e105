// The light show panel of a lights page over a store at its limit (1,769
// shows in the 8 MB file), offscreen: how long the main thread waits at most
// when the user opens the panel from the page's "灯光秀" button, when they
// click a card (until the card says "播放中" and the board plays its show),
// when they open the page itself and when they click a show's line in the
// page's effect list, and when they import a show file of 200 shows into the
// store that then fills up (until the panel says what came in, every page
// refreshed; and the same through a panel with no page, the panel's own
// part). A timer ticks on
// the main thread every millisecond; the longest gap between two ticks from
// the click until then is reported as "longest_wait_ms". The goal is under
// 50 ms: only the cards in sight are made, a click moves the mark in place,
// the import is read, decoded and written on the store's queue, and the
// effect list changes the lines that changed, its views made for the lines
// in sight only.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>

#include "bench_support.h"
#include "k99_page.h"
#include "main_thread_wait.h"
#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "lights/lights.h"
#include "lights/lights_shows.h"
#include "lights/page.h"
#include "lights/page_column.h"
#include "lights/page_pops.h"
#include "platform/files/data_dir.h"
#include "showui/show_panel.h"
#include "showui/show_ui_env.h"
#include "support/full_show_store.h"
#include "ui/cards.h"
#include "ui/rail_button.h"

namespace {

namespace LS = ovik::LightShowStore;

// The K99's page as the user meets it, with what the cases here open on it.
struct Page : ovik::bench::K99Page {
    ovik::ShowPanelUI& panel() { return lights->shows.showPanel(); }
    void open() { lights->page->regions().rail->showsButton()->onClick(); }
};

// A store of `n` shows of a full store's size, written; how many it holds.
size_t fillStore(size_t n) {
    LS::resetForTesting();
    const auto added = LS::addShows(ovik::testing_support::fullStoreShows(n));
    (void)LS::flush();
    ovik::ShowBinding::lsChanged();
    (void)ovik::ShowBinding::sharedList();
    // The lists and panels the change left to later turns follow before
    // anything is timed.
    const auto owing = [] {
        for (const auto& l : ovik::Lights::all()) {
            if (l->page && l->page->rowsOwed()) return true;
            if (l->shows.hasShowPanel() && l->shows.showPanel().reloadWaiting()) return true;
        }
        return false;
    };
    const double deadline = ovik::bench::monotonic() + 30;
    QCoreApplication::processEvents();
    while (owing() && ovik::bench::monotonic() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return added.names.size();
}

using ovik::bench::longestWait;

// The cards wholly in the list's view now, top to bottom.
std::vector<ovik::ShowCard*> cardsInSight(ovik::ShowPanelUI& panel) {
    QWidget* port = panel.listArea()->viewport();
    std::vector<std::pair<int, ovik::ShowCard*>> found;
    for (ovik::ShowCard* c : port->findChildren<ovik::ShowCard*>()) {
        const QRect r(c->mapTo(port, QPoint(0, 0)), c->size());
        if (c->isVisible() && port->rect().contains(r)) found.emplace_back(r.top(), c);
    }
    std::sort(found.begin(), found.end());
    std::vector<ovik::ShowCard*> out;
    for (const auto& [y, c] : found) out.push_back(c);
    return out;
}

// A left click as the mouse makes it, near the card's top left corner.
void clickCard(ovik::ShowCard* card) {
    const QPointF at(5, 5);
    const QPointF global = card->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(card, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(card, &release);
}

bool playsIn(ovik::ShowPanelUI& panel, const QString& title) {
    for (ovik::ShowCard* c : cardsInSight(panel)) {
        if (c->titleLabel()->text() == title) return c->playing();
    }
    return false;
}

void BM_OpenShowPanelAtTheStoresLimitLongestMainThreadWait(benchmark::State& state) {
    Page page;
    if (!page.makeShown()) return state.SkipWithError("no page");
    if (fillStore(1900) != ovik::testing_support::kFullStoreShows)
        return state.SkipWithError("the store did not fill");
    double longest = 0;
    for (auto _ : state) {
        if (page.panel().isShown()) page.panel().close();
        QCoreApplication::processEvents();
        const auto wait = longestWait(
            [&] { page.open(); },
            [&] { return page.panel().isShown() && !cardsInSight(page.panel()).empty(); });
        if (!wait) return state.SkipWithError("the panel never showed its cards");
        longest = std::max(longest, *wait);
    }
    state.counters["longest_wait_ms"] = longest * 1000;
    page.panel().close();
    LS::resetForTesting();
}

void BM_ClickShowCardAtTheStoresLimitLongestMainThreadWait(benchmark::State& state) {
    Page page;
    if (!page.makeShown()) return state.SkipWithError("no page");
    if (fillStore(1900) != ovik::testing_support::kFullStoreShows)
        return state.SkipWithError("the store did not fill");
    page.open();
    QCoreApplication::processEvents();
    QScrollBar* bar = page.panel().listArea()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        const auto seen = cardsInSight(page.panel());
        if (seen.size() < 2) return state.SkipWithError("no cards in sight");
        const QString title = seen[size_t(++n % 2)]->titleLabel()->text();
        const std::string effect = LS::effectName(title.toStdString());
        const auto wait = longestWait(
            [&] {
                for (ovik::ShowCard* c : cardsInSight(page.panel())) {
                    if (c->titleLabel()->text() == title) return clickCard(c);
                }
            },
            [&] {
                return playsIn(page.panel(), title) &&
                       page.lights->player->state().currentName() == effect;
            });
        if (!wait) return state.SkipWithError("the card never said it plays");
        longest = std::max(longest, *wait);
    }
    state.counters["longest_wait_ms"] = longest * 1000;
    page.panel().close();
    LS::resetForTesting();
}

// The page of a board opened as the user opens it, over a full store: the
// window comes up, its cards and then its effect list (every show a line)
// come in turns of their own, until the list has its lines.
void BM_OpenPageAtTheStoresLimitLongestMainThreadWait(benchmark::State& state) {
    if (fillStore(1900) != ovik::testing_support::kFullStoreShows)
        return state.SkipWithError("the store did not fill");
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto k99 = std::make_unique<ovik::bench::K99Page>();
        if (!k99->make()) return state.SkipWithError("no page");
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const auto wait = longestWait([&] { k99->lights->opener.openPage(); },
                                      [&] {
                                          ovik::LightsPage* p = k99->lights->page.get();
                                          return p != nullptr && !p->rowsWaiting() &&
                                                 p->column().table()->count() > 1000;
                                      });
        if (!wait) return state.SkipWithError("the list never filled");
        longest = std::max(longest, *wait);
        state.PauseTiming();
        k99->lights->page.reset();
        k99.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_wait_ms"] = longest * 1000;
    LS::resetForTesting();
}

// A click on a show's line in the middle of the page's effect list, over a
// full store, until the board plays it.
void BM_ClickShowLineAtTheStoresLimitLongestMainThreadWait(benchmark::State& state) {
    Page page;
    if (!page.makeShown()) return state.SkipWithError("no page");
    if (fillStore(1900) != ovik::testing_support::kFullStoreShows)
        return state.SkipWithError("the store did not fill");
    QListWidget* table = page.lights->page->column().table();
    QScrollBar* bar = table->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        // Two show lines in sight, in turn.
        table = page.lights->page->column().table();
        const QModelIndex at = table->indexAt(QPoint(20, 40 + 34 * (++n % 2)));
        if (!at.isValid()) return state.SkipWithError("no line in sight");
        const std::string effect = LS::effectName(at.data().toString().toStdString());
        if (!LS::displayName(effect)) return state.SkipWithError("no show in sight");
        const QRect r = table->visualRect(at);
        const auto wait = longestWait(
            [&] {
                QWidget* port = page.lights->page->column().table()->viewport();
                const QPointF p(r.left() + 80, r.center().y());
                QMouseEvent press(QEvent::MouseButtonPress, p, port->mapToGlobal(p), Qt::LeftButton,
                                  Qt::LeftButton, {});
                QCoreApplication::sendEvent(port, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, p, port->mapToGlobal(p),
                                    Qt::LeftButton, Qt::NoButton, {});
                QCoreApplication::sendEvent(port, &release);
            },
            [&] { return page.lights->player->state().currentName() == effect; });
        if (!wait) return state.SkipWithError("the show never played");
        longest = std::max(longest, *wait);
    }
    state.counters["longest_wait_ms"] = longest * 1000;
    LS::resetForTesting();
}

// The show file of 200 shows of a full store's size, written once.
std::filesystem::path importFile() {
    const auto file = ovik::platform::dataDir() / "bench-200.ovikshow";
    std::vector<ovik::ShowPtr> shows;
    for (auto& d : ovik::testing_support::fullStoreShows(200, "导入-")) shows.push_back(d);
    const QByteArray doc = ovik::ShowShare::encode(shows);
    std::ofstream(file, std::ios::binary).write(doc.data(), doc.size());
    return file;
}

// Imports the file into a store 200 shows short of full, through `panel`
// (open), as often as the state asks, until the panel has its new cards and
// `settled` holds; the longest wait.
void importInto(benchmark::State& state, ovik::ShowPanelUI& panel,
                const std::function<void()>& open,
                const std::function<bool()>& settled = [] { return true; }) {
    const auto file = importFile();
    ovik::ShowUI::env().chooseImport = [file](QWidget*) {
        return std::optional<std::vector<std::filesystem::path>>({file});
    };
    constexpr size_t kBefore = ovik::testing_support::kFullStoreShows - 200;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (fillStore(kBefore) != kBefore) return state.SkipWithError("the store did not fill");
        if (!panel.isShown()) open();
        QCoreApplication::processEvents();
        // What the fill asked for comes before the import.
        const double deadline = ovik::bench::monotonic() + 30;
        while ((panel.reloadWaiting() || !settled()) && ovik::bench::monotonic() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        state.ResumeTiming();
        const auto wait =
            longestWait([&] { panel.importTapped(); },
                        [&] {
                            return panel.message()->text() != QStringLiteral("正在导入…") &&
                                   !panel.reloadWaiting() && settled();
                        });
        if (!wait) return state.SkipWithError("the import never came back");
        if (!panel.message()->text().startsWith(QStringLiteral("导入了 200 场"))) {
            return state.SkipWithError("the import did not come in");
        }
        longest = std::max(longest, *wait);
    }
    state.counters["longest_wait_ms"] = longest * 1000;
    ovik::ShowUI::env() = {};
    panel.close();
    LS::resetForTesting();
}

// Through the page: the import tells every page, whose effect lists take
// the new shows in, and the panel lists them.
void BM_Import200ShowsFillingTheStoreLongestMainThreadWait(benchmark::State& state) {
    Page page;
    if (!page.makeShown()) return state.SkipWithError("no page");
    importInto(state, page.panel(), [&] { page.open(); },
               [&] { return !page.lights->page->rowsWaiting(); });
}

// The panel's own part of the same import: a panel whose host lists the
// store's shows and has no page to tell.
void BM_Import200ShowsFillingTheStorePanelOnlyLongestMainThreadWait(benchmark::State& state) {
    ovik::ShowPanelUI::Host host;
    host.alive = [] { return true; };
    host.items = [](bool music) {
        std::vector<ovik::ShowPanelItem> out;
        for (const auto& d : LS::shows()) {
            if (d->music != music) continue;
            ovik::ShowPanelItem it;
            it.name = d->name;
            it.effect = LS::effectName(*d);
            it.music = d->music;
            it.sub = std::to_string(d->segs.size()) + " 段 · 约 100 秒 · 自建";
            out.push_back(it);
        }
        return out;
    };
    host.playing = [] { return std::string(); };
    host.changed = [] {};
    ovik::ShowPanelUI panel(host);
    QWidget anchor;
    importInto(state, panel, [&] { panel.toggle(&anchor); });
}

}  // namespace

BENCHMARK(BM_OpenShowPanelAtTheStoresLimitLongestMainThreadWait)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ClickShowCardAtTheStoresLimitLongestMainThreadWait)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_OpenPageAtTheStoresLimitLongestMainThreadWait)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ClickShowLineAtTheStoresLimitLongestMainThreadWait)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_Import200ShowsFillingTheStoreLongestMainThreadWait)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Import200ShowsFillingTheStorePanelOnlyLongestMainThreadWait)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return ovik::bench::runBenchmarks(argc, argv);
}
