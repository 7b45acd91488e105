// Key-map files are read from the resource folder and from user folders: every reader
// of their forms must take any JSON (and anything that is not JSON) calmly.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <vector>

#include "boards/key_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (doc.isArray()) {
        std::vector<QJsonObject> entries;
        for (const QJsonValue& v : doc.array()) {
            if (v.isObject()) entries.push_back(v.toObject());
        }
        const ovik::KeySlots keys = ovik::KeyMap::fromList(entries);
        (void)ovik::KeyMap::fromF98(entries);
        (void)ovik::KeyMap::rescaled(keys, keys);
    } else if (doc.isObject()) {
        (void)ovik::KeyMap::fromTemplate(doc.object());
        (void)ovik::KeyMap::extraOf(doc.object());
    }
    return 0;
}
