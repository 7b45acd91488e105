// The whole program's cost as a user meets it: the real `ovik` of this build
// tree runs against simulated keyboards with a stored effect, beside a bare
// loop that sleeps to an absolute 25 ms deadline in a process of its own,
// and both are measured over the same window. The machine's speed and load
// move both figures much alike, so the ratio of the two is what is compared.
// What the simulated keyboards' state file costs (rewritten every second)
// is counted with the program.
//
// Under each configuration's progress line stand the program's four busiest
// threads over the window, with their run time and wakes per second.
//
// Not a Google Benchmark program: a configuration runs for a minute, so each
// runs once per invocation. The --benchmark_* flags `make bench` passes to
// every bench are accepted and ignored, except --benchmark_filter=REGEX,
// which picks configurations by key. OVIK_BENCH_SECS sets the measured
// window (default 60 s) and OVIK_BENCH_WARMUP the warm-up before it
// (default 10 s), for quick runs; together they stay under the boards'
// key-idle limit (two minutes for the K99), or the run fails on the pause.
// OVIK_BENCH_WRAP runs the program under a command (its words split at
// spaces, e.g. "valgrind --tool=callgrind --separate-threads=yes"), to
// profile every thread in this same set-up;
// the ratios of such a run mean nothing. Under valgrind the program keeps
// its code on the file's pages, where the profile can name it; for perf, set
// OVIK_FILE_CODE=1, which is handed on to the program.
//
// The program's run-time folder (XDG_RUNTIME_DIR, where it writes its log
// and state files) is in memory as on a desktop: under /dev/shm where there
// is one.
//
// The program runs on a private X server (Xvfb, see scripts/deps.sh) where
// this bench owns the system tray selection, so the program finds a tray
// and keeps its lights page closed, as on a desktop; "--lights" opens the
// page for the configuration that wants it open. Each run checks that every
// board took frames all through the window, that the state file names the
// effect, and that a window is open exactly when it should be; otherwise the
// configuration fails and the bench exits non-zero, so a broken set-up never
// shows a flattering ratio.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/board_list.h"
#include "log/lights_log.h"
#include "boards/render_board.h"
#include "effects/render_context.h"
#include "lights/lights.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"

namespace ovik::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWave = "波浪·彩虹";
constexpr const char* kAurora = "霓虹极光";
// One board of each of twelve protocol families.
const std::vector<std::string> kTwelve = {
    "k99",    "kt68",  "f87pro", "nut87", "yunzii-al98pro-24g", "g813",
    "halo96", "cmk87", "k98pro", "rk98",  "wooting-60he",       "corsair-k100",
};
// No catalogue id: the program serves simulated devices only, and none.
constexpr const char* kNoBoard = "bench-no-board";

struct Config {
    std::string key;    // for --benchmark_filter
    std::string label;  // the title of its progress line
    std::vector<std::string> boards;
    std::string effect;  // empty: none stored
    bool pageOpen = false;
};

std::vector<Config> configs() {
    return {
        {"no_board", "no board present", {}, "", false},
        {"k99_wave", std::string("K99 ") + kWave, {"k99"}, kWave, false},
        {"k99_aurora", std::string("K99 ") + kAurora, {"k99"}, kAurora, false},
        {"twelve_boards", std::string("12 boards ") + kWave, kTwelve, kWave, false},
        {"k99_page_open", std::string("K99 ") + kWave + ", page open", {"k99"}, kWave, true},
    };
}

