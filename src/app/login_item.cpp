/*
 * Writes, removes and reads the autostart entry that starts the program at login. Callers on the
 * main thread get a cached answer from enabled(), while refresh() queues the disk read on a serial
 * queue and readInBackground() stores the result and reports a change. The cache, its time, the
 * busy and again flags and the change callback are shared between threads under lock_, which is
 * never held during a disk read or while the callback is handed over.
 */
#include "app/login_item.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <cerrno>
#include <system_error>

#include "platform/files/bounded_file.h"
#include "platform/files/errno_text.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"
#include "platform/threads/thread_util.h"

namespace ovik {

namespace {

std::string runningProgram() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationFilePath().toStdString();
    }
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

bool validUtf8(const std::string& s) {
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is taken.
    const QString decoded = dec(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    return !dec.hasError();
}

// Dropping a trailing '\r' lets entries with CRLF line ends match the exact comparisons in
// entry().
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

}  // namespace

LoginItem& LoginItem::shared() {
    static LoginItem item([] {
        Env env;
        QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
        env.autostartDir = std::filesystem::path(config.toStdString()) / "autostart";
        env.program = runningProgram;
        return env;
    }());
    return item;
}

LoginItem::LoginItem(Env env)
    : env_(std::move(env)),
      clock_(env_.clock ? *env_.clock : platform::Clock::system()),
      q_(std::make_unique<platform::SerialQueue>("ovik.loginitem")) {
    q_->async([] { (void)platform::setCurrentThreadPriority(platform::ThreadPriority::batch); });
}

// The queue is the last member, so it is the first to go: it finishes its
// reads while every field they touch still exists, and refuses new ones.
LoginItem::~LoginItem() = default;

// Builds the Exec value in two passes, quoting first and escaping the string second; the order
// matters because the second pass must also double the backslashes the first one added. A $
// becomes \$ and then \\$, a single backslash ends up as four, and 50% becomes 50%%. A path that
// is empty, not UTF-8 or holds a control character gives none, so a line break can never add a
// line to the entry.
std::optional<std::string> LoginItem::execValue(const std::string& program) {
    if (program.empty() || !validUtf8(program)) return std::nullopt;
    std::string quoted = "\"";
    for (unsigned char c : program) {
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        switch (c) {
            case '"':
            case '`':
            case '$':
            case '\\':
                quoted += '\\';
                quoted += char(c);
                break;
            case '%':
                // A single % starts a field code.
                quoted += "%%";
                break;
            default:
                quoted += char(c);
        }
    }
    quoted += '"';
    // The entry's string values escape backslashes once more.
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::optional<std::string> LoginItem::desktopEntry(const std::string& program) {
    const auto exec = execValue(program);
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Ovik\n"
           "Exec=" +
           *exec +
           "\n"
           "Icon=org.ovik.Ovik\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Tells a missing entry (none) from one that is there but switched off or unreadable (off). A
// probe in env_ replaces the file and can answer only on or none.
LoginItem::Entry LoginItem::entry() const {
    if (env_.probe) return env_.probe() ? Entry::on : Entry::none;
    // The entry is read like any outside file: a pipe or a folder in its
    // place, or a huge file, counts as off and never blocks.
    const platform::FileRead read =
        platform::readBoundedFile(file(), platform::fileCap::loginEntry);
    if (read.problem == platform::FileProblem::missing) return Entry::none;
    if (!read) return Entry::off;
    bool inEntry = false;
    size_t start = 0;
    while (start < read.bytes.size()) {
        size_t end = read.bytes.find('\n', start);
        if (end == std::string::npos) end = read.bytes.size();
        const std::string line = trimmed(read.bytes.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            // Each group header sets this anew, so a Hidden=true under another group, such as an
            // action's, is ignored.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        if (line == "Hidden=true") return Entry::off;
        if (line == "X-GNOME-Autostart-enabled=false") return Entry::off;
    }
    return Entry::on;
}

// Runs work on the queue, after the jobs already there; the function it returns is then handed to
// the main thread. An empty one means there is nothing to hand back.
void LoginItem::background(std::function<std::function<void()>()> work) {
    q_->async([this, work = std::move(work)] {
        platform::assertNotMainThread();
        std::function<void()> then = work();
        if (!then) return;
        if (env_.toMain) {
            env_.toMain(std::move(then));
        } else {
            platform::dispatchMain(std::move(then));
        }
    });
}

LoginItem::Result LoginItem::registerItem() {
    // Without a program source the path is empty, which desktopEntry refuses, so nothing on disk
    // is touched.
    const std::string program = env_.program ? env_.program() : std::string();
    const auto text = desktopEntry(program);
    if (!text) return {false, "程序路径写不进启动项: " + program};
    std::error_code ec;
    std::filesystem::create_directories(env_.autostartDir, ec);
    if (ec) {
        return {false, "建不了文件夹 " + env_.autostartDir.string() + ":" +
                           platform::errnoText(ec.value())};
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves the
    // previous entry whole. It also remembers a failed write, which then makes commit fail.
    QSaveFile out(QString::fromStdString(file().string()));
    // Cleared so that a stale value is not reported; if the failure sets no errno, the message
    // falls back to EIO.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly)) {
        return {false, "写不进 " + file().string() + ":" + platform::errnoText(errno ? errno : EIO)};
    }
    out.write(text->data(), static_cast<qint64>(text->size()));
    errno = 0;
    if (!out.commit()) {
        return {false, "写不进 " + file().string() + ":" + platform::errnoText(errno ? errno : EIO)};
    }
    return {};
}

LoginItem::Result LoginItem::unregisterItem() {
    std::error_code ec;
    // Removing an entry that does not exist is no error, so switching off twice succeeds.
    std::filesystem::remove(file(), ec);
    if (ec) return {false, "删不掉 " + file().string() + ":" + platform::errnoText(ec.value())};
    return {};
}

// Never waits for the disk: an old value is returned as it is while a new read is queued, and
// before the first result the answer is false.
bool LoginItem::enabled() {
    std::optional<bool> cached;
    double at = 0;
    {
        std::lock_guard g(lock_);
        cached = cached_;
        at = at_;
    }
    if (!cached || clock_.now() - at > kCacheFor) refresh();
    return cached.value_or(false);
}

// Keeps at most one read pending. Calls made meanwhile only set again_, since that read may
// already have passed the file: three such calls lead to one more read, not three.
void LoginItem::refresh() {
    {
        std::lock_guard g(lock_);
        if (busy_) {
            again_ = true;
            return;
        }
        busy_ = true;
    }
    q_->async([this] { readInBackground(); });
}

void LoginItem::readInBackground() {
    platform::assertNotMainThread();
    // Read before taking lock_, so a slow disk does not hold up enabled() on the main thread.
    const bool now = systemEnabled();
    bool changed = false;
    bool again = false;
    std::function<void()> onChange;
    {
        std::lock_guard g(lock_);
        // The first result is not a change, as there is nothing to compare it with. A value stored
        // by set() does count as the old one, so a read that confirms it stays silent.
        changed = cached_.has_value() && *cached_ != now;
        cached_ = now;
        at_ = clock_.now();
        // Must be cleared before the refresh() below, which would otherwise just set again_ and
        // queue nothing.
        busy_ = false;
        again = again_;
        again_ = false;
        onChange = onChange_;
    }
    if (changed && onChange) {
        if (env_.toMain) {
            env_.toMain(std::move(onChange));
        } else {
            platform::dispatchMain(std::move(onChange));
        }
    }
    if (again) refresh();
}

// Reads on the calling thread and so may block on the disk. The cache is updated without calling
// the change callback.
bool LoginItem::readNow() {
    const bool now = systemEnabled();
    set(now);
    return now;
}

void LoginItem::set(bool on) {
    std::lock_guard g(lock_);
    cached_ = on;
    at_ = clock_.now();
}

void LoginItem::waitForReads() {
    // A read that asks for one more queues it before it ends, so one turn of
    // the queue per pending read is enough.
    for (;;) {
        if (!q_->sync([] {})) return;
        std::lock_guard g(lock_);
        if (!busy_) return;
    }
}

void LoginItem::setOnChange(std::function<void()> fn) {
    platform::assertMainThread();
    // The queue copies the callback under the same lock; a copy taken before this call may still
    // run after it.
    std::lock_guard g(lock_);
    onChange_ = std::move(fn);
}

}  // namespace ovik
