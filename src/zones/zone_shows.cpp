/*
 * Carries the light shows that zones run into and out of preset bytes. A zone names a show by one
 * prefixed string, which fx builds and ref takes apart, and the rest depends on that pair. Export
 * goes from used to embed, which adds copies of the referenced shows under "shows". Import goes
 * through install, which matches the carried shows against the store, adds those without a match
 * and rewrites the zones' effect strings. No state is kept here between calls; the store is read
 * anew each time.
 */
#include "zones/zone_shows.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <set>

#include "zones/custom_fx_store.h"
#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "presets/preset_codec.h"

namespace ovik::ZoneShows {

std::string fx(const std::string& name, bool music) {
    return (music ? LightShowStore::musicPrefix : LightShowStore::prefix) + name;
}

std::optional<std::pair<std::string, bool>> ref(const std::string& e) {
    // The music prefix is tried first, so a string that fits both prefixes reads as a music show.
    // A bare prefix with no name after it is not a reference.
    for (const auto& [p, music] : {std::pair<std::string, bool>{LightShowStore::musicPrefix, true},
                                   std::pair<std::string, bool>{LightShowStore::prefix, false}}) {
        if (e.starts_with(p) && e.size() > p.size()) return std::pair{e.substr(p.size()), music};
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<ShowDef>> used(const std::vector<CustomDef>& defs) {
    const auto all = LightShowStore::shows();
    std::set<std::string> met;
    std::vector<std::shared_ptr<ShowDef>> out;
    for (const auto& d : defs) {
        for (const auto& z : d.zones) {
            const auto r = ZoneShows::ref(z.effect);
            // Keyed on the whole effect string, so ten zones running one show yield one copy,
            // while a plain and a music show of the same name stay apart.
            if (!r || !met.insert(z.effect).second) continue;
            for (const auto& s : all) {
                if (s->name == r->first && s->music == r->second) {
                    out.push_back(s->clone());
                    break;
                }
            }
        }
    }
    return out;
}

QByteArray embed(const QByteArray& data, const std::vector<CustomDef>& defs) {
    const auto shows = used(defs);
    // With nothing to carry, data that is not a JSON object, or a failed write, the bytes go back
    // as they came.
    if (shows.empty()) return data;
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject()) return data;
    QJsonObject top = doc.object();
    const std::vector<ShowPtr> ptrs(shows.begin(), shows.end());
    top["shows"] = QJsonDocument::fromJson(ShowShare::encode(ptrs)).object();
    const QByteArray out = PresetCodec::writeIndented(top);
    return out.isEmpty() ? data : out;
}

namespace {

// Blanks the name and the builtin flag on a clone, so two shows that differ just in those give
// equal text.
std::string content(const ShowDef& d) {
    auto c = d.clone();
    c->name.clear();
    c->builtin = false;
    return ShowCore::toJSON({c});
}

}  // namespace

int install(const QByteArray& data, std::vector<CustomDef>& defs, std::vector<std::string>& notes) {
    std::vector<std::shared_ptr<ShowDef>> carried;
    // Data over the limit, or shows that do not decode, leave `carried` empty; the zones are still
    // checked further down.
    if (data.size() <= 4 * ShowShare::maxBytes) {
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        if (doc.isObject() && doc.object().value("shows").isObject()) {
            const QByteArray inner = QJsonDocument(doc.object().value("shows").toObject())
                                         .toJson(QJsonDocument::Compact);
            auto r = ShowShare::decode(inner);
            if (auto* d = std::get_if<ShowShare::Decoded>(&r)) carried = d->shows;
        }
    }
    const auto all = LightShowStore::shows();
    std::map<std::string, std::string> renames;
    std::vector<std::shared_ptr<ShowDef>> toStore;
    for (const auto& s : carried) {
        const std::string R = fx(s->name, s->music);
        // The first carried show of a given name and kind wins, whether it was matched already or
        // is waiting in toStore.
        if (renames.count(R)) continue;
        bool dup = false;
        for (const auto& t : toStore) dup |= fx(t->name, t->music) == R;
        if (dup) continue;
        bool runs = false;
        for (const auto& d : defs) {
            for (const auto& z : d.zones) runs |= z.effect == R;
        }
        if (!runs) continue;
        const std::string c = content(*s);
        // A show with the same name and content is preferred, since the zones then keep their
        // string. Failing that, equal content under another name will do: a carried "A" stored
        // here as "B" maps A to B.
        ShowPtr found;
        for (const auto& o : all) {
            if (o->music == s->music && o->name == s->name && content(*o) == c) {
                found = o;
                break;
            }
        }
        if (!found) {
            for (const auto& o : all) {
                if (o->music == s->music && content(*o) == c) {
                    found = o;
                    break;
                }
            }
        }
        if (found) {
            renames[R] = fx(found->name, found->music);
        } else {
            toStore.push_back(s);
        }
    }
    if (!toStore.empty()) {
        // The names come back by index, stored[i] for toStore[i], and may differ from the carried
        // ones.
        const auto stored = ShowShare::install(toStore);
        for (size_t i = 0; i < stored.size(); ++i) {
            renames[fx(toStore[i]->name, toStore[i]->music)] = fx(stored[i], toStore[i]->music);
        }
    }
    // Read again after installing, so that the shows just added count as existing.
    const auto now = LightShowStore::shows();
    for (auto& d : defs) {
        for (auto& z : d.zones) {
            const auto r = ZoneShows::ref(z.effect);
            if (!r) continue;
            z.tint.reset();
            // Each zone is looked up once by its old string, so renames A to B and B to C do not
            // chain.
            if (const auto it = renames.find(z.effect); it != renames.end()) {
                z.effect = it->second;
                continue;
            }
            bool exists = false;
            for (const auto& s : now) exists |= s->name == r->first && s->music == r->second;
            if (!exists) {
                notes.push_back("「" + d.name + "」：没有" +
                                (r->second ? std::string("音乐灯光秀") : std::string("灯光秀")) +
                                "「" + r->first + "」，这一块是黑的（编辑器里写「缺少」）");
            }
        }
    }
    // Counts the shows handed to the store, not those matched to existing ones.
    return int(toStore.size());
}

// A show reference passes even if the store lacks the show, because install may bring it in or
// note it as missing.
bool zoneKnownForImport(const std::string& effect) {
    return CustomFxStore::zoneKnown(effect) || ZoneShows::ref(effect).has_value();
}

}  // namespace ovik::ZoneShows
