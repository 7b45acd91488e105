#include "calibrate/calib_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/bounded_file.h"

namespace ovik::CalibFile {

namespace {

std::string errnoText(int err) {
    return std::error_code(err, std::generic_category()).message();
}

// Is the file at `path` (a regular file) a calibration at all? A file that
// cannot be read whole or is not a JSON object is not, and must be kept.
bool looksDamaged(const std::filesystem::path& path) {
    const platform::FileRead read = platform::readBoundedFile(path, platform::fileCap::calibration);
    if (!read) return read.problem != platform::FileProblem::missing;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(read.bytes.data(), static_cast<qsizetype>(read.bytes.size())));
    return !doc.isObject();
}

// A free name beside `path` for keeping a damaged file: the date and time,
// and a number when that name is taken.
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

// Writes `bytes` to a new temporary file in `dir` and flushes it to disk;
// the file's path, or the reason it failed.
struct Temp {
    std::string path;
    std::string error;
};
Temp writeTemp(const std::filesystem::path& dir, const std::string& name,
               const std::string& bytes) {
    std::string pattern = (dir / ("." + name + ".tmp-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return {{}, "无法在 " + dir.string() + " 里写文件: " + errnoText(errno)};
    const std::string path(buf.data());
    size_t done = 0;
    int err = 0;
    while (err == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The file is readable like any other in the data folder.
    if (err == 0 && ::fchmod(fd, 0644) != 0) err = errno;
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(path.c_str());
        return {{}, "写入 " + path + " 失败: " + errnoText(err)};
    }
    return {path, {}};
}

void syncFolder(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string text(const Contents& c) {
    QJsonObject codes;
    for (const auto& [slot, code] : c.slotCodes) {
        codes.insert(QString::number(slot), static_cast<qint64>(code));
    }
    QJsonObject root;
    root.insert(QStringLiteral("board"), QString::fromStdString(c.board));
    root.insert(QStringLiteral("title"), QString::fromStdString(c.title));
    root.insert(QStringLiteral("time"), QString::fromStdString(c.time));
    root.insert(QStringLiteral("slots"), codes);
    // QJsonObject keeps its keys sorted, so the text comes out sorted too.
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

Result write(const std::filesystem::path& target, const Contents& c) {
    Result r;
    const std::filesystem::path dir = target.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        r.error = "无法创建文件夹 " + dir.string() + ": " + ec.message();
        return r;
    }

    struct stat st {};
    bool previous = false;
    if (::lstat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            r.error = target.string() + " 已被别的东西占用(不是普通文件),没有覆盖它";
            return r;
        }
        previous = true;
    } else if (errno != ENOENT) {
        r.error = "无法查看 " + target.string() + ": " + errnoText(errno);
        return r;
    }

    const Temp temp = writeTemp(dir, target.filename().string(), text(c));
    if (temp.path.empty()) {
        r.error = temp.error;
        return r;
    }

    if (previous && looksDamaged(target)) {
        const std::string aside = asideName(target.string());
        if (aside.empty() || ::rename(target.c_str(), aside.c_str()) != 0) {
            const int err = errno;
            ::unlink(temp.path.c_str());
            r.error = "无法把损坏的 " + target.string() + " 移到一边: " + errnoText(err);
            return r;
        }
        r.keptAside = aside;
    }

    if (::rename(temp.path.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.path.c_str());
        r.error = "无法写入 " + target.string() + ": " + errnoText(err);
        return r;
    }
    syncFolder(dir);
    r.ok = true;
    return r;
}

}  // namespace ovik::CalibFile
