/*
 * Builds the diagnostic text from an Inputs and keeps it on disk through a one-slot mailbox.
 * post() puts the newest text into the slot and queues at most one job; that job runs drain(),
 * which takes the slot's content, calls write() and tells the waiting outcomes. write() checks
 * what stands at the path before replacing it and notes the new file's identity, which
 * stillWritten() later compares to spare an unchanged text. flush() runs the same drain() and
 * reports the last result.
 */
#include "app/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/files/runtime_dir.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/store_file.h"

namespace ovik::StateFile {

namespace {

std::string boolText(bool b) {
    return b ? "true" : "false";
}

std::string format(const char* fmt, double a, double b, double c, double d) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

Written writtenOf(const struct stat& st) {
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec)};
}


}  // namespace

std::string text(const Inputs& in) {
    std::vector<std::string> lines;
    std::string title = "title=";
    for (size_t i = 0; i < in.display.size(); ++i) {
        const Reading& r = in.display[i];
        if (i > 0) title += " ";
        title += (r.isMouse ? "M" : "K") + std::to_string(r.percent) + "%";
        if (r.stale) title += "(旧)";
    }
    lines.push_back(title);
    for (const Reading& r : in.display) {
        // The cast drops the fraction: now 100.9 with updated 98.0 gives 2.9, shown as age=2s.
        const auto age = static_cast<long long>(in.now - r.updated);
        lines.push_back(r.name + "\t" + std::to_string(r.percent) + "%\t" + r.detail.value_or("-") +
                        "\tstale=" + boolText(r.stale) + "\tage=" + std::to_string(age) + "s");
    }
    lines.push_back("scanning=" + boolText(in.scanning));
    lines.push_back("设备权限=" + boolText(in.access));
    lines.push_back("改键权限=" + in.remapAccess);
    lines.push_back(std::string("开机启动=") + (in.login ? "已开" : "未开"));
    lines.push_back("hid诊断: " + in.hidDiag);
    lines.push_back("迈从诊断: " + in.mchoseDiag);
    lines.push_back("狼蛛诊断: " + in.aulaDiag);
    for (const LightsLine& l : in.lights) {
        lines.push_back("灯效[" + l.title + "]: " + l.statusLine +
                        "  发送通道=" + (l.connected ? "已连接" : "未连接"));
    }
    if (in.mouse) {
        lines.push_back("鼠标 Logo 灯: " + in.mouse->conn.value_or("-") +
                        " 跟随=" + boolText(in.mouse->on) + " " + in.mouse->status);
    }
    lines.push_back("K20 GT: " + in.speakerDump);
    lines.push_back(format("按键空闲: K99 %.0fs / 阈值 %.0fs   F98 %.0fs / 阈值 %.0fs", in.k99Idle,
                           in.k99Limit, in.f98Idle, in.f98Limit));
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\n";
        out += lines[i];
    }
    return out;
}

std::filesystem::path defaultPath() {
    const auto dir = platform::runtimeDir();
    return dir ? *dir / kFileName : std::filesystem::path();
}

bool stillWritten(const std::filesystem::path& path, const Written& w) {
    struct stat st {};
    // lstat() looks at the name itself, so a link to the very same file does not count as it.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && writtenOf(st) == w;
}

WriteResult write(const std::filesystem::path& path, const std::string& text, Written* written) {
    if (path.empty()) return WriteResult::refused;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return WriteResult::refused;
    } else if (errno != ENOENT) {
        return WriteResult::failed;
    }
    // The run-time folder comes with the session: when it is gone, so is
    // the reader, and no folder is made in its place.
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return WriteResult::failed;
    // A fresh private file replaces the name itself: a link put there
    // meanwhile is replaced, not followed, and someone else's file in a
    // sticky folder cannot be replaced at all. The file lives in memory and
    // is rewritten every few seconds: no flush to a disk.
    StoreFile::WriteOptions o;
    o.followLink = false;
    o.durable = false;
    if (!StoreFile::writeAtomic(path, text, o).ok()) return WriteResult::failed;
    // The replacement is a new file with its own inode, so its identity can only be read now;
    // `written` is filled only when the result is ok.
    if (written != nullptr) {
        struct stat mine {};
        if (::lstat(path.c_str(), &mine) != 0) return WriteResult::failed;
        *written = writtenOf(mine);
    }
    return WriteResult::ok;
}

