#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/bounded_file.h"
#include "platform/frame_path.h"
#include "platform/main_queue.h"

namespace ovik::platform {

namespace {

// QSettings reads '/' and '\' in a key as group separators (and folds "a//b"
// into "a/b"), so such keys would not come back as they were written. Our keys
// are flat names; escape those characters (and the escape character itself)
// before they reach QSettings, and undo it when listing keys.
QString encodeKey(const std::string& key) {
    QString out;
    const QString in = QString::fromStdString(key);
    out.reserve(in.size());
    for (QChar c : in) {
        if (c == u'%') {
            out += QStringLiteral("%25");
        } else if (c == u'/') {
            out += QStringLiteral("%2F");
        } else if (c == u'\\') {
            out += QStringLiteral("%5C");
        } else {
            out += c;
        }
    }
    return out;
}

std::string decodeKey(const QString& stored) {
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'%' && i + 2 < stored.size()) {
            const QString code = stored.mid(i + 1, 2).toUpper();
            if (code == u"25") {
                out += u'%';
                i += 2;
                continue;
            }
            if (code == u"2F") {
                out += u'/';
                i += 2;
                continue;
            }
            if (code == u"5C") {
                out += u'\\';
                i += 2;
                continue;
            }
        }
        out += stored[i];
    }
    return out.toStdString();
}

// Lines a settings file may hold: blank, a comment, a group header, or a
// key with its value. Anything else did not parse, and QSettings would drop
// it silently at the next write.
bool everyLineParses(const std::string& bytes) {
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() &&
               (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        const bool ok = line.empty() || line.front() == ';' || line.front() == '#' ||
                        (line.front() == '[' && line.back() == ']') ||
                        line.find('=') != std::string_view::npos;
        if (!ok) return false;
        start = end + 1;
    }
    return true;
}

