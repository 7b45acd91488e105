#include "platform/files/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "platform/files/bounded_file.h"

namespace ovik::StoreFile {

namespace {

std::string errText(int err) {
    return describeError(err);
}

struct LogHook {
    std::mutex mu;  // guards fn
    std::function<void(const std::string&)> fn;
};

LogHook& logHook() {
    static LogHook* const hook = new LogHook();
    return *hook;
}

void log(const std::string& line) {
    std::function<void(const std::string&)> fn;
    {
        std::lock_guard lock(logHook().mu);
        fn = logHook().fn;
    }
    if (fn) fn(line);
}

// Writes everything or reports the errno of the failure.
int writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += size_t(n);
    }
    return 0;
}

}  // namespace

std::string describeError(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return "找不到这个文件夹";
        case EACCES:
        case EPERM:
            return "没有权限";
        case ENOSPC:
        case EDQUOT:
            return "磁盘满了";
        case EROFS:
            return "磁盘是只读的";
        case EFBIG:
            return "文件超出了系统允许的大小";
        default:
            return std::strerror(err);
    }
}

namespace {

// How old a temporary file beside a store must be before a write takes it
// for the leftover of a writer that was killed mid-write. Every store has one
// writer at a time, so a younger one may still be somebody's write on its way.
constexpr int kStaleTempSeconds = 60;

// The stores whose folders a write of this process swept clean: no
// temporary file of theirs was left that could still be a write on its way.
// A leftover is a killed writer's, and each store has one writer at a time,
// so none can appear after such a sweep; the next process sweeps again. A
// store written every few seconds then lists its folder once, not on every
// write. Bounded: past the limit the list starts over.
struct SweptStores {
    static constexpr size_t kMost = 256;
    std::mutex mu;  // guards clean
    std::set<std::string> clean;
};

SweptStores& sweptStores() {
    static SweptStores* s = new SweptStores;
    return *s;
}

// A process killed between making its temporary file and the rename leaves
// the file behind; without this, every such kill would leave one more copy of
// the store on the disk.
void removeStaleTemps(const std::filesystem::path& path) {
    SweptStores& swept = sweptStores();
    {
        std::lock_guard lock(swept.mu);
        if (swept.clean.contains(path.string())) return;
    }
    const std::string prefix = path.filename().string() + ".tmp-";
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return;
    const std::time_t now = std::time(nullptr);
    bool young = false;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime < kStaleTempSeconds) {
            young = true;
            continue;
        }
        ::unlink(entry.path().c_str());
    }
    if (young) return;
    std::lock_guard lock(swept.mu);
    if (swept.clean.size() >= SweptStores::kMost) swept.clean.clear();
    swept.clean.insert(path.string());
}

}  // namespace

void setLog(std::function<void(const std::string& line)> fn) {
    std::lock_guard lock(logHook().mu);
    logHook().fn = std::move(fn);
}

namespace {

// Whether a write may go through a link to `target`: only onto a regular
// file of this user's own, or onto nothing yet (a link made for a file to
// come) in a folder that is there and the user's own. Anything else
// (another user's file, a folder, a device, a folder gone or never made)
// would be replaced, written into or made on the link's word alone.
bool mayWriteThrough(const std::filesystem::path& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (errno != ENOENT) return false;
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    struct stat folder {};
    return ::stat(dir.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
           folder.st_uid == ::geteuid();
}

// Makes the missing folders of `dir` (its parents included), each with
// `mode` less the umask: the program's own folders are the user's alone.
// The errno of the failure, or 0.
int makeFolders(const std::filesystem::path& dir, mode_t mode) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = dir; !at.empty(); at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            break;
        }
        if (errno != ENOENT) return errno;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

}  // namespace

