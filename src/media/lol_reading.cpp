/*
 * Parses one body into an LoLReading and keeps nothing between calls. The active player's health
 * is mandatory, and without it the whole body is refused; other fields fall back to absent or a
 * default. The names are gathered first because the search through allPlayers, which supplies
 * death and respawn time, compares against them.
 */
#include "media/lol_reading.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace ovik {

namespace {

const char* const kNameKeys[] = {"riotIdGameName", "summonerName", "riotId"};

// A finite JSON number (or a Bool as 0 and 1).
std::optional<double> num(const QJsonValue& v) {
    // Qt doesn't convert between the two types, so booleans need their own branch.
    if (v.isBool()) return v.toBool() ? 1.0 : 0.0;
    if (v.isDouble() && std::isfinite(v.toDouble())) return v.toDouble();
    return std::nullopt;
}

std::optional<std::string> text(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    return v.toString().toStdString();
}

}  // namespace

std::optional<LoLReading> readLoLBody(const std::string& body, size_t cap) {
    if (body.size() > cap) return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject top = doc.object();
    const QJsonObject ap = top.value("activePlayer").toObject();
    const QJsonObject cs = ap.value("championStats").toObject();
    const std::optional<double> cur = num(cs.value("currentHealth"));
    const std::optional<double> mx = num(cs.value("maxHealth"));
    // toObject() yields an empty object for a value of another type, so the lookups above are
    // harmless and the types can be checked here. A maximum of zero or less is refused because it
    // is the divisor below.
    if (!top.value("activePlayer").isObject() || !ap.value("championStats").isObject() || !cur ||
        !mx || *mx <= 0) {
        return std::nullopt;
    }
    LoLReading r;
    for (const char* key : kNameKeys) {
        const std::optional<std::string> t = text(ap.value(key));
        if (!t || t->empty()) continue;
        r.names.insert(*t);
        // A riot id is "name#tag": its first non-empty part names the player too.
        size_t start = 0;
        // "Ann#EU" adds "Ann" beside the full id. For "#EU" the first part is empty, so the search
        // moves past the '#' and adds "EU".
        while (start <= t->size()) {
            size_t end = t->find('#', start);
            if (end == std::string::npos) end = t->size();
            if (end > start) {
                r.names.insert(t->substr(start, end - start));
                break;
            }
            start = end + 1;
        }
    }
    const std::optional<double> rMax = num(cs.value("resourceMax"));
    const std::optional<double> rVal = num(cs.value("resourceValue"));
    // Without a positive maximum the mana stays absent, which differs from an empty bar at 0.
    if (rMax && *rMax > 0 && rVal) r.mana = std::clamp(*rVal / *rMax, 0.0, 1.0);

    QJsonObject me;
    bool haveMe = false;
    for (const QJsonValue& v : top.value("allPlayers").toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject p = v.toObject();
        for (const char* key : kNameKeys) {
            const std::optional<std::string> t = text(p.value(key));
            // The first entry sharing any name with the active player is taken.
            if (t && r.names.count(*t)) {
                me = p;
                haveMe = true;
                break;
            }
        }
        if (haveMe) break;
    }
    // If no entry matched, the player counts as alive and health comes from championStats.
    if (haveMe && me.value("isDead").isBool() && me.value("isDead").toBool()) {
        r.dead = true;
        r.hp = 0;
        r.respawnLeft = num(me.value("respawnTimer")).value_or(0);
    } else {
        r.hp = std::clamp(*cur / *mx, 0.0, 1.0);
    }
    const QJsonArray events = top.value("events").toObject().value("Events").toArray();
    for (const QJsonValue& v : events) {
        if (!v.isObject()) continue;
        const QJsonObject ev = v.toObject();
        const std::optional<double> idNum = num(ev.value("EventID"));
        // The limit keeps the cast within long long, where an overflow would be undefined. A
        // fraction is cut off: 7.9 becomes 7.
        if (!idNum || std::fabs(*idNum) > 9e15) continue;
        LoLReading::Event e;
        e.id = static_cast<long long>(*idNum);
        e.name = text(ev.value("EventName"));
        e.killer = text(ev.value("KillerName"));
        e.acer = text(ev.value("Acer"));
        e.dragonType = text(ev.value("DragonType"));
        e.killStreak = num(ev.value("KillStreak"));
        r.events.push_back(std::move(e));
    }
    return r;
}

}  // namespace ovik