// A name beside `path` for keeping a file aside: the date and time, and a
// number when that name is taken.
std::string asideName(const std::string& path) {
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    const std::string base = path + ".damaged-" + stamp;
    std::string name = base;
    for (int n = 1; n < 1000; ++n) {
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

class IniSettings final : public Settings {
  public:
    IniSettings(const std::string& path, SettingsLog log) : path_(path), log_(std::move(log)) {
        // Nothing but a regular file of sensible size is handed to QSettings:
        // it would block for ever on a pipe and read a huge file whole.
        const FileRead read = readBoundedFile(path_, fileCap::settings);
        if (read.problem && *read.problem != FileProblem::missing) {
            report("[设置] 设置文件" + std::string(describe(*read.problem)) +
                   ",本次用默认值: " + path_);
            return;
        }
        open();
        if (read && (store_->status() != QSettings::NoError || !everyLineParses(read.bytes))) {
            damaged_ = true;
            report("[设置] 设置文件有读不懂的行: " + path_);
        }
    }

    QVariant value(const std::string& key) const override {
        if (key.empty()) return {};
        std::lock_guard lock(mu_);
        return store_ ? store_->value(encodeKey(key)) : QVariant();
    }
    void setValue(const std::string& key, const QVariant& v) override {
        if (key.empty()) return;
        std::lock_guard lock(mu_);
        if (!readyToWrite()) return;
        renewAfterFailure();
        store_->setValue(encodeKey(key), v);
        // Written through at once, so a crash loses nothing.
        synced();
        bumpGeneration();
    }
    void remove(const std::string& key) override {
        if (key.empty()) return;
        std::lock_guard lock(mu_);
        if (!readyToWrite()) return;
        renewAfterFailure();
        store_->remove(encodeKey(key));
        synced();
        bumpGeneration();
    }
    std::string file() const override { return path_; }
    std::optional<std::string> writeProblem() const override {
        std::lock_guard lock(mu_);
        return writeProblem_;
    }
    bool contains(const std::string& key) const override {
        if (key.empty()) return false;
        std::lock_guard lock(mu_);
        return store_ && store_->contains(encodeKey(key));
    }
    std::vector<std::string> keys() const override {
        std::vector<std::string> out;
        {
            std::lock_guard lock(mu_);
            if (!store_) return out;
            const QStringList all = store_->allKeys();
            out.reserve(all.size());
            for (const QString& k : all) out.push_back(decodeKey(k));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    void open() {
        store_ = std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
    }

    void report(const std::string& line) const {
        if (log_) log_(line);
    }

    // Writes what QSettings holds and notes whether it reached the file.
    // mu_ held.
    void synced() {
        store_->sync();
        if (store_->status() == QSettings::NoError) {
            if (writeProblem_) report("[设置] 设置文件又能写了: " + path_);
            writeProblem_.reset();
            return;
        }
        if (!writeProblem_) report("[设置] 设置文件写不进去: " + path_);
        writeProblem_ = "没有写入的权限或地方";
        afresh_ = true;
    }

    // QSettings keeps its first error for good: after a failed write, the
    // next one goes through a fresh instance that takes every value this
    // run holds over what the file has. mu_ held.
    void renewAfterFailure() {
        if (!afresh_ || !store_) return;
        afresh_ = false;
        auto fresh =
            std::make_unique<QSettings>(QString::fromStdString(path_), QSettings::IniFormat);
        for (const QString& k : store_->allKeys()) fresh->setValue(k, store_->value(k));
        store_ = std::move(fresh);
    }

    // Before anything is written: what stands at the path and cannot be read
    // is moved aside, and a file with lines that did not parse is copied
    // aside, so the write never destroys what the user had. False when that
    // cannot be done; the write is then skipped. mu_ held.
    bool readyToWrite() {
        const std::optional<FileProblem> problem = checkBoundedFile(path_, fileCap::settings);
        if (problem && *problem != FileProblem::missing) {
            const std::string aside = asideName(path_);
            if (aside.empty() || ::rename(path_.c_str(), aside.c_str()) != 0) {
                if (!refusedLogged_) report("[设置] 设置文件挪不开,不写入: " + path_);
                refusedLogged_ = true;
                writeProblem_ = "读不出来的旧文件挪不开，为了不覆盖它，什么都不往里写";
                return false;
            }
            report("[设置] 设置文件" + std::string(describe(*problem)) + ",已移到 " + aside);
            damaged_ = false;
            // What was read from the old file goes with it.
            store_.reset();
        } else if (damaged_ && !problem) {
            const FileRead read = readBoundedFile(path_, fileCap::settings);
            const std::string aside = asideName(path_);
            if (!read || aside.empty() || !writeNew(aside, read.bytes)) {
                if (!refusedLogged_) report("[设置] 设置文件备份失败,不写入: " + path_);
                refusedLogged_ = true;
                writeProblem_ = "有读不懂的行的旧文件备份不了，为了不覆盖它，什么都不往里写";
                return false;
            }
            report("[设置] 设置文件有读不懂的行,原文件已备份到 " + aside);
            damaged_ = false;
        }
        if (problem == FileProblem::missing) damaged_ = false;  // nothing left to keep
        if (!store_) open();
        return true;
    }

    const std::string path_;
    const SettingsLog log_;
    mutable std::mutex mu_;  // guards store_, damaged_, refusedLogged_, writeProblem_
                             // (QSettings is not thread-safe per instance)
    // Null while the file at the path could not be read: reads give the
    // defaults until the first write moves it aside.
    std::unique_ptr<QSettings> store_;
    bool damaged_ = false;  // the file has lines QSettings would drop
    bool refusedLogged_ = false;
    std::optional<std::string> writeProblem_;  // why the last write did not reach the file
    bool afresh_ = false;  // store_ failed a write: the next goes through a fresh one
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
    std::lock_guard lock(in.mu);
    if (!in.current) in.current = makeIniSettings(defaultSettingsPath());
    return *in.current;
}

void installSettings(std::unique_ptr<Settings> s) {
    if (!s) return;
    Installed& in = installed();
    std::lock_guard lock(in.mu);
    if (in.current) in.retired.push_back(std::move(in.current));
    in.current = std::move(s);
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    notifyWatchers();
}

std::unique_ptr<Settings> makeIniSettings(const std::string& path, SettingsLog log) {
    return std::make_unique<IniSettings>(path, std::move(log));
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
