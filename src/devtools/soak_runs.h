#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects/reactive_effect.h"

namespace ovik {

class LightPlayer;
class Lights;
namespace platform {
class Clock;
}

// The developer runs that watch the process for leaks and runaway threads:
// the memory self-test ("--mem-selftest") opens and closes one board's page
// on a schedule, and the leak soak ("--leak-soak") keeps one player switching
// effects. Both print to standard output and end the process themselves.
// The schedules are plain state machines fed with the seconds since the
// start, so tests drive them without timers.
namespace soakruns {

// Reads one environment variable; none when it is not set.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
EnvReader processEnv();

// A decimal floating-point text as a whole (blanks around it allowed); none
// for anything else, "nan" and infinities included.
std::optional<double> number(const std::optional<std::string>& text);

// --- The memory self-test ------------------------------------------------------

struct MemConfig {
    double secs = 40;             // "MEM_SECS"
    std::optional<double> open;   // "MEM_OPEN": second at which the page opens
    std::optional<double> close;  // "MEM_CLOSE"
    bool cycle = false;           // "MEM_CYCLE" = "1": switch effects while open
    bool boards = false;          // "MEM_BOARDS" = "1": print the board table first
};
MemConfig memConfig(const EnvReader& env);

// What one 0.3 s step of the memory self-test does, in this order.
struct MemStep {
    bool open = false;                // open the page ("打开窗口")
    bool close = false;               // close it ("关窗口")
    std::optional<size_t> activate;   // the row to play
    std::optional<std::string> line;  // a periodic line with this note
    bool end = false;                 // the last line ("结束"), then exit 0
};

class MemSchedule {
  public:
    explicit MemSchedule(MemConfig c) : c_(std::move(c)) {}
    // `rows`: the number of rows of the page's effect list.
    MemStep tick(double t, size_t rows);
    int switches() const { return switches_; }
    bool isOpen() const { return opened_ && !closed_; }

  private:
    MemConfig c_;
    bool opened_ = false, closed_ = false;
    int switches_ = 0;
    double lastLine_ = -5.0;
};

// "t=%5.1fs  %7.1f MB  线程 %d  " + note.
std::string memLine(double t, double mb, int threads, const std::string& note);

// The board table: the count line, then one line per vendor and product id
// pair shared by two or more boards, most boards first.
struct BoardId {
    std::string id;
    int vid = 0, pid = 0;
};
std::vector<std::string> boardTable(const std::vector<BoardId>& boards);

// --- The leak soak ---------------------------------------------------------------

struct SoakConfig {
    double secs = 600;  // "SOAK_SECS"
    double every = 30;  // "SOAK_EVERY": seconds between status lines
    bool race = false;  // "SOAK_RACE" = "1": a thread reads the last frame without pause
};
SoakConfig soakConfig(const EnvReader& env);

struct SoakStep {
    std::optional<size_t> play;  // the effect to play
    bool status = false;         // a status line with an empty tag
    bool end = false;            // stop the player, the last line ("结束"), exit 0
};

class SoakSchedule {
  public:
    explicit SoakSchedule(SoakConfig c) : c_(c), lastStatus_(-c.every) {}
    // One 1 s step; `effects`: the length of the effect list.
    SoakStep tick(double t, size_t effects);
    int switches() const { return switches_; }

  private:
    SoakConfig c_;
    int switches_ = 0;
    double lastStatus_;
};

struct SoakCounts {
    int switches = 0, enumerations = 0, previewReads = 0;
};
// "t=%6.0fs  %7.1f MB  文件描述符 %4d  线程 %3d  换灯效 %d  枚举 %d  预览读 %d  " +
// ports + "  " + tag.
std::string soakLine(double t, double mb, int ports, int threads, const SoakCounts& n,
                     const std::string& ports2, const std::string& tag);

// What the runs act on. The program takes the defaults.
struct RunEnv {
    platform::Clock* clock = nullptr;             // null: the system clock
    std::function<void(const std::string&)> out;  // empty: standard output, flushed
    std::function<void(int status)> exit;         // empty: ends the application
    EnvReader env;                                // empty: the process environment
    // Lists the keyboards' HID interfaces once and returns how many it saw;
    // empty: the platform's HID service, asked for keyboards.
    std::function<int()> enumerate;
};

// Starts the memory self-test on `lights`; returns at once.
void startMemSelfTest(const std::shared_ptr<Lights>& lights, RunEnv env = {});
// Starts the leak soak on `player` with `effects`; each worker is called
// once a second with a job to run. Returns at once.
void startLeakSoak(const std::shared_ptr<LightPlayer>& player, std::vector<ReactiveEffect> effects,
                   std::vector<std::function<void(std::function<void()>)>> workers,
                   RunEnv env = {});

}  // namespace soakruns

}  // namespace ovik
