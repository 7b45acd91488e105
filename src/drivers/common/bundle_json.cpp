/*
 * Resolves a bundle name to a file and parses it, giving up with nullopt at the first check that
 * fails.
 */
#include "drivers/common/bundle_json.h"

#include <QFile>
#include <QJsonDocument>
#include <filesystem>

namespace ovik::BundleJson {

std::optional<QJsonObject> object(const std::string& name, const KeyMap::Finder& finder) {
    const auto path = finder(name);
    if (!path) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(*path, ec);
    if (ec || size > kMaxBytes) return std::nullopt;
    QFile file(QString::fromStdString(path->string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Asks for one byte more than the limit, so a file that grew after the size check is still
    // noticed while the read stays bounded.
    const QByteArray bytes = file.read(qint64(kMaxBytes) + 1);
    if (bytes.size() > qint64(kMaxBytes)) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

}  // namespace ovik::BundleJson
