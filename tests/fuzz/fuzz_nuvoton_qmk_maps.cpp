// The unit maps of the QMK boards and the Nuvoton model table are read from
// the resource folder, where a user may edit them: every reader must take any JSON
// (and anything that is not JSON) calmly.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>

#include "drivers/nuvoton/nuvoton_model_table.h"
#include "drivers/qmk/qmk_proto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!doc.isObject()) return 0;
    const QJsonObject root = doc.object();
    const ovik::KeySlots reference = {ovik::KeySlot{0, "ref", 0, ovik::Rect{4, 4, 640, 230}}};
    (void)ovik::QmkUnitMap::keysOf(root, reference);
    (void)ovik::QmkUnitMap::stripOf(root);
    const ovik::Nuvoton::Table table = ovik::Nuvoton::parseTable(root);
    for (const auto& [name, keys] : table.layouts) {
        (void)ovik::Nuvoton::extras(ovik::Nuvoton::keys(name, table, reference));
    }
    for (const auto& [id, model] : table.models) {
        (void)ovik::Nuvoton::title({id, model.first, model.second});
        (void)ovik::Nuvoton::idOfText(id);
    }
    return 0;
}
