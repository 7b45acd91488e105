#include "lights/preset_texts.h"

#include <QString>
#include <QStringList>
#include <algorithm>

#include "effects/effect_families.h"

namespace ovik::PresetTexts {

std::string layerText(const OvikPreset& p) {
    std::string s;
    if (p.base.kind == "custom") {
        s = "分区 · " + p.base.effect;
    } else if (const auto f = family(p.base.effect)) {
        s = f->title + " · " + f->palette;
    } else {
        s = p.base.effect;
    }
    if (p.overlay.effect) {
        s += " ＋ 叠加 " + *p.overlay.effect;
        if (p.overlay.exclusive) s += "（仅叠加）";
    }
    return s;
}

std::string shortImportText(const std::string& text) {
    // The outcome's first line, then the notes: the presets skipped are
    // named up to a few and counted beyond them; of the other notes, which
    // end with what matters most (a full store, a write that failed), the
    // first and the last few are kept.
    constexpr size_t kNamed = 3, kHead = 4, kTail = 3;
    const QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
    QStringList out{lines.value(0)};
    QStringList notes;
    int skipped = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral("跳过"))) {
            if (skipped++ < static_cast<int>(kNamed)) notes << lines[i];
            continue;
        }
        notes << lines[i];
    }
    if (skipped > static_cast<int>(kNamed)) {
        notes.insert(std::min<qsizetype>(kNamed, notes.size()),
                     QStringLiteral("另有 %1 个组合跳过").arg(skipped - static_cast<int>(kNamed)));
    }
    if (static_cast<size_t>(notes.size()) > kHead + kTail + 1) {
        const qsizetype left = notes.size() - static_cast<qsizetype>(kHead + kTail);
        QStringList kept = notes.mid(0, kHead);
        kept << QStringLiteral("……另有 %1 条说明").arg(left);
        kept << notes.mid(notes.size() - static_cast<qsizetype>(kTail));
        notes = kept;
    }
    out << notes;
    return out.join(QLatin1Char('\n')).toStdString();
}

}  // namespace ovik::PresetTexts
