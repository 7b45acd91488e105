/*
 * Loads a table of names and descriptions from a JSON resource and looks names up in it.
 * taglineOf() goes through taglines(), whose first call reads the file under a size cap and hands
 * the text to parseTaglines(); later calls use the finished table.
 */
#include "lights/taglines.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"

namespace ovik::page {

namespace {
// A few hundred short lines; anything far larger is not ours.
constexpr size_t kTaglineCap = 1 << 20;
}  // namespace

TaglineTable parseTaglines(std::string_view json) {
    TaglineTable out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) continue;
        const QJsonObject o = v.toObject();
        const QJsonValue name = o.value(QStringLiteral("name"));
        const QJsonValue text = o.value(QStringLiteral("text"));
        if (!name.isString() || !text.isString()) continue;
        std::string n = name.toString().toStdString();
        std::string t = text.toString().toStdString();
        if (n.empty() || t.empty()) continue;
        // emplace() leaves an entry that is already there untouched, which is how the first of two
        // equal names wins.
        out.emplace(std::move(n), std::move(t));
    }
    return out;
}

const TaglineTable& taglines() {
    // The language runs this initialiser once even when several threads arrive together; the const
    // table is then read without a lock.
    static const TaglineTable table = [] {
        const platform::FileRead read =
            platform::readBoundedFile(platform::resDir() / "effect_taglines.json", kTaglineCap);
        return read ? parseTaglines(read.bytes) : TaglineTable{};
    }();
    return table;
}

std::string taglineOf(std::string_view name) {
    const auto& t = taglines();
    const auto it = t.find(name);
    return it == t.end() ? std::string() : it->second;
}

}  // namespace ovik::page
