#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ovik {

// How the program's stores put their files on disk:
// every write goes to a temporary file beside the target, is flushed to the
// disk and then renamed over the target, so a crash leaves either the old or
// the new file, never half of one. A file that cannot be read is moved aside
// under a dated name before anything writes the target again.
namespace StoreFile {

enum class WriteOutcome {
    written,    // the bytes are in place
    cancelled,  // the user chose no place (export panels)
    failed,     // the file could not be written; `error` says why
};

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::failed;
    std::string error;  // why the write failed, in the user's words (describeError)

    bool ok() const { return outcome == WriteOutcome::written; }
};

// Who may read the written file.
enum class Access {
    owner,   // the user alone (0600): every store of the program
    shared,  // as the user's umask allows (0666 less the umask): files the user
             // exports to hand to somebody else
};

// Writes `bytes` to `path` atomically (temporary file, fsync, rename, fsync of
// the folder). The folder is created when missing. The target's permissions
// are the user's only (0600) unless `access` says shared. A symbolic link at
// `path` stays a link: the write goes beside its target
// (platform::writeTarget), as the settings file's does.
[[nodiscard]] WriteResult writeAtomic(const std::filesystem::path& path, const std::string& bytes,
                                      Access access = Access::owner);

// The reason of a failed file operation for a message the user reads: Chinese
// words for the common causes (no such folder, no permission, disk full,
// read-only disk), the system's text in brackets for the rest.
std::string describeError(int err);

// A store's file that could not be used: which file, why, and where it was
// moved (none when it could not be moved, so the store writes nothing over it).
struct Damage {
    std::filesystem::path file;
    std::string why;
    std::optional<std::filesystem::path> copy;
};

// Renames the file at `path` to path + ".damaged-" + date and time (and a
// number when that name is taken) and logs the step with `why`. Returns the
// new path, or none when nothing was moved (no file, or the rename failed;
// both logged).
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& path,
                                               const std::string& why);

// Copies the file at `path` to the same kind of name keepAside() picks and
// leaves the file where it is: for a file of which only a part could be
// read, kept whole before the store writes its readable part over it.
// Returns the copy's path, or none when nothing was copied (both logged).
std::optional<std::filesystem::path> copyAside(const std::filesystem::path& path,
                                               const std::string& why);

// Where keepAside() tells what it did (the program's log, installed at
// start). Any thread; nothing is logged until it is set.
void setLog(std::function<void(const std::string& line)> fn);

// The suffix keepAside() appends for the current moment: ".damaged-" +
// "YYYYMMDD-HHMMSS" in local time.
std::string damagedSuffix();

}  // namespace StoreFile

}  // namespace ovik
