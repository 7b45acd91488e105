#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovik::platform {

// The process-wide run modes chosen on the command line, and probes of the
// process's own resources for the memory self-test, the leak soak and the
// periodic diagnostics line.
//
// While a developer switch is given (snapshot mode) nothing may touch a
// keyboard, speaker or receiver, ask for permissions, write key mappings into
// the system or start the background machinery of a normal run; every such
// component reads snapshot() first.
namespace OvikRun {

// The flags one argument list gives.
struct RunFlags {
    bool snapshot = false;   // any argument is one of snapshotFlags()
    bool soak = false;       // "--leak-soak"
    bool calibTest = false;  // "--calib-selftest"
    // The player thread may start although no device is touched.
    bool fakeSend() const { return soak || calibTest; }
    bool operator==(const RunFlags&) const = default;
};

// The switches that put the process in snapshot mode, in a fixed order.
const std::vector<std::string>& snapshotFlags();

// The flags for an argument list: exact, case-sensitive matches of whole
// arguments, anywhere in the list ("--leak-soak=1" or "--Leak-Soak" match
// nothing).
RunFlags flagsFor(const std::vector<std::string>& args);

// The process's arguments. main() sets them before anything reads a flag;
// until then (or without it) the flags come from /proc/self/cmdline. The flags
// are computed once, at the first read, and never change afterwards: arguments
// set after that are ignored.
void setArguments(std::vector<std::string> args);

// Readable from any thread without locks.
bool snapshot();
bool soak();
bool calibTest();
bool fakeSend();

// Tests: make the readers above answer with these flags until called again
// with std::nullopt (which returns them to the process's own flags).
void overrideForTesting(std::optional<RunFlags> flags);

// --- Probes. Each asks the kernel afresh, takes no lock, runs on any thread.

// The number of open file descriptors (/proc/self/fd), or -1.
int portCount();
// The open descriptors counted by kind, e.g.
// "文件描述符 41(套接字 12 / 管道 6 / 已删文件 0 / 事件句柄 9 / 其他 14)", or "?".
std::string portBreakdown();
// The number of threads of the process (/proc/self/task), the caller's
// included, or -1.
int threadCount();
// The resident memory in MiB, or -1.0: VmRSS (anonymous + file-backed +
// shared pages in RAM), the nearest Linux figure to the physical footprint.
double footprintMB();

// --- The pure parts of the probes, exposed for tests.

// The kinds descriptors are counted by. Descriptors stand in for Mach port
// names; each kind takes the slot of the Mach right that plays the nearest
// role:
//   Receive  - sockets: endpoints that receive messages from peers;
//   DeadName - files deleted since they were opened: the name outlived its
//              target ("/memfd:" objects are always shown deleted and are
//              counted as Other);
//   PortSet  - anonymous kernel objects (epoll, eventfd, inotify, signalfd,
//              timerfd, ...): what a thread waits on for many sources;
//   Send     - pipes and FIFOs: one-way channels;
//   Other    - regular files, directories, devices, everything else.
enum class FdKind { Receive, DeadName, PortSet, Send, Other };

// Classifies a descriptor from its /proc/self/fd link target and its file
// type bits (st_mode & S_IFMT, 0 when unknown). First match in the order of
// the enum wins.
FdKind classifyFd(std::string_view linkTarget, unsigned fileType);

struct FdCounts {
    int total = 0;
    int receive = 0;
    int send = 0;
    int deadName = 0;
    int portSet = 0;
    int other = 0;
};
// The text of portBreakdown(); " / 其他 n" only when other is at least 1.
std::string breakdownText(const FdCounts& counts);

// The probes over another folder than /proc/self/fd or /proc/self/task
// (tests: a missing folder reads as a failure).
int entryCountIn(const std::string& dir);
std::string breakdownIn(const std::string& fdDir);

// VmRSS of a /proc/<pid>/status text, in KiB, if present and readable.
std::optional<long long> vmRssKiB(std::string_view statusText);

}  // namespace OvikRun

}  // namespace ovik::platform