// --- Small helpers --------------------------------------------------------------

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void sleepFor(double seconds) {
    timespec t{};
    t.tv_sec = time_t(seconds);
    t.tv_nsec = long((seconds - double(t.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {
    }
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double envSeconds(const char* name, double def) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return def;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    if (end == v || *end != '\0' || !std::isfinite(d) || d <= 0) {
        std::fprintf(stderr, "%s=%s is not a number of seconds; using %g\n", name, v, def);
        return def;
    }
    return d;
}

// The whole process's CPU time so far (all its threads, ended ones too).
std::optional<double> cpuSeconds(pid_t pid) {
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(text.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    // After the name come the fields from the third on: utime is the 14th,
    // stime the 15th, both in clock ticks.
    if (fields.size() < 13) return std::nullopt;
    const double ticks =
        std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Each thread's time on a CPU (ns) and times it was scheduled in, by its id.
struct ThreadSched {
    double runNs = 0;
    double slices = 0;
    std::string name;  // the thread's name when it was read
};
using Sched = std::map<std::string, ThreadSched>;

std::optional<Sched> schedOf(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    Sched s;
    for (const auto& e : fs::directory_iterator(tasks, ec)) {
        std::istringstream in(readFile(e.path() / "schedstat"));
        double run = 0, wait = 0, slices = 0;
        if (!(in >> run >> wait >> slices)) continue;
        std::string name = readFile(e.path() / "comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        s[e.path().filename().string()] = {run, slices, std::move(name)};
    }
    if (s.empty()) return std::nullopt;
    return s;
}

// What the threads alive at `to` did since `from`; a thread born in between
// counts from its start. Threads that ended in between are not counted.
ThreadSched since(const Sched& from, const Sched& to) {
    ThreadSched d;
    for (const auto& [tid, t] : to) {
        const auto it = from.find(tid);
        const ThreadSched base = it != from.end() ? it->second : ThreadSched{};
        d.runNs += t.runNs - base.runNs;
        d.slices += t.slices - base.slices;
    }
    return d;
}

// The threads that ran most between the two samples, with their share:
// "name ms/s (wakes/s)", so that a ratio can be traced to its thread.
std::string busiestThreads(const Sched& from, const Sched& to, double seconds, size_t most) {
    struct One {
        double ms;
        double wakes;
        std::string name;
    };
    std::vector<One> all;
    for (const auto& [tid, t] : to) {
        const auto it = from.find(tid);
        const ThreadSched base = it != from.end() ? it->second : ThreadSched{};
        all.push_back(
            {(t.runNs - base.runNs) * 1e-6 / seconds, (t.slices - base.slices) / seconds, t.name});
    }
    std::sort(all.begin(), all.end(), [](const One& a, const One& b) { return a.ms > b.ms; });
    std::string out;
    for (size_t i = 0; i < all.size() && i < most; ++i) {
        char b[96];
        std::snprintf(b, sizeof b, "%s%s %.2f ms/s (%.1f/s)", out.empty() ? "" : ", ",
                      all[i].name.c_str(), all[i].ms, all[i].wakes);
        out += b;
    }
    return out;
}

struct Sample {
    double at = 0;
    double cpu = 0;  // s
    Sched sched;
};

// The process's resident memory in MB (VmRSS of /proc/PID/status).
std::optional<double> residentMB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("VmRSS:")) continue;
        std::istringstream words(line.substr(6));
        double kb = 0;
        if (words >> kb) return kb / 1024;
    }
    return std::nullopt;
}

std::optional<Sample> sample(pid_t pid) {
    Sample s;
    s.at = now();
    const auto cpu = cpuSeconds(pid);
    const auto sched = schedOf(pid);
    if (!cpu || !sched) return std::nullopt;
    s.cpu = *cpu;
    s.sched = *sched;
    return s;
}

// A process this bench started: asked to end by its id only, and reaped
// once, so a recycled id is never signalled.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { end(0); }

    void set(pid_t pid) { pid_ = pid; }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    bool alive() {
        if (pid_ <= 0 || done_) return false;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) done_ = true;
        return !done_;
    }

    // SIGTERM and up to `grace` seconds to end, then SIGKILL.
    void end(double grace) {
        if (!alive()) return;
        if (grace > 0 && ::kill(pid_, SIGTERM) == 0) {
            const double until = now() + grace;
            while (now() < until) {
                if (!alive()) return;
                sleepFor(0.05);
            }
        }
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        done_ = true;
    }

  private:
    pid_t pid_ = -1;
    bool done_ = false;
};

// In a child just forked: it ends with this bench, however the bench ends.
void dieWithParent() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// --- The bare loop ----------------------------------------------------------------

// 40 wakes a second to an absolute deadline, nothing else: what any program
// that keeps a 40 Hz frame clock pays at the least.
[[noreturn]] void bareLoop() {
    constexpr long kStepNs = 25'000'000;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += kStepNs;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
}

pid_t startLoop() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        dieWithParent();
        bareLoop();
    }
    return pid;
}

// --- The floor of the same work ---------------------------------------------------

// How each board's protocol makes the thread that drives it wake in a frame,
// whatever program drives it: at the frame's deadline, then after each pause
// the protocol puts between the frame's reports (a pause is a sleep, which
// ends in a wake), and once more on a sender thread of its own where the
// protocol has one. The next frame is due `period` after the frame began
// (and at least 6 ms after its last report), as the player schedules it.
struct Pace {
    double period = 0.025;
    std::vector<double> gaps;
    bool sender = false;
};

