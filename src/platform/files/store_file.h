#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
    std::string error;  // why the write failed, in Chinese for the common causes
    // The write did not replace a file already at the path (WriteOptions::
    // replace false): nothing was written.
    bool taken = false;

    bool ok() const { return outcome == WriteOutcome::written; }
};

// Who may read the file written.
enum class Access {
    owner,   // the user only (0600): the program's own stores
    shared,  // as the user's umask allows (0666 less the umask): files made to share
};

struct WriteOptions {
    Access access = Access::owner;
    // A symbolic link at the path stays a link and the write goes beside its
    // target, when that target is a regular file of this user's own (or
    // nothing yet, in a folder of the user's own that is there); a link to
    // anything else is replaced itself. False: the
    // link itself is always replaced, never followed (files in folders
    // other users could prepare).
    bool followLink = true;
    // Flushed to the disk before the rename (and the folder after it); false
    // for files that live in memory-backed folders and are rewritten every
    // few seconds anyway.
    bool durable = true;
    // True: the new file replaces whatever is at the path. False: it appears
    // there only when nothing is yet (linked under the name, which fails
    // rather than replace); a file at the path stays and the result is
    // `taken` (files that are never overwritten, such as backups).
    bool replace = true;
};

// Writes `bytes` to `path` atomically (temporary file, fsync, rename, fsync of
// the folder): a crash or a failure at any point leaves the old file whole.
// The folder is created when missing (with its missing parents; the user's
// alone, 0700, for Access::owner). A symbolic link at `path` stays a link:
// the write goes beside its target (platform::writeTarget), as the settings
// file's does, unless the options say otherwise or the target is not the
// user's own regular file (or, for a target not there yet, not in a folder
// that is there and the user's own: no folder is made for a link). Else the
// link itself is replaced, and the log says so.
[[nodiscard]] WriteResult writeAtomic(const std::filesystem::path& path, const std::string& bytes,
                                      const WriteOptions& options = {});

// The same with only the readers chosen.
[[nodiscard]] inline WriteResult writeAtomic(const std::filesystem::path& path,
                                             const std::string& bytes, Access access) {
    return writeAtomic(path, bytes, WriteOptions{.access = access});
}

// The user's words for a failed file operation's errno: Chinese for the
// common causes (no such folder, no permission, disk full, read-only disk),
// the system's text for the rest.
std::string describeError(int err);

// A store's file that could not be used: which file, why, and where it was
// moved (none when it could not be moved, so the store writes nothing over it).
struct Damage {
    std::filesystem::path file;
    std::string why;
    std::optional<std::filesystem::path> copy;
    // Only some entries could not be used: they were skipped, the rest is
    // kept, and the file stays in place until the first write copies it
    // aside (`copy` then says where).
    bool partial = false;
};

// Renames the file at `path` to path + ".damaged-" + date and time (and a
// number when that name is taken) and logs the step with `why`. Returns the
// new path, or none when nothing was moved (no file, or the rename failed;
// both logged). A symbolic link to a file that can be read is not moved:
// its target's bytes are copied under that name and the link is removed,
// the target left as it is; a link to anything else is moved as it is.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& path,
                                               const std::string& why);

// Leaves the file at `path` in place and puts the same bytes under the name
// keepAside() would choose (a second link to the file, a copy where links
// are not possible), so that a write may replace the path. The copy's path,
// or none (no file, or no copy could be made; both logged).
//
// A damaged file is never written through a link: when `path` is a symbolic
// link, the copy is made of its target's bytes and the link itself is
// replaced by a file holding them (detachLink), so the write that follows
// replaces that file and the target keeps its bytes. (keepAside() never
// touches the target either.)
std::optional<std::filesystem::path> copyAside(const std::filesystem::path& path,
                                               const std::string& why);

// A copy set aside earlier beside `path` (under a name copyAside() or
// keepAside() chose) that holds exactly `bytes`, what the file at `path`
// holds now: that file was copied before and has not changed since (the
// write after the copy failed, or the program stopped before it came), so
// it needs no second copy. None when there is no such copy, or when `path`
// is no regular file of the user's own (a link is copied, and replaced,
// anew). Of several, the first by name.
std::optional<std::filesystem::path> earlierCopy(const std::filesystem::path& path,
                                                 const std::string& bytes);

// When `path` is a symbolic link, replaces the link itself (atomically, its
// target untouched) by a file of the user's own holding `bytes`, what was
// read through it: a store that found its file damaged writes its next file
// in the link's place. True when no link stands at the path now.
[[nodiscard]] bool detachLink(const std::filesystem::path& path, const std::string& bytes);

// Where keepAside() tells what it did (the program's log, installed at
// start). Any thread; nothing is logged until it is set.
void setLog(std::function<void(const std::string& line)> fn);

// The suffix keepAside() appends for the current moment: ".damaged-" +
// "YYYYMMDD-HHMMSS" in local time.
std::string damagedSuffix();

// The bytes of a store's list document around its entries, so that a
// store knows its file's size from its entries measured alone: an empty
// document, and the separator between two entries. Every entry stands at
// the same depth of the document, so what one adds is its own text and one
// separator, the same between any two. Measured once from `encode` (which
// lays out a whole list) and a sample entry.
struct ListFrame {
    size_t empty = 0, sep = 0;

    template <typename Entry, typename Encode>
    static ListFrame measure(const Encode& encode, const Entry& sample) {
        ListFrame f;
        f.empty = size_t(encode(std::vector<Entry>{}).size());
        const size_t one = size_t(encode(std::vector<Entry>{sample}).size());
        f.sep = size_t(encode(std::vector<Entry>{sample, sample}).size()) - one - (one - f.empty);
        return f;
    }
    // What an entry whose list of one encodes to `alone` bytes adds.
    size_t entry(size_t alone) const { return alone - empty + sep; }
    // The file of `count` entries whose entry() sizes sum to `entrySum`:
    // the sum counts one separator per entry, the last one has none.
    size_t file(size_t count, size_t entrySum) const {
        return count == 0 ? empty : empty + entrySum - sep;
    }
};

}  // namespace StoreFile

}  // namespace ovik
