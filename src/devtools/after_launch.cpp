#include "devtools/after_launch.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "app/scheduler.h"
#include "app/shell_hooks.h"
#include "colorslots/color_slots.h"
#include "devtools/f98_snapshot.h"
#include "devtools/k20_snapshot.h"
#include "devtools/lights_dev.h"
#include "devtools/page_dev.h"
#include "devtools/page_devruns.h"
#include "devtools/soak_runs.h"
#include "drivers/mouse/mouse_link.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_kbcards.h"
#include "player/light_player.h"

namespace ovik {

namespace {

// The page has settled by then: its first refresh and list fill are done.
constexpr double kSnapshotAfter = 1.5;
constexpr double kOpenAfter = 2.0;
constexpr double kCollapseExitAfter = 1.5;
constexpr double kClickReportAfter = 3.0;

// The developer runs' lines go to standard output as they come.
void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The board SNAP_BOARD names when `bySnapBoard`, else the first one; null
// when there is no board.
std::shared_ptr<Lights> pickBoard(const std::vector<std::shared_ptr<Lights>>& boards,
                                  bool bySnapBoard) {
    std::shared_ptr<Lights> pick;
    const char* want = bySnapBoard ? std::getenv("SNAP_BOARD") : nullptr;
    for (const auto& l : boards) {
        if (!pick && want != nullptr && l->board->id == want) pick = l;
    }
    if (!pick && !boards.empty()) pick = boards.front();
    return pick;
}

// The lights page snapshot: SNAP_BOARD's page (else the first board's) is
// written to the path 1.5 s later, and the process ends.
void startLightsSnapshot(const PostLaunchContext& c, const std::string& path) {
    // The last board SNAP_BOARD names wins here, as it always has.
    std::shared_ptr<Lights> pick;
    const char* want = std::getenv("SNAP_BOARD");
    for (const auto& l : c.boards) {
        if (want != nullptr && l->board->id == want) pick = l;
    }
    if (!pick && !c.boards.empty()) pick = c.boards.front();
    if (page::kbHooks().snapMouse) shellMouseLight().snapshotFake();
    c.scheduler.after(kSnapshotAfter, [pick, path] {
        // A picture that was not written is a failed run, whatever the
        // reason; the page said why.
        QCoreApplication::exit(pick && snapshotLightsPage(*pick, path) ? 0 : 1);
    });
}

void startLeakSoak(const PostLaunchContext& c) {
    if (c.boards.empty()) {
        QCoreApplication::exit(0);
        return;
    }
    const auto& first = c.boards.front();
    std::vector<ReactiveEffect> effects;
    for (const Lights::Item& item : first->allItems()) {
        const auto* e = std::get_if<ReactiveEffect>(&item);
        if (e != nullptr && e->ambient && !e->music) effects.push_back(*e);
    }
    soakruns::startLeakSoak(first->player, std::move(effects), {});
}

// The colour-list test runs on the first board; the look test on
// SNAP_BOARD's when it names one.
void startPageSelfTest(const PostLaunchContext& c, bool colorList) {
    const std::shared_ptr<Lights> pick = pickBoard(c.boards, !colorList);
    c.scheduler.after(kSnapshotAfter, [pick, colorList] {
        const bool ok =
            pick && (colorList
                         ? devtools::colorListSelfTest(*pick, pick->opener.buildPage(), printLine)
                         : devtools::fxLookSelfTest(*pick, pick->opener.buildPage(), printLine));
        QCoreApplication::exit(ok ? 0 : 1);
    });
}

void startMemSelfTest(const PostLaunchContext& c) {
    const std::shared_ptr<Lights> pick = pickBoard(c.boards, true);
    if (!pick) {
        QCoreApplication::exit(0);
        return;
    }
    soakruns::startMemSelfTest(pick);
}

void startLightsCollapse(const PostLaunchContext& c, const std::string& group) {
    QPointer<App> weak(&c.app);
    Scheduler* scheduler = &c.scheduler;
    c.scheduler.after(kSnapshotAfter, [weak, scheduler, group] {
        if (!weak) return;
        const auto& boards = weak->lightBoards();
        if (!boards.empty()) devruns::collapse(*boards.front(), group, printLine);
        scheduler->after(kCollapseExitAfter, [] { QCoreApplication::exit(0); });
    });
}

void startLightsClick(const PostLaunchContext& c, const std::string& name) {
    QPointer<App> weak(&c.app);
    Scheduler* scheduler = &c.scheduler;
    c.scheduler.after(kSnapshotAfter, [weak, scheduler, name] {
        if (!weak) return;
        const auto& boards = weak->lightBoards();
        if (!boards.empty()) devruns::click(*boards.front(), name, printLine);
        std::shared_ptr<LightPlayer> player = boards.empty() ? nullptr : boards.front()->player;
        scheduler->after(kClickReportAfter, [player] {
            if (player) {
                int sum = 0;
                for (const uint8_t b : player->state().lastSent()) sum += b;
                const auto clip = player->state().current();
                printLine(std::string("3 秒后 playing=") +
                          (player->state().playing() ? "true" : "false") +
                          " loading=" + (player->state().loading() ? "true" : "false") +
                          " current=" + (clip ? clip->name : std::string("nil")) +
                          " 亮度和=" + std::to_string(sum));
            }
            QCoreApplication::exit(0);
        });
    });
}

}  // namespace

std::vector<PostLaunchSwitch> afterLaunchSwitches(const PostLaunchContext& context) {
    // Each body keeps a copy of the context; its references hold as long as
    // the App that reads these.
    const PostLaunchContext& c = context;
    return {
        {"--colorlist-selftest", 0, [c](const std::string&) { startPageSelfTest(c, true); }},
        {"--fxlook-selftest", 0, [c](const std::string&) { startPageSelfTest(c, false); }},
        {"--leak-soak", 0, [c](const std::string&) { startLeakSoak(c); }},
        {"--mem-selftest", 0, [c](const std::string&) { startMemSelfTest(c); }},
        {"--colorslots-snapshot", 1, ColorSlots::snapshotSwitch},
        {"--lights-snapshot", 1, [c](const std::string& p) { startLightsSnapshot(c, p); }},
        {"--lights-collapse", 1, [c](const std::string& g) { startLightsCollapse(c, g); }},
        {"--lights-click", 1, [c](const std::string& n) { startLightsClick(c, n); }},
        {"--f98-snapshot", 1, [c](const std::string& p) { startF98Snapshot(c.app, p); }},
        {"--k20-snapshot", 1,
         [](const std::string& p) { SpeakerSnapshot::run(shellSpeaker(), p); }},
    };
}

bool runPostLaunchSwitch(const std::vector<PostLaunchSwitch>& rows,
                         const std::vector<std::string>& args) {
    for (const PostLaunchSwitch& sw : rows) {
        if (!sw.body) continue;
        auto at = std::find(args.begin(), args.end(), sw.name);
        if (at == args.end()) continue;
        if (static_cast<size_t>(args.end() - at) - 1 < sw.values) continue;
        sw.body(sw.values > 0 ? *(at + 1) : std::string());
        return true;
    }
    return false;
}

namespace {

// "--lights" and "--k20": a moment after launch, the first present
// board's page or the speaker's window opens; the launch goes on.
void openOnRequest(App& app) {
    QPointer<App> weak(&app);
    const auto& args = app.arguments();
    if (std::find(args.begin(), args.end(), "--lights") != args.end()) {
        app.scheduler().after(kOpenAfter, [weak] {
            if (!weak) return;
            if (const auto l = weak->firstPresentBoard()) l->opener.openPage();
        });
    }
    if (std::find(args.begin(), args.end(), "--k20") != args.end()) {
        app.scheduler().after(kOpenAfter, [weak] {
            if (weak && weak->hooks().speakerShowWindow) weak->hooks().speakerShowWindow();
        });
    }
}

}  // namespace

bool runAfterLaunchSwitches(App& app) {
    const PostLaunchContext context{app, app.lightBoards(), app.scheduler()};
    if (runPostLaunchSwitch(afterLaunchSwitches(context), app.arguments())) return true;
    openOnRequest(app);
    return false;
}

}  // namespace ovik
