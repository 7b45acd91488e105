/*
 * Runs two long self-tests inside the live program, one watching memory while the page opens,
 * closes and changes effects, the other playing effects under steady load. Each run reads its
 * settings from environment variables and then lets a timer on the event loop ask a schedule what
 * is due. The schedules only decide, from the elapsed time and a row or effect count; the timer
 * handlers act on the answer, print the measurements and finally end the program. Clock, output,
 * exit, environment and enumeration can all be replaced through RunEnv, so the decisions can be
 * driven without real time or devices.
 */
#include "devtools/soak_runs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "devtools/lights_dev.h"
#include "lights/lights.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"
#include "platform/session/ovik_run.h"
#include "platform/threads/thread_util.h"
#include "platform/session/will_terminate.h"
#include "player/light_player.h"

namespace ovik::soakruns {

namespace {

// snprintf returns the length it wanted, not what fitted, so the length is capped at 255 bytes and
// a longer text is cut there. Callers append text of open length, such as notes and port lists,
// outside this call.
std::string format(const char* fmt, auto... args) {
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    if (n < 0) return {};
    return std::string(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
}

// Exactly "1" switches an option on; "true", "1 " and an empty value leave it off.
bool isOne(const std::optional<std::string>& v) {
    return v && *v == "1";
}

}  // namespace

EnvReader processEnv() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (v == nullptr) return std::nullopt;
        return std::string(v);
    };
}

// The whole text has to be one finite number: strtod skips blanks in front, the loop below skips
// spaces and tabs behind. So " 2.5 " gives 2.5, while "5s", "inf" and an empty text give none, and
// the callers then keep their defaults.
std::optional<double> number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string& s = *text;
    const char* begin = s.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// --- The memory self-test ------------------------------------------------------

MemConfig memConfig(const EnvReader& env) {
    MemConfig c;
    if (const auto s = number(env("MEM_SECS"))) c.secs = *s;
    c.open = number(env("MEM_OPEN"));
    c.close = number(env("MEM_CLOSE"));
    c.cycle = isOne(env("MEM_CYCLE"));
    c.boards = isOne(env("MEM_BOARDS"));
    return c;
}

// Opens and closes at most once in a run, whatever the number of ticks. A close without a planned
// open never happens, because it waits for opened_.
MemStep MemSchedule::tick(double t, size_t rows) {
    MemStep s;
    if (c_.open && t >= *c_.open && !opened_) {
        opened_ = true;
        s.open = true;
    }
    // The close waits only for the open, so a close planned before the open
    // happens on the open's tick.
    if (c_.close && t >= *c_.close && opened_ && !closed_) {
        closed_ = true;
        s.close = true;
    }
    if (c_.cycle && isOpen() && rows > 0) {
        // Wraps round the rows of this very tick: with 3 rows the eighth switch (switches_ is 7)
        // takes row 1. The index is only valid for the list whose size was passed in.
        s.activate = static_cast<size_t>(switches_) % rows;
        ++switches_;
    }
    if (t - lastLine_ >= 5) {
        // Counts on from this tick, not from a multiple of 5, so at 300 ms a tick the lines come
        // 17 ticks, about 5.1 s, apart. The line is set even when its text is empty, and the
        // caller then prints the bare measurements.
        lastLine_ = t;
        s.line =
            c_.cycle && isOpen() ? "已换 " + std::to_string(switches_) + " 个灯效" : std::string();
    }
    if (t >= c_.secs) s.end = true;
    return s;
}

std::string memLine(double t, double mb, int threads, const std::string& note) {
    return format("t=%5.1fs  %7.1f MB  线程 %d  ", t, mb, threads) + note;
}

std::vector<std::string> boardTable(const std::vector<BoardId>& boards) {
    std::map<std::string, std::vector<std::string>> byKey;
    std::vector<std::string> order;  // keys in first-seen order, for equal counts
    for (const BoardId& b : boards) {
        const std::string k = format("%04X:%04X", b.vid, b.pid);
        if (!byKey.contains(k)) order.push_back(k);
        byKey[k].push_back(b.id);
    }
    std::vector<std::string> out;
    out.push_back(std::to_string(boards.size()) + " 块键盘," + std::to_string(byKey.size()) +
                  " 种 vid:pid");
    // Largest group first; the stable sort keeps first-seen order among equal counts. Every key in
    // `order` is already in the map, so the lookups here insert nothing.
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return byKey[a].size() > byKey[b].size();
    });
    for (const std::string& k : order) {
        const auto& ids = byKey[k];
        // A vid:pid used by a single board is counted in the heading but gets no line of its own.
        if (ids.size() < 2) continue;
        std::string line = "  " + k + " × " + std::to_string(ids.size()) + ": ";
        for (size_t i = 0; i < ids.size(); ++i) line += (i ? " " : "") + ids[i];
        out.push_back(line);
    }
    return out;
}

