#include "devtools/effects_export.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

#include "boards/key_map.h"
#include "effects/ambient_groups.h"

namespace ovik {

namespace {

constexpr double kLoopStart = 5000;
constexpr double kLoopFps = 12;
constexpr double kTypingGap = 0.45;  // seconds between typed keys
constexpr double kTypingHold = 0.12;
constexpr double kPressShown = 4;  // a press is handed over this long
constexpr double kPressStart = 7000;
constexpr double kPressFps = 20;

// What the typist of the loop export types, over and over.
constexpr std::array<std::string_view, 18> kTyping = {"H", "E", "L",  "L",     "O", "Space",
                                                      "K", "9", "9",  "Enter", "W", "A",
                                                      "S", "D", "F5", "Num 5", "↑", "G"};

const KeySlot* keyNamed(const KeySlots& keys, std::string_view name) {
    for (const KeySlot& k : keys) {
        if (k.name == name) return &k;
    }
    return nullptr;
}

Press pressOf(const KeySlot& key, double t, double hue, double up) {
    return Press{key.slot, key.rect.midX(), key.rect.midY(), t, hue, up};
}

// Appends the keys' three bytes each, in key order, from a frame. A slot the
// frame has no room for reads as black.
template <typename Out, typename Value>
void appendKeys(Out& out, const Frame& frame, const KeySlots& keys, Value convert) {
    for (const KeySlot& k : keys) {
        const int64_t at = k.slot * 3;
        for (int64_t c = 0; c < 3; ++c) {
            const bool inside = k.slot >= 0 && at + c < static_cast<int64_t>(frame.size());
            out.push_back(convert(inside ? frame[static_cast<size_t>(at + c)] : uint8_t{0}));
        }
    }
}

// Writes the file whole or not at all (a reader of an older export never
// sees half a file); false, with the reason on `err`, when it could not.
bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
               std::ostream& err) {
    QSaveFile f(QString::fromStdString(path.string()));
    const bool ok =
        f.open(QIODevice::WriteOnly) &&
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
            static_cast<qint64>(bytes.size()) &&
        f.commit();
    if (!ok) {
        err << "写不了 " << path.string() << ": " << f.errorString().toStdString() << std::endl;
        f.cancelWriting();
    }
    return ok;
}

const ReactiveEffect* lookup(std::span<const ReactiveEffect> effects, const std::string& name) {
    for (const ReactiveEffect& e : effects) {
        if (e.name == name) return &e;  // the first of a name wins
    }
    return nullptr;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

ExportCatalogue ExportCatalogue::program() {
    ExportCatalogue c;
    c.ambient = ReactiveEffect::ambientAll();
    c.reactive = ReactiveEffect::all();
    c.ambientGroups = ovik::ambientGroups();
    c.reactiveGroups = ReactiveEffect::reactiveGroups();
    c.blurbs = ReactiveEffect::blurbs();
    c.palettes = ovik::palettes();
    c.family = [](std::string_view name) { return ovik::family(name); };
    return c;
}

std::vector<ExportEntry> exportEntries(const ExportCatalogue& catalogue) {
    std::vector<ExportEntry> entries;
    for (const auto& g : catalogue.ambientGroups) {
        for (const std::string& name : g.names) {
            const ReactiveEffect* e = lookup(catalogue.ambient, name);
            if (!e) continue;
            std::optional<Family> fam;
            if (catalogue.family) fam = catalogue.family(name);
            entries.push_back({e, fam ? fam->title : name, g.title, false});
        }
    }
    for (const auto& g : catalogue.reactiveGroups) {
        for (const std::string& name : g.names) {
            if (const ReactiveEffect* e = lookup(catalogue.reactive, name)) {
                entries.push_back({e, name, g.title, true});
            }
        }
    }
    return entries;
}

std::vector<uint8_t> loopFrames(const ReactiveEffect& effect, bool reactive, const KeySlots& keys) {
    const size_t width = keys.size() * 3;
    std::vector<double> source;
    source.reserve(kLoopSource * width);

    Presses given;
    int64_t next = 0;  // the typist's next keystroke
    for (int d = 0; d < kLoopSource; ++d) {
        const double t = kLoopStart + d / kLoopFps;
        HeldSlots held;
        if (reactive) {
            for (double p = kLoopStart + kTypingGap * static_cast<double>(next); t >= p;
                 p = kLoopStart + kTypingGap * static_cast<double>(++next)) {
                const std::string_view name = kTyping[static_cast<size_t>(next) % kTyping.size()];
                // A name the map lacks leaves a gap in the typing.
                if (const KeySlot* k = keyNamed(keys, name)) {
                    given.push_back(
                        pressOf(*k, p, 0.137 * static_cast<double>(next), p + kTypingHold));
                }
            }
            std::erase_if(given, [t](const Press& p) { return !(t - p.t < kPressShown); });
            for (const Press& p : given) {
                if (*p.up > t) held.insert(p.slot);
            }
        }
        const Frame frame = effect.render(t, given, held, 1, keys);
        appendKeys(source, frame, keys, [](uint8_t b) { return static_cast<double>(b); });
    }

    // The loop fades the tail of the rendering (frames 96 to 125) into its
    // head, so that its last frame runs into its first without a jump.
    std::vector<uint8_t> out;
    out.reserve(kLoopFrames * width);
    for (int f = 0; f < kLoopFrames; ++f) {
        const double w = f < kLoopFade ? static_cast<double>(f) / kLoopFade : 1.0;
        for (size_t i = 0; i < width; ++i) {
            double v = source[static_cast<size_t>(f) * width + i] * w;
            if (f < kLoopFade)
                v += source[static_cast<size_t>(f + kLoopFrames) * width + i] * (1 - w);
            out.push_back(static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)));
        }
    }
    return out;
}

