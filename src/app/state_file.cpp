#include "app/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/runtime_dir.h"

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

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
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
    std::string tmp = path.string() + ".XXXXXX";
    // A new file of our own with a name nobody could have prepared: created
    // exclusively, readable by us only (mkostemp makes it 0600 at most).
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return WriteResult::failed;
    bool ok = writeAll(fd, text);
    // The file keeps its identity through the rename below.
    struct stat mine {};
    if (ok && written != nullptr) ok = ::fstat(fd, &mine) == 0;
    ok = (::close(fd) == 0) && ok;
    // rename() replaces the name itself: a link put there meanwhile is
    // replaced, not followed, and someone else's file in a sticky folder
    // cannot be replaced at all.
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
        if (written != nullptr) *written = writtenOf(mine);
        return WriteResult::ok;
    }
    ::unlink(tmp.c_str());
    return WriteResult::failed;
}

std::string memoryLine(double footprintMB, const std::string& ports, int threads) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[诊断] 内存 %.0f MB  ", footprintMB);
    return std::string(buf) + ports + "  线程 " + std::to_string(threads);
}

}  // namespace ovik::StateFile
