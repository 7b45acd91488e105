#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/reading.h"

namespace ovik {

namespace platform {
class SerialQueue;
}

// The diagnostic state file: what the status item shows and why, in a small
// text file that a developer or a support script reads while the program
// runs, rewritten every 5 s and after every redraw of the title.
namespace StateFile {

inline constexpr const char* kFileName = "brightdesk.state";

// "brightdesk.state" in the user's run-time folder (normally
// $XDG_RUNTIME_DIR); empty when the user has none, and then nothing is
// written.
std::filesystem::path defaultPath();

struct LightsLine {
    std::string title;       // the board's title
    std::string statusLine;  // the controller's status line
    bool connected = false;  // the player's link has its device open
};

struct MouseLine {
    std::optional<std::string> conn;  // connection text
    bool on = false;                  // the logo light follows the keyboard
    std::string status;
};

// Everything one write shows.
struct Inputs {
    std::vector<Reading> display;
    double now = 0;  // for the ages
    bool scanning = false;
    bool access = false;  // HID input can be read
    // Whether remapping could take the keyboards over: "true", "false(" +
    // why + ")", or "未检查" before anything needed it.
    std::string remapAccess = "未检查";
    bool login = false;  // starts at login
    std::string hidDiag = "(未扫描)";
    std::string mchoseDiag = "(未扫描)";
    std::string aulaDiag = "(未扫描)";
    std::vector<LightsLine> lights;
    std::optional<MouseLine> mouse;  // only while a supported mouse is present
    std::string speakerDump;
    double k99Idle = 0, k99Limit = 0, f98Idle = 0, f98Limit = 0;
};

// The file's text: lines joined by "\n", none after the last. Every board
// has a lights line of its own, in the catalogue's order, the absent ones
// with their link not connected.
std::string text(const Inputs& in);

// The file may live in a folder other users can write to, so it is written to a
// fresh private file (mode 0600) that then replaces the old one in one step:
// readers never see half a file, a link at the path is neither followed nor
// written through, and a path that is not a plain file of ours is left alone.
enum class WriteResult { ok, refused, failed };
// Which file a write left at the path: a later look tells whether the path
// still holds that very file, untouched since.
struct Written {
    unsigned long long dev = 0, ino = 0;
    long long size = 0, mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const Written&) const = default;
};
[[nodiscard]] WriteResult write(const std::filesystem::path& path, const std::string& text,
                                Written* written = nullptr);
// Whether `path` is still the file `w` describes: not removed, replaced or
// written to since.
bool stillWritten(const std::filesystem::path& path, const Written& w);

// Writes the file away from the GUI thread, on a queue: the newest text
// handed in is what the next write takes, so every text handed in while a
// write still waits joins that one write. A failed write is tried again by
// the next text. Any thread.
class Writer {
  public:
    // How the file is written.
    struct Options {
        // A text the file already shows, in the very file written last
        // (not removed, replaced or written to since), is not written again:
        // readers that poll it see it stand still.
        bool keepUnchanged = false;
    };
    // Called with the outcome of the write that took the text handed in
    // (true: written, or kept as it already stood), on the queue's thread.
    using Outcome = std::function<void(bool ok)>;

    // `queue` outlives the writer.
    explicit Writer(platform::SerialQueue& queue);
    Writer(platform::SerialQueue& queue, Options options);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Hands the newest text of the file at `path` to the queue; `outcome`,
    // when given, hears how the write that takes it (or a newer text in
    // its place) went.
    void post(std::filesystem::path path, std::string text, Outcome outcome = {});
    // Returns once the newest text handed in is written (or its write
    // failed): on the queue, or here once the queue takes no more work (the
    // quit drained it). True when the last write went through.
    bool flush();
    // Times the file was written (written as asked; failed or refused
    // writes do not count).
    uint64_t writes() const;

  private:
    struct State;
    platform::SerialQueue& queue_;
    std::shared_ptr<State> state_;
};

// The process's writer, on the queue "ovik.state"; the quit flushes it.
Writer& writer();

// The memory line of the log: footprint, descriptors by kind, threads.
std::string memoryLine(double footprintMB, const std::string& ports, int threads);

}  // namespace StateFile

}  // namespace ovik
