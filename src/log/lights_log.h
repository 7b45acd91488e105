#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ovik {

// The one diagnostic log of the program. Each message names its own area with
// a tag in square brackets ("[灯效] ...") or a board id in brackets; there are
// no levels. Nothing in the program reads the log's lines back.
//
// Lines go to "brightdesk-lights.log" in the user's run-time folder
// (platform::runtimeDir(), normally $XDG_RUNTIME_DIR): time "MM-dd HH:mm:ss" in local
// time, two blanks, the message unchanged (line breaks included), a line feed.
// The file is opened for each line and closed again.
//
// The file is kept to kCapBytes: a line that would take it past that first
// drops the oldest lines, so that about the newest half of the cap stays
// (whole lines only; a line is never cut), and the shortened file replaces
// the old one in one step. This runs on the log's own queue, like every
// write to the file.
//
// The file is opened without following a symbolic link and created readable
// by its owner only; when the path is a link, not a plain file, or belongs to
// someone else, the line is dropped rather than written through it. Without
// a private run-time folder lines are dropped.
//
// In snapshot mode (OvikRun::snapshot()) each line goes straight to standard
// error on the caller's thread and the file is not touched.
namespace LightsLog {

inline constexpr const char* kFileName = "brightdesk-lights.log";
inline constexpr size_t kCapBytes = size_t{4} << 20;

// Where lines go for this user; empty when there is no run-time folder.
std::filesystem::path defaultPath();

// Appends one line. Any thread; the caller only formats the line and queues
// it, and never learns of a failure. Marked cold: a line is news, and the
// compiler moves the code that builds one out of the way of the paths that
// run every frame.
[[gnu::cold]] void write(std::string message);

// One log line for `message` at time `when`, in the process's time zone.
std::string formatLine(std::string_view message, std::time_t when);

// The parts of a line put together, `sep` after every part that follows
// some text (a leading empty part adds no separator).
std::string joined(const std::vector<std::string>& parts, std::string_view sep);

// Tests: waits until every line queued so far has reached the file.
void flush();
// Tests: write to `path` instead of the fixed file; an empty path restores it.
void setPathForTesting(const std::filesystem::path& path);
// Tests: what "the fixed file" means for this process, so that no test run
// writes into the user's real log.
void setBasePathForTesting(const std::filesystem::path& path);
// Tests: a cap of `bytes` in place of kCapBytes; 0 restores it.
void setCapForTesting(size_t bytes);

}  // namespace LightsLog

}  // namespace ovik