WriteResult writeAtomic(const std::filesystem::path& where, const std::string& bytes,
                        const WriteOptions& options) {
    WriteResult r;
    // A file the user made a link keeps its link: the new file goes beside
    // the target and replaces that, when the target is the user's own.
    std::filesystem::path path = where;
    if (options.followLink) {
        const std::filesystem::path target = platform::writeTarget(where);
        if (target != where) {
            if (mayWriteThrough(target)) {
                path = target;
            } else {
                // The link gives way to the new file; what it led to is left
                // as it is, and the log says where it pointed.
                log("[存储] " + where.string() + " 是指向 " + target.string() +
                    " 的链接，那里不是你自己的文件或文件夹，没有照链接写，链接换成了文件");
            }
        }
    }
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Folders made for the user's own files are theirs alone; shared files
    // get what the umask gives.
    if (const int err = makeFolders(dir, options.access == Access::shared ? 0777 : 0700)) {
        r.error = describeError(err);
        return r;
    }
    removeStaleTemps(path);
    // The open's mode passes through the umask: 0666 gives what the user's
    // other files get, 0600 stays the user's own.
    const mode_t mode = options.access == Access::shared ? 0666 : 0600;
    // A name of our own beside the target; O_EXCL keeps us off anything
    // already there (a link planted under the name included).
    std::random_device rd;
    std::filesystem::path tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = path;
        tmp += ".tmp-" + std::to_string(rd());
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        r.error = errText(errno);
        return r;
    }
    int err = writeAll(fd, bytes);
    if (err == 0 && options.durable && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) {
        if (options.replace) {
            if (::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
        } else if (::link(tmp.c_str(), path.c_str()) != 0) {
            err = errno;
        } else {
            ::unlink(tmp.c_str());
        }
    }
    if (err != 0) {
        ::unlink(tmp.c_str());
        r.taken = !options.replace && err == EEXIST;
        r.error = r.taken ? std::string("已经有同名的文件") : errText(err);
        return r;
    }
    // The rename itself reaches the disk with the folder.
    const int dfd = options.durable ? ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    r.outcome = WriteOutcome::written;
    return r;
}

std::string damagedSuffix() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return std::string(".damaged-") + buf;
}

namespace {

// The most copyAside() reads through a link: more than any store's reader
// takes, so a file a store read in part is always copied whole.
constexpr size_t kLinkCopyCap = 64 * platform::fileCap::kMiB;

// A name beside `path` for a damaged file's copy: the date and time, and a
// number only when that name is taken. None when all are taken.
std::optional<std::filesystem::path> freeAsideName(const std::filesystem::path& path) {
    const std::string suffix = damagedSuffix();
    std::filesystem::path target = path;
    target += suffix;
    for (int n = 2; n <= 100; ++n) {
        struct stat other {};
        if (::lstat(target.c_str(), &other) != 0) return target;
        target = path;
        target += suffix + "-" + std::to_string(n);
    }
    return std::nullopt;
}

}  // namespace

namespace {

// A new file that nobody made first, holding `bytes`, the user's alone.
bool writeNewFile(const std::filesystem::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    int err = writeAll(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(path.c_str());
    return err == 0;
}

// copyAside() of a symbolic link: the target's bytes are copied under the
// dated name and the link itself is replaced by a file of the same bytes
// (detachLink), so the write that follows lands in the link's place and the
// target keeps what it has. A link to something that is not a regular file
// (nothing of it can be copied) is itself moved under the dated name.
std::optional<std::filesystem::path> copyLinkAside(const std::filesystem::path& path,
                                                   const std::string& why) {
    const auto target = freeAsideName(path);
    if (!target) {
        log("[存储] " + path.string() + " 有读不了的部分(" + why +
            ")，旁边的备份名都被占了，没能另存");
        return std::nullopt;
    }
    const platform::FileRead read = platform::readBoundedFile(path, kLinkCopyCap);
    if (!read) {
        if (::rename(path.c_str(), target->c_str()) != 0) {
            log("[存储] " + path.string() + " 有读不了的部分(" + why + ")，链接也没能挪开: " +
                errText(errno));
            return std::nullopt;
        }
        log("[存储] " + path.string() + " 有读不了的部分(" + why + ")，链接挪到了 " +
            target->string());
        return target;
    }
    if (!writeNewFile(*target, read.bytes)) {
        log("[存储] " + path.string() + " 有读不了的部分(" + why + ")，没能另存: " +
            errText(errno));
        return std::nullopt;
    }
    if (!detachLink(path, read.bytes)) {
        ::unlink(target->c_str());
        log("[存储] " + path.string() + " 有读不了的部分(" + why +
            ")，链接没能换成文件，为了不写到链接指向的文件里，没有另存");
        return std::nullopt;
    }
    log("[存储] " + path.string() + " 有读不了的部分(" + why + ")，原样另存在 " +
        target->string() + "，链接换成了文件");
    return target;
}

}  // namespace

bool detachLink(const std::filesystem::path& path, const std::string& bytes) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    WriteOptions o;
    o.followLink = false;
    return writeAtomic(path, bytes, o).ok();
}

