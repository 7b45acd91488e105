#include "platform/files/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/files/bounded_file.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings_ini.h"
#include "platform/files/store_damage.h"
#include "platform/files/store_file.h"

namespace ovik::platform {

namespace {

// How long the quit path and a store being replaced or destroyed wait for
// the last write.
constexpr double kFlushBound = 2.0;

// QSettings reads '/' and '\' in a key as group separators (and folds "a//b"
// into "a/b"), so such keys would not come back as they were written. Our keys
// are flat names; escape those characters (and the escape character itself)
// before they reach the file, and undo it when listing keys. The file keeps
// the escaped form, so files written by QSettings read as they were.
bool plainKey(const std::string& key) {
    return key.find_first_of("%/\\") == std::string::npos;
}

std::string encodeKey(const std::string& key) {
    std::string out;
    out.reserve(key.size() + 4);
    for (char c : key) {
        if (c == '%') {
            out += "%25";
        } else if (c == '/') {
            out += "%2F";
        } else if (c == '\\') {
            out += "%5C";
        } else {
            out += c;
        }
    }
    return out;
}

std::string decodeKey(const std::string& stored) {
    std::string out;
    out.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '%' && i + 2 < stored.size()) {
            const char a = stored[i + 1];
            const char b = char(std::toupper(static_cast<unsigned char>(stored[i + 2])));
            const char* decoded = a == '2' && b == '5'   ? "%"
                                  : a == '2' && b == 'F' ? "/"
                                  : a == '5' && b == 'C' ? "\\"
                                                         : nullptr;
            if (decoded != nullptr) {
                out += decoded;
                i += 2;
                continue;
            }
        }
        out += stored[i];
    }
    return out;
}

// A stored value that a write or a removal takes as unchanged: of the same
// type and equal.
bool sameValue(const QVariant& a, const QVariant& b) {
    return a.typeId() == b.typeId() && a == b;
}

// A free name beside `path` for a copy of the file kept aside, by the rule
// StoreFile::keepAside names what it moves: the date and time, and a number
// only when two fall in the same second.
std::string asideName(const std::string& path) {
    const std::string base = path + StoreFile::damagedSuffix();
    std::string name = base;
    for (int n = 2; n <= 100; ++n) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
        name = base + "-" + std::to_string(n);
    }
    return {};
}

