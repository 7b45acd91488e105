// A zoned effect's definition arrives inside preset files and the custom
// effect store: any JSON value gives either nothing or a definition with at
// most eight zones, a known rest mode and a "#RRGGBB" rest colour, which,
// once written out, reads back the same every time.
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "presets/custom_def.h"

namespace {

bool isHexColour(const std::string& s) {
    if (s.size() != 7 || s[0] != '#') return false;
    for (size_t i = 1; i < 7; ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ovik::CustomDef;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QJsonValue v = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    const auto known = [](const std::string&) { return true; };
    std::vector<std::string> notes;
    const auto d = CustomDef::parse(v, "分区", known, notes);
    if (!d) return 0;
    if (d->zones.size() > static_cast<size_t>(CustomDef::maxZones)) std::abort();
    const auto& rests = CustomDef::rests();
    if (std::find(rests.begin(), rests.end(), d->rest) == rests.end()) std::abort();
    if (!isHexColour(d->restColor)) std::abort();
    // Writing rounds numbers, so the first write fixes the definition and
    // every later round trip must keep it as it is.
    std::vector<std::string> notes2;
    const auto once = CustomDef::parse(d->dict(), d->name, known, notes2);
    if (!once) std::abort();
    const auto twice = CustomDef::parse(once->dict(), once->name, known, notes2);
    if (!twice || !(*twice == *once)) std::abort();
    return 0;
}
