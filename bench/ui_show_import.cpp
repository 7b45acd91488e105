// An import of 200 light shows (a show file of about 2 MB) through the show
// panel, offscreen: how long the main thread waits at most while the import
// runs. A timer ticks on the main thread every millisecond; the longest gap
// between two ticks from the click until the panel tells the outcome is
// reported as "longest_wait_ms" (the goal is under 50 ms: the file is read,
// decoded and written on the store's queue, never on the main thread).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "bench_support.h"
#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "platform/files/data_dir.h"
#include "showui/show_panel.h"
#include "showui/show_ui_env.h"
#include "ui/cards.h"

namespace {

namespace LS = ovik::LightShowStore;

// 200 shows of ten segments each, just under the largest show file.
std::filesystem::path showFile() {
    const auto path = ovik::platform::dataDir() / "bench.ovikshow";
    std::vector<ovik::ShowPtr> shows;
    for (int i = 0; i < ovik::ShowShare::maxShows; ++i) {
        auto d = std::make_shared<ovik::ShowDef>();
        d->name = "导入-" + std::to_string(i);
        for (int k = 0; k < 10; ++k) {
            d->segs.push_back({std::to_string(k) + std::string(850, 'x'), 10});
        }
        shows.push_back(d);
    }
    const QByteArray doc = ovik::ShowShare::encode(shows);
    std::ofstream(path, std::ios::binary).write(doc.data(), doc.size());
    return path;
}

void BM_ImportOf200ShowsLongestMainThreadWait(benchmark::State& state) {
    const auto file = showFile();
    ovik::ShowUI::env().chooseImport = [file](QWidget*) {
        return std::optional<std::vector<std::filesystem::path>>({file});
    };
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
            out.push_back(it);
        }
        return out;
    };
    host.changed = [] {};
    ovik::ShowPanelUI panel(host);
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LS::resetForTesting();
        (void)LS::shows();
        state.ResumeTiming();
        QEventLoop loop;
        QTimer tick;
        double last = ovik::bench::monotonic();
        double worst = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double now = ovik::bench::monotonic();
            worst = std::max(worst, now - last);
            last = now;
            if (panel.message()->text() != QStringLiteral("正在导入…")) loop.quit();
        });
        tick.start(1);
        panel.importTapped();
        last = ovik::bench::monotonic();
        loop.exec();
        tick.stop();
        if (!panel.message()->text().startsWith(QStringLiteral("导入了 200 场"))) {
            state.SkipWithError("the import did not come in");
        }
        longest = std::max(longest, worst);
    }
    state.counters["longest_wait_ms"] = longest * 1000;
    ovik::ShowUI::env() = {};
    LS::resetForTesting();
}

}  // namespace

BENCHMARK(BM_ImportOf200ShowsLongestMainThreadWait)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return ovik::bench::runBenchmarks(argc, argv);
}
