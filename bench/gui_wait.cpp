// How long the GUI thread is kept from its events while every exchange with
// the keyboards is slow: the application runs in this process against twelve
// simulated keyboards of twelve families, each exchange with them (a lookup,
// an open, the access check, every report) taking OVIK_BENCH_DELAY_MS
// (default 200 ms) as through a slow device or hub, and a script uses it as a
// user would: the tray menu opens and closes, a board's page opens from its
// row, effects are switched, the page closes, over and over, and at the end
// the program quits. A 2 ms timer on the GUI thread measures the longest gap
// between its ticks beyond its interval: the longest wait. The goal is under
// 50 ms.
//
// OVIK_BENCH_SECS sets the session's length (default 60 s). The quit (the
// hand-backs, after the event loop ended) is timed on its own: it waits on
// the players by design, at most its bound.
//
// Not a Google Benchmark program: the session runs once per invocation; the
// --benchmark_* flags are accepted and ignored. The bench exits non-zero
// when the session could not be run as scripted (no board came up, no page
// opened, no effect switched), so a broken set-up never shows a flattering
// figure.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/board_list.h"
#include "app/quit_path.h"
#include "devtools/sim_mode.h"
#include "effects/reactive_effect.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "platform/hid/hid_service.h"
#include "platform/files/settings.h"
#include "sim/sim_board.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFamilies = 12;
constexpr int kTickMs = 2;
constexpr int kStepMs = 700;

double envNumber(const char* name, double fallback, double lo, double hi) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    if (end == v || *end != '\0' || !(d >= lo && d <= hi)) return fallback;
    return d;
}

// A folder of this run's own, so the session touches none of the user's
// files.
std::filesystem::path privateDir(const char* what) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ovik-guiwait-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return {};
    const auto dir = std::filesystem::path(tmpl) / what;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    return dir;
}

// One catalogue board of each of the first twelve families that have one.
std::vector<std::string> pickBoards() {
    std::set<std::string> catalogue;
    for (const auto& b : ovik::lightBoards()) catalogue.insert(b->id);
    std::vector<std::string> ids;
    for (const ovik::sim::SimFamily& f : ovik::sim::simFamilies()) {
        if (ids.size() == kFamilies) break;
        for (const std::string& id : f.boardIds) {
            if (catalogue.contains(id) && !f.variantOf.contains(id)) {
                ids.push_back(id);
                break;
            }
        }
    }
    return ids;
}

// The longest gap between the GUI thread's ticks beyond their interval, and
// what the script was doing then.
struct WaitMeter {
    Clock::time_point last{};
    double longestMs = 0;
    std::string during;
    std::string now = "启动";
    size_t ticks = 0;
    // The longest wait of each step of the script.
    std::map<std::string, double> byStep;

    void tick() {
        const auto t = Clock::now();
        if (ticks++ > 0) {
            const double gap =
                std::chrono::duration<double, std::milli>(t - last).count() - kTickMs;
            if (gap > longestMs) {
                longestMs = gap;
                during = now;
            }
            double& step = byStep[now];
            step = std::max(step, gap);
        }
        last = t;
    }
};

