// The lights page of the K99, offscreen: what opening it costs (the page
// built and its window painted the first time; the first opening in the
// process, which also builds the catalogue's lookups, on its own; and the
// opening until the list's thumbnails, drawn on a worker, are shown), and
// what the open page
// costs per refresh while an effect plays (the player's frame handed to the
// keyboard preview, the header and chips refreshed, the changed parts
// painted). The refresh runs every 0.04 s, so its CPU time per step times
// 25 is the open page's share of one core; "core_%" reports that. The CPU
// time is the whole process's: the painter hands large fills to helper
// threads, which count too.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "app/board_list.h"
#include "bench_support.h"
#include "k99_page.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_preview.h"
#include "platform/threads/main_queue.h"
#include "platform/session/sleep_watch.h"
#include "ui/keyboard_view.h"

namespace {

using ovik::bench::K99Page;

const ovik::ReactiveEffect* movingLook() {
    for (const auto& e : ovik::ReactiveEffect::ambientAll()) {
        if (e.name == "波浪·彩虹") return &e;
    }
    return nullptr;
}

// Opens the page and paints its window; with `thumbs`, first waits for the
// list's thumbnails and hands them to the lines, as the event loop would.
void openAndPaint(K99Page& k, bool thumbs) {
    k.lights->opener.showPreview();
    if (thumbs) {
        k.lights->page->column().thumbs().drawn().wait();
        ovik::platform::drainMainQueue();
    }
    QWidget* w = k.lights->page->window();
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    w->render(&p);
    p.end();
    benchmark::DoNotOptimize(img.constBits());
}

void open(benchmark::State& state, bool thumbs) {
    for (auto _ : state) {
        state.PauseTiming();
        K99Page k;
        if (!k.make()) {
            state.SkipWithError("no K99 in the catalogue");
            return;
        }
        state.ResumeTiming();
        openAndPaint(k, thumbs);
        state.PauseTiming();
        k.lights->page.reset();
        k.lights.reset();
        state.ResumeTiming();
    }
}

void BM_OpenPage(benchmark::State& state) {
    open(state, false);
}
// The first opening in the process, as the program's own: what is built on
// first use (the catalogue's lookups among it) is paid here.
void BM_OpenPageFirst(benchmark::State& state) {
    open(state, false);
}
// Until every line shows its thumbnail (the worker's time included).
void BM_OpenPageThumbsShown(benchmark::State& state) {
    open(state, true);
}

enum class Span { tickAndPaint, tickOnly, paintOnly };

void refresh(benchmark::State& state, Span span, bool cached = true) {
    K99Page k;
    const ovik::ReactiveEffect* look = movingLook();
    if (!k.make() || look == nullptr) {
        state.SkipWithError("no K99 or no moving look");
        return;
    }
    k.lights->opener.showPreview();
    k.lights->page->regions().preview->keyboard()->setCached(cached);
    k.lights->play(*look);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // The player's step is the player's cost, not the page's.
        state.PauseTiming();
        k.clock.advance(ovik::LightsPage::kTickMs / 1000.0);
        k.lights->player->runOnce();
        state.ResumeTiming();
        if (span != Span::paintOnly) k.lights->page->tick();
        if (span == Span::paintOnly)
            k.lights->page->regions().preview->keyboard()->setColors(
                k.lights->player->state().lastSent());
        if (span != Span::tickOnly) QCoreApplication::processEvents();
    }
    // CPU time per refresh x 25 refreshes a second, in percent of one core.
    state.counters["core_%"] = benchmark::Counter(
        1.0 / (1000.0 / ovik::LightsPage::kTickMs * 100.0),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    k.lights->page.reset();
}

// The whole refresh, and its two halves to see where the time goes.
void BM_OpenPageRefresh(benchmark::State& state) {
    refresh(state, Span::tickAndPaint);
}
void BM_OpenPageTickOnly(benchmark::State& state) {
    refresh(state, Span::tickOnly);
}
void BM_OpenPagePaintOnly(benchmark::State& state) {
    refresh(state, Span::paintOnly);
}

// The whole refresh with the preview drawn without its cached layers, to
// compare.
void BM_OpenPageRefreshUncachedPreview(benchmark::State& state) {
    refresh(state, Span::tickAndPaint, false);
}

// Registered first so that it runs first.
BENCHMARK(BM_OpenPageFirst)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenPage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenPageThumbsShown)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenPageRefresh)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenPageTickOnly)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenPagePaintOnly)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenPageRefreshUncachedPreview)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return ovik::bench::runBenchmarks(argc, argv);
}