std::optional<Pace> paceOf(const std::string& id) {
    static const std::map<std::string, Pace> table = {
        {"k99", {0.025, {}, false}},
        // The table goes out in 8 packets, each followed by a 1 ms pause.
        {"kt68", {0.025, std::vector<double>(8, 0.001), false}},
        {"f87pro", {0.040, {}, false}},
        {"nut87", {0.025, {}, false}},
        // A self-paced receiver: the player's 2 ms rest, the link's own wait
        // to 50 ms a frame, then 8 packets 4 ms apart.
        {"yunzii-al98pro-24g",
         {0.050, {0.002, 0.004, 0.004, 0.004, 0.004, 0.004, 0.004, 0.004}, false}},
        // One sender thread per link, woken for every frame.
        {"g813", {0.025, {}, true}},
        {"halo96", {0.025, {}, false}},
        {"cmk87", {0.018, {}, false}},
        {"k98pro", {0.030, {}, false}},
        // 7 reports: 2 ms after the first, 3 ms before each later one.
        {"rk98", {0.025, {0.002, 0.003, 0.003, 0.003, 0.003, 0.003, 0.003}, false}},
        // Self-paced: the player's 2 ms rest, then the link's wait to 33 ms.
        {"wooting-60he", {0.033, {0.002}, false}},
        {"corsair-k100", {0.033, {}, true}},
    };
    const auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// One board's share of the floor: the effect rendered for its keys at every
// frame, and the wakes its protocol asks for. Runs until the process ends.
[[noreturn]] void floorBoard(std::shared_ptr<const Board> board, const ReactiveEffect* effect,
                             Pace pace) {
    RenderContext::setBoard(board->id);
    RenderContext::setOptPrefix(board->prefix);
    std::mutex mu;  // guards frames
    std::condition_variable cv;
    uint64_t frames = 0;
    if (pace.sender) {
        std::thread([&] {
            uint64_t seen = 0;
            for (;;) {
                std::unique_lock lock(mu);
                cv.wait(lock, [&] { return frames != seen; });
                seen = frames;
            }
        }).detach();
    }
    const double t0 = now();
    for (;;) {
        const double s0 = now();
        Frame frame =
            effect->renderT ? effect->renderT(s0 - t0, 1.0, board->keys, Transform{}) : Frame{};
        if (!frame.empty()) asm volatile("" : : "r"(frame.data()) : "memory");
        for (const double gap : pace.gaps) sleepFor(gap);
        if (pace.sender) {
            {
                std::lock_guard lock(mu);
                ++frames;
            }
            cv.notify_one();
        }
        const double due = std::max(s0 + pace.period, now() + 0.006);
        timespec at{};
        at.tv_sec = time_t(due);
        at.tv_nsec = long((due - double(at.tv_sec)) * 1e9);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
}

// The page's share: a window the size of the keyboard picture, its picture
// changed and shown again with every refresh of the page (0.04 s).
class FloorPicture : public QWidget {
  public:
    FloorPicture() : image_(860, 344, QImage::Format_ARGB32_Premultiplied) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(image_.size());
        timer_.setInterval(40);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            ++n_;
            image_.fill(QColor::fromHsv(int(n_ * 7 % 360), 200, 200));
            update();
        });
        timer_.start();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image_);
    }

  private:
    QImage image_;
    QTimer timer_;
    int n_ = 0;
};

// The floor process: `--floor BOARD,BOARD,... EFFECT FOLDER [--page]`. FOLDER
// is inside the configuration's private home, which goes when the run does:
// the floor itself is killed, and would leave a folder of its own behind.
int floorMain(int argc, char** argv) {
    if (argc < 5) return 2;
    const fs::path folder = argv[4];
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return 2;
    platform::installSettings(platform::makeMemorySettings());
    platform::setDataDir(folder / "data");
    LightsLog::setPathForTesting(folder / "floor.log");
    const ReactiveEffect* effect = nullptr;
    for (const auto& e : LightsCatalog::allReactives()) {
        if (e.name == argv[3]) effect = &e;
    }
    if (effect == nullptr) return 3;
    std::stringstream ids(argv[2]);
    for (std::string id; std::getline(ids, id, ',');) {
        const auto pace = paceOf(id);
        std::shared_ptr<const Board> board;
        for (const auto& b : lightBoards()) {
            if (b->id == id) board = b;
        }
        if (!pace || !board) return 4;
        std::thread([board, effect, p = *pace] { floorBoard(board, effect, p); }).detach();
    }
    if (argc > 5 && std::string(argv[5]) == "--page") {
        QApplication app(argc, argv);
        FloorPicture picture;
        picture.show();
        return app.exec();
    }
    for (;;) sleepFor(3600);
}

// --- The private X server with a tray -----------------------------------------------

class Desktop {
  public:
    ~Desktop() {
        if (conn_ != nullptr) xcb_disconnect(conn_);
        xvfb_.end(2.0);
    }

