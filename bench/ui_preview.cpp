// One repaint of the keyboard preview of the K99 at the size the lights page
// gives it, into an offscreen image, while the frame changes every time (as
// it does 25 times a second while an effect plays). Covers the plate from its
// cache, the glow with its two blur passes, every key cap with its legend
// from the cache, and the centre marker; and, for comparison, the same
// picture drawn without the view's cached layers.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "app/board_list.h"
#include "bench_support.h"
#include "ui/keyboard_view.h"

namespace {

// The preview's place on a page of the default window: 860 points wide and
// 0.4 times as high.
constexpr int pageW = 860;
constexpr int pageH = 344;

std::shared_ptr<const ovik::Board> k99Board() {
    for (const auto& b : ovik::lightBoards()) {
        if (b->id == "k99") return b;
    }
    return nullptr;
}

// The view as the page sets it up for the board.
void setUp(ovik::KeyboardView& view, const ovik::Board& board, bool cached) {
    view.resize(pageW, pageH);
    view.setKeys(board.keys);
    view.boardID = "bench";
    view.setCached(cached);
}

void repaint(benchmark::State& state, qreal dpr, bool marker, bool cached = true,
             bool oneKey = false, bool cold = false) {
    const std::shared_ptr<const ovik::Board> k99 = k99Board();
    if (!k99) {
        state.SkipWithError("no K99 in the catalogue");
        return;
    }
    ovik::KeyboardView view;
    setUp(view, *k99, cached);
    if (marker) view.setCenterKey(std::string("同心"));
    ovik::bench::Frames frames;
    QImage target(QSize(pageW, pageH) * dpr, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    // One key changed per frame: a key in the middle toggles its red.
    ovik::Frame one = frames.next();
    const size_t at = size_t(k99->keys[k99->keys.size() / 2].slot) * 3;
    // The first paint builds the cached layers once per size; it is not
    // what the page pays 25 times a second.
    {
        view.setColors(frames.next());
        QPainter p(&target);
        view.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    for (auto _ : state) {
        // Between two of the page's paints, 40 ms apart, the rest of the
        // desktop has used the caches.
        if (cold) ovik::bench::evict();
        const double t0 = ovik::bench::monotonic();
        if (oneKey) {
            one[at] ^= 0x80;
            view.setColors(one);
        } else {
            view.setColors(frames.next());
        }
        QPainter p(&target);
        view.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
        state.SetIterationTime(ovik::bench::monotonic() - t0);
    }
}

// The first paint of a page's preview: the view is new, so the paint builds
// its layers (every cap's shape, every legend's ink, the glow's share) before
// it composes. A page pays this once when it opens, on the GUI thread.
void BM_PreviewFirstPaint(benchmark::State& state) {
    const std::shared_ptr<const ovik::Board> k99 = k99Board();
    if (!k99) {
        state.SkipWithError("no K99 in the catalogue");
        return;
    }
    ovik::bench::Frames frames;
    QImage target(QSize(pageW, pageH), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ovik::KeyboardView view;
        setUp(view, *k99, true);
        view.setColors(frames.next());
        QPainter p(&target);
        view.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_PreviewRepaint(benchmark::State& state) {
    repaint(state, 1, false);
}
void BM_PreviewRepaint2x(benchmark::State& state) {
    repaint(state, 2, false);
}
void BM_PreviewRepaintWithMarker(benchmark::State& state) {
    repaint(state, 1, true);
}

// A frame with only one key changed, as a slow or mostly still effect sends.
void BM_PreviewRepaintOneKey(benchmark::State& state) {
    repaint(state, 1, false, true, true);
}

// A moving effect's repaint after the caches were used elsewhere, as the
// page meets them.
void BM_PreviewRepaintEvicted(benchmark::State& state) {
    repaint(state, 1, false, true, false, true);
}

// The same, drawn wholly through QPainter each time, as a reference.
void BM_PreviewRepaintUncached(benchmark::State& state) {
    repaint(state, 1, false, false);
}
void BM_PreviewRepaintUncached2x(benchmark::State& state) {
    repaint(state, 2, false, false);
}

BENCHMARK(BM_PreviewFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewRepaint2x)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewRepaintWithMarker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewRepaintOneKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewRepaintEvicted)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewRepaintUncached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewRepaintUncached2x)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return ovik::bench::runBenchmarks(argc, argv);
}