// Shared with each queued job through a shared_ptr, so a job still waiting keeps it alive after
// the Writer is gone.
struct Writer::State {
    explicit State(Options o) : options(o) {}
    const Options options;
    std::mutex mu;  // guards pending, outcomes, scheduled, writes, lastOk; never held across the write
    std::optional<std::pair<std::filesystem::path, std::string>> pending;
    std::vector<Outcome> outcomes;  // of the texts the pending one took the place of
    bool scheduled = false;         // a write waits on the queue
    uint64_t writes = 0;
    // True at the start, so a flush() with nothing ever posted reports success.
    bool lastOk = true;
    // What the last write left at its path (only the draining thread).
    struct Last {
        std::filesystem::path path;
        std::string text;
        Written written;
    };
    std::optional<Last> last;

    // Writes the newest pending text until none is left.
    void drain() {
        for (;;) {
            std::pair<std::filesystem::path, std::string> next;
            std::vector<Outcome> told;
            {
                // Finding the slot empty and clearing `scheduled` share one lock: a post() between
                // the two would otherwise see a job still due, queue none, and leave its text
                // lying.
                std::lock_guard lock(mu);
                if (!pending) {
                    scheduled = false;
                    return;
                }
                next = std::move(*pending);
                // A moved-from optional still holds a value; without the reset the loop would
                // never end.
                pending.reset();
                told.swap(outcomes);
            }
            bool ok = false;
            bool wrote = false;
            // The comparisons in memory come first, the look at the disk last. A file deleted
            // meanwhile is written again even when the text is the same.
            if (options.keepUnchanged && last && last->path == next.first &&
                last->text == next.second && stillWritten(next.first, last->written)) {
                ok = true;
            } else {
                Written w;
                ok = write(next.first, next.second, &w) == WriteResult::ok;
                wrote = ok;
                if (ok) {
                    last = Last{std::move(next.first), std::move(next.second), w};
                } else {
                    // After a failure nothing is known of the file, so the same text is written
                    // next time and not taken as kept.
                    last.reset();
                }
            }
            {
                std::lock_guard lock(mu);
                if (wrote) ++writes;
                lastOk = ok;
            }
            // Told without the lock, so an outcome may call post(); this loop then picks up that
            // text.
            for (const Outcome& o : told) o(ok);
        }
    }
};

Writer::Writer(platform::SerialQueue& queue) : Writer(queue, Options{}) {}

Writer::Writer(platform::SerialQueue& queue, Options options)
    : queue_(queue), state_(std::make_shared<State>(options)) {}

void Writer::post(std::filesystem::path path, std::string text, Outcome outcome) {
    bool schedule = false;
    {
        std::lock_guard lock(state_->mu);
        // Texts A, B and C posted before the job runs leave only C here, while their three
        // outcomes are all told of that one write.
        state_->pending.emplace(std::move(path), std::move(text));
        if (outcome) state_->outcomes.push_back(std::move(outcome));
        schedule = !state_->scheduled;
        state_->scheduled = true;
    }
    // A queue that takes no more work drops this; flush() writes instead.
    if (schedule) queue_.async([state = state_] { state->drain(); });
}

bool Writer::flush() {
    // On the queue's own thread a sync() would wait for itself, so the drain runs directly. A job
    // queued earlier then finds the slot empty and just ends.
    if (queue_.isCurrent() || !queue_.sync([state = state_] { state->drain(); })) {
        state_->drain();
    }
    std::lock_guard lock(state_->mu);
    return state_->lastOk;
}

uint64_t Writer::writes() const {
    std::lock_guard lock(state_->mu);
    return state_->writes;
}

Writer& writer() {
    // Never deleted, so a post() during the exit's static destruction still finds it. Default
    // options: an unchanged text is rewritten too.
    static Writer* w = new Writer(platform::sharedQueue("ovik.state"));
    return *w;
}

std::string memoryLine(double footprintMB, const std::string& ports, int threads) {
    char buf[64];
    // Only the fixed start goes through the buffer; `ports` is appended as a string and may be
    // longer.
    std::snprintf(buf, sizeof buf, "[诊断] 内存 %.0f MB  ", footprintMB);
    return std::string(buf) + ports + "  线程 " + std::to_string(threads);
}

}  // namespace ovik::StateFile