    // Starts Xvfb and takes the tray selection of its screen. Empty on
    // success, else why not.
    std::string start(const fs::path& log) {
        int fds[2];
        if (::pipe(fds) != 0) return "no pipe for Xvfb";
        const pid_t pid = ::fork();
        if (pid < 0) return "cannot fork for Xvfb";
        if (pid == 0) {
            dieWithParent();
            ::close(fds[0]);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            const std::string out = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", out.c_str(), "-screen", "0", "1600x1000x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        xvfb_.set(pid);
        ::close(fds[1]);
        std::string number;
        const double until = now() + 15;
        while (now() < until && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) {
                if (!xvfb_.alive()) break;
                continue;
            }
            char buf[16];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, size_t(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            return "Xvfb did not start (is it installed? scripts/deps.sh installs it); its "
                   "output:\n" +
                   readFile(log);
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        return takeTray();
    }

    const std::string& display() const { return display_; }

    // Top-level windows shown on the screen, larger than a tray icon.
    int shownWindows() {
        drain();
        int count = 0;
        auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, screen_->root), nullptr);
        if (tree == nullptr) return -1;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attr = xcb_get_window_attributes_reply(
                conn_, xcb_get_window_attributes(conn_, kids[i]), nullptr);
            auto* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, kids[i]), nullptr);
            if (attr != nullptr && geo != nullptr && attr->map_state == XCB_MAP_STATE_VIEWABLE &&
                geo->width >= 100 && geo->height >= 100) {
                ++count;
            }
            std::free(attr);
            std::free(geo);
        }
        std::free(tree);
        return count;
    }

    // The dock requests the program sends are read and let go.
    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) std::free(e);
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    // Owns _NET_SYSTEM_TRAY_S<n> as a tray does, and announces it. Icons
    // that ask to be docked are never embedded, so they stay unmapped.
    std::string takeTray() {
        int screenNumber = 0;
        conn_ = xcb_connect(display_.c_str(), &screenNumber);
        if (xcb_connection_has_error(conn_)) return "cannot connect to Xvfb at " + display_;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
        screen_ = it.data;
        const xcb_window_t owner = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, owner, screen_->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
        const xcb_atom_t tray = atom(name.c_str());
        xcb_set_selection_owner(conn_, owner, tray, XCB_CURRENT_TIME);
        auto* r =
            xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, tray), nullptr);
        const bool ours = r != nullptr && r->owner == owner;
        std::free(r);
        if (!ours) return "could not take the tray selection " + name;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.window = screen_->root;
        ev.type = atom("MANAGER");
        ev.format = 32;
        ev.data.data32[0] = XCB_CURRENT_TIME;
        ev.data.data32[1] = tray;
        ev.data.data32[2] = owner;
        xcb_send_event(conn_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(conn_);
        return {};
    }

    Child xvfb_;
    std::string display_;
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

// --- One run of the program ----------------------------------------------------------

// Frames each simulated board took so far, by id; empty when the file is
// not there yet.
std::optional<std::map<std::string, double>> framesById(const fs::path& simState) {
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(simState)));
    if (!doc.isObject()) return std::nullopt;
    std::map<std::string, double> out;
    for (const auto& v : doc.object()[QStringLiteral("boards")].toArray()) {
        const QJsonObject o = v.toObject();
        out[o[QStringLiteral("id")].toString().toStdString()] =
            o[QStringLiteral("frames")].toDouble();
    }
    return out;
}

struct Result {
    bool ok = false;
    std::string why;  // when not ok
    double cpuPct = 0, loopPct = 0;
    double runPct = 0, loopRunPct = 0;  // from the threads' run time (ns)
    double wakes = 0, loopWakes = 0;    // per second
    bool floor = false;                 // a floor was measured beside
    double floorPct = 0, floorRunPct = 0, floorWakes = 0;
    double frameRate = 0;  // all boards' frames per second
    std::string boardRates;
    std::string threads;  // the program's busiest threads
    double rssMB = 0;     // resident memory at the window's end
    // The program's CPU (s) from its start until the state file first
    // showed every board with a frame; negative without boards. The file
    // is written every two seconds, so this is an upper bound that can
    // hold up to two seconds of playing more than the start itself.
    double startCpu = -1;
};

// The longest a playing board may go without a new frame in the window; the
// simulated keyboards' state file is itself rewritten about every second.
constexpr double kLongestStall = 5.0;

class Run {
  public:
    Run(const Config& c, const fs::path& root, Desktop& desktop)
        : c_(c), root_(root), desktop_(desktop) {}
    // The program is asked to end as the system asks, so it hands every
    // keyboard back.
    ~Run() {
        program_.end(20.0);
        if (!keepRun_ && run_ != root_ / "run") {
            std::error_code ec;
            fs::remove_all(run_, ec);
        }
    }