// --- The leak soak -----------------------------------------------------------------

SoakConfig soakConfig(const EnvReader& env) {
    SoakConfig c;
    if (const auto s = number(env("SOAK_SECS"))) c.secs = *s;
    if (const auto e = number(env("SOAK_EVERY"))) c.every = *e;
    c.race = isOne(env("SOAK_RACE"));
    return c;
}

// Expects about one tick a second: it keeps no note of the second it last changed in, so two ticks
// within second 5 would both change the effect.
SoakStep SoakSchedule::tick(double t, size_t effects) {
    SoakStep s;
    // Whole seconds, truncated: a tick delayed past a multiple of 5 leaves
    // that change out.
    const auto whole = static_cast<long long>(std::trunc(t));
    if (whole % 5 == 0 && effects > 0) {
        s.play = static_cast<size_t>(switches_) % effects;
        ++switches_;
    }
    // Checked only on ticks, so the spacing rounds up to them: with one tick a second, an `every`
    // of 2.5 gives a line each 3 s. Zero or less gives one on every tick.
    if (t - lastStatus_ >= c_.every) {
        lastStatus_ = t;
        s.status = true;
    }
    if (t >= c_.secs) s.end = true;
    return s;
}

std::string soakLine(double t, double mb, int ports, int threads, const SoakCounts& n,
                     const std::string& ports2, const std::string& tag) {
    return format("t=%6.0fs  %7.1f MB  文件描述符 %4d  线程 %3d  换灯效 %d  枚举 %d  预览读 %d  ", t, mb,
                  ports, threads, n.switches, n.enumerations, n.previewReads) +
           ports2 + "  " + tag;
}

// --- Running them ----------------------------------------------------------------------

namespace {

// RunEnv with every gap filled, so the runs call its members without checking. The timer handlers
// keep a copy, but the clock is a bare pointer and must outlive the run.
struct Resolved {
    platform::Clock* clock;
    std::function<void(const std::string&)> out;
    std::function<void(int)> exit;
    EnvReader env;
    std::function<int()> enumerate;
};

Resolved resolve(RunEnv e) {
    Resolved r;
    r.clock = e.clock ? e.clock : &platform::Clock::system();
    r.out = e.out ? std::move(e.out) : [](const std::string& line) {
        std::fputs((line + "\n").c_str(), stdout);
        // Flushed line by line, so a reader behind a pipe sees each line as it comes.
        std::fflush(stdout);
    };
    r.exit = e.exit ? std::move(e.exit) : [](int status) { QCoreApplication::exit(status); };
    r.env = e.env ? std::move(e.env) : processEnv();
    r.enumerate = e.enumerate ? std::move(e.enumerate) : [] {
        // Every keyboard interface, listed and dropped: nothing is opened.
        platform::HidMatch keyboards;
        keyboards.primaryUsagePage = 0x01;
        keyboards.primaryUsage = 0x06;
        return static_cast<int>(platform::hidDevices({keyboards}).size());
    };
    return r;
}

}  // namespace

