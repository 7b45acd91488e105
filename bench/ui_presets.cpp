// The presets pop-over of a lights page over a store of 1,500 presets (the
// 3 MB import), offscreen: how long the main thread waits at most when the
// user opens it from the page's "组合" button and when they click
// "保存当前". A timer ticks on the main thread every millisecond; the
// longest gap between two ticks from the click until the list shows (and,
// for a save, until the store's write has come back) is reported as
// "longest_wait_ms". The goal is under 50 ms: the list shown is
// the store's in memory, and the save is encoded and written on the store's
// queue. The zoned-effect editor's "保存" into a store of 800 zoned effects
// (about 3 MB, under its 4 MB cap) is measured the same way, until the
// editor says the file holds it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/board_list.h"
#include "bench_support.h"
#include "boards/key_map.h"
#include "k99_page.h"
#include "main_thread_wait.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_pops.h"
#include "lights/preset_ui.h"
#include "platform/files/data_dir.h"
#include "platform/threads/main_queue.h"
#include "presets/preset_store.h"
#include "support/big_presets.h"
#include "ui/buttons.h"
#include "ui/rail_button.h"
#include "zones/custom_fx_store.h"
#include "zonesui/custom_fx_editor.h"

namespace {

// The K99's page as the user meets it, with what the cases here open on it.
struct Page : ovik::bench::K99Page {
    ovik::PresetUI& ui() { return lights->presets.presetUI(); }
};

// The store file of the 1,500 presets, read into the one store.
bool fillStore() {
    const auto file = ovik::platform::dataDir() / "presets.json";
    {
        ovik::PresetStore writer(file);
        if (!writer.add(ovik::testing_support::bigPresets()).ok()) return false;
    }
    ovik::PresetStore::shared().load();
    return ovik::PresetStore::shared().items().size() == 1500;
}

using ovik::bench::longestWait;

void BM_OpenPresetsOf1500LongestMainThreadWait(benchmark::State& state) {
    if (!fillStore()) return state.SkipWithError("the store did not fill");
    Page page;
    if (!page.makeShown()) return state.SkipWithError("no page");
    double longest = 0;
    for (auto _ : state) {
        if (page.ui().shown()) page.ui().toggle(nullptr);
        QCoreApplication::processEvents();
        const auto wait =
            longestWait([&] { page.lights->page->regions().rail->presetsButton()->onClick(); },
                        [&] { return page.ui().shown() && !page.ui().rows().empty(); });
        if (!wait) return state.SkipWithError("the list never came whole");
        longest = std::max(longest, *wait);
    }
    state.counters["longest_wait_ms"] = longest * 1000;
}

void BM_SavePresetInto1500LongestMainThreadWait(benchmark::State& state) {
    if (!fillStore()) return state.SkipWithError("the store did not fill");
    Page page;
    if (!page.makeShown()) return state.SkipWithError("no page");
    if (!page.ui().shown()) page.ui().toggle(page.lights->page->regions().rail->presetsButton());
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        const size_t want = ovik::PresetStore::shared().items().size() + 1;
        const int writes = ovik::PresetStore::shared().writes();
        const auto wait = longestWait(
            [&] {
                page.ui().nameField()->setText(QStringLiteral("新的 %1").arg(++n));
                for (auto* b : page.ui().content()->findChildren<ovik::PillButton*>()) {
                    if (b->text() == QStringLiteral("保存当前")) b->click();
                }
            },
            [&] {
                return ovik::PresetStore::shared().items().size() == want &&
                       ovik::PresetStore::shared().writes() > writes && !page.ui().rows().empty();
            });
        if (!wait) return state.SkipWithError("the save never came back");
        longest = std::max(longest, *wait);
    }
    state.counters["longest_wait_ms"] = longest * 1000;
}

// The zoned effects' file of 800 definitions of about 4 kB each, read into
// the one store.
bool fillZonedEffects() {
    const auto file = ovik::platform::dataDir() / "customfx.json";
    std::vector<ovik::CustomDef> defs;
    for (int i = 0; i < 800; ++i) {
        ovik::CustomDef d;
        d.name = "分区 " + std::to_string(i);
        ovik::CustomDef::Zone z{"z", {}, "纯色", 1, std::string("#FF0000")};
        for (int k = 1; k <= 100; ++k) z.keys.push_back(ovik::CustomDef::KeyId::hid(k));
        d.zones.push_back(std::move(z));
        defs.push_back(std::move(d));
    }
    {
        std::ofstream out(file, std::ios::binary);
        out << ovik::CustomFxStore::encode(defs).toStdString();
        if (!out) return false;
    }
    ovik::CustomFxStore::shared().load();
    return ovik::CustomFxStore::shared().defs().size() == 800;
}

void BM_SaveZonedEffectInto800LongestMainThreadWait(benchmark::State& state) {
    if (!fillZonedEffects()) return state.SkipWithError("the zoned effects did not fill");
    ovik::CustomFxEditor::Host host;
    host.keys = ovik::KeyMap::k99();
    host.optPrefix = "lights.bench.";
    ovik::CustomFxEditor* ed = ovik::CustomFxEditor::open(host, std::nullopt);
    if (ed == nullptr) return state.SkipWithError("no editor");
    QCoreApplication::processEvents();
    double longest = 0;
    int n = 0;
    for (auto _ : state) {
        const int writes = ovik::CustomFxStore::shared().writes();
        const auto wait = longestWait(
            [&] {
                ed->ui().nameF->setText(QStringLiteral("新的分区 %1").arg(++n));
                ed->ui().saveB->click();
            },
            [&] {
                return ovik::CustomFxStore::shared().writes() > writes &&
                       ed->message() == QStringLiteral("已保存，在「我的灯效」里");
            });
        if (!wait) return state.SkipWithError("the save never came back");
        longest = std::max(longest, *wait);
    }
    state.counters["longest_wait_ms"] = longest * 1000;
}

}  // namespace

BENCHMARK(BM_OpenPresetsOf1500LongestMainThreadWait)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SavePresetInto1500LongestMainThreadWait)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveZonedEffectInto800LongestMainThreadWait)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return ovik::bench::runBenchmarks(argc, argv);
}