    Result measure(double warmup, double window) {
        Result r;
        if (const std::string why = prepare(); !why.empty()) return fail(r, why);
        loop_.set(startLoop());
        if (!loop_.started()) return fail(r, "cannot start the bare loop");
        if (const std::string why = startFloor(); !why.empty()) return fail(r, why);
        if (const std::string why = startProgram(); !why.empty()) return fail(r, why);

        // Warm-up: the start, the first resumption, the page's opening.
        // Until every board has a frame the state file is looked at often,
        // to take the CPU the start cost.
        const double started = now();
        while (now() - started < warmup) {
            if (!program_.alive()) return fail(r, "the program ended during the warm-up");
            if (!c_.boards.empty() && r.startCpu < 0) {
                std::map<std::string, double> got;
                if (notPlaying(got).empty()) {
                    const auto cpu = cpuSeconds(program_.pid());
                    if (cpu) r.startCpu = *cpu;
                }
            }
            sleepFor(r.startCpu < 0 && !c_.boards.empty() ? 0.02 : 0.25);
        }
        // Every board must be playing before the window opens; some links
        // take a few seconds to hand the first frame over.
        std::map<std::string, double> before;
        for (const double until = now() + 30;;) {
            const std::string waiting = notPlaying(before);
            if (waiting.empty()) break;
            if (!program_.alive()) return fail(r, "the program ended before playing");
            if (now() > until) return fail(r, "not playing after the warm-up: " + waiting);
            sleepFor(0.5);
        }
        if (const std::string why = checkShown(); !why.empty()) return fail(r, why);
        const auto p0 = sample(program_.pid());
        const auto l0 = sample(loop_.pid());
        const auto f0 = floor_.started() ? sample(floor_.pid()) : std::nullopt;
        if (!p0 || !l0) return fail(r, "cannot read /proc for the program or the loop");
        if (floor_.started() && !f0) return fail(r, "cannot read /proc for the floor");
        std::map<std::string, double> start;
        (void)notPlaying(start);

        // A board that stops taking frames inside the window (its key-idle
        // pause comes once the warm-up and the window outlast its limit)
        // would make the program look cheaper than it is: the longest span
        // without a new frame is watched, and one over kLongestStall fails.
        std::map<std::string, double> seen = start;
        std::map<std::string, double> lastNew;
        std::map<std::string, double> longest;
        for (const std::string& id : c_.boards) lastNew[id] = p0->at;
        const double until = p0->at + window;
        while (now() < until) {
            if (!program_.alive()) return fail(r, "the program ended during the window");
            desktop_.drain();
            sleepFor(std::min(1.0, std::max(0.0, until - now())));
            std::map<std::string, double> got;
            (void)notPlaying(got);
            const double t = now();
            for (const std::string& id : c_.boards) {
                if (got[id] > seen[id]) {
                    seen[id] = got[id];
                    lastNew[id] = t;
                }
                longest[id] = std::max(longest[id], t - lastNew[id]);
            }
        }
        for (const std::string& id : c_.boards) {
            if (longest[id] > kLongestStall) {
                char b[160];
                std::snprintf(b, sizeof b,
                              "%s took no frame for %.0f s of the window (paused: key idleness? "
                              "shorten OVIK_BENCH_SECS or OVIK_BENCH_WARMUP)",
                              id.c_str(), longest[id]);
                return fail(r, b);
            }
        }
        const auto p1 = sample(program_.pid());
        const auto rss = residentMB(program_.pid());
        const auto l1 = sample(loop_.pid());
        const auto f1 = floor_.started() ? sample(floor_.pid()) : std::nullopt;
        if (!p1 || !l1) return fail(r, "cannot read /proc for the program or the loop");
        if (floor_.started() && (!f1 || !floor_.alive())) return fail(r, "the floor ended");
        std::map<std::string, double> end;
        if (const std::string w = notPlaying(end); !w.empty())
            return fail(r, "stopped playing: " + w);

        if (const std::string why = checkShown(); !why.empty()) return fail(r, why);
        if (const std::string why = checkStateFile(); !why.empty()) return fail(r, why);

        const double wall = p1->at - p0->at;
        for (const std::string& id : c_.boards) {
            const double rate = (end[id] - start[id]) / wall;
            // A playing board takes frames all through the window; a link
            // that skips repeats still sends its keep-alive.
            if (rate < 1.0) {
                return fail(r, id + " took " + std::to_string(end[id] - start[id]) +
                                   " frames in the window: not playing");
            }
            r.frameRate += rate;
            char b[64];
            std::snprintf(b, sizeof b, "%s%s %.1f", r.boardRates.empty() ? "" : ", ", id.c_str(),
                          rate);
            r.boardRates += b;
        }
        r.cpuPct = 100 * (p1->cpu - p0->cpu) / wall;
        if (!rss) return fail(r, "cannot read the program's resident memory");
        r.rssMB = *rss;
        r.loopPct = 100 * (l1->cpu - l0->cpu) / (l1->at - l0->at);
        const ThreadSched prog = since(p0->sched, p1->sched);
        const ThreadSched loop = since(l0->sched, l1->sched);
        r.runPct = 100 * prog.runNs * 1e-9 / wall;
        r.loopRunPct = 100 * loop.runNs * 1e-9 / (l1->at - l0->at);
        r.wakes = prog.slices / wall;
        r.threads = busiestThreads(p0->sched, p1->sched, wall, 4);
        r.loopWakes = loop.slices / (l1->at - l0->at);
        if (f0 && f1) {
            const ThreadSched fl = since(f0->sched, f1->sched);
            const double span = f1->at - f0->at;
            r.floor = true;
            r.floorPct = 100 * (f1->cpu - f0->cpu) / span;
            r.floorRunPct = 100 * fl.runNs * 1e-9 / span;
            r.floorWakes = fl.slices / span;
        }
        r.ok = true;
        return r;
    }