std::vector<uint8_t> pressFrames(const ReactiveEffect& effect, const KeySlots& keys) {
    std::vector<uint8_t> out;
    const KeySlot* g = keyNamed(keys, "G");
    if (!g) return out;
    const Presses presses = {pressOf(*g, kPressStart, 0.55, kPressStart + kTypingHold)};
    for (int n = 0; n < kPressFrames; ++n) {
        const double t = kPressStart + n / kPressFps;
        HeldSlots held;
        if (t < kPressStart + kTypingHold) held.insert(g->slot);
        appendKeys(out, effect.render(t, presses, held, 1, keys), keys,
                   [](uint8_t b) { return b; });
    }
    return out;
}

int exportEffects(const std::filesystem::path& dir, const ExportCatalogue& catalogue,
                  const KeySlots& keys, std::ostream& out, std::ostream& err) {
    // The folder is named on the command line and must be there already:
    // said before minutes of rendering, not after them.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        err << "写不了 " << dir.string() << ": 没有这个文件夹" << std::endl;
        return 1;
    }
    const std::vector<ExportEntry> entries = exportEntries(catalogue);

    std::vector<uint8_t> loops;
    QJsonArray effects;
    for (const ExportEntry& e : entries) {
        const std::vector<uint8_t> frames = loopFrames(*e.effect, e.reactive, keys);
        loops.insert(loops.end(), frames.begin(), frames.end());
        effects.append(QJsonObject{{"name", q(e.effect->name)},
                                   {"title", q(e.title)},
                                   {"group", q(e.group)},
                                   {"kind", e.reactive ? "reactive" : "ambient"}});
    }
    if (!writeFile(dir / "effects.bin", loops, err)) return 1;

    std::vector<uint8_t> press;
    for (const ExportEntry& e : entries) {
        if (!e.reactive) continue;
        const std::vector<uint8_t> frames = pressFrames(*e.effect, keys);
        press.insert(press.end(), frames.begin(), frames.end());
    }
    if (!writeFile(dir / "press.bin", press, err)) return 1;

    QJsonObject blurbs;
    for (const auto& [name, text] : catalogue.blurbs) blurbs.insert(q(name), q(text));
    QJsonArray palettes;
    for (const Palette& p : catalogue.palettes) {
        QJsonArray hexes;
        for (const std::string& h : p.hexes) hexes.append(q(h));
        palettes.append(QJsonObject{{"name", q(p.name)}, {"hexes", hexes}});
    }
    // QJsonObject keeps its keys sorted, as the index is meant to be.
    const QJsonObject index{
        {"blurbs", blurbs},
        {"effects", effects},
        {"fps", 12},
        {"frames", kLoopFrames},
        {"keys", static_cast<qint64>(keys.size())},
        {"palettes", palettes},
        {"press", QJsonObject{{"fps", 20}, {"frames", kPressFrames}, {"key", "G"}}},
    };
    const QByteArray json = QJsonDocument(index).toJson(QJsonDocument::Compact);
    if (!writeFile(dir / "effects.json", std::vector<uint8_t>(json.begin(), json.end()), err)) {
        return 1;
    }

    out << "导出 " << entries.size() << " 个效果, " << loops.size() << " 字节" << std::endl;
    return 0;
}

int exportEffectsSwitchBody(const std::vector<std::string>& args) {
    const auto at = std::find(args.begin(), args.end(), "--export-effects");
    if (at == args.end() || at + 1 == args.end()) return 0;
    return exportEffects(*(at + 1), ExportCatalogue::program(), KeyMap::k99(), std::cout,
                         std::cerr);
}

}  // namespace ovik