std::vector<QAction*> pageRows(QMenu* menu) {
    std::vector<QAction*> out;
    for (QAction* a : menu->actions()) {
        if (a->text().contains(QStringLiteral(" 灯效…"))) out.push_back(a);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const double secs = envNumber("OVIK_BENCH_SECS", 60, 1, 3600);
    const double delayMs = envNumber("OVIK_BENCH_DELAY_MS", 200, 0, ovik::SimMode::kMaxDelayMs);
    const auto runtime = privateDir("run");
    const auto config = privateDir("config");
    if (runtime.empty() || config.empty()) {
        std::fprintf(stderr, "gui_wait: no private folder for the run\n");
        return 1;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ovik::platform::installSettings(ovik::platform::makeMemorySettings());

    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const std::vector<std::string> ids = pickBoards();
    ovik::SimMode sim(ids, runtime / "ovik-sim.json");
    std::set<std::string> families;
    for (const auto& s : sim.served()) families.insert(s.family);
    sim.hid()->setDelay(delayMs / 1000.0);
    ovik::platform::installHid(sim.hid());

    ovik::AppEnv env;
    {
        std::set<std::string> wanted(ids.begin(), ids.end());
        std::vector<std::shared_ptr<const ovik::Board>> boards;
        for (const auto& b : ovik::lightBoards()) {
            if (wanted.contains(b->id)) boards.push_back(b);
        }
        env.boards = [boards] { return boards; };
    }
    env.trayAvailable = [] { return true; };
    env.fromBuildTree = [] { return true; };
    ovik::App app(std::move(env));

    WaitMeter meter;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&meter] { meter.tick(); });
    ticker.start(kTickMs);

    // The script: one step every kStepMs, round and round.
    size_t pagesOpened = 0;
    size_t switches = 0;
    size_t menuOpens = 0;
    size_t step = 0;
    size_t board = 0;
    size_t effect = 0;
    std::shared_ptr<ovik::Lights> open;
    const std::vector<ovik::ReactiveEffect>& effects = ovik::ReactiveEffect::all();
    QTimer script;
    QObject::connect(&script, &QTimer::timeout, [&] {
        QMenu* menu = app.menu();
        switch (step++ % 6) {
            case 0:
                meter.now = "托盘菜单打开";
                menu->popup(QPoint(10, 10));
                ++menuOpens;
                break;
            case 1: {
                meter.now = "从菜单打开灯效页";
                const auto rows = pageRows(menu);
                menu->hide();
                if (rows.empty()) break;
                // The rows of the menu as it was: the next rebuild comes
                // from the event loop, after this.
                rows[board++ % rows.size()]->trigger();
                for (const auto& l : app.lightBoards()) {
                    if (l->page && l->page->window() && l->page->window()->isVisible()) open = l;
                }
                if (open) ++pagesOpened;
                break;
            }
            case 2:
            case 3:
            case 4:
                meter.now = "切换灯效";
                if (open && !effects.empty()) {
                    open->play(effects[effect++ % effects.size()]);
                    ++switches;
                }
                break;
            default:
                meter.now = "关闭灯效页";
                if (open && open->page && open->page->window()) open->page->window()->hide();
                open.reset();
                break;
        }
    });
    QTimer::singleShot(0, &app, &ovik::App::startUp);
    QTimer::singleShot(0, [&sim] { sim.startWriting(); });
    script.start(kStepMs);
    QTimer::singleShot(static_cast<int>(secs * 1000), [&meter] {
        meter.now = "退出";
        QCoreApplication::quit();
    });

    (void)QApplication::exec();
    ticker.stop();
    script.stop();
    const auto quitStart = Clock::now();
    ovik::runQuitPath([&sim](double left) { sim.finish(left); });
    const double quitSecs = std::chrono::duration<double>(Clock::now() - quitStart).count();

    std::printf(
        "gui_wait: %zu boards of %zu families, every exchange %.0f ms, %.0f s: "
        "the GUI thread's longest wait %.1f ms (during 「%s」; goal under 50 ms); "
        "%zu menu opens, %zu pages opened, %zu effect switches; the quit took %.2f s\n",
        sim.served().size(), families.size(), delayMs, secs, meter.longestMs,
        meter.during.c_str(), menuOpens, pagesOpened, switches, quitSecs);
    for (const auto& [step, ms] : meter.byStep) {
        std::printf("gui_wait:   longest wait during 「%s」: %.1f ms\n", step.c_str(), ms);
    }
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(runtime.parent_path(), ec);
    std::filesystem::remove_all(config.parent_path(), ec);
    if (sim.served().size() != kFamilies || families.size() != kFamilies || pagesOpened == 0 ||
        switches == 0) {
        std::fprintf(stderr, "gui_wait: the session did not run as scripted\n");
        return 1;
    }
    return 0;
}