    std::string output() { return readFile(root_ / "output.txt"); }
    // A failed run keeps its run-time folder for a look, as its home.
    const fs::path& runDir() const { return run_; }
    void keepRunDir() { keepRun_ = true; }

  private:
    Result& fail(Result& r, const std::string& why) {
        r.ok = false;
        r.why = why;
        return r;
    }

    // The private home, with the effect stored as if it played when the
    // program last ended, under each board's own settings prefix.
    std::string prepare() {
        std::error_code ec;
        fs::remove_all(root_, ec);
        for (const char* d : {"home", "config/Ovik", "data", "run"})
            fs::create_directories(root_ / d, ec);
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) return "cannot make the private home " + root_.string();
        // A desktop session's run-time folder is in memory (a tmpfs), and
        // the program writes its log and state files there: the bench's is
        // too where the machine has one, so that those writes cost what
        // they cost a user, not a disk's journal.
        run_ = root_ / "run";
        if (char shm[] = "/dev/shm/ovik-bench-run-XXXXXX"; ::mkdtemp(shm) != nullptr) run_ = shm;
        if (c_.effect.empty()) return {};
        bool known = false;
        for (const auto& e : LightsCatalog::allReactives()) known = known || e.name == c_.effect;
        if (!known) return "no effect named " + c_.effect + " in the catalogue";
        auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
        std::set<std::string> found;
        for (const auto& board : lightBoards()) {
            if (std::find(c_.boards.begin(), c_.boards.end(), board->id) == c_.boards.end())
                continue;
            ini->set(board->prefix + "last",
                     std::string(LightsCatalog::kReactivePrefix) + c_.effect);
            found.insert(board->id);
        }
        for (const std::string& id : c_.boards) {
            if (!found.count(id)) return "no board " + id + " in the catalogue";
        }
        return {};
    }

    // The same boards' work without the program: each board's effect
    // rendered for its keys and its protocol's wakes (see Pace), and with
    // the page, a window of the picture's size shown anew at the page's
    // rate. No board: no floor.
    std::string startFloor() {
        if (c_.boards.empty()) return {};
        for (const std::string& id : c_.boards) {
            if (!paceOf(id)) return "no protocol timing for " + id + " in the floor's table";
        }
        const std::string out = (root_ / "floor.txt").string();
        std::vector<std::string> args = {"/proc/self/exe", "--floor", joined(c_.boards), c_.effect,
                                         (root_ / "floor").string()};
        if (c_.pageOpen) args.push_back("--page");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string display = desktop_.display();
        const pid_t pid = ::fork();
        if (pid < 0) return "cannot fork the floor";
        if (pid == 0) {
            dieWithParent();
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        floor_.set(pid);
        return {};
    }

    std::string startProgram() {
        const std::map<std::string, std::string> set = {
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_RUNTIME_DIR", run_.string()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DISPLAY", desktop_.display()},
            // No session bus: a tray on the user's own desktop must not get
            // the icon, and nothing may start a bus on demand.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (run_ / "no-bus").string()},
            {"OVIK_SIM", c_.boards.empty() ? std::string(kNoBoard) : joined(c_.boards)},
            {"OVIK_RESUME_DELAY", "0.5"},
        };
        // Nothing of the caller's desktop, Qt settings or developer switches,
        // but the one that keeps the code where perf can name it.
        const std::vector<std::string> dropPrefixes = {
            "OVIK_", "QT_", "XDG_", "WAYLAND_", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_SESSION"};
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            const std::string key = kv.substr(0, kv.find('='));
            bool drop = set.count(key) != 0;
            for (const auto& p : dropPrefixes) drop = drop || key.starts_with(p);
            if (key == "OVIK_FILE_CODE") drop = false;
            if (!drop) env.push_back(kv);
        }
        for (const auto& [k, v] : set) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& kv : env) envp.push_back(kv.data());
        envp.push_back(nullptr);
        char program[] = OVIK_PROGRAM;
        char lights[] = "--lights";
        std::vector<std::string> wrap;
        if (const char* w = std::getenv("OVIK_BENCH_WRAP"); w != nullptr) {
            std::istringstream words(w);
            for (std::string word; words >> word;) wrap.push_back(word);
        }
        std::vector<char*> argv;
        for (std::string& word : wrap) argv.push_back(word.data());
        argv.push_back(program);
        if (c_.pageOpen) argv.push_back(lights);
        argv.push_back(nullptr);
        const std::string out = (root_ / "output.txt").string();
        const std::string dir = root_.string();
        const pid_t pid = ::fork();
        if (pid < 0) return "cannot fork";
        if (pid == 0) {
            dieWithParent();
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        program_.set(pid);
        return {};
    }

    static std::string joined(const std::vector<std::string>& ids) {
        std::string s;
        for (const auto& id : ids) s += (s.empty() ? "" : ",") + id;
        return s;
    }

    // Empty when every board of the configuration has taken frames (their
    // counts in `frames`), else the first that has not.
    std::string notPlaying(std::map<std::string, double>& frames) {
        const auto got = framesById(run_ / "ovik-sim.json");
        if (!got) return "no simulated keyboards' state file yet";
        frames = *got;
        for (const auto& id : c_.boards) {
            const auto it = got->find(id);
            if (it == got->end()) return id + " is not served";
            if (it->second <= 0) return id + " has no frame";
        }
        if (c_.boards.empty() && !got->empty()) return "a board is served";
        return {};
    }

    std::string checkShown() {
        const int shown = desktop_.shownWindows();
        if (shown < 0) return "cannot list the X server's windows";
        if (c_.pageOpen && shown == 0) return "the lights page is not open";
        if (!c_.pageOpen && shown > 0) {
            return "a window is open where none should be (" + std::to_string(shown) + ")";
        }
        return {};
    }

    // The program's own account: each playing board's line names the effect.
    std::string checkStateFile() {
        if (c_.effect.empty()) return {};
        const std::string state = readFile(run_ / "brightdesk.state");
        if (state.empty()) return "no state file";
        if (state.find(c_.effect) == std::string::npos) {
            return "the state file does not name " + c_.effect + ":\n" + state;
        }
        return {};
    }

    const Config& c_;
    fs::path root_;
    fs::path run_;  // XDG_RUNTIME_DIR
    bool keepRun_ = false;
    Desktop& desktop_;
    Child loop_;
    Child floor_;
    Child program_;
};