// Writes a copy of `bytes` to a new file that nobody else made first.
bool writeNew(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// Which file a path names now (a link followed): its inode, and what moves
// whenever anyone changes it, since a file made after ours was removed may
// get our inode number again.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};

    static FileId of(const struct stat& st) {
        return FileId{st.st_dev, st.st_ino, st.st_mode, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && mode == o.mode && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

std::optional<FileId> fileIdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId::of(st);
}

// The settings' words in their damage note: what the file holds, and why
// it is noted when lines of it did not parse.
constexpr const char* kWhat = "设置";
constexpr const char* kUnparsedWhy = "有读不懂的行";

// Why a link's target is never written: the file it leads to is another
// program's (or a note of the user's), not settings of this program.
std::string foreignWhy(const std::string& target) {
    return "它是指向 " + target + " 的链接，那不是本程序的设置文件";
}

// Whether a file a link leads to is this program's settings, to be written
// through: one of the settings file's own name, or one that reads whole and
// holds only keys as this store writes them, outside any group (the store
// escapes every '/' of its keys, so it never makes a group). Another
// program's INI file (a desktop entry, a version-control config) has
// groups of its own; an empty file or a note holds no settings at all.
bool isSettingsFile(const std::string& path, const ini::Parsed& parsed) {
    namespace fs = std::filesystem;
    if (writeTarget(path).filename() == fs::path(path).filename()) return true;
    if (!parsed.clean || parsed.values.empty()) return false;
    return std::none_of(parsed.values.begin(), parsed.values.end(),
                        [](const auto& kv) { return kv.first.find('/') != std::string::npos; });
}

std::string mib(size_t bytes) {
    return std::to_string(bytes / fileCap::kMiB) + " MiB";
}

// Besides what makeIniSettings() promises: each file set aside is noted among
// the store's own values (StoreFile's damage note of "settings", with the
// copy once there is one), where the page names it from the start. A
// symbolic link at the path is written through when it leads to a settings
// file; one that leads to anything else never is: the bytes it leads to are
// copied aside and the new file replaces the link itself.
class IniSettings final : public Settings {
  public:
    IniSettings(const std::string& path, SettingsLog log, IniSettingsOptions options)
        : ownQueue_(options.queue ? nullptr
                                  : std::make_unique<SerialQueue>("ovik.settings.write")),
          queue_(options.queue ? *options.queue : *ownQueue_),
          state_(std::make_shared<State>(this, path, std::move(log), queue_,
                                         std::move(options.onFileWritten))) {
        state_->self = state_;
        // Another store of this process on the same file writes what it
        // holds first, so this one reads it as a later start would.
        Live& live = liveStores();
        std::lock_guard lock(live.mu);
        std::erase_if(live.list, [](const std::weak_ptr<State>& w) { return w.expired(); });
        for (const auto& w : live.list) {
            if (const auto other = w.lock(); other && other->path == path) {
                (void)other->flush(kFlushBound);
            }
        }
        state_->load();
        live.list.push_back(state_);
        // A file this store cannot keep as it is goes aside now, not at the
        // first change: a run that changes nothing keeps its copy too, named
        // from the start. The queue does it, with a write of what was read,
        // so the next start finds a sound file and sets nothing aside again.
        if (state_->asideDue) {
            queue_.async([weak = std::weak_ptr<State>(state_)] {
                if (const auto s = weak.lock()) s->setAsideNow();
            });
        }
    }
    ~IniSettings() override {
        {
            Live& live = liveStores();
            std::lock_guard lock(live.mu);
            std::erase_if(live.list, [this](const std::weak_ptr<State>& w) {
                return w.expired() || w.lock() == state_;
            });
        }
        (void)flush(kFlushBound);
        // The store's own queue ends here, before the state it works on;
        // work left on a given queue finds the state gone and does nothing.
        ownQueue_.reset();
    }

    QVariant value(const std::string& key) const override {
        if (key.empty()) return {};
        std::lock_guard lock(state_->mu);
        const auto& values = state_->values;
        const auto it = plainKey(key) ? values.find(key) : values.find(encodeKey(key));
        return it == values.end() ? QVariant() : it->second;
    }
    bool contains(const std::string& key) const override {
        if (key.empty()) return false;
        std::lock_guard lock(state_->mu);
        const auto& values = state_->values;
        return plainKey(key) ? values.count(key) != 0 : values.count(encodeKey(key)) != 0;
    }
    std::vector<std::string> keys() const override {
        std::vector<std::string> out;
        {
            std::lock_guard lock(state_->mu);
            out.reserve(state_->values.size());
            for (const auto& [k, v] : state_->values) out.push_back(decodeKey(k));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void setValue(const std::string& key, const QVariant& v) override {
        if (key.empty()) return;
        std::string k = plainKey(key) ? key : encodeKey(key);
        bool schedule = false;
        {
            std::lock_guard lock(state_->mu);
            auto it = state_->values.find(k);
            if (it == state_->values.end() || !sameValue(it->second, v)) {
                state_->values.insert_or_assign(std::move(k), v);
                ++state_->version;
            }
            schedule = state_->noteChangeLocked();
        }
        bumpGeneration();
        if (schedule) state_->queueCheck(settingsWrite::quiet);
    }
    void remove(const std::string& key) override {
        if (key.empty()) return;
        bool schedule = false;
        {
            std::lock_guard lock(state_->mu);
            if ((plainKey(key) ? state_->values.erase(key) : state_->values.erase(encodeKey(key))) !=
                0) {
                ++state_->version;
            }
            schedule = state_->noteChangeLocked();
        }
        bumpGeneration();
        if (schedule) state_->queueCheck(settingsWrite::quiet);
    }

    bool removeIf(const std::string& key, const QVariant& expected) override {
        if (key.empty()) return false;
        bool schedule = false;
        {
            std::lock_guard lock(state_->mu);
            auto& values = state_->values;
            const auto it = plainKey(key) ? values.find(key) : values.find(encodeKey(key));
            if (it == values.end() || !sameValue(it->second, expected)) return false;
            values.erase(it);
            ++state_->version;
            schedule = state_->noteChangeLocked();
        }
        bumpGeneration();
        if (schedule) state_->queueCheck(settingsWrite::quiet);
        return true;
    }

    std::string file() const override { return state_->path; }
    std::optional<std::string> writeProblem() const override {
        std::lock_guard lock(state_->mu);
        return state_->problem;
    }

    bool flush(double maxSeconds) override { return state_->flush(maxSeconds); }

  private:
    // What went wrong with the last write, for the log's one line per change.
    enum class Trouble { none, failed, tooLarge, asideRefused, copyRefused };

    // Everything the store works on, shared with the work it queued: a store
    // gone before its queue's work ran leaves that work nothing to do.
    struct State {
        State(const Settings* o, std::string p, SettingsLog l, SerialQueue& q,
              std::function<void()> written)
            : owner(o),
              path(std::move(p)),
              log(std::move(l)),
              queue(q),
              onFileWritten(std::move(written)) {}

        const Settings* const owner;
        const std::string path;
        const SettingsLog log;
        SerialQueue& queue;
        const std::function<void()> onFileWritten;
        std::weak_ptr<State> self;

        mutable std::mutex mu;  // guards values, version, written, dirty, firstChange,
                                // lastChange, checkQueued and problem
        ini::Values values;     // by key as the file spells it (escaped)
        uint64_t version = 0;   // moves with every change of values
        uint64_t written = 0;   // the version the file holds
        bool dirty = false;     // a change came since the last write began
        double firstChange = 0, lastChange = 0;  // of the changes since then
        bool checkQueued = false;                // a check() waits on the queue
        std::optional<std::string> problem;      // why the last write did not reach the file

        // Only on the queue's thread (and in load(), before any work exists).
        std::optional<FileId> known;     // the file this store read whole or wrote last
        bool damaged = false;            // that file has lines a write would drop
        std::string damageWhy;           // what is wrong with it, once damaged
        bool asideDue = false;           // load() found a file to set aside (set before any work)
        Trouble trouble = Trouble::none;
        // The file the last write set aside, until the write is done.
        std::optional<StoreFile::Damage> setAside;

        void report(const std::string& line) const {
            if (log) log(line);
        }

        void load() {
            // Nothing but a regular file of sensible size is read: a pipe
            // would block for ever, a huge file would be read whole.
            const FileRead read = readBoundedFile(path, fileCap::settings);
            if (read.problem && *read.problem != FileProblem::missing) {
                report("[设置] 设置文件读不出来（" + std::string(describe(*read.problem)) +
                       "）,本次用默认值: " + path);
                asideDue = true;
                return;
            }
            if (!read) return;
            ini::Parsed parsed =
                ini::parse(QByteArray::fromRawData(read.bytes.data(), qsizetype(read.bytes.size())));
            known = fileIdOf(path);
            if (isLink(path) && !isSettingsFile(path, parsed)) {
                // Nothing of another program's file becomes a setting; it is
                // copied aside like a damaged one, never written.
                damaged = true;
                damageWhy = foreignWhy(writeTarget(path).string());
                report("[设置] 设置文件" + damageWhy + "，不往里写,本次用默认值: " + path);
                noteLocked(StoreFile::Damage{path, damageWhy, std::nullopt, true});
                asideDue = true;
                return;
            }
            values = std::move(parsed.values);
            if (!parsed.clean) {
                damaged = true;
                damageWhy = kUnparsedWhy;
                report("[设置] 设置文件有读不懂的行: " + path);
                // Named where the user meets the stores from the start on;
                // the copy made right after the load is named once made.
                noteLocked(StoreFile::Damage{path, damageWhy, std::nullopt, true});
                asideDue = true;
            }
        }

        // On the queue, right after the load: sets the file aside and writes
        // what was read in its place (with the note of where the old file
        // went), whether or not anything changed.
        void setAsideNow() {
            {
                std::lock_guard lock(mu);
                ++version;
            }
            (void)writePending();
        }

        // Puts the store's own damage note among the values (mu held, or
        // before any work exists): the page reads it from here.
        void noteLocked(const StoreFile::Damage& d) {
            values.insert_or_assign(StoreFile::damageNoteKey(StoreFile::kSettingsDamageKey),
                                    StoreFile::damageNoteValue(kWhat, d));
        }

        // After a change, mu held: true when a check must be queued.
        bool noteChangeLocked() {
            if (version == written) return false;  // nothing the file lacks
            const double now = queue.clock().now();
            lastChange = now;
            if (!dirty) {
                dirty = true;
                firstChange = now;
            }
            if (checkQueued) return false;
            checkQueued = true;
            return true;
        }

        bool flush(double maxSeconds) {
            if (queue.isCurrent()) return writePending();
            auto done = std::make_shared<std::promise<bool>>();
            std::future<bool> result = done->get_future();
            queue.async([weak = self, done] {
                const auto s = weak.lock();
                done->set_value(s && s->writePending());
            });
            // A queue that no longer takes work drops the item, and with it
            // the promise: the future is then ready at once, with no value.
            const auto wait = std::chrono::duration<double>(std::max(0.0, maxSeconds));
            if (result.wait_for(wait) != std::future_status::ready) return false;
            try {
                return result.get();
            } catch (const std::future_error&) {
                return false;
            }
        }

        void queueCheck(double after) {
            queue.asyncAfter(after, [weak = self] {
                if (const auto s = weak.lock()) s->check();
            });
        }

        // On the queue: writes once the changes paused or waited long
        // enough, else looks again when that time comes.
        void check() {
            double wait = 0;
            {
                std::lock_guard lock(mu);
                checkQueued = false;
                if (!dirty) return;
                const double now = queue.clock().now();
                const double due = std::min(lastChange + settingsWrite::quiet,
                                            firstChange + settingsWrite::maxDelay);
                // A hair of slack: the due time and the clock are sums of the
                // same steps taken in another order.
                if (now + 1e-6 < due) {
                    checkQueued = true;
                    wait = due - now;
                }
            }
            if (wait > 0) {
                queueCheck(wait);
                return;
            }
            (void)writePending();
        }

        // On the queue: writes what the file lacks. True when the file then
        // holds every change made before the call.
        bool writePending() {
            ini::Values snapshot;
            uint64_t ver = 0;
            {
                std::lock_guard lock(mu);
                dirty = false;
                if (version == written) return true;
                snapshot = values;
                ver = version;
            }
            std::string why;
            const Trouble t = writeFile(snapshot, why);
            {
                std::lock_guard lock(mu);
                if (t == Trouble::none) {
                    written = std::max(written, ver);
                    problem.reset();
                } else {
                    problem = why;
                }
            }
            if (t != trouble) {
                if (t == Trouble::none) report("[设置] 设置文件又能写了: " + path);
                trouble = t;
            }
            // The store names its damaged file where the user meets the
            // stores: the note is one of its own values, in the file with
            // what was just written; readers of the values look again.
            if (std::exchange(setAside, std::nullopt)) bumpGeneration();
            return t == Trouble::none;
        }

        // On the queue: one new file in the old one's place, or why not.
        Trouble writeFile(const ini::Values& snapshot, std::string& why) {
            QByteArray text = ini::serialize(snapshot);
            // What the reader would refuse is never written.
            if (size_t(text.size()) > fileCap::settings) {
                why = "设置加起来超过了设置文件能读的 " + mib(fileCap::settings) +
                      "，这次没有写入，文件里还是上一次写下的设置";
                if (trouble != Trouble::tooLarge) {
                    report("[设置] 设置有 " + std::to_string(text.size()) + " 字节,超过上限 " +
                           std::to_string(fileCap::settings) + " 字节,不写入: " + path);
                }
                return Trouble::tooLarge;
            }
            if (const Trouble t = setAsideIfNeeded(why); t != Trouble::none) return t;
            if (setAside) {
                // The note of what was just set aside goes into this very
                // write, and stays among the values for the writes after it.
                ini::Values withNote = snapshot;
                withNote.insert_or_assign(StoreFile::damageNoteKey(StoreFile::kSettingsDamageKey),
                                          StoreFile::damageNoteValue(kWhat, *setAside));
                const QByteArray noted = ini::serialize(withNote);
                if (size_t(noted.size()) <= fileCap::settings) text = noted;
                std::lock_guard lock(mu);
                noteLocked(*setAside);
            }
            const StoreFile::WriteResult r =
                StoreFile::writeAtomic(path, std::string(text.constData(), size_t(text.size())));
            if (!r.ok()) {
                why = "没有写入的权限或地方";
                if (trouble != Trouble::failed) {
                    report("[设置] 设置文件写不进去(" + r.error + "): " + path);
                }
                return Trouble::failed;
            }
            known = fileIdOf(path);
            damaged = false;
            if (onFileWritten) onFileWritten();
            return Trouble::none;
        }

        // Before a write: what stands at the path and cannot be read is
        // moved aside, and a file with lines that did not parse is copied
        // aside, so the write never destroys what the user had. The file
        // this store wrote or read whole is replaced as it is: it is never
        // set aside again, so no run of writes can pile up copies.
        Trouble setAsideIfNeeded(std::string& why) {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                // Nothing there, or a folder on the way that is not one: the
                // write says which.
                damaged = false;
                return Trouble::none;
            }
            const bool ours = known && *known == FileId::of(st);
            if (ours && !damaged) return Trouble::none;
            std::optional<FileRead> read;
            if (!ours) {
                const std::optional<FileProblem> problem =
                    checkBoundedFile(path, fileCap::settings);
                if (problem && *problem != FileProblem::missing) return moveAside(*problem, why);
                // A sound file someone else put there is replaced like ours.
                if (problem || !isLink(path)) return Trouble::none;
                // A link this store did not read is written through only
                // when it leads to a settings file.
                read = readBoundedFile(path, fileCap::settings);
                if (!*read) return Trouble::none;  // gone meanwhile: the write says what is there
                const QByteArray bytes =
                    QByteArray::fromRawData(read->bytes.data(), qsizetype(read->bytes.size()));
                const ini::Parsed parsed = ini::parse(bytes);
                if (isSettingsFile(path, parsed)) {
                    if (parsed.clean) return Trouble::none;
                    damageWhy = kUnparsedWhy;
                } else {
                    damageWhy = foreignWhy(writeTarget(path).string());
                }
            } else {
                read = readBoundedFile(path, fileCap::settings);
            }
            // The old bytes are kept under a new name, and a link is replaced
            // by a file of the same bytes: what it leads to is never written.
            const std::string aside = asideName(path);
            if (!*read || aside.empty() || !writeNew(aside, read->bytes) ||
                !detachCopied(aside, read->bytes)) {
                if (trouble != Trouble::copyRefused) {
                    report("[设置] 设置文件备份失败,不写入: " + path);
                    // The note from the load promised a copy before the first
                    // change: it now says there is none and nothing is kept.
                    std::lock_guard lock(mu);
                    noteLocked(StoreFile::Damage{path, kUnparsedWhy, std::nullopt, false});
                }
                why = "有读不懂的行的旧文件备份不了，为了不覆盖它，什么都不往里写";
                return Trouble::copyRefused;
            }
            report("[设置] 设置文件" + damageWhy + ",原文件已备份到 " + aside);
            setAside = StoreFile::Damage{path, damageWhy, aside, true};
            damaged = false;
            return Trouble::none;
        }

        // After the copy: a link at the path becomes a file of its own, or
        // the copy goes again and nothing is written.
        bool detachCopied(const std::string& aside, const std::string& bytes) {
            if (StoreFile::detachLink(path, bytes)) return true;
            ::unlink(aside.c_str());
            report("[设置] 设置文件是链接,没能换成文件,为了不写到它指向的文件里,不写入: " + path);
            return false;
        }

        static bool isLink(const std::string& p) {
            struct stat st {};
            return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        }

        // What cannot be read is moved aside whole (a link as it is).
        Trouble moveAside(FileProblem problem, std::string& why) {
            const auto aside = StoreFile::keepAside(path, describe(problem));
            if (!aside) {
                if (trouble != Trouble::asideRefused)
                    report("[设置] 设置文件挪不开,不写入: " + path);
                why = "读不出来的旧文件挪不开，为了不覆盖它，什么都不往里写";
                return Trouble::asideRefused;
            }
            report("[设置] 设置文件读不出来（" + std::string(describe(problem)) + "）,已移到 " +
                   aside->string());
            setAside = StoreFile::Damage{path, describe(problem), *aside};
            damaged = false;
            return Trouble::none;
        }
    };

    // The INI stores alive in this process.
    struct Live {
        std::mutex mu;  // guards list; held while a store is made or ends
        std::vector<std::weak_ptr<State>> list;
    };
    static Live& liveStores() {
        static Live* const live = new Live();
        return *live;
    }

    std::unique_ptr<SerialQueue> ownQueue_;
    SerialQueue& queue_;
    std::shared_ptr<State> state_;
};

class MemorySettings final : public Settings {
  public:
    QVariant value(const std::string& key) const override {
        std::lock_guard lock(mu_);
        auto it = values_.find(key);
        return it == values_.end() ? QVariant() : it->second;
    }
    void setValue(const std::string& key, const QVariant& v) override {
        if (key.empty()) return;
        {
            std::lock_guard lock(mu_);
            values_[key] = v;
        }
        bumpGeneration();
    }
    void remove(const std::string& key) override {
        {
            std::lock_guard lock(mu_);
            values_.erase(key);
        }
        bumpGeneration();
    }
    bool removeIf(const std::string& key, const QVariant& expected) override {
        {
            std::lock_guard lock(mu_);
            const auto it = values_.find(key);
            if (it == values_.end() || !sameValue(it->second, expected)) return false;
            values_.erase(it);
        }
        bumpGeneration();
        return true;
    }
    bool contains(const std::string& key) const override {
        std::lock_guard lock(mu_);
        return values_.count(key) != 0;
    }
    std::vector<std::string> keys() const override {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        out.reserve(values_.size());
        for (const auto& [k, v] : values_) out.push_back(k);  // std::map: already sorted
        return out;
    }

  private:
    mutable std::mutex mu_;  // guards values_
    std::map<std::string, QVariant> values_;
};

bool isNumberType(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

bool isTextType(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

// A finite number from a value: numbers as they are, bools as 1/0, and text
// that reads as a number in full (the INI file gives everything back as text,
// "true"/"false" included).
std::optional<double> asDouble(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1.0 : 0.0;
    if (isNumberType(v)) {
        bool ok = false;
        double d = v.toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
        return std::nullopt;
    }
    if (isTextType(v)) {
        const QString s = v.toString().trimmed();
        if (s.compare(u"true", Qt::CaseInsensitive) == 0) return 1.0;
        if (s.compare(u"false", Qt::CaseInsensitive) == 0) return 0.0;
        bool ok = false;
        double d = s.toDouble(&ok);  // C locale, whole string
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

std::optional<int64_t> asInteger(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::Char:
        case QMetaType::SChar:
            return static_cast<int64_t>(v.toLongLong());
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar: {
            const qulonglong u = v.toULongLong();
            if (u > static_cast<qulonglong>(INT64_MAX)) return std::nullopt;
            return static_cast<int64_t>(u);
        }
        default:
            break;
    }
    if (isTextType(v)) {
        bool ok = false;
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        if (ok) return static_cast<int64_t>(n);
    }
    // Fractions and text like "2.5" or "true": through the double, cut toward
    // zero, when it fits.
    const std::optional<double> d = asDouble(v);
    if (!d) return std::nullopt;
    const double t = std::trunc(*d);
    if (t < -9.2233720368547758e18 || t >= 9.2233720368547758e18) return std::nullopt;
    return static_cast<int64_t>(t);
}

std::optional<bool> asBool(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (isTextType(v)) {
        const QString s = v.toString().trimmed();
        if (s.compare(u"yes", Qt::CaseInsensitive) == 0) return true;
        if (s.compare(u"no", Qt::CaseInsensitive) == 0) return false;
    }
    const std::optional<double> d = asDouble(v);
    if (!d) return std::nullopt;
    return *d != 0.0;
}

std::optional<std::string> asText(const QVariant& v) {
    if (isTextType(v)) return v.toString().toStdString();
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? "true" : "false";
    if (isNumberType(v)) return v.toString().toStdString();
    return std::nullopt;
}

// Shared by every store, so replacing the store moves it too.
std::atomic<uint64_t> g_generation{0};
std::atomic<uint64_t> g_installs{0};

// The installed store. Never destroyed: player threads run until the
// process ends and may read settings while static destructors run.
struct Installed {
    std::mutex mu;  // guards current and retired
    std::unique_ptr<Settings> current;
    // Stores replaced by installSettings() stay alive: a thread may still
    // hold the reference settings() gave it.
    std::vector<std::unique_ptr<Settings>> retired;
};

Installed& installed() {
    static Installed* const slot = new Installed();
    return *slot;
}

// Who hears of changes (onSettingsChanged), and whether a call to them is on
// its way to the main thread.
struct Watchers {
    std::mutex mu;  // guards list
    std::vector<std::weak_ptr<std::function<void()>>> list;
    std::atomic<bool> queued{false};
};

Watchers& watchers() {
    static Watchers* const w = new Watchers();
    return *w;
}

// Lets the next change queue a call again once this one ran, and also when
// the main queue dropped it unrun (an application that went away).
struct QueuedMark {
    QueuedMark() = default;
    QueuedMark(const QueuedMark&) = delete;
    QueuedMark& operator=(const QueuedMark&) = delete;
    ~QueuedMark() { watchers().queued.store(false, std::memory_order_release); }
};

void runWatchers() {
    Watchers& w = watchers();
    // Cleared first: a write made by a watcher queues another call.
    w.queued.store(false, std::memory_order_release);
    std::vector<std::shared_ptr<std::function<void()>>> live;
    {
        std::lock_guard lock(w.mu);
        std::erase_if(w.list, [](const auto& p) { return p.expired(); });
        for (const auto& p : w.list) {
            if (auto fn = p.lock()) live.push_back(std::move(fn));
        }
    }
    for (const auto& fn : live) (*fn)();
}

// After every change: one call to the watchers on the main thread, shared by
// every change that lands before it runs. A store's lock may be held here,
// so the watchers only run later.
void notifyWatchers() {
    Watchers& w = watchers();
    {
        std::lock_guard lock(w.mu);
        if (w.list.empty()) return;
    }
    if (w.queued.exchange(true, std::memory_order_acq_rel)) return;
    auto mark = std::make_shared<QueuedMark>();
    dispatchMain([mark] { runWatchers(); });
}

}  // namespace

OVIK_FRAME_PATH uint64_t settingsGeneration() {
    return g_generation.load(std::memory_order_acquire);
}

OVIK_FRAME_PATH uint64_t settingsInstalls() {
    return g_installs.load(std::memory_order_acquire);
}

std::shared_ptr<void> onSettingsChanged(std::function<void()> fn) {
    auto handle = std::make_shared<std::function<void()>>(std::move(fn));
    Watchers& w = watchers();
    std::lock_guard lock(w.mu);
    std::erase_if(w.list, [](const auto& p) { return p.expired(); });
    w.list.push_back(handle);
    return handle;
}

uint64_t Settings::generation() const {
    return settingsGeneration();
}

void Settings::bumpGeneration() {
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    notifyWatchers();
}

bool Settings::boolean(const std::string& key, bool def) const {
    return asBool(value(key)).value_or(def);
}

double Settings::number(const std::string& key, double def) const {
    return asDouble(value(key)).value_or(def);
}

int64_t Settings::integer(const std::string& key, int64_t def) const {
    return asInteger(value(key)).value_or(def);
}

std::string Settings::text(const std::string& key, const std::string& def) const {
    return asText(value(key)).value_or(def);
}

std::optional<std::string> Settings::text(const std::string& key) const {
    return asText(value(key));
}

Settings& settings() {
    Installed& in = installed();
    {
        std::lock_guard lock(in.mu);
        if (in.current) return *in.current;
    }
    // Made without the lock: making a store may wait for another store's
    // writer, which asks whether its store is the installed one.
    std::unique_ptr<Settings> made = makeIniSettings(defaultSettingsPath());
    std::lock_guard lock(in.mu);
    if (!in.current) {
        in.current = std::move(made);
    } else {
        in.retired.push_back(std::move(made));  // another thread was first
    }
    return *in.current;
}

void installSettings(std::unique_ptr<Settings> s) {
    if (!s) return;
    Installed& in = installed();
    Settings* replaced = nullptr;
    {
        std::lock_guard lock(in.mu);
        replaced = in.current.get();
        if (in.current) in.retired.push_back(std::move(in.current));
        in.current = std::move(s);
        g_installs.fetch_add(1, std::memory_order_acq_rel);
        g_generation.fetch_add(1, std::memory_order_acq_rel);
        notifyWatchers();
    }
    // What the replaced store still holds reaches its file now, not at some
    // moment after its owner moved on (a test removing its folder).
    if (replaced != nullptr) (void)replaced->flush(kFlushBound);
}

bool flushSettings() {
    Settings* current = nullptr;
    {
        Installed& in = installed();
        std::lock_guard lock(in.mu);
        current = in.current.get();
    }
    // Stores are never destroyed, so the pointer stays good without the lock.
    return current == nullptr || current->flush(kFlushBound);
}

std::unique_ptr<Settings> makeIniSettings(const std::string& path, SettingsLog log,
                                          IniSettingsOptions options) {
    return std::make_unique<IniSettings>(path, std::move(log), std::move(options));
}

std::string defaultSettingsPath() {
    // The generic config folder (~/.config), not ConfigLocation: the latter
    // adds the organisation and application names once a QCoreApplication
    // sets them, and the file must not move with that.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QStringLiteral(".");
    return (base + QStringLiteral("/Ovik/Ovik.ini")).toStdString();
}

std::unique_ptr<Settings> makeMemorySettings() {
    return std::make_unique<MemorySettings>();
}

}  // namespace ovik::platform