void startMemSelfTest(const std::shared_ptr<Lights>& lights, RunEnv runEnv) {
    Resolved r = resolve(std::move(runEnv));
    const MemConfig cfg = memConfig(r.env);
    // Taken before the timer can switch any effect; the end of the run puts these settings back.
    auto saved = std::make_shared<SettingsCopy>(keepDefaults());
    const double start = r.clock->now();
    if (cfg.boards) {
        std::vector<BoardId> ids;
        for (const auto& l : Lights::all())
            ids.push_back({l->board->id, l->board->vid, l->board->pid});
        for (const std::string& line : boardTable(ids)) r.out(line);
    }
    // Shared because the handler's own copies are const, while the schedule has to remember its
    // progress from tick to tick.
    auto schedule = std::make_shared<MemSchedule>(cfg);
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(300);
    timer->setTimerType(Qt::PreciseTimer);
    // Held weakly, so the timer does not keep the controller alive; each tick locks it for its own
    // length.
    std::weak_ptr<Lights> weak = lights;
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto l = weak.lock();
        if (!l) return;
        const double t = r.clock->now() - start;
        // One list serves both the schedule and the activation below, so the chosen index fits it.
        const auto items = l->allItems();
        const MemStep s = schedule->tick(t, items.size());
        const auto line = [&](const std::string& note) {
            r.out(memLine(t, platform::OvikRun::footprintMB(), platform::OvikRun::threadCount(),
                          note));
        };
        if (s.open) {
            l->opener.showPageInBackground(true);
            line("打开窗口");
        }
        if (s.close) {
            l->opener.dismissPage(true);
            line("关窗口");
        }
        if (s.activate) l->activate(items[*s.activate]);
        if (s.line) line(*s.line);
        if (s.end) {
            timer->stop();
            // Deleted later, not here, since this handler belongs to the timer and is still
            // running. The player stops before the settings are restored, and the exit comes last,
            // after the closing line is out.
            timer->deleteLater();
            l->player->stop();
            restoreDefaults(*saved);
            line("结束");
            r.exit(0);
        }
    });
    timer->start();
}

void startLeakSoak(const std::shared_ptr<LightPlayer>& player, std::vector<ReactiveEffect> effects,
                   std::vector<std::function<void(std::function<void()>)>> workers, RunEnv runEnv) {
    Resolved r = resolve(std::move(runEnv));
    const SoakConfig cfg = soakConfig(r.env);
    const double start = r.clock->now();
    // Both timers' handlers run on this thread's event loop, so plain counters need no lock.
    auto counts = std::make_shared<SoakCounts>();
    auto schedule = std::make_shared<SoakSchedule>(cfg);
    auto* app = QCoreApplication::instance();

    // The page preview's read of the last frame, every 0.04 s.
    auto* preview = new QTimer(app);
    preview->setInterval(40);
    QObject::connect(preview, &QTimer::timeout, preview, [player, counts] {
        // Counts only reads that found a frame, so the number stays at 0 until the player has sent
        // one.
        if (!player->state().lastSent().empty()) ++counts->previewReads;
    });
    preview->start();

    if (cfg.race) {
        // Reads the last frame as fast as it can, against the player
        // thread, until the quit stops and joins it.
        struct Race {
            std::atomic<bool> stop{false};
            std::thread reader;
        };
        static auto* race = new Race;  // one soak per process
        static const platform::WillTerminate::Token quit = platform::WillTerminate::observe([] {
            race->stop = true;
            if (race->reader.joinable()) race->reader.join();
        });
        // A second call finds the reader running and leaves it: assigning over a joinable
        // std::thread would end the process.
        if (!race->reader.joinable()) {
            // The thread owns a share of the player, which therefore lives at least until the loop
            // ends.
            race->reader = std::thread([player] {
                platform::setCurrentThreadName("ovik.soak.race");
                // Relaxed is enough: the flag carries no other data, and the join does the
                // synchronising.
                while (!race->stop.load(std::memory_order_relaxed))
                    (void)player->state().lastSent();
            });
        }
    }

    auto* timer = new QTimer(app);
    timer->setInterval(1000);
    // Never early: the effect changes on the ticks of whole multiples of 5 s.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        const double t = r.clock->now() - start;
        const SoakStep s = schedule->tick(t, effects.size());
        if (s.play) {
            player->play(effects[*s.play]);
            counts->switches = schedule->switches();
        }
        counts->enumerations += r.enumerate();
        // Each worker is handed a throwaway job once a tick: a date text built and dropped.
        for (const auto& w : workers) {
            w([] { (void)QDateTime::currentDateTime().toString().size(); });
        }
        const auto status = [&](const std::string& tag) {
            r.out(soakLine(t, platform::OvikRun::footprintMB(), platform::OvikRun::portCount(),
                           platform::OvikRun::threadCount(), *counts,
                           platform::OvikRun::portBreakdown(), tag));
        };
        if (s.status) status("");
        // Both timers and the player stop before the last line, so it measures the program with
        // playback told to stop. When a status is due on the same tick, both lines appear.
        if (s.end) {
            timer->stop();
            preview->stop();
            player->stop();
            status("结束");
            // The key-mapping stall counters come with the keymap engine;
            // until then there is nothing to summarise.
            r.out("[卡顿] 无记录");
            r.exit(0);
        }
    });
    timer->start();
}

}  // namespace ovik::soakruns
