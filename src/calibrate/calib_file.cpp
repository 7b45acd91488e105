#include "calibrate/calib_file.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>

#include "platform/files/bounded_file.h"
#include "platform/files/store_damage.h"
#include "platform/files/store_file.h"

namespace ovik::CalibFile {

namespace {

// Is the file at `path` (a regular file) a calibration at all? A file that
// cannot be read whole or is not a JSON object is not, and must be kept.
// `bytes`: the file, when it was read whole.
std::optional<std::string> damageOf(const std::filesystem::path& path,
                                    std::optional<std::string>& bytes) {
    platform::FileRead read = platform::readBoundedFile(path, platform::fileCap::calibration);
    if (!read) {
        if (read.problem == platform::FileProblem::missing) return std::nullopt;
        return platform::describe(*read.problem);
    }
    bytes = std::move(read.bytes);
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size())));
    if (!doc.isObject()) return "不是 JSON 对象";
    return std::nullopt;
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

Result write(const std::filesystem::path& target, const Contents& c,
             const std::optional<std::filesystem::path>& keptBefore) {
    Result r;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        // A link is the user's way of keeping the file elsewhere: it is
        // written through when it leads to a calibration, and replaced
        // itself (its target kept as it is) when it does not.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            r.error = target.string() + " 已被别的东西占用(不是普通文件),没有覆盖它";
            return r;
        }
    } else if (errno != ENOENT && errno != ENOTDIR) {
        r.error = "无法查看 " + target.string() + ": " + StoreFile::describeError(errno);
        return r;
    }
    const std::string bytes = text(c);
    // The reader takes files up to its cap; a bigger one is never made.
    if (bytes.size() > platform::fileCap::calibration) {
        r.error = "校准数据太大，存不下";
        return r;
    }
    // A previous file that is no calibration keeps its bytes under a dated
    // name (a second link to it) before the new one takes its place.
    // A copy an earlier failed write made is still the one: the file did
    // not change since (also when the window that made it was closed).
    std::optional<std::filesystem::path> aside;
    std::optional<std::string> previous;
    if (const auto why = damageOf(target, previous)) {
        std::error_code ec;
        const bool kept =
            keptBefore && std::filesystem::exists(std::filesystem::symlink_status(*keptBefore, ec));
        if (kept) {
            aside = keptBefore;
        } else if (previous) {
            aside = StoreFile::earlierCopy(target, *previous);
        }
        if (!aside) aside = StoreFile::copyAside(target, *why);
        if (!aside) {
            r.error = "无法把损坏的 " + target.string() + " 另存一份，没有覆盖它";
            return r;
        }
        // Named where the user meets the stores, whatever becomes of the
        // window that asked for the write, until the window named it.
        if (!kept) {
            StoreFile::noteDamage(Calibration::damageKey(c.board), Calibration::damageWhat,
                                  StoreFile::Damage{target, *why, aside});
        }
    }
    if (aside) r.keptAside = aside->string();
    const StoreFile::WriteResult w = StoreFile::writeAtomic(target, bytes);
    if (!w.ok()) {
        r.error = "无法写入 " + target.string() + ": " + w.error;
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace ovik::CalibFile