// --- main ---------------------------------------------------------------------------

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--benchmark_filter=REGEX] [--benchmark_*...]\n"
                 "  Runs each configuration once (other --benchmark_* flags are ignored).\n"
                 "  OVIK_BENCH_SECS: measured window in seconds (default 60)\n"
                 "  OVIK_BENCH_WARMUP: warm-up before it in seconds (default 10)\n",
                 self);
    return 2;
}

int run(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--floor") return floorMain(argc, argv);
    std::optional<std::regex> filter;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--benchmark_filter=")) {
            try {
                filter = std::regex(a.substr(std::strlen("--benchmark_filter=")));
            } catch (const std::regex_error&) {
                return usage(argv[0]);
            }
        } else if (!a.starts_with("--benchmark_")) {
            return usage(argv[0]);
        }
    }
    const double window = envSeconds("OVIK_BENCH_SECS", 60);
    const double warmup = envSeconds("OVIK_BENCH_WARMUP", 10);

    char tmpl[] = "/tmp/ovik-bench-whole-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 2;
    const fs::path root = tmpl;
    // This process reads the catalogue to store the effects; it keeps to
    // its own folder too.
    platform::installSettings(platform::makeMemorySettings());
    platform::setDataDir(root / "bench-data");
    LightsLog::setPathForTesting(root / "bench.log");

    Desktop desktop;
    if (const std::string why = desktop.start(root / "xvfb.log"); !why.empty()) {
        std::fprintf(stderr, "bench_whole_program: %s\n", why.c_str());
        return 1;
    }
    std::printf("bench_whole_program: %s, each configuration once: %g s warm-up, %g s measured\n",
                OVIK_PROGRAM, warmup, window);
    std::printf("program on X server %s with a tray; bare loop: 40 Hz, absolute 25 ms deadlines\n",
                desktop.display().c_str());
    std::fflush(stdout);

    struct Row {
        Config c;
        Result r;
    };
    std::vector<Row> rows;
    bool failed = false;
    for (const Config& c : configs()) {
        if (filter && !std::regex_search(c.key, *filter)) continue;
        std::printf("-- %s ...\n", c.label.c_str());
        std::fflush(stdout);
        const fs::path home = root / c.key;
        Result r;
        std::string out;
        fs::path runDir;
        {
            Run run(c, home, desktop);
            r = run.measure(warmup, window);
            runDir = run.runDir();
            if (!r.ok) {
                out = run.output();
                run.keepRunDir();
            }
        }
        if (r.ok) {
            std::printf("   %.3f %% of a core (loop %.3f %%, floor %.3f %%), %.0f wakes/s%s%s\n",
                        r.cpuPct, r.loopPct, r.floorPct, r.wakes,
                        r.boardRates.empty() ? "" : "; frames/s: ", r.boardRates.c_str());
            std::printf("   busiest threads: %s\n", r.threads.c_str());
            std::printf("   resident memory %.1f MB", r.rssMB);
            if (r.startCpu >= 0)
                std::printf("; CPU to the first frames at most %.3f s", r.startCpu);
            if (r.floor && r.floorPct > 0)
                std::printf("; %.2f x its floor", r.cpuPct / r.floorPct);
            std::printf("\n");
            std::error_code ec;
            fs::remove_all(home, ec);
        } else {
            failed = true;
            std::printf(
                "   FAILED: %s\n   (its private home is kept: %s, and its run-time "
                "folder: %s)\n",
                r.why.c_str(), home.c_str(), runDir.c_str());
            const size_t keep = 4000;
            if (!out.empty()) {
                std::printf("   the program's last output:\n%s\n",
                            out.substr(out.size() > keep ? out.size() - keep : 0).c_str());
            }
        }
        std::fflush(stdout);
        rows.push_back({c, r});
    }

    std::printf("\n%-22s %10s %8s %8s %9s %9s %8s %8s %10s %9s %8s %7s %9s\n", "configuration",
                "program %", "loop %", "ratio", "ratio(ns)", "wakes/s", "frames/s", "floor %",
                "floor(ns)", "floor w/s", "x floor", "RSS MB", "start s");
    for (const Row& row : rows) {
        if (!row.r.ok) {
            std::printf("%-22s %10s\n", row.c.key.c_str(), "FAILED");
            continue;
        }
        const Result& r = row.r;
        const double ratio = r.loopPct > 0 ? r.cpuPct / r.loopPct : NAN;
        const double ratioNs = r.loopRunPct > 0 ? r.runPct / r.loopRunPct : NAN;
        std::printf("%-22s %10.3f %8.3f %8.2f %9.2f %9.1f %8.1f", row.c.key.c_str(), r.cpuPct,
                    r.loopPct, ratio, ratioNs, r.wakes, r.frameRate);
        if (r.floor) {
            const double floorNs = r.loopRunPct > 0 ? r.floorRunPct / r.loopRunPct : NAN;
            const double times = r.floorPct > 0 ? r.cpuPct / r.floorPct : NAN;
            std::printf(" %8.3f %10.2f %9.1f %8.2f", r.floorPct, floorNs, r.floorWakes, times);
        } else {
            std::printf(" %8s %10s %9s %8s", "-", "-", "-", "-");
        }
        std::printf(" %7.1f", r.rssMB);
        if (r.startCpu >= 0) {
            std::printf(" %9.3f\n", r.startCpu);
        } else {
            std::printf(" %9s\n", "-");
        }
    }
    std::printf(
        "\nprogram %%, loop %%: utime+stime from /proc/PID/stat over the window, in %% of one "
        "core;\n"
        "ratio: program / loop. ratio(ns): the same from the threads' run time in\n"
        "/proc/PID/task/*/schedstat (finer than clock ticks; threads that ended in the\n"
        "window are left out). wakes/s: times the threads were scheduled in, summed the\n"
        "same way. frames/s: frames all the simulated keyboards took.\n"
        "floor: the same boards' work without the program, measured in the same window:\n"
        "each board's effect rendered for its keys at its frame rate, with the wakes its\n"
        "protocol's pauses and sender threads ask for, and with the page a window of the\n"
        "picture's size shown anew every 0.04 s. floor %%: its CPU; floor(ns): its run\n"
        "time as a ratio to the loop's, as ratio(ns). x floor: program %% / floor %%.\n"
        "RSS MB: the program's resident memory (VmRSS) at the window's end.\n"
        "start s: the program's CPU from its start to the first look at the state file\n"
        "(written every 2 s) that shows every board with a frame: an upper bound.\n");

    LightsLog::flush();
    LightsLog::setPathForTesting({});
    if (!failed) {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    return failed ? 1 : 0;
}

}  // namespace
}  // namespace ovik::bench

int main(int argc, char** argv) {
    return ovik::bench::run(argc, argv);
}