std::optional<std::filesystem::path> copyAside(const std::filesystem::path& path,
                                               const std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return copyLinkAside(path, why);
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    const auto target = freeAsideName(path);
    if (!target) {
        log("[存储] " + path.string() + " 有读不了的部分(" + why +
            ")，旁边的备份名都被占了，没能另存");
        return std::nullopt;
    }
    // A second name of the same file: the write that follows makes a new
    // file at the path and this one keeps the old bytes.
    if (::link(path.c_str(), target->c_str()) != 0) {
        std::error_code ec;
        std::filesystem::copy_file(path, *target, ec);
        if (ec) {
            log("[存储] " + path.string() + " 有读不了的部分(" + why +
                ")，没能另存: " + describeError(ec.value()));
            return std::nullopt;
        }
    }
    log("[存储] " + path.string() + " 有读不了的部分(" + why + ")，原样另存在 " +
        target->string());
    return target;
}

std::optional<std::filesystem::path> earlierCopy(const std::filesystem::path& path,
                                                 const std::string& bytes) {
    const auto isOwnFile = [](const std::filesystem::path& p, struct stat& st) {
        return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    };
    struct stat st {};
    if (!isOwnFile(path, st)) return std::nullopt;
    const std::string prefix = path.filename().string() + ".damaged-";
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::optional<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || (found && name >= found->filename().string())) continue;
        struct stat other {};
        if (!isOwnFile(entry.path(), other) || size_t(other.st_size) != bytes.size()) continue;
        const platform::FileRead read = platform::readBoundedFile(entry.path(), bytes.size());
        if (read && read.bytes == bytes) found = entry.path();
    }
    return found;
}

std::optional<std::filesystem::path> keepAside(const std::filesystem::path& path,
                                               const std::string& why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // Never onto an earlier copy: the rename would replace it.
    const auto free = freeAsideName(path);
    if (!free) {
        log("[存储] " + path.string() + " 读不了(" + why +
                         ")，旁边的备份名都被占了，原文件不动");
        return std::nullopt;
    }
    const std::filesystem::path target = *free;
    // A link is the user's way of keeping the file elsewhere: what it leads
    // to stays there untouched, its bytes are copied under the dated name
    // (a file of its own, not a second link that the next change of the
    // target would change too), and the link goes. A link to nothing that
    // can be read is moved as it is.
    if (S_ISLNK(st.st_mode)) {
        const platform::FileRead read = platform::readBoundedFile(path, kLinkCopyCap);
        if (read) {
            if (!writeNewFile(target, read.bytes)) {
                log("[存储] " + path.string() + " 读不了(" + why + ")，没能另存: " +
                    errText(errno));
                return std::nullopt;
            }
            if (::unlink(path.c_str()) != 0) {
                const int err = errno;
                ::unlink(target.c_str());
                log("[存储] " + path.string() + " 读不了(" + why + ")，链接也没能挪开: " +
                    errText(err));
                return std::nullopt;
            }
            log("[存储] " + path.string() + " 读不了(" + why + ")，链接指向的文件原样另存在 " +
                target.string() + "，链接拿掉了，它指向的文件不动");
            return target;
        }
    }
    if (::rename(path.c_str(), target.c_str()) != 0) {
        log("[存储] " + path.string() + " 读不了(" + why +
                         ")，也没能挪开: " + errText(errno));
        return std::nullopt;
    }
    log("[存储] " + path.string() + " 读不了(" + why + ")，原文件留在 " +
                     target.string());
    return target;
}

}  // namespace ovik::StoreFile
