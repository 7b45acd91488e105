#include "presets/store_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <vector>

#include "platform/files/bounded_file.h"

namespace ovik {

StoreFile::WriteResult StoreWriter::write(const std::string& bytes) {
    using StoreFile::WriteOutcome;
    if (blocked) {
        return {WriteOutcome::failed, "读不出来的旧文件没能挪开，为了不覆盖它，什么都不往里写"};
    }
    if (bytes.empty()) return {WriteOutcome::failed, "编码失败"};
    // The reader refuses what passes the cap: such a file is never made.
    if (!fits(bytes.size())) return {WriteOutcome::failed, fullText};
    if (copyFirst) {
        const auto copy = StoreFile::copyAside(file, partialWhy);
        if (!copy) {
            return {WriteOutcome::failed, "读不出来的条目没能另存，为了不覆盖它们，什么都不往里写"};
        }
        copyFirst = false;
        copied = copy;
    }
    return StoreFile::writeAtomic(file, bytes);
}

DocumentsLoad loadDocuments(StoreWriter& writer, std::optional<StoreFile::Damage>& damage,
                            const std::string& entries,
                            const std::function<bool(const QJsonValue&)>& take) {
    writer.blocked = false;
    writer.copyFirst = false;
    writer.copied.reset();
    const auto read = platform::readBoundedFile(writer.file, writer.cap);
    std::string why;
    if (!read) {
        if (read.problem == platform::FileProblem::missing) return {};
        why = platform::describe(*read.problem);
    } else {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(read.bytes));
        if (!doc.isObject()) {
            why = "不是 JSON 对象";
        } else if (!doc.object().value("presets").isArray()) {
            why = "没有 presets 列表";
        } else {
            std::vector<std::string> skipped;
            int at = 0;
            for (const QJsonValue& v : doc.object().value("presets").toArray()) {
                ++at;
                if (take(v)) continue;
                const QJsonValue n = v.toObject().value("name");
                skipped.push_back(n.isString() ? "「" + n.toString().toStdString() + "」"
                                               : "第 " + std::to_string(at) + " 个");
            }
            if (skipped.empty()) return {true, false};
            std::string list;
            for (size_t i = 0; i < skipped.size() && i < 5; ++i) list += (i ? "、" : "") + skipped[i];
            if (skipped.size() > 5) list += " 等";
            const std::string partWhy = std::to_string(skipped.size()) + " 个" + entries +
                                        "读不出来（" + list + "），已跳过，其余的照常";
            writer.partialWhy = partWhy;
            // A copy made before of these very bytes is still the one (the
            // write after it failed): the next write only retries, and the
            // user is told of that copy.
            writer.copied = StoreFile::earlierCopy(writer.file, read.bytes);
            writer.copyFirst = !writer.copied;
            // Reported once per file: a later load of the same file adds nothing.
            if (damage && damage->why == partWhy && damage->partial &&
                damage->copy == writer.copied) {
                return {true, false};
            }
            damage = StoreFile::Damage{writer.file, partWhy, writer.copied, true};
            return {true, true};
        }
    }
    // Keep the user's file for them: the next save must not replace it.
    const auto copy = StoreFile::keepAside(writer.file, why);
    if (!copy) writer.blocked = true;
    damage = StoreFile::Damage{writer.file, why, copy};
    return {false, true};
}

}  // namespace ovik
