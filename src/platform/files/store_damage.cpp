/*
 * Turns damage notes into string lists stored one per store in the platform settings, and back
 * into UnseenDamage. damageNoteValue and decode are two halves of one positional format, so a
 * change to either must be matched in the other. No state is held here: each call goes to the
 * settings.
 */
#include "platform/files/store_damage.h"

#include <QStringList>
#include <QVariant>

#include "platform/files/settings.h"

namespace ovik::StoreFile {

namespace {

std::string keyOf(const std::string& store) {
    return std::string(kDamageKeyPrefix) + store;
}

// A note as the settings hold it: what, file, why, (when the file was
// moved or copied) where it went, and "partial" when only entries of it were
// skipped.
std::optional<UnseenDamage> decode(const std::string& store, const QVariant& v) {
    const QStringList parts = v.toStringList();
    // An invalid QVariant converts to an empty list, so a missing note ends here as well as a
    // malformed one.
    if (parts.size() < 3 || parts.size() > 5) return std::nullopt;
    UnseenDamage u;
    u.store = store;
    u.what = parts[0].toStdString();
    u.damage.file = parts[1].toStdString();
    u.damage.why = parts[2].toStdString();
    if (parts.size() >= 4 && !parts[3].isEmpty()) u.damage.copy = parts[3].toStdString();
    u.damage.partial = parts.size() == 5 && parts[4] == QStringLiteral("partial");
    // The raw value is kept because damageSeen passes it to removeIf to identify this very note.
    u.note = v;
    return u;
}

}  // namespace

std::string damageNoteKey(const std::string& store) {
    return keyOf(store);
}

QVariant damageNoteValue(const std::string& what, const Damage& d) {
    QStringList parts{QString::fromStdString(what), QString::fromStdString(d.file.string()),
                      QString::fromStdString(d.why)};
    // The path's slot is filled even without a copy, keeping "partial" fifth: {what, file, why,
    // "", "partial"}. decode reads the empty slot as no copy.
    if (d.copy || d.partial) parts << (d.copy ? QString::fromStdString(d.copy->string()) : QString());
    if (d.partial) parts << QStringLiteral("partial");
    return QVariant(parts);
}

void noteDamage(const std::string& store, const std::string& what, const Damage& d) {
    // An empty name would write to the bare prefix, a key the listing skips.
    if (store.empty()) return;
    platform::settings().setValue(keyOf(store), damageNoteValue(what, d));
}

std::vector<UnseenDamage> unseenDamage() {
    std::vector<UnseenDamage> out;
    const std::string prefix = kDamageKeyPrefix;
    platform::Settings& s = platform::settings();
    for (const std::string& key : s.keys()) {
        // "stores.damaged.presets" passes and yields "presets"; the bare prefix fails the size
        // test.
        if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string store = key.substr(prefix.size());
        // A note that does not decode is left out of the result but stays in the settings.
        if (auto u = decode(store, s.value(key))) out.push_back(std::move(*u));
    }
    return out;
}

std::optional<UnseenDamage> unseenDamage(const std::string& store) {
    if (store.empty()) return std::nullopt;
    return decode(store, platform::settings().value(keyOf(store)));
}

void damageSeen(const std::string& store) {
    if (store.empty()) return;
    platform::Settings& s = platform::settings();
    if (s.contains(keyOf(store))) s.remove(keyOf(store));
}

void damageSeen(const UnseenDamage& seen) {
    if (seen.store.empty()) return;
    (void)platform::settings().removeIf(keyOf(seen.store), seen.note);
}

}  // namespace ovik::StoreFile
